// What page scripts see of XMLHttpRequest. Its state lives in own properties of each request; `send` hands the
// request to `__mavoQueueXhr`, and the network pump writes the answer back and fires the events through
// `__mavoXhrFireEvent`.
if (globalThis.__mavoXhrInstalled) return;
const NativeXhr = globalThis.XMLHttpRequest;
if (NativeXhr === undefined) throw new Error('mavo: XMLHttpRequest class not registered before bootstrap');

const {construct, defineProperty} = Reflect;
const STATES = {
    UNSENT: 0,
    OPENED: 1,
    HEADERS_RECEIVED: 2,
    LOADING: 3,
    DONE: 4
};
const HANDLERS =
    ['onreadystatechange', 'onload', 'onerror', 'onloadstart', 'onloadend', 'onprogress', 'onabort', 'ontimeout'];

// Bodies that go out as `fetch` would send them, rather than as text: `fetch` tells them by what they are, and so does
// this. Of the views, only a Uint8Array goes as its bytes; the others go as their JSON text, as other objects do.
const {isBinaryBody} = natives;

// RFC 9110's token, which methods and header names are; and what a header value may not hold once its white space at
// either end is gone.
const TOKEN = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;
const HTTP_WHITESPACE = /^[\t\n\r ]+|[\t\n\r ]+$/g;
const NOT_IN_A_VALUE = /[\0\r\n]/;

function syntaxError(message) { return new globalThis.DOMException(message, 'SyntaxError'); }

// The request's own state, which no enumeration of the request lists.
function hidden(xhr, name, value) {
    defineProperty(xhr, name, {__proto__: null, value, writable: true, enumerable: false, configurable: true});
}

function resetResponse(xhr) {
    Object.assign(xhr, {readyState: 0, status: 0, statusText: '', responseURL: '', response: null, responseText: ''});
    hidden(xhr, '__responseHeaders', []);
    hidden(xhr, '__responseHeaderMap', {});
}

function initialise(xhr) {
    if (Object.hasOwn(xhr, '__mavoXhrInit')) return;
    hidden(xhr, '__mavoXhrInit', true);
    resetResponse(xhr);
    Object.assign(xhr, {responseType: '', responseXML: null, timeout: 0, withCredentials: false, upload: {}});
    for (const [name, value] of [
             ['__method', 'GET'], ['__url', ''], ['__body', ''], ['__headers', []], ['__mavoXhrGeneration', 0]])
        hidden(xhr, name, value);
    for (const name of HANDLERS) xhr[name] = null;
}

function fireEvent(xhr, type, isError) {
    const handler = xhr['on' + type];
    if (typeof handler === 'function') {
        try {
            handler.call(xhr, {type, target: xhr, currentTarget: xhr});
        } catch (error) {
            if (typeof globalThis.reportError === 'function')
                globalThis.reportError(error);
            else
                console.error(error);
        }
    }
    const listeners = xhr.__listeners?.[type];
    if (!Array.isArray(listeners)) return;
    for (const listener of [...listeners]) {
        try {
            listener.call(xhr, {type, target: xhr, currentTarget: xhr});
        } catch (error) {
            console.error(error);
        }
    }
}

function setReadyState(xhr, state) {
    xhr.readyState = state;
    fireEvent(xhr, 'readystatechange', false);
}

function XMLHttpRequest() {
    if (new.target === undefined) throw new TypeError('XMLHttpRequest: Illegal constructor (must be called with new)');
    const xhr = construct(NativeXhr, [], new.target);
    initialise(xhr);
    return xhr;
}

const prototype = NativeXhr.prototype;
defineProperty(XMLHttpRequest, 'prototype', {__proto__: null, value: prototype});
defineProperty(prototype, 'constructor', {__proto__: null, value: XMLHttpRequest, writable: true, configurable: true});
for (const [name, value] of Object.entries(STATES)) {
    defineProperty(XMLHttpRequest, name, {__proto__: null, value, enumerable: true});
    defineProperty(prototype, name, {__proto__: null, value, enumerable: true});
}

const methods = {
    open(method, url, async) {
        initialise(this);
        if (method != null && !TOKEN.test(String(method)))
            throw syntaxError(`XMLHttpRequest.open: '${method}' is not a valid HTTP method`);
        const name = method == null ? 'GET' : String(method).toUpperCase();
        // As a browser does, before anything changes: a TRACE answer would echo what the page may not read.
        if (name === 'CONNECT' || name === 'TRACE' || name === 'TRACK')
            throw new globalThis.DOMException(
                `XMLHttpRequest.open: '${method}' HTTP method is unsupported`, 'SecurityError');
        this.__method = name;
        this.__url = url == null ? '' : String(url);
        hidden(this, '__async', arguments.length < 3 ? true : !!async);
        resetResponse(this);
        this.__headers = [];
        this.__body = '';
        // A request opened again starts afresh: what an earlier send brings back is not for it.
        hidden(this, '__aborted', false);
        this.__mavoXhrGeneration += 1;
        setReadyState(this, 1);
    },
    setRequestHeader(name, value) {
        initialise(this);
        if (typeof name !== 'string') return;
        if (!TOKEN.test(name))
            throw syntaxError(`XMLHttpRequest.setRequestHeader: '${name}' is not a valid HTTP header name`);
        const normalized = value == null ? '' : String(value).replace(HTTP_WHITESPACE, '');
        if (NOT_IN_A_VALUE.test(normalized))
            throw syntaxError(
                `XMLHttpRequest.setRequestHeader: the value of '${name}' is not a valid HTTP header value`);
        this.__headers.push({name, value: normalized});
    },
    send(body) {
        initialise(this);
        if (body == null)
            this.__body = '';
        else if (typeof body === 'string' || isBinaryBody(body))
            this.__body = body;
        else if (typeof body === 'object') {
            try {
                this.__body = JSON.stringify(body) ?? '';
            } catch {
                this.__body = '';
            }
        } else
            this.__body = String(body);
        if (typeof globalThis.__mavoQueueXhr !== 'function') {
            Object.assign(this, {readyState: 4, status: 0, statusText: ''});
            fireEvent(this, 'error', true);
            fireEvent(this, 'loadend', false);
            return;
        }
        globalThis.__mavoQueueXhr.call(this);
    },
    abort() {
        initialise(this);
        hidden(this, '__aborted', true);
        if (this.readyState === 0 || this.readyState === 4) return;
        this.readyState = 4;
        fireEvent(this, 'readystatechange', false);
        fireEvent(this, 'abort', false);
        fireEvent(this, 'loadend', false);
    },
    getResponseHeader(name) {
        initialise(this);
        if (typeof name !== 'string') return null;
        const map = this.__responseHeaderMap;
        const key = name.toLowerCase();
        return map && Object.hasOwn(map, key) ? map[key] : null;
    },
    getAllResponseHeaders() {
        initialise(this);
        const headers = this.__responseHeaders;
        if (!Array.isArray(headers)) return '';
        return headers.map(([name, value]) => `${name}: ${value}\r\n`).join('');
    },
    overrideMimeType(mime) {
        initialise(this);
        hidden(this, '__overrideMime', String(mime));
    },
    addEventListener(type, listener) {
        initialise(this);
        if (typeof listener !== 'function') return;
        if (this.__listeners == null) hidden(this, '__listeners', {});
        (this.__listeners[type] ??= []).push(listener);
    },
    removeEventListener(type, listener) {
        const listeners = this.__listeners?.[type];
        if (Array.isArray(listeners)) this.__listeners[type] = listeners.filter(item => item !== listener);
    },
    dispatchEvent(event) {
        initialise(this);
        if (event?.type) fireEvent(this, String(event.type), false);
        return true;
    }
};
for (const [name, method] of Object.entries(methods))
    defineProperty(
        prototype, name, {__proto__: null, value: method, writable: true, enumerable: true, configurable: true});

globalThis.XMLHttpRequest = XMLHttpRequest;
globalThis.__mavoXhrSetReadyState = setReadyState;
globalThis.__mavoXhrFireEvent = fireEvent;
defineProperty(globalThis, '__mavoXhrInstalled', {__proto__: null, value: true});
