// The fallbacks of Web API classes that the environment lacks: synchronous, and holding their bodies as values.
// browser_apis.js defines each missing name to be made at its first use; the first of them runs this script, and takes
// its class from what the script gives.
const {defineProperty, getOwnPropertyDescriptor, noop} = natives;
const global = globalThis;

const bodyText = body => {
    if (body == null) return '';
    if (typeof body === 'string') return body;
    try {
        return String(body);
    } catch {
        return '';
    }
};
function utf8(text) {
    const bytes = [];
    for (let i = 0; i < text.length; ++i) {
        let code = text.charCodeAt(i);
        const next = text.charCodeAt(i + 1);
        if (code >= 0xD800 && code < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        }
        if (code < 0x80)
            bytes.push(code);
        else if (code < 0x800)
            bytes.push(0xC0 | code >> 6, 0x80 | code & 63);
        else if (code < 0x10000)
            bytes.push(0xE0 | code >> 12, 0x80 | code >> 6 & 63, 0x80 | code & 63);
        else
            bytes.push(0xF0 | code >> 18, 0x80 | code >> 12 & 63, 0x80 | code >> 6 & 63, 0x80 | code & 63);
    }
    return new Uint8Array(bytes);
}
// UTF-8, as the text's bytes travel.
const textBuffer = text => utf8(text).buffer;

const toHeaders = init => init instanceof global.Headers ? init : new global.Headers(init ?? undefined);

class Response {
    constructor(body = null, init = {__proto__: null}) {
        const status = init?.status !== undefined ? init.status | 0 : 200;
        Object.assign(this, {
            _body: body ?? null,
            _status: status,
            _statusText: init?.statusText !== undefined ? String(init.statusText) : '',
            _headers: toHeaders(init?.headers),
            _url: '',
            _type: 'default',
            _redirected: false,
            _bodyUsed: false,
            _ok: status >= 200 && status <= 299,
        });
    }
    get status() { return this._status; }
    get statusText() { return this._statusText; }
    get ok() { return this._ok; }
    get headers() { return this._headers; }
    get url() { return this._url; }
    get type() { return this._type; }
    get redirected() { return this._redirected; }
    get bodyUsed() { return this._bodyUsed; }
    get body() { return null; }
    _read() {
        this._bodyUsed = true;
        return bodyText(this._body);
    }
    text() { return Promise.resolve(this._read()); }
    json() {
        const text = this._read();
        return new Promise(resolve => resolve(JSON.parse(text)));
    }
    arrayBuffer() { return Promise.resolve(textBuffer(this._read())); }
    blob() { return Promise.resolve(this._read()); }
    formData() { return Promise.reject(new TypeError('Response.formData: not supported')); }
    clone() {
        return new Response(this._body, {status: this._status, statusText: this._statusText, headers: this._headers});
    }
}

const COPIED = ['url', 'method', 'headers', 'body', 'credentials', 'cache', 'mode', 'redirect', 'referrer'];
class Request {
    constructor(input, init = {__proto__: null}) {
        const from = input instanceof Request ? input : null;
        const copied = name => from ? from[`_${name}`] : undefined;
        const pick = (name, fallback) => init?.[name] !== undefined ? init[name] : copied(name) ?? fallback;
        const url = from ? from._url : input == null ? '' : String(input);
        Object.assign(this, {
            _url: String(init?.url !== undefined ? init.url : url),
            _method: String(pick('method', 'GET')).toUpperCase(),
            _headers: init?.headers instanceof global.Headers ? init.headers :
                                                                toHeaders(init?.headers ?? copied('headers')),
            _body: pick('body', null),
            _credentials: pick('credentials', 'same-origin'),
            _cache: pick('cache', 'default'),
            _mode: pick('mode', 'cors'),
            _redirect: pick('redirect', 'follow'),
            _referrer: pick('referrer', 'about:client'),
            _referrerPolicy: init?.referrerPolicy ?? '',
            _integrity: init?.integrity ?? '',
            _signal: init?.signal ?? null,
            _bodyUsed: false,
            _destination: '',
        });
        void COPIED;
    }
    _read() {
        this._bodyUsed = true;
        return this._body == null ? '' : String(this._body);
    }
    text() { return Promise.resolve(this._read()); }
    json() {
        const text = this._body == null ? (this._bodyUsed = true, 'null') : this._read();
        return new Promise(resolve => resolve(JSON.parse(text)));
    }
    arrayBuffer() { return Promise.resolve(textBuffer(this._read())); }
    blob() { return Promise.resolve(this._read()); }
    formData() { return Promise.reject(new TypeError('Request.formData: not supported')); }
    clone() { return new Request(this); }
}

// What a request holds, read from the fields the constructor fills.
// Indexed: the script runs at the first use of a fallback, when a page may have replaced how arrays iterate.
const REQUEST_FIELDS = [
    'url', 'method', 'headers', 'body', 'bodyUsed', 'cache', 'credentials', 'destination', 'integrity', 'mode',
    'redirect', 'referrer', 'referrerPolicy', 'signal'
];
for (let i = 0; i < REQUEST_FIELDS.length; i++) {
    const name = REQUEST_FIELDS[i];
    defineProperty(Request.prototype, name, {
        __proto__: null,
        get() {
            if (this == null) return undefined;
            const own = getOwnPropertyDescriptor(this, name) ?? getOwnPropertyDescriptor(this, `_${name}`);
            return own && 'value' in own ? own.value : undefined;
        },
        set: noop,
        configurable: true,
    });
}

class TextEncoder {
    get encoding() { return 'utf-8'; }
    encode(input) { return utf8(input == null ? '' : String(input)); }
    encodeInto(input, dest) {
        const text = input == null ? '' : String(input);
        const bytes = utf8(text);
        const written = Math.min(bytes.length, dest.length);
        dest.set(bytes.subarray(0, written));
        return {read: text.length, written};
    }
}

class TextDecoder {
    constructor(label = 'utf-8', options = {__proto__: null}) {
        // Defined, not assigned: Object.prototype may hold accessors of these names.
        const own = (name, value) =>
            defineProperty(this, name, {__proto__: null, value, writable: true, enumerable: true, configurable: true});
        own('encoding', String(label).toLowerCase());
        own('fatal', Boolean(options?.fatal));
        own('ignoreBOM', Boolean(options?.ignoreBOM));
    }
    decode(input) {
        if (input == null) return '';
        const bytes = input instanceof Uint8Array ? input :
            ArrayBuffer.isView(input)             ? new Uint8Array(input.buffer, input.byteOffset, input.byteLength) :
                                                    new Uint8Array(input);
        let text = '';
        for (let i = 0; i < bytes.length;) {
            const lead = bytes[i++];
            let code;
            let count;
            if (lead < 0x80)
                [code, count] = [lead, 0];
            else if ((lead & 0xE0) === 0xC0)
                [code, count] = [lead & 31, 1];
            else if ((lead & 0xF0) === 0xE0)
                [code, count] = [lead & 15, 2];
            else
                [code, count] = [lead & 7, 3];
            for (let k = 0; k < count; ++k) code = code << 6 | ((bytes[i++] ?? 0) & 63);
            text += String.fromCodePoint(code > 0x10FFFF ? 0xFFFD : code);
        }
        return text;
    }
}

class ReadableStream {
    get locked() { return false; }
    cancel() { return Promise.resolve(); }
    pipeTo() { return Promise.resolve(); }
    getReader() {
        return {
            closed: Promise.resolve(),
            read: () => Promise.resolve({value: undefined, done: true}),
            cancel: () => Promise.resolve(),
            releaseLock: noop,
        };
    }
    pipeThrough(transform) { return transform?.readable ?? new ReadableStream(); }
    tee() { return [new ReadableStream(), new ReadableStream()]; }
}
class WritableStream {
    get locked() { return false; }
    abort() { return Promise.resolve(); }
    close() { return Promise.resolve(); }
    getWriter() {
        const done = () => Promise.resolve();
        return {
            closed: Promise.resolve(),
            ready: Promise.resolve(),
            desiredSize: 1,
            write: done,
            close: done,
            abort: done,
            releaseLock: noop,
        };
    }
}
class TransformStream {
    constructor() {
        this.readable = new global.ReadableStream();
        this.writable = new global.WritableStream();
    }
}

const supported = Class => {
    defineProperty(
        Class, 'supportedLocalesOf',
        {__proto__: null, value: () => ['en-US'], writable: true, enumerable: true, configurable: true});
    return Class;
};
const locale = {
    locale: 'en-US'
};
const Intl = {
    DateTimeFormat: supported(class DateTimeFormat {
        format(date) {
            const value = date == null ? new Date() : typeof date === 'number' ? new Date(date) : date;
            return typeof value?.toISOString === 'function' ? value.toISOString() : String(value);
        }
        formatToParts() { return []; }
        formatRange() { return ''; }
        formatRangeToParts() { return []; }
        resolvedOptions() {
            return {
                locale: 'en-US',
                calendar: 'gregory',
                numberingSystem: 'latn',
                timeZone: 'UTC',
                year: 'numeric',
                month: 'numeric',
                day: 'numeric'
            };
        }
    }),
    NumberFormat: supported(class NumberFormat {
        format(number) { return String(number); }
        formatToParts() { return []; }
        resolvedOptions() { return {locale: 'en-US', numberingSystem: 'latn', style: 'decimal'}; }
    }),
    Collator: supported(class Collator {
        compare(a, b) { return a < b ? -1 : a > b ? 1 : 0; }
        resolvedOptions() { return {...locale}; }
    }),
    PluralRules: supported(class PluralRules {
        select() { return 'other'; }
        resolvedOptions() { return {...locale}; }
    }),
    RelativeTimeFormat: supported(class RelativeTimeFormat {
        format(value, unit) { return `${value} ${unit}`; }
        formatToParts() { return []; }
        resolvedOptions() { return {...locale}; }
    }),
    ListFormat: supported(class ListFormat {
        format(list) { return Array.isArray(list) ? list.join(', ') : String(list); }
        formatToParts() { return []; }
        resolvedOptions() { return {...locale}; }
    }),
    Locale: class Locale{
        constructor(tag) {
            this.baseName = tag || 'en-US';
            this.language = 'en';
            this.region = 'US';
        } toString() { return this.baseName; } maximize() { return this; } minimize() { return this; }
    },
    Segmenter: supported(class Segmenter {
        segment(text) {
            const input = String(text);
            return Array.from({length: input.length}, (_, index) => ({
                                                          segment: input[index],
                                                          index,
                                                          input: text,
                                                          isWordLike: /\w/.test(input[index]),
                                                      }));
        }
        resolvedOptions() { return {locale: 'en-US', granularity: 'grapheme'}; }
    }),
    getCanonicalLocales: list => list == null ? [] :
        Array.isArray(list)                   ? [...list] :
                                                [String(list)],
};

return {Response, Request, TextEncoder, TextDecoder, ReadableStream, WritableStream, TransformStream, Intl};
