// What a page script's own `form.submit()` does: the form's entries, taken without firing an event and without a
// submitter, go to `__mavoFormSubmitNative`, which sends them at once. The page never sees the answer, and no
// navigation follows.

// The value that a script set on a control, which wins over the markup even when empty; undefined when none was set.
// The DOM keeps it in `document.__nodeIdlState`, under a key that only the getter knows, so the getter is asked once
// through a view of the table that notes the key.
function setValueOf(el) {
    const table = document.__nodeIdlState;
    if (table === null || typeof table !== 'object') return undefined;
    let key;
    document.__nodeIdlState = new Proxy(table, {
        get(target, name) {
            key ??= name;
            return target[name];
        }
    });
    try {
        el.value;
    } finally {
        document.__nodeIdlState = table;
    }
    const entry = key === undefined ? undefined : table[key];
    return entry !== null && typeof entry === 'object' && entry.valueDirty === true ? String(entry.value ?? '') :
                                                                                      undefined;
}

const ENCTYPES = ['multipart/form-data', 'text/plain'];

globalThis.__mavoFormSnapshotNoEvent = function(form) {
    if (!form || String(form.tagName).toLowerCase() !== 'form') return {matched: false};
    const attr = name => form.getAttribute(name);
    const method = String(form.method || attr('method') || 'get').toUpperCase() === 'POST' ? 'POST' : 'GET';
    const declared = String(form.enctype || attr('enctype') || '').toLowerCase();
    const enctype = ENCTYPES.includes(declared) ? declared : 'application/x-www-form-urlencoded';
    const entries = [];
    const text = (name, value) => entries.push({name, value: value == null ? '' : String(value), kind: 'text'});
    const valueOf = el => el.value !== undefined && el.value !== null ? el.value : el.getAttribute('value');
    for (const el of form.querySelectorAll('input, select, textarea')) {
        const name = el.getAttribute('name');
        if (!name || el.hasAttribute('disabled')) continue;
        const tag = el.localName;
        if (tag === 'textarea') {
            const set = setValueOf(el);
            text(name, set !== undefined ? set : el.value || el.textContent || '');
        } else if (tag === 'select') {
            const options = [...el.querySelectorAll('option')];
            const own = option =>
                option.hasAttribute('value') ? option.getAttribute('value') : option.textContent || '';
            const set = setValueOf(el);
            const picked = set === undefined ? undefined : options.find(option => own(option) === set);
            const chosen = picked ?
                [picked] :
                options.filter(option => option.hasAttribute('selected') || option.selected === true);
            if (el.hasAttribute('multiple'))
                chosen.forEach(option => text(name, own(option)));
            else if (chosen.length || options.length)
                text(name, own(chosen[0] || options[0]));
        } else {
            const type = (el.getAttribute('type') || 'text').toLowerCase();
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
            } else if (!['submit', 'image', 'reset', 'button'].includes(type)) {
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

globalThis.__mavoFormSubmitNow = function(form) {
    if (!form) return;
    let snapshot;
    try {
        snapshot = globalThis.__mavoFormSnapshotNoEvent(form);
    } catch {
        return;
    }
    if (!snapshot || !snapshot.matched || snapshot.default_prevented) return;
    let baseUrl = '';
    try {
        if (globalThis.location && globalThis.location.href) baseUrl = String(globalThis.location.href);
    } catch {
        baseUrl = '';
    }
    try {
        globalThis.__mavoFormSubmitNative(JSON.stringify(snapshot), baseUrl);
    } catch {
        // Whatever went wrong, the page goes on as if it had been sent.
    }
};
