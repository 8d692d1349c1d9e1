// The session history that single-page routers drive, and the listeners of the window. The stack lives in the page,
// in `__mavoHistory`; a new document resets it through `__mavoResetHistory`.
const {defineProperty} = Reflect;
const setLocation = globalThis.__mavoSetLocation;

if (!Object.hasOwn(globalThis, '__listeners'))
    defineProperty(globalThis, '__listeners', {__proto__: null, value: Object.create(null)});
const listeners = globalThis.__listeners;

function captureOf(options) {
    if (options === true) return true;
    return options !== null && typeof options === 'object' && Boolean(options.capture);
}

if (typeof globalThis.addEventListener !== 'function') {
    globalThis.addEventListener = function addEventListener(type, callback, options) {
        if (typeof callback !== 'function') return;
        type = String(type);
        const capture = captureOf(options);
        const once = options !== null && typeof options === 'object' && Boolean(options.once);
        const list = listeners[type] ??= [];
        if (list.some(record => record.callback === callback && record.capture === capture)) return;
        list.push({callback, capture, once});
    };
}

if (typeof globalThis.removeEventListener !== 'function') {
    globalThis.removeEventListener = function removeEventListener(type, callback, options) {
        const list = listeners[String(type)];
        if (!list) return;
        const capture = captureOf(options);
        const index = list.findIndex(record => record.callback === callback && record.capture === capture);
        if (index >= 0) list.splice(index, 1);
    };
}

if (typeof globalThis.dispatchEvent !== 'function') {
    // As on any other target: a listener removed during the dispatch is not called, and a once-listener leaves the
    // list before its call, so that a nested dispatch of the same type cannot call it a second time.
    globalThis.dispatchEvent = function dispatchEvent(event) {
        if (event == null || typeof event.type !== 'string')
            throw new TypeError('dispatchEvent: argument is not an Event');
        const live = listeners[event.type];
        for (const record of live ? [...live] : []) {
            const index = live.indexOf(record);
            if (index < 0) continue;
            if (record.once) live.splice(index, 1);
            try {
                record.callback.call(globalThis, event);
            } catch (error) {
                console.error('window listener exception:', error);
            }
        }
        return !(event.cancelable && event.defaultPrevented);
    };
}

if (typeof globalThis.PopStateEvent !== 'function' && typeof globalThis.Event === 'function') {
    const PopStateEvent = function PopStateEvent(type, init) {
        const event = Reflect.construct(Event, [type, init], new.target ?? PopStateEvent);
        const state = init !== null && typeof init === 'object' && 'state' in init ? init.state : null;
        defineProperty(event, 'state', {__proto__: null, value: state, enumerable: true});
        return event;
    };
    PopStateEvent.prototype = Object.create(Event.prototype, {
        constructor: {__proto__: null, value: PopStateEvent, writable: true, configurable: true},
    });
    globalThis.PopStateEvent = PopStateEvent;
}

function initialUrl() {
    const href = globalThis.location?.href;
    return typeof href === 'string' ? href : 'about:blank';
}

if (!Object.hasOwn(globalThis, '__mavoHistory')) {
    defineProperty(globalThis, '__mavoHistory', {
        __proto__: null,
        value: {entries: [{state: null, url: initialUrl()}], index: 0, scrollRestoration: 'auto'},
        writable: true,
        configurable: true,
    });
}

globalThis.__mavoResetHistory = href => {
    globalThis.__mavoHistory = {entries: [{state: null, url: String(href)}], index: 0, scrollRestoration: 'auto'};
};

if (globalThis.history === undefined) {
    const stack = () => globalThis.__mavoHistory;
    const current = () => stack().entries[stack().index];
    // Resolves `url` against the current entry and moves the location there, in one parse of a URL the page chose.
    const moveLocation = url => url == null ? setLocation(current().url) : setLocation(String(url), current().url);

    function popStateEvent(state) {
        if (typeof globalThis.PopStateEvent === 'function')
            return new PopStateEvent('popstate', {__proto__: null, state});
        const event = new Event('popstate');
        defineProperty(event, 'state', {__proto__: null, value: state, enumerable: true});
        return event;
    }

    function moveTo(index) {
        const history = stack();
        if (index < 0 || index >= history.entries.length || index === history.index) return;
        history.index = index;
        const entry = history.entries[index];
        setLocation(entry.url);
        globalThis.dispatchEvent(popStateEvent(entry.state));
    }

    const history = Object.create(null, {
        length: {__proto__: null, get: () => stack().entries.length, enumerable: true},
        state: {__proto__: null, get: () => current().state, enumerable: true},
        scrollRestoration: {
            __proto__: null,
            get: () => stack().scrollRestoration,
            set(value) {
                if (value === 'auto' || value === 'manual') stack().scrollRestoration = value;
            },
            enumerable: true,
        },
    });
    Object.assign(history, {
        pushState(state, title, url) {
            const resolved = moveLocation(url);
            const history = stack();
            history.entries.splice(history.index + 1);
            history.entries.push({state: state === undefined ? null : state, url: resolved});
            history.index = history.entries.length - 1;
        },
        replaceState(state, title, url) {
            const resolved = moveLocation(url);
            const history = stack();
            history.entries[history.index] = {state: state === undefined ? null : state, url: resolved};
        },
        back() { moveTo(stack().index - 1); },
        forward() { moveTo(stack().index + 1); },
        go(delta) {
            const steps = Math.trunc(Number(delta ?? 0));
            if (!Number.isFinite(steps) || steps === 0) return;
            moveTo(stack().index + steps);
        },
    });
    defineProperty(globalThis, 'history', {__proto__: null, value: history, enumerable: true});
}
