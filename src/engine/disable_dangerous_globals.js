// Takes away what a page could use to block the thread or to get past the engine's limits.

delete globalThis.Atomics;
delete globalThis.SharedArrayBuffer;

for (const [name, holder] of [['Iterator', Iterator], ['Iterator.prototype', Iterator.prototype]]) {
    if ('concat' in holder) {
        Object.defineProperty(holder, 'concat', {
            value() { throw new TypeError(`${name}.concat is disabled in this environment`); },
            writable: false,
            configurable: false,
        });
    }
}
