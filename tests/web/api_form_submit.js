const $ = selector => document.querySelector(selector);
const entries = form => __mavoFormSnapshotNoEvent(form).entries.map(entry => [entry.name, entry.value]);

test('the snapshot without events has every control that takes part, and no submitter', () => {
    const snapshot = __mavoFormSnapshotNoEvent($('#order'));
    assertEqual(
        [
            snapshot.matched, snapshot.default_prevented, snapshot.method, snapshot.action, snapshot.enctype,
            snapshot.accept_charset
        ],
        [true, false, 'POST', '/set-cookies', 'text/plain', 'utf-8']);
    assertEqual(
        Object.keys(snapshot),
        ['matched', 'default_prevented', 'method', 'action', 'enctype', 'entries', 'accept_charset']);
    assertEqual(entries($('#order')), [
        ['q', 'old'], ['blank', ''], ['gift', 'on'], ['size', 'm'], ['upload', ''], ['note', 'default note'],
        ['one', 'first'], ['many', 'a'], ['many', 'c']
    ]);
    assertEqual(
        snapshot.entries[4],
        {name: 'upload', value: '', kind: 'file', filename: '', content_type: 'application/octet-stream'});
    assertEqual(__mavoFormSnapshotNoEvent($('#plain')), {
        matched: true,
        default_prevented: false,
        method: 'GET',
        action: '',
        enctype: 'application/x-www-form-urlencoded',
        entries: [],
        accept_charset: null
    });
    for (const value of [null, undefined, document.body, $('p')])
        assertEqual(__mavoFormSnapshotNoEvent(value), {matched: false}, String(value));
});

test('a value that a script set wins even when empty, and a select value that no option has selects none', () => {
    const form = $('#order');
    $('[name=q]').value = '';
    $('[name=note]').value = '';
    $('[name=one]').value = '';
    $('[name=wrap]').checked = true;
    $('[name=gift]').checked = false;
    const many = $('[name=many]');
    many.value = 'b';
    assertEqual(entries(form), [
        ['q', ''], ['blank', ''], ['wrap', 'yes'], ['size', 'm'], ['upload', ''], ['note', ''], ['one', ''],
        ['many', 'b']
    ]);
    many.value = 'nothing';
    $('[name=one]').value = 'nothing';
    $('[name=note]').value = 'typed';
    assertEqual(entries(form).slice(5), [['note', 'typed']]);
});

test('options that scripts made, valued or selected are sent as they left them', () => {
    document.body.innerHTML = `<form><select name="made"><option>Label A</option></select>
        <select name="valued"><option>Old</option></select>
        <select name="picked"><option selected value="1">One</option><option value="2">Two</option></select>
        <select name="both" multiple><option selected>a</option><option>b</option><option selected>c</option></select>
        <select name="last"><option selected>x</option><option selected>y</option></select>
        <select name="spaced"><option>  two  words </option></select>
        <select name="ds"><option>x1</option></select></form>`;
    const form = $('form');
    const select = name => $(`[name=${name}]`);
    select('made').add(new Option('Label B', 'b', false, true));
    select('ds').add(new Option('x2', 'x2', true, false));
    select('valued').querySelector('option').value = 'x';
    select('picked').querySelectorAll('option')[1].selected = true;
    const [a, b] = select('both').querySelectorAll('option');
    b.selected = true;
    a.selected = false;
    assertEqual(entries(form), [
        ['made', 'b'], ['valued', 'x'], ['picked', '2'], ['both', 'b'], ['both', 'c'], ['last', 'y'],
        ['spaced', 'two words'], ['ds', 'x1']
    ]);
    form.reset();
    assertEqual(entries(form), [
        ['made', 'Label A'], ['valued', 'x'], ['picked', '1'], ['both', 'a'], ['both', 'c'], ['last', 'y'],
        ['spaced', 'two words'], ['ds', 'x2']
    ]);
});

test('submit sends the snapshot without firing the submit event, and swallows every failure', () => {
    const form = $('#order');
    const calls = [];
    form.addEventListener('submit', () => calls.push('listener'));
    const native = globalThis.__mavoFormSubmitNative;
    globalThis.__mavoFormSubmitNative = (...args) => {
        calls.push(args);
        throw new Error('refused');
    };
    assertEqual(form.submit(), undefined);
    assertEqual(calls.length, 1);
    assertEqual(JSON.parse(calls[0][0]), JSON.parse(JSON.stringify(__mavoFormSnapshotNoEvent(form))));
    assertEqual(calls[0][1], `${__siteUrl}/dir/page.html`);
    globalThis.__mavoFormSubmitNative = native;
    globalThis.__mavoFormSnapshotNoEvent = () => {
        throw new Error('broken');
    };
    assertEqual(__mavoFormSubmitNow(form), undefined);
    assertEqual(__mavoFormSubmitNow(null), undefined);
});

test('the native sends a submission at once through the page\'s cookies, and returns nothing', () => {
    assertEqual(document.cookie, '');
    assertEqual($('#order').submit(), undefined);
    assertEqual(document.cookie, 'plain=1');
    for (const [json, base] of [['{', ''], ['{"matched": true}', ''], ['{"matched": true}', 'not a url']])
        assertEqual(__mavoFormSubmitNative(json, base), undefined, json + base);
    assertThrows(
        () => __mavoFormSubmitNative('{}'),
        'TypeError: Error calling function with 1 argument(s) while 2 where expected');
    assertThrows(
        () => __mavoFormSubmitNative('{}', 1), 'TypeError: Error converting from js \'int\' into type \'string\'');
});

test('a snapshot is refused, and nothing sent, for a repeated key or an array in the place of an object', () => {
    const base = `${__siteUrl}/dir/page.html`;
    const snapshot = entry => `{"matched": true, "method": "POST", "action": "/set-cookies", "entries": [${entry}]}`;
    const refused = [
        ['a repeated key in an entry', snapshot('{"name": "a", "value": "1", "kind": "file", "kind": "text"}')],
        ['a repeated key in the snapshot', '{"matched": true, "matched": true, "action": "/set-cookies"}'],
        ['an entry as an array', snapshot('["a", "1", "text"]')],
        ['the snapshot as an array', '[true, false, "POST", "/set-cookies", "", []]'],
    ];
    for (const [label, json] of refused) {
        assertEqual(__mavoFormSubmitNative(json, base), undefined, label);
        assertEqual(document.cookie, '', label);
    }
    __mavoFormSubmitNative(snapshot('{"name": "a", "value": "1", "kind": "text", "extra": {"kind": 1}}'), base);
    assertEqual(document.cookie, 'plain=1', 'the same snapshot without the fault');
});
