// Completes the native Blob, File, Headers and FormData: files are blobs, Headers and FormData take inits of every
// shape and iterate.
const {defineProperty} = Reflect;

if (typeof File === 'function' && typeof Blob === 'function') Object.setPrototypeOf(File.prototype, Blob.prototype);

// Iterables of pairs, and records. `what` names the class in the errors.
function normalizePairs(init, what, element) {
    if (init == null) return [];
    if (typeof init[Symbol.iterator] === 'function') {
        const pairs = [];
        for (const item of init) {
            if (item == null) throw new TypeError(`${what}: each iterable element must be a [${element}, value] pair`);
            const pair = !Array.isArray(item) && typeof item[Symbol.iterator] === 'function' ? [...item] : item;
            if (pair.length !== 2) throw new TypeError(`${what}: each pair must have exactly two elements`);
            pairs.push([String(pair[0]), String(pair[1])]);
        }
        return pairs;
    }
    return Object.keys(init).map(key => [String(key), String(init[key])]);
}
globalThis.__mavoNormalizeHeadersInit = init => normalizePairs(init, 'Headers', 'name');

// A form's entries as its submission has them, with no button pressed: the values that scripts set count, even empty.
let collectForm = null;
globalThis.__mavoFormDataFromForm = form => {
    if (!form || typeof form.querySelectorAll !== 'function' || String(form.tagName).toLowerCase() !== 'form')
        throw new TypeError('FormData: argument must be an HTMLFormElement');
    collectForm ??= natives.formCollector();
    return collectForm(form, null, () => '')
        .entries.map(
            entry => entry.kind === 'file' ? [entry.name, new File([], entry.filename, {type: entry.content_type})] :
                                             [entry.name, entry.value]);
};

for (const type of [globalThis.Headers, globalThis.FormData]) {
    if (typeof type !== 'function') continue;
    defineProperty(type.prototype, Symbol.iterator, {
        __proto__: null,
        value: function() { return this.entries()[Symbol.iterator](); },
        writable: true,
        configurable: true
    });
}
