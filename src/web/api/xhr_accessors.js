// Accessors on the prototype that answer with each request's own state, so that probes of property descriptors find
// the members a browser has.
const prototype = typeof XMLHttpRequest === 'function' ? XMLHttpRequest.prototype : null;
if (!prototype) return;
const NAMES = [
    'readyState', 'response', 'responseText', 'responseURL', 'responseXML', 'responseType', 'status', 'statusText',
    'withCredentials', 'timeout', 'upload'
];
for (const name of NAMES) {
    if (Object.hasOwn(prototype, name)) continue;
    Object.defineProperty(prototype, name, {
        __proto__: null,
        configurable: true,
        get() {
            if (this == null) return undefined;
            const own = Object.getOwnPropertyDescriptor(this, name);
            if (!own) return undefined;
            return own.get ? own.get.call(this) : own.value;
        },
        set(value) {
            Object.defineProperty(
                this, name, {__proto__: null, value, writable: true, enumerable: true, configurable: true});
        }
    });
}
