// What URLSearchParams takes from script: the reading of inits that are not strings, and iteration.
globalThis.__mavoNormalizeUrlSearchParamsInit = init => {
    if (init == null) return [];
    if (typeof init[Symbol.iterator] === 'function') {
        const pairs = [];
        for (const item of init) {
            if (item == null) throw new TypeError('URLSearchParams: each iterable element must be a [key, value] pair');
            const pair = !Array.isArray(item) && typeof item[Symbol.iterator] === 'function' ? [...item] : item;
            if (pair.length !== 2) throw new TypeError('URLSearchParams: each pair must have exactly two elements');
            pairs.push([String(pair[0]), String(pair[1])]);
        }
        return pairs;
    }
    return Object.keys(init).map(key => [key, String(init[key])]);
};

if (typeof URLSearchParams === 'function') {
    Object.defineProperty(URLSearchParams.prototype, Symbol.iterator, {
        __proto__: null,
        value: function() { return this.entries()[Symbol.iterator](); },
        writable: true,
        configurable: true
    });
}
