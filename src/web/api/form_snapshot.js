// Gives the function that turns a form into what the native side decodes as a submission: its method, action,
// encoding and entries, in the order of its controls. It fires no event.
//
// `activator` is the submit button that was pressed, or null when none was (a script's `form.submit()`): only that
// button adds an entry. `declared(name)` reads the form's declared "method" or "enctype", which the two callers take
// from different places.

const ENCTYPES = ['multipart/form-data', 'text/plain'];

// The value that a script or an override set on a textarea, which wins over the markup even when empty; undefined when
// none was set. The DOM keeps it in `document.__nodeIdlState`, under a key that only the getter knows, so the getter is
// asked once through a view of the table that notes the key.
function setValueOf(el) {
    const table = document.__nodeIdlState;
    if (table === null || typeof table !== 'object') return undefined;
    let key;
    const view = new Proxy(table, {
        get(target, name) {
            key ??= name;
            return target[name];
        }
    });
    // A page that froze the table gets its markup's values.
    if (!Reflect.set(document, '__nodeIdlState', view)) return undefined;
    try {
        el.value;
    } finally {
        Reflect.set(document, '__nodeIdlState', table);
    }
    const entry = key === undefined ? undefined : table[key];
    return entry !== null && typeof entry === 'object' && entry.valueDirty === true ? String(entry.value ?? '') :
                                                                                      undefined;
}

return (form, activator, declared) => {
    const attr = name => form.getAttribute(name);
    const method = String(declared('method') || 'get').toUpperCase() === 'POST' ? 'POST' : 'GET';
    const written = String(declared('enctype') || '').toLowerCase();
    const enctype = ENCTYPES.includes(written) ? written : 'application/x-www-form-urlencoded';
    const entries = [];
    const text = (name, value) => entries.push({name, value: value == null ? '' : String(value), kind: 'text'});
    const valueOf = el => el.value !== undefined && el.value !== null ? el.value : el.getAttribute('value');
    const typeOf = el => (el.getAttribute('type') || '').toLowerCase();
    for (const el of form.querySelectorAll('input, select, textarea, button')) {
        const name = el.getAttribute('name');
        if (!name || el.hasAttribute('disabled')) continue;
        const tag = el.localName;
        const pressed = el === activator;
        if (tag === 'textarea') {
            const set = setValueOf(el);
            text(name, set !== undefined ? set : el.value || el.textContent || '');
        } else if (tag === 'select') {
            // The options are selected and valued as scripts left them. A single select gives its value, that of its
            // one selected option, and nothing when it has none.
            if (el.hasAttribute('multiple')) {
                for (const option of el.querySelectorAll('option'))
                    if (option.selected === true) text(name, option.value);
            } else {
                const value = el.value;
                if (value !== '' || [...el.querySelectorAll('option')].some(option => option.selected === true))
                    text(name, value);
            }
        } else if (tag === 'button') {
            if (pressed && ['', 'submit'].includes(typeOf(el))) text(name, el.getAttribute('value'));
        } else {
            const type = typeOf(el) || 'text';
            if (type === 'checkbox' || type === 'radio') {
                const own = el.hasAttribute('value') ? String(el.value ?? el.getAttribute('value')) : el.value || 'on';
                if (el.checked === true) text(name, own);
            } else if (type === 'file') {
                const file = el.files && el.files.length ? el.files[0] : null;
                const fileName = file && file.name ? String(file.name) : '';
                entries.push({
                    name,
                    value: fileName,
                    kind: 'file',
                    filename: fileName,
                    content_type: 'application/octet-stream'
                });
            } else if (type === 'submit') {
                if (pressed) text(name, valueOf(el));
            } else if (type === 'image') {
                if (pressed) {
                    text(name + '.x', '0');
                    text(name + '.y', '0');
                }
            } else if (type !== 'reset' && type !== 'button') {
                text(name, valueOf(el));
            }
        }
    }
    return {
        matched: true,
        default_prevented: false,
        method,
        action: attr('action') || '',
        enctype,
        entries,
        accept_charset: attr('accept-charset') ?? null
    };
};
