// What a page script's own `form.submit()` does: the form's entries, taken without firing an event and without a
// submitter, go to `__mavoFormSubmitNative`, which sends them at once. The page never sees the answer, and no
// navigation follows.

// `natives` is the collector of form_snapshot.js. Here the form's properties win over its attributes, as a page may
// have set them.
const collect = natives;

globalThis.__mavoFormSnapshotNoEvent = function(form) {
    if (!form || String(form.tagName).toLowerCase() !== 'form') return {matched: false};
    return collect(form, null, name => form[name] || form.getAttribute(name));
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
