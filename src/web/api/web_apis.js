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

function controlValue(control) {
    if (control.value != null) return String(control.value);
    return control.getAttribute('value') ?? '';
}

function selectedOptions(select) {
    const options = [...select.querySelectorAll('option')];
    const selected = options.filter(option => option.hasAttribute('selected') || option.selected === true);
    if (select.hasAttribute('multiple')) return selected;
    if (selected.length > 0) return [selected[0]];
    return options.slice(0, 1);
}

globalThis.__mavoFormDataFromForm = form => {
    if (!form || typeof form.querySelectorAll !== 'function' || String(form.tagName).toLowerCase() !== 'form')
        throw new TypeError('FormData: argument must be an HTMLFormElement');
    const entries = [];
    for (const control of form.querySelectorAll('input, select, textarea, button')) {
        const name = control.getAttribute('name');
        if (!name || control.hasAttribute('disabled')) continue;
        const tag = String(control.tagName).toLowerCase();
        if (tag === 'button') continue;
        // `value` is empty unless a script set it, or the value attribute says otherwise (there is no per-type
        // default), so an empty one falls back to what the markup holds: a textarea's text, a checkbox's "on".
        if (tag === 'textarea') {
            entries.push([name, String(control.value || control.textContent || '')]);
        } else if (tag === 'select') {
            for (const option of selectedOptions(control))
                entries.push([name, option.getAttribute('value') ?? option.textContent ?? '']);
        } else {
            const type = (control.getAttribute('type') ?? 'text').toLowerCase();
            if (['submit', 'reset', 'button', 'image'].includes(type)) continue;
            if (type === 'checkbox' || type === 'radio') {
                if (!control.checked) continue;
                entries.push([name, control.value ? String(control.value) : control.getAttribute('value') ?? 'on']);
            } else if (type === 'file') {
                const chosen = control.files?.[0]?.name ?? '';
                entries.push([name, new File([], chosen, {type: 'application/octet-stream'})]);
            } else {
                entries.push([name, controlValue(control)]);
            }
        }
    }
    return entries;
};

for (const type of [globalThis.Headers, globalThis.FormData]) {
    if (typeof type !== 'function') continue;
    defineProperty(
        type.prototype, Symbol.iterator,
        {value: function() { return this.entries()[Symbol.iterator](); }, writable: true, configurable: true});
}
