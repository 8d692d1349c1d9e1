// Without layout nothing can be measured, so every observed element that is in the document counts as fully
// visible. `mavo.flushIntersectionObservers` delivers what is still owed, for the lazy-content loop.
const {defineProperty} = Reflect;
if (typeof IntersectionObserver === 'function' && IntersectionObserver.__mavoReal === true) return;

const fixed = (object, name, value) => defineProperty(object, name, {__proto__: null, value});
const global = globalThis;

function IntersectionObserverEntry() { throw new TypeError('Illegal constructor'); }

const emptyRect = () => Object.freeze({x: 0, y: 0, width: 0, height: 0, top: 0, right: 0, bottom: 0, left: 0});
function isConnected(target) {
    try {
        return target.isConnected === true;
    } catch {
        return false;
    }
}
function makeEntry(target) {
    const isIntersecting = isConnected(target);
    const entry = Object.create(IntersectionObserverEntry.prototype);
    const fields = {
        target,
        isIntersecting,
        intersectionRatio: isIntersecting ? 1 : 0,
        boundingClientRect: emptyRect(),
        intersectionRect: emptyRect(),
        rootBounds: null,
        time: typeof global.performance?.now === 'function' ? performance.now() : 0,
    };
    for (const [name, value] of Object.entries(fields))
        defineProperty(entry, name, {__proto__: null, value, enumerable: true});
    fixed(entry, 'toJSON', function() {
        const {time, rootBounds, boundingClientRect, intersectionRect, intersectionRatio, isIntersecting, target} =
            this;
        return {time, rootBounds, boundingClientRect, intersectionRect, intersectionRatio, isIntersecting, target};
    });
    return entry;
}

function readThresholds(threshold) {
    if (threshold == null) return [0];
    const values = (Array.isArray(threshold) ? threshold : [threshold]).map(Number);
    if (values.some(value => !Number.isFinite(value) || value < 0 || value > 1))
        throw new RangeError(
            'Failed to construct \'IntersectionObserver\': threshold values must be numbers between 0.0 and 1.0');
    return values.sort((a, b) => a - b);
}

function registry() {
    if (!Array.isArray(global.__mavoIO_observers)) fixed(global, '__mavoIO_observers', []);
    return global.__mavoIO_observers;
}

function deliver(observer, target) { observer.__callback.call(undefined, [makeEntry(target)], observer); }

function IntersectionObserver(callback, options) {
    if (new.target === undefined) throw new TypeError('Constructor IntersectionObserver requires \'new\'');
    if (typeof callback !== 'function')
        throw new TypeError('IntersectionObserver constructor: argument 1 is not a function');
    const targets = [];
    fixed(this, '__callback', callback);
    fixed(this, '__targets', targets);
    fixed(this, '_targets', targets);
    fixed(this, '_fired', []);
    fixed(this, '__root', options?.root === undefined ? null : options.root);
    fixed(
        this, '__rootMargin',
        options?.rootMargin == null || options.rootMargin === '' ? '0px 0px 0px 0px' : String(options.rootMargin));
    fixed(this, '__thresholds', Object.freeze(readThresholds(options?.threshold)));
    registry().push(this);
}
for (const [name, field] of [['root', '__root'], ['rootMargin', '__rootMargin'], ['thresholds', '__thresholds']])
    defineProperty(
        IntersectionObserver.prototype, name, {__proto__: null, get() { return this[field]; }, enumerable: true});

const removeFrom = (list, target) => {
    const index = list.indexOf(target);
    if (index >= 0) list.splice(index, 1);
};
Object.assign(IntersectionObserver.prototype, {
    observe(target) {
        if (target == null)
            throw new TypeError(
                'Failed to execute \'observe\' on \'IntersectionObserver\': parameter 1 is not of type \'Element\'.');
        if (!this._targets.includes(target)) this._targets.push(target);
        queueMicrotask(() => {
            if (!this._targets.includes(target) || this._fired.includes(target)) return;
            this._fired.push(target);
            deliver(this, target);
        });
    },
    unobserve(target) {
        if (target == null) return;
        removeFrom(this._targets, target);
        removeFrom(this._fired, target);
    },
    disconnect() {
        this._targets.length = 0;
        this._fired.length = 0;
    },
    takeRecords() { return []; },
});
fixed(IntersectionObserver, '__mavoReal', true);

// In place of the no-op stub of the browser-API script, which was assigned and so is enumerable.
for (const [name, value] of [
         ['IntersectionObserverEntry', IntersectionObserverEntry], ['IntersectionObserver', IntersectionObserver]])
    defineProperty(global, name, {__proto__: null, value, writable: true, enumerable: false, configurable: true});

if (typeof global.mavo !== 'object' || global.mavo === null) global.mavo = {};
if (typeof mavo.flushIntersectionObservers !== 'function') {
    mavo.flushIntersectionObservers = () => {
        const observers = global.__mavoIO_observers;
        if (!Array.isArray(observers)) return 0;
        let scheduled = 0;
        for (const observer of observers) {
            for (const target of [...observer._targets]) {
                if (target == null || !isConnected(target) || observer._fired.includes(target)) continue;
                observer._fired.push(target);
                ++scheduled;
                queueMicrotask(() => {
                    removeFrom(observer._fired, target);
                    if (!observer._targets.includes(target)) return;
                    deliver(observer, target);
                });
            }
        }
        return scheduled;
    };
}
