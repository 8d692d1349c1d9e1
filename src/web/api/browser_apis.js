// What page bundles probe on their first lines, for a page without layout: window globals, timing, storage, stub
// classes, fallbacks of Web API classes and the members that DOM prototypes lack. Each name is defined only where the
// environment has none, so the native classes win.
const {apply, defineProperty, getOwnPropertyDescriptor} = Reflect;
// What the members made at their first use take, as they are before any page runs: by then a page may have replaced
// the built-ins.
const {create: objectCreate, entries: objectEntries, hasOwn} = Object;
const {postedMessage, deliveredMessage, defineLazy, makeFallbackClasses, dispatchInSteps} = natives;
const global = globalThis;
const XHTML = 'http://www.w3.org/1999/xhtml';

function defineMissing(name, value) {
    if (global[name] === undefined) global[name] = value;
}
function defineMissingFunction(name, value) {
    if (typeof global[name] !== 'function') global[name] = value;
}
// The same for a list of names, with each value made at its first use where the name is new: for the long lists, of
// which a page names few. Gives the names that were new.
function defineMissingFunctionsLazily(names, make) {
    const present = defineLazy(global, names, make);
    for (const name of present)
        if (typeof global[name] !== 'function') global[name] = make(name);
    return names.filter(name => !present.includes(name));
}
function named(name, fn) {
    defineProperty(fn, 'name', {__proto__: null, value: name, configurable: true});
    return fn;
}
// Not enumerable, also where it replaces an enumerable property.
function hidden(object, name, value) {
    defineProperty(object, name, {__proto__: null, value, writable: true, enumerable: false, configurable: true});
}
const noop = () => undefined;

// ----- Window globals

for (const name of ['self', 'frames', 'parent', 'top']) defineMissing(name, global);
defineMissing('closed', false);
if (global.length === undefined)
    defineProperty(global, 'length', {__proto__: null, value: 0, writable: true, configurable: true});
defineMissing('name', '');
defineMissing('opener', null);
defineMissingFunction('postMessage', noop);
defineMissing('screen', {
    width: 1920,
    height: 1080,
    availWidth: 1920,
    availHeight: 1040,
    colorDepth: 24,
    pixelDepth: 24,
    orientation: {type: 'landscape-primary', angle: 0},
});
defineMissingFunction('queueMicrotask', fn => {
    if (typeof fn !== 'function') throw new TypeError('queueMicrotask: argument is not a function');
    Promise.resolve().then(() => fn());
});
defineMissingFunction('requestAnimationFrame', callback => {
    if (typeof callback !== 'function') throw new TypeError('requestAnimationFrame: argument is not a function');
    return setTimeout(() => callback(performance.now()), 16);
});
defineMissingFunction('cancelAnimationFrame', id => clearTimeout(id));
defineMissingFunction('matchMedia', query => ({
                                        matches: false,
                                        media: query == null ? '' : String(query),
                                        onchange: null,
                                        addListener: noop,
                                        removeListener: noop,
                                        addEventListener: noop,
                                        removeEventListener: noop,
                                        dispatchEvent: () => false,
                                    }));

const camelCase = name => String(name).replace(/-([a-z])/g, (_, letter) => letter.toUpperCase());
defineMissingFunction('getComputedStyle', element => ({
                                              getPropertyValue(property) {
                                                  const style = element?.style;
                                                  if (style == null) return '';
                                                  if (typeof style.getPropertyValue === 'function') {
                                                      const value = style.getPropertyValue(property);
                                                      if (value) return value;
                                                  }
                                                  const value = style[camelCase(property)];
                                                  return value == null ? '' : String(value);
                                              },
                                              getPropertyPriority: () => '',
                                              setProperty: noop,
                                              removeProperty: () => '',
                                              item: () => '',
                                              length: 0,
                                              cssText: '',
                                              cssFloat: '',
                                              parentRule: null,
                                          }));

function makeStorage() {
    const items = new Map();
    const method = value => ({__proto__: null, value, enumerable: true});
    return Object.create(null, {
        length: {__proto__: null, get: () => items.size, enumerable: true},
        getItem: method(key => items.has(String(key)) ? items.get(String(key)) : null),
        setItem: method((key, value) => void items.set(String(key), String(value))),
        removeItem: method(key => void items.delete(String(key))),
        clear: method(() => items.clear()),
        key: method(index => {
            const i = Math.trunc(Number(index));
            return i >= 0 && i < items.size ? [...items.keys()][i] : null;
        }),
    });
}
defineMissing('localStorage', makeStorage());
defineMissing('sessionStorage', makeStorage());

if (typeof global.mavo !== 'object' || global.mavo === null) global.mavo = {};
if (typeof mavo.flush !== 'function') mavo.flush = () => Promise.resolve();

function makeNoopObserver(name) {
    const Observer = named(name, function(callback) {
        if (new.target === undefined) throw new TypeError(`Constructor ${name} requires 'new'`);
        if (typeof callback !== 'function') throw new TypeError(`${name} constructor: argument 1 is not a function`);
        defineProperty(this, '_callback', {__proto__: null, value: callback});
    });
    Object.assign(Observer.prototype, {observe: noop, unobserve: noop, disconnect: noop, takeRecords: () => []});
    return Observer;
}
for (const name of ['MutationObserver', 'IntersectionObserver', 'ResizeObserver', 'PerformanceObserver'])
    defineMissingFunction(name, makeNoopObserver(name));
if (PerformanceObserver.supportedEntryTypes === undefined)
    defineProperty(
        PerformanceObserver, 'supportedEntryTypes', {__proto__: null, value: Object.freeze([]), enumerable: true});

// The entry globals that framework bundles push to or call.
defineMissing('webpackChunk_N_E', []);
if (!('_N_E' in global)) global._N_E = undefined;
defineMissing('$RB', []);
const byId = id => global.document?.getElementById?.(id) ?? null;
function revealBoundary(boundaryId, contentId) {
    const content = byId(contentId);
    if (!content) return;
    const boundary = byId(boundaryId);
    if (boundary) {
        const parent = boundary.parentNode;
        while (content.firstChild) parent.insertBefore(content.firstChild, boundary);
        boundary.remove();
    }
    content.remove();
}
defineMissingFunction('$RC', revealBoundary);
defineMissingFunction('$RR', revealBoundary);
defineMissingFunction('$RX', (boundaryId, digest, message, stack, componentStack) => {
    const boundary = byId(boundaryId);
    if (!boundary?.dataset) return;
    const fields = {dgst: digest, msg: message, stck: stack, cstck: componentStack};
    for (const [key, value] of Object.entries(fields))
        if (value) boundary.dataset[key] = value;
    const retry = boundary.previousSibling?._reactRetry;
    if (typeof retry === 'function') retry();
});
defineMissingFunction('$RS', (containerId, placeholderId) => {
    const container = byId(containerId);
    const placeholder = byId(placeholderId);
    if (!container || !placeholder) return;
    container.remove();
    while (container.firstChild) placeholder.parentNode.insertBefore(container.firstChild, placeholder);
    placeholder.remove();
});
defineMissingFunction('$RV', batch => {
    if (batch != null && typeof batch === 'object') batch.length = 0;
});
defineMissingFunction('$RP', noop);
defineMissing('$RM', new Map());
defineMissing('$RT', 0);

// The document comes later than this script, so its class gets the member too.
const styleSheets = () => {
    const sheets = [];
    hidden(sheets, 'item', () => null);
    return sheets;
};
if (global.Document?.prototype && !('styleSheets' in Document.prototype))
    defineProperty(Document.prototype, 'styleSheets', {__proto__: null, get: styleSheets, configurable: true});
if (typeof global.document === 'object' && global.document !== null && document.styleSheets === undefined) {
    const sheets = styleSheets;
    try {
        defineProperty(document, 'styleSheets', {__proto__: null, get: sheets, configurable: true});
    } catch {
        document.styleSheets = [];
    }
}

// ----- Timing

if (typeof global.performance === 'object' && performance !== null) {
    const missing = (name, value) => {
        if (performance[name] === undefined) performance[name] = value;
    };
    missing('setResourceTimingBufferSize', noop);
    missing('clearResourceTimings', noop);
    missing('toJSON', function() { return {timeOrigin: this?.timeOrigin ?? 0}; });
    if (typeof performance.mark !== 'function') {
        let entries = [];
        const toJSON = function() {
            return {name: this.name, entryType: this.entryType, startTime: this.startTime, duration: this.duration};
        };
        const add = (name, entryType, startTime, duration, detail) => {
            const entry = {name, entryType, startTime, duration};
            if (detail !== undefined) entry.detail = detail;
            hidden(entry, 'toJSON', toJSON);
            entries.push(entry);
            return entry;
        };
        const lastStart = name => entries.findLast(entry => entry.name === name)?.startTime;
        const options = value => value !== null && typeof value === 'object' ? value : undefined;
        performance.mark = (name, init) => {
            const given = options(init);
            const start = typeof given?.startTime === 'number' ? given.startTime : performance.now();
            return add(name == null ? '' : String(name), 'mark', start, 0, given?.detail);
        };
        performance.measure = (name, startOrOptions, endMark) => {
            const given = options(startOrOptions);
            let start = 0;
            let end;
            if (given) {
                if (typeof given.start === 'number')
                    start = given.start;
                else if (typeof given.start === 'string')
                    start = lastStart(given.start) ?? 0;
                if (typeof given.end === 'number')
                    end = given.end;
                else if (typeof given.end === 'string')
                    end = lastStart(given.end) ?? performance.now();
                else if (typeof given.duration === 'number')
                    end = start + given.duration;
                else
                    end = performance.now();
            } else {
                if (typeof startOrOptions === 'string') start = lastStart(startOrOptions) ?? 0;
                end = (typeof endMark === 'string' ? lastStart(endMark) : undefined) ?? performance.now();
            }
            return add(name == null ? '' : String(name), 'measure', start, Math.max(0, end - start), given?.detail);
        };
        const clear = type => name => {
            entries = entries.filter(
                entry => entry.entryType !== type || (name !== undefined && entry.name !== String(name)));
        };
        performance.clearMarks = clear('mark');
        performance.clearMeasures = clear('measure');
        performance.getEntries = () => [...entries];
        performance.getEntriesByName = (name, type) =>
            entries.filter(entry => entry.name === name && (type === undefined || entry.entryType === type));
        performance.getEntriesByType = type => entries.filter(entry => entry.entryType === type);
    }
    missing('getEntries', () => []);
    missing('getEntriesByType', () => []);
    missing('getEntriesByName', () => []);
}

// ----- Stub constructors

function illegalConstructor(name, methods = [], extra = {
    __proto__: null
}) {
    const Stub = named(name, function() { throw new TypeError(`${name}: Illegal constructor`); });
    const prototype = {};
    hidden(prototype, 'constructor', Stub);
    for (let i = 0; i < methods.length; i++) {
        const value = hasOwn(extra, methods[i]) ? extra[methods[i]] : noop;
        defineProperty(
            prototype, methods[i], {__proto__: null, value, writable: true, enumerable: true, configurable: true});
    }
    Stub.prototype = prototype;
    return Stub;
}
const empty = () => [];
const STUBS = {
    MessagePort: [['postMessage', 'start', 'close', 'addEventListener', 'removeEventListener', 'dispatchEvent']],
    CookieStore: [['get', 'getAll', 'set', 'delete', 'addEventListener', 'removeEventListener', 'dispatchEvent']],
    NamedNodeMap: [[
        'getNamedItem', 'setNamedItem', 'removeNamedItem', 'item', 'getNamedItemNS', 'setNamedItemNS',
        'removeNamedItemNS'
    ]],
    Attr: [],
    Comment: [],
    HTMLDocument: [],
    Window: [],
    Document: [],
    RadioNodeList: [],
    DocumentType: [['remove']],
    CharacterData: [[
        'substringData', 'appendData', 'insertData', 'deleteData', 'replaceData', 'before', 'after', 'replaceWith',
        'remove'
    ]],
    Text: [['splitText']],
    DOMImplementation: [['createHTMLDocument', 'createDocument', 'createDocumentType', 'hasFeature']],
    TreeWalker:
        [['firstChild', 'lastChild', 'nextNode', 'previousNode', 'parentNode', 'nextSibling', 'previousSibling']],
    Range: [[
        'setStart', 'setEnd', 'cloneRange', 'detach', 'collapse', 'selectNode', 'selectNodeContents', 'deleteContents',
        'extractContents', 'cloneContents', 'insertNode', 'surroundContents', 'compareBoundaryPoints', 'isPointInRange',
        'comparePoint', 'intersectsNode'
    ]],
    Performance: [
        [
            'getEntries', 'getEntriesByName', 'getEntriesByType', 'clearResourceTimings', 'mark', 'measure',
            'clearMarks', 'clearMeasures', 'now', 'toJSON', 'setResourceTimingBufferSize'
        ],
        {getEntries: empty, getEntriesByName: empty, getEntriesByType: empty, now: () => 0}
    ],
    Storage: [['getItem', 'setItem', 'removeItem', 'clear', 'key']],
    HTMLFormControlsCollection: [['namedItem']],
    PerformanceObserverEntryList: [['getEntries', 'getEntriesByName', 'getEntriesByType']],
    PerformanceEntry: [['toJSON']],
    PerformanceResourceTiming: [['toJSON']],
    PerformanceMark: [['toJSON']],
    PerformanceMeasure: [['toJSON']],
    PerformanceNavigationTiming: [['toJSON']],
    PerformancePaintTiming: [['toJSON']],
};
function completeRange(Range) {
    if (getOwnPropertyDescriptor(Range.prototype, 'collapsed') !== undefined) return;
    const documentOrNull = () => global.document ?? null;
    const RANGE_ACCESSORS = {
        commonAncestorContainer: documentOrNull,
        startContainer: documentOrNull,
        endContainer: documentOrNull,
        startOffset: () => 0,
        endOffset: () => 0,
        collapsed: () => true,
    };
    const accessors = objectEntries(RANGE_ACCESSORS);
    for (let i = 0; i < accessors.length; i++)
        defineProperty(
            Range.prototype, accessors[i][0], {__proto__: null, get: accessors[i][1], set: noop, configurable: true});
}
const makeStub = name => {
    const Stub = illegalConstructor(name, STUBS[name][0], STUBS[name][1]);
    if (name === 'Range') completeRange(Stub);
    return Stub;
};
// The stubs not yet made, which have none of the members that later steps look for.
const lazyStubs = defineMissingFunctionsLazily(Object.keys(STUBS), makeStub);
if (!lazyStubs.includes('Range') && typeof Range === 'function') completeRange(Range);

// A message reaches the other port's `onmessage` through a timer of its own, which the network pump waits for.
defineMissingFunction('MessageChannel', named('MessageChannel', function MessageChannel() {
                          const port1 = Object.create(MessagePort.prototype);
                          const port2 = Object.create(MessagePort.prototype);
                          const connect = (port, other) => hidden(port, 'postMessage', function postMessage(data) {
                              postedMessage();
                              setTimeout(() => {
                                  deliveredMessage();
                                  if (typeof other.onmessage === 'function') other.onmessage.call(other, {data});
                              }, 0);
                          });
                          connect(port1, port2);
                          connect(port2, port1);
                          this.port1 = port1;
                          this.port2 = port2;
                      }));

defineMissingFunction(
    'History',
    illegalConstructor('History', ['go', 'back', 'forward', 'pushState', 'replaceState'], Object.fromEntries([
        'go', 'back', 'forward', 'pushState', 'replaceState'
    ].flatMap(method => typeof global.history?.[method] === 'function' ? [[method, global.history[method]]] : []))));

const NAVIGATOR_DEFAULTS = {
    languages: () => ['en-US'],
    language: 'en-US',
    userAgent: 'Mozilla/5.0 (compatible; mavo/0.0.1)',
    platform: 'Linux x86_64',
    onLine: true,
    cookieEnabled: true,
    webdriver: false,
    hardwareConcurrency: 1,
    deviceMemory: 4,
    doNotTrack: null,
    userAgentData: null,
    serviceWorker: null,
    clipboard: null,
    mediaDevices: null,
    storage: null,
    credentials: null,
    permissions: null,
    connection: null,
    plugins: () => ({length: 0}),
    mimeTypes: () => ({length: 0}),
    vendor: '',
    vendorSub: '',
    productSub: '20030107',
    product: 'Gecko',
    appCodeName: 'Mozilla',
    appName: 'Netscape',
    appVersion: '5.0',
};
defineMissingFunctionsLazily(['Navigator'], () => {
    const Navigator = illegalConstructor('Navigator', ['sendBeacon', 'vibrate', 'share'], {
        sendBeacon: () => true,
        vibrate: () => false,
        share: () => Promise.reject(new Error('share not supported')),
    });
    const defaults = objectEntries(NAVIGATOR_DEFAULTS);
    for (let i = 0; i < defaults.length; i++) {
        const name = defaults[i][0], fallback = defaults[i][1];
        const get = () => global.navigator?.[name] ?? (typeof fallback === 'function' ? fallback() : fallback);
        defineProperty(Navigator.prototype, name, {__proto__: null, get, set: noop, configurable: true});
    }
    return Navigator;
});

const VALIDITY_FLAGS = [
    'valueMissing', 'typeMismatch', 'patternMismatch', 'tooLong', 'tooShort', 'rangeUnderflow', 'rangeOverflow',
    'stepMismatch', 'badInput', 'customError'
];
if (typeof global.ValidityState !== 'function') {
    const ValidityState = illegalConstructor('ValidityState');
    defineProperty(ValidityState.prototype, 'valid', {__proto__: null, get: () => true, configurable: true});
    for (const flag of VALIDITY_FLAGS)
        defineProperty(ValidityState.prototype, flag, {__proto__: null, get: () => false, configurable: true});
    global.ValidityState = ValidityState;
}

defineMissing('NodeFilter', {
    FILTER_ACCEPT: 1,
    FILTER_REJECT: 2,
    FILTER_SKIP: 3,
    SHOW_ALL: 0xFFFFFFFF,
    SHOW_ELEMENT: 1,
    SHOW_ATTRIBUTE: 2,
    SHOW_TEXT: 4,
    SHOW_CDATA_SECTION: 8,
    SHOW_ENTITY_REFERENCE: 16,
    SHOW_ENTITY: 32,
    SHOW_PROCESSING_INSTRUCTION: 64,
    SHOW_COMMENT: 128,
    SHOW_DOCUMENT: 256,
    SHOW_DOCUMENT_TYPE: 512,
    SHOW_DOCUMENT_FRAGMENT: 1024,
    SHOW_NOTATION: 2048,
});

function newElement(constructor, tag) {
    if (typeof global.document?.createElement !== 'function')
        throw new TypeError(`${constructor}: no document available`);
    return document.createElement(tag);
}
const quietly = set => {
    try {
        set();
    } catch {
    }
};
defineMissingFunction('Image', named('Image', function(width, height) {
                          const image = newElement('Image', 'img');
                          if (width !== undefined) quietly(() => image.width = width);
                          if (height !== undefined) quietly(() => image.height = height);
                          return image;
                      }));
defineMissingFunction('Audio', named('Audio', function(src) {
                          const audio = newElement('Audio', 'audio');
                          quietly(() => audio.preload = 'auto');
                          if (src !== undefined) quietly(() => audio.src = String(src));
                          return audio;
                      }));
defineMissingFunction('Option', named('Option', function(text, value, defaultSelected, selected) {
                          const option = newElement('Option', 'option');
                          if (text !== undefined) quietly(() => option.textContent = String(text));
                          if (value !== undefined) quietly(() => option.value = String(value));
                          // The third argument writes the attribute alone: the fourth gives the selectedness.
                          if (defaultSelected) quietly(() => option.defaultSelected = true);
                          if (selected || defaultSelected) quietly(() => option.selected = Boolean(selected));
                          return option;
                      }));

// Any text as a CSS identifier: every character but letters, "_" and those beyond ASCII as a hexadecimal escape.
const cssIdentifier = text =>
    String(text).replace(/[^A-Za-z_\u0080-\uffff]/g, c => `\\${c.charCodeAt(0).toString(16)} `);
defineMissingFunction('__mavoDocumentImplementation', () => {
    const createHTMLDocument = title => {
        const make = tag => document.createElement(tag);
        const [html, head, body, titleElement] = ['html', 'head', 'body', 'title'].map(make);
        if (title) titleElement.textContent = String(title);
        head.appendChild(titleElement);
        html.appendChild(head);
        html.appendChild(body);
        return {
            nodeType: 9,
            nodeName: '#document',
            documentElement: html,
            head,
            body,
            title: title ? String(title) : '',
            defaultView: null,
            ownerDocument: null,
            createElement: (...args) => document.createElement(...args),
            createElementNS: (...args) => document.createElementNS(...args),
            createTextNode: (...args) => document.createTextNode(...args),
            createComment: (...args) => document.createComment(...args),
            createDocumentFragment: (...args) => document.createDocumentFragment(...args),
            querySelector: selector => html.querySelector(selector),
            querySelectorAll: selector => html.querySelectorAll(selector),
            getElementById: id => html.querySelector(`#${cssIdentifier(id)}`) ?? null,
            getElementsByTagName: tag => html.querySelectorAll(tag),
            adoptNode: node => node,
            importNode: (node, deep) => typeof node?.cloneNode === 'function' ? node.cloneNode(Boolean(deep)) : node,
        };
    };
    return {
        hasFeature: () => true,
        createHTMLDocument,
        createDocument: (namespace, name, doctype) => Object.assign(createHTMLDocument(''), {doctype: doctype ?? null}),
        createDocumentType: (name, publicId, systemId) => ({
            nodeType: 10,
            nodeName: name || 'html',
            name: name || 'html',
            publicId: publicId || '',
            systemId: systemId || '',
            ownerDocument: null,
        }),
    };
});

defineMissingFunction('DOMParser', named('DOMParser', function DOMParser() {}));
if (typeof DOMParser.prototype.parseFromString !== 'function') {
    DOMParser.prototype.parseFromString = (text) => {
        const implementation = global.document?.implementation;
        if (!implementation) throw new TypeError('DOMParser: no document.implementation available');
        const parsed = implementation.createHTMLDocument('');
        // A parse that fails, out of memory for one, fails the call: half a document is not the page's.
        if (typeof text === 'string' && parsed.body) parsed.body.innerHTML = text;
        return parsed;
    };
}
defineMissingFunction('XMLSerializer', named('XMLSerializer', function XMLSerializer() {}));
if (typeof XMLSerializer.prototype.serializeToString !== 'function') {
    XMLSerializer.prototype.serializeToString = node => {
        if (node == null) return '';
        if (typeof node.outerHTML === 'string') return node.outerHTML;
        return typeof node.toString === 'function' ? String(node.toString()) : '';
    };
}

// ----- Event compatibility

const EVENT_DEFAULTS = {
    SubmitEvent: {submitter: null},
    CookieChangeEvent: {changed: [], deleted: []},
    SecurityPolicyViolationEvent: {
        documentURI: '',
        referrer: '',
        blockedURI: '',
        violatedDirective: '',
        effectiveDirective: '',
        originalPolicy: '',
        disposition: 'enforce',
        sourceFile: '',
        lineNumber: 0,
        columnNumber: 0,
        statusCode: 0,
        sample: '',
    },
    PageTransitionEvent: {persisted: false},
    HashChangeEvent: {oldURL: '', newURL: ''},
    BeforeUnloadEvent: {returnValue: ''},
    ClipboardEvent: {clipboardData: null},
    DragEvent: {dataTransfer: null},
    ErrorEvent: {message: '', filename: '', lineno: 0, colno: 0, error: null},
    PromiseRejectionEvent: {promise: null, reason: null},
    MessageEvent: {data: null, origin: '', lastEventId: '', source: null, ports: []},
};
const eventPrototype = typeof Event === 'function' ? Event.prototype : Object.prototype;
function makeEventSubclass(name, defaults) {
    const Subclass = named(name, function(type, init) {
        let event;
        try {
            event = Reflect.construct(Event, [type, init], new.target ?? Subclass);
        } catch {
            event = Object.create(Subclass.prototype, {
                type: {__proto__: null, value: type === undefined ? '' : String(type)},
                bubbles: {__proto__: null, value: Boolean(init?.bubbles)},
                cancelable: {__proto__: null, value: Boolean(init?.cancelable)},
                composed: {__proto__: null, value: Boolean(init?.composed)},
                isTrusted: {__proto__: null, value: false},
                defaultPrevented: {__proto__: null, value: false},
            });
        }
        if (init !== null && typeof init === 'object')
            for (const key of Object.keys(init)) hidden(event, `__${key}`, init[key]);
        for (const [key, value] of Object.entries(defaults))
            if (!(init !== null && typeof init === 'object' && Object.hasOwn(init, key)))
                hidden(event, `__${key}`, value);
        return event;
    });
    Subclass.prototype = objectCreate(eventPrototype);
    hidden(Subclass.prototype, 'constructor', Subclass);
    const members = objectEntries(defaults);
    for (let i = 0; i < members.length; i++) {
        const key = members[i][0], fallback = members[i][1];
        defineProperty(Subclass.prototype, key, {
            __proto__: null,
            get() { return this[`__${key}`] === undefined ? fallback : this[`__${key}`]; },
            set(value) { hidden(this, `__${key}`, value); },
            configurable: true,
        });
    }
    return Subclass;
}
const makeLazyEventSubclass = name => makeEventSubclass(name, EVENT_DEFAULTS[name]);
for (const name of defineLazy(global, Object.keys(EVENT_DEFAULTS), makeLazyEventSubclass))
    if (global[name] === undefined) global[name] = makeLazyEventSubclass(name);

// Any object can hold listeners through EventTarget.prototype, instances of the class and of its subclasses included.
// Element and document classes have their own methods further down their chains, and keep native dispatch.
if (typeof global.EventTarget === 'function' && EventTarget.prototype) {
    const LISTENERS = '__mavoEtListeners';
    const STOPPED = '__mavoImmediatePropagationStopped';
    const likesInDispatch = new WeakSet();
    const isListener = listener => typeof listener === 'function' ||
        (listener !== null && typeof listener === 'object' && typeof listener.handleEvent === 'function');
    const readOptions = options => typeof options === 'boolean' ?
        {capture: options, once: false, passive: false} :
        options !== null && typeof options === 'object' ?
        {capture: Boolean(options.capture), once: Boolean(options.once), passive: Boolean(options.passive)} :
        {capture: false, once: false, passive: false};
    const methods = {
        addEventListener(type, listener, options) {
            if (this == null || typeof type !== 'string' || !isListener(listener)) return;
            if (!Object.hasOwn(this, LISTENERS)) hidden(this, LISTENERS, Object.create(null));
            const {capture, once, passive} = readOptions(options);
            const list = this[LISTENERS][type] ??= [];
            if (list.some(record => record.listener === listener && record.capture === capture)) return;
            list.push({listener, capture, once, passive});
        },
        removeEventListener(type, listener, options) {
            if (this == null || typeof type !== 'string' || !isListener(listener)) return;
            const list = Object.hasOwn(this, LISTENERS) ? this[LISTENERS][type] : undefined;
            if (!list) return;
            const {capture} = readOptions(options);
            this[LISTENERS][type] = list.filter(record => record.listener !== listener || record.capture !== capture);
        },
        dispatchEvent(event) {
            if (this == null) return true;
            if (event === null || typeof event !== 'object' || typeof event.type !== 'string' ||
                typeof event.bubbles !== 'boolean')
                throw new TypeError(
                    'Failed to execute \'dispatchEvent\' on \'EventTarget\': parameter 1 is not of type \'Event\'.');
            const map = Object.hasOwn(this, LISTENERS) ? this[LISTENERS] : undefined;
            const list = [...(map?.[event.type] ?? [])];
            let next = 0;
            // Calls the next listener of the list; false when none is left.
            const step = () => {
                if (next >= list.length) return false;
                const record = list[next++];
                // A once-listener leaves before its call, and one removed meanwhile is not called.
                const live = map[event.type];
                if (!live || !live.includes(record)) return true;
                if (record.once) map[event.type] = live.filter(other => other !== record);
                try {
                    if (typeof record.listener === 'function')
                        record.listener.call(this, event);
                    else
                        record.listener.handleEvent(event);
                } catch (error) {
                    console.error('EventTarget dispatch listener threw:', error?.message ?? error);
                }
                return true;
            };
            // An event of the native classes keeps its state as any dispatch does: each dispatch starts it afresh,
            // one that is under way refuses another, and the receiver is its target and current target.
            const proceeds = dispatchInSteps(this, event, step);
            if (proceeds !== undefined) return proceeds;
            // An event-like object has no such state, and is given what it can hold of it.
            if (likesInDispatch.has(event)) throw new TypeError('dispatchEvent: event is already being dispatched');
            if (!event.__mavoStopImmediatePatched) {
                const original = event.stopImmediatePropagation;
                hidden(event, 'stopImmediatePropagation', function() {
                    hidden(event, STOPPED, true);
                    if (typeof original === 'function') return original.call(this);
                });
                hidden(event, '__mavoStopImmediatePatched', true);
            }
            hidden(event, STOPPED, false);
            hidden(event, '__target', this);
            hidden(event, '__currentTarget', this);
            likesInDispatch.add(event);
            try {
                while (!event[STOPPED] && step());
            } finally {
                likesInDispatch.delete(event);
            }
            return !event.defaultPrevented;
        },
    };
    try {
        for (const [name, method] of Object.entries(methods)) {
            defineProperty(
                method, 'length', {__proto__: null, value: EventTarget.prototype[name].length, configurable: true});
            hidden(EventTarget.prototype, name, method);
        }
    } catch (error) {
        console.warn('mavo: EventTarget permissive override failed:', error?.message);
    }
}

// Listener objects with `handleEvent` on the classes whose methods take functions only.
for (const name of ['Element', 'HTMLElement', 'Node', 'Document', 'Window', 'AbortSignal', 'XMLHttpRequest']) {
    if (lazyStubs.includes(name)) continue;
    const prototype = global[name]?.prototype;
    if (!prototype || typeof getOwnPropertyDescriptor(prototype, 'addEventListener')?.value !== 'function' ||
        Object.hasOwn(prototype, '__mavoAelPatched'))
        continue;
    try {
        hidden(prototype, '__mavoAelPatched', true);
        const add = prototype.addEventListener;
        const remove = prototype.removeEventListener;
        const keyOf = (type, options) => `${type}|${readCapture(options) ? '1' : '0'}`;
        const wrappersOf = (listener, target) => {
            if (!Object.hasOwn(listener, '__mavoAelTargets')) hidden(listener, '__mavoAelTargets', new WeakMap());
            const targets = listener.__mavoAelTargets;
            if (!targets.has(target)) targets.set(target, new Map());
            return targets.get(target);
        };
        // A function goes to the native method, which checks the other arguments; a listener object goes there as
        // its wrapper; anything else (null, undefined, a number, an object without `handleEvent`) is ignored, as a
        // browser ignores a null callback.
        const isListenerObject = listener =>
            listener !== null && typeof listener === 'object' && typeof listener.handleEvent === 'function';
        const withLength = (fn, original) => {
            defineProperty(fn, 'length', {__proto__: null, value: original.length, configurable: true});
            return fn;
        };
        hidden(prototype, 'addEventListener', withLength(function(type, listener, options) {
                   if (typeof listener === 'function') return apply(add, this, arguments);
                   if (!isListenerObject(listener)) return;
                   const wrappers = wrappersOf(listener, this);
                   const key = keyOf(type, options);
                   if (wrappers.has(key)) return;
                   const wrapper = event => apply(listener.handleEvent, listener, [event]);
                   wrappers.set(key, wrapper);
                   return apply(add, this, [type, wrapper, options]);
               }, add));
        hidden(prototype, 'removeEventListener', withLength(function(type, listener, options) {
                   if (typeof listener === 'function') return apply(remove, this, arguments);
                   if (!isListenerObject(listener)) return;
                   const wrappers = wrappersOf(listener, this);
                   const key = keyOf(type, options);
                   const wrapper = wrappers.get(key);
                   if (!wrapper) return;
                   wrappers.delete(key);
                   return apply(remove, this, [type, wrapper, options]);
               }, remove));
    } catch (error) {
        console.warn('mavo: addEventListener handleEvent patch failed:', error?.message);
    }
}
function readCapture(options) {
    return options === true || (options !== null && typeof options === 'object' && Boolean(options.capture));
}

if (global.cookieStore === undefined) {
    // Over the permissive methods, so that it takes plain objects as events.
    const store = typeof global.EventTarget === 'function' ? Object.create(EventTarget.prototype) : {};
    Object.assign(store, {
        get: () => Promise.resolve(null),
        getAll: () => Promise.resolve([]),
        set: () => Promise.resolve(undefined),
        delete: () => Promise.resolve(undefined),
        onchange: null,
    });
    global.cookieStore = store;
}

// ----- Fallback Web API classes: synchronous, and holding their bodies as values

if (global.Headers === undefined) {
    global.Headers = class Headers {
        constructor(init) {
            hidden(this, '_map', Object.create(null));
            if (Array.isArray(init)) {
                for (const pair of init)
                    if (pair && pair.length >= 2) this._map[String(pair[0]).toLowerCase()] = String(pair[1]);
            } else if (init !== null && typeof init === 'object') {
                for (const key of Object.keys(init)) this._map[key.toLowerCase()] = String(init[key]);
            }
        }
        append(name, value) {
            const key = String(name).toLowerCase();
            this._map[key] = key in this._map ? `${this._map[key]}, ${value}` : String(value);
        }
        delete(name) { delete this._map[String(name).toLowerCase()]; }
        get(name) { return this._map[String(name).toLowerCase()] ?? null; }
        has(name) { return String(name).toLowerCase() in this._map; }
        set(name, value) { this._map[String(name).toLowerCase()] = String(value); }
        forEach(callback, thisArg) {
            for (const [name, value] of Object.entries(this._map)) callback.call(thisArg, value, name, this);
        }
        keys() { return Object.keys(this._map)[Symbol.iterator](); }
        values() { return Object.values(this._map)[Symbol.iterator](); }
        entries() { return Object.entries(this._map)[Symbol.iterator](); }
        [Symbol.iterator]() { return this.entries(); }
    };
}
// The others are made together, by a script of their own, at the first use of any: a page uses few of them.
let fallbacks = null;
// It runs when a page first names one, so it takes the engine's own functions from here.
const makeFallback = name =>
    (fallbacks ??= makeFallbackClasses({defineProperty, getOwnPropertyDescriptor, noop}))[name];
const FALLBACKS = [
    'Response', 'Request', 'TextEncoder', 'TextDecoder', 'ReadableStream', 'WritableStream', 'TransformStream', 'Intl'
];
for (const name of defineLazy(global, FALLBACKS, makeFallback))
    if (global[name] === undefined) global[name] = makeFallback(name);

// ----- Completions of DOM prototypes. A member is added only where the prototype has no own one.

// The natives do the checks: where the prototype has an own getter or value, or an own function, it is kept.
function ensureAccessor(prototype, name, get, set = noop) { natives.ensureAccessor(prototype, name, get, set); }
const {ensureMethod} = natives;
function reflectedAttrAccessor(prototype, property, attribute, fallback) {
    ensureAccessor(
        prototype, property,
        function() {
            try {
                return this.getAttribute(attribute) ?? fallback;
            } catch {
                return fallback;
            }
        },
        function(value) { this.setAttribute(attribute, value == null ? '' : String(value)); });
}

if (global.SVGElement === undefined && typeof global.Element === 'function') {
    const SVGElement = named('SVGElement', function() { throw new TypeError('SVGElement: Illegal constructor'); });
    const prototype = Object.create(Element.prototype);
    hidden(prototype, 'constructor', SVGElement);
    defineProperty(SVGElement, 'prototype', {__proto__: null, value: prototype, writable: false, configurable: false});
    global.SVGElement = SVGElement;
}

const element = global.Element?.prototype;
for (const name of ['download', 'ping', 'rel', 'target', 'type', 'href', 'src', 'srcset', 'srcdoc'])
    reflectedAttrAccessor(element, name, name, '');
ensureAccessor(element, 'currentSrc', function() { return this.getAttribute('src') ?? ''; });
ensureAccessor(element, 'credentialless', () => false);

const dataAttribute = key => `data-${key.replace(/[A-Z]/g, letter => `-${letter.toLowerCase()}`)}`;
for (const prototype of [element, global.HTMLElement?.prototype, global.SVGElement?.prototype]) {
    ensureAccessor(prototype, 'dataset', function() {
        const target = this;
        return new Proxy({}, {
            get(_, key) {
                if (typeof key !== 'string') return undefined;
                try {
                    return target.getAttribute(dataAttribute(key));
                } catch {
                    return undefined;
                }
            },
            set(_, key, value) {
                if (typeof key !== 'string') return false;
                target.setAttribute(dataAttribute(key), String(value));
                return true;
            },
        });
    });
}
ensureAccessor(element, 'validity', () => {
    const validity = {valid: true};
    for (const flag of VALIDITY_FLAGS) validity[flag] = false;
    return validity;
});

for (const prototype of [global.HTMLCollection?.prototype, global.NodeList?.prototype])
    ensureAccessor(prototype, 'length', function() {
        const own = this == null ? undefined : getOwnPropertyDescriptor(this, 'length')?.value;
        return typeof own === 'number' ? own : 0;
    });
ensureMethod(
    global.HTMLCollection?.prototype, 'item',
    function(index) { return index >= 0 && index < this.length ? this[index] ?? null : null; });
ensureMethod(global.HTMLCollection?.prototype, 'namedItem', function(name) {
    for (let i = 0; i < this.length; ++i)
        if (this[i]?.id === name || this[i]?.getAttribute?.('name') === name) return this[i];
    return null;
});

const locationHref = () => {
    try {
        const href = global.location?.href;
        return href ? String(href) : 'about:blank';
    } catch {
        return 'about:blank';
    }
};
ensureAccessor(element, 'baseURI', locationHref);
ensureAccessor(element, 'ownerDocument', () => global.document ?? null);
ensureAccessor(element, 'namespaceURI', () => XHTML);
ensureAccessor(element, 'prefix', () => null);
ensureAccessor(element, 'isConnected', function() {
    try {
        return typeof document?.contains === 'function' ? Boolean(document.contains(this)) : false;
    } catch {
        return false;
    }
});
// Text and comments read and write their data through it; on other nodes a write does nothing, as in browsers.
const hasData = node => node.nodeType === 3 || node.nodeType === 8;
ensureAccessor(
    element, 'nodeValue', function() { return hasData(this) ? this.textContent ?? '' : null; },
    function(value) {
        if (hasData(this)) this.textContent = value ?? '';
    });
ensureMethod(element, 'compareDocumentPosition', () => 0);
if (element && typeof element.lookupNamespaceURI !== 'function') {
    ensureMethod(element, 'lookupNamespaceURI', () => null);
    ensureMethod(element, 'lookupPrefix', () => null);
    ensureMethod(element, 'isDefaultNamespace', uri => uri === XHTML);
}
ensureMethod(element, 'normalize', noop);
if (element && typeof element.isSameNode !== 'function') {
    ensureMethod(element, 'isSameNode', function(other) { return this === other; });
    ensureMethod(element, 'isEqualNode', function(other) {
        if (other == null) return false;
        try {
            return this.outerHTML === other.outerHTML;
        } catch {
            return this === other;
        }
    });
}

const documentPrototype = global.Document?.prototype;
const DOCUMENT_VALUES = {
    doctype: null,
    xmlVersion: null,
    xmlEncoding: null,
    xmlStandalone: false,
    compatMode: 'CSS1Compat',
    characterSet: 'UTF-8',
    charset: 'UTF-8',
    inputEncoding: 'UTF-8',
    contentType: 'text/html',
    referrer: '',
    visibilityState: 'visible',
    hidden: false,
    fullscreenElement: null,
    pointerLockElement: null,
    fullscreenEnabled: false,
};
for (const name of Object.keys(DOCUMENT_VALUES)) {
    const value = DOCUMENT_VALUES[name];
    ensureAccessor(documentPrototype, name, () => value);
}
ensureAccessor(documentPrototype, 'URL', locationHref);
ensureAccessor(documentPrototype, 'documentURI', locationHref);
ensureAccessor(documentPrototype, 'lastModified', () => {
    try {
        return new Date().toUTCString();
    } catch {
        return '';
    }
});
ensureAccessor(documentPrototype, 'domain', () => global.location?.hostname || '');
ensureAccessor(
    documentPrototype, 'currentScript',
    function() {
        try {
            if (this.__mavoCurrentScriptValue !== undefined) return this.__mavoCurrentScriptValue;
            return typeof global.__mavoCurrentScript === 'function' ? global.__mavoCurrentScript() : null;
        } catch {
            return null;
        }
    },
    function(value) { hidden(this, '__mavoCurrentScriptValue', value); });
ensureMethod(documentPrototype, 'adoptNode', node => node);
ensureMethod(documentPrototype, 'importNode', (node, deep) => {
    try {
        return node.cloneNode(Boolean(deep));
    } catch {
        return node;
    }
});
ensureMethod(documentPrototype, 'hasFocus', () => false);
for (const name of ['open', 'close', 'write', 'writeln']) ensureMethod(documentPrototype, name, noop);
if (documentPrototype && typeof documentPrototype.execCommand !== 'function') {
    for (const name of ['execCommand', 'queryCommandSupported', 'queryCommandEnabled', 'queryCommandState'])
        ensureMethod(documentPrototype, name, () => false);
    ensureMethod(documentPrototype, 'queryCommandValue', () => '');
}

const tokenList = global.DOMTokenList?.prototype;
if (tokenList && !(Symbol.iterator in tokenList)) {
    try {
        hidden(
            tokenList, Symbol.iterator,
            function() { return String(this.value).split(/\s+/).filter(Boolean)[Symbol.iterator](); });
    } catch (error) {
        console.warn('mavo: DOMTokenList Symbol.iterator install failed:', error?.message);
    }
}

const input = global.HTMLInputElement?.prototype;
if (input && !Object.hasOwn(input, 'value')) reflectedAttrAccessor(input, 'value', 'value', '');
