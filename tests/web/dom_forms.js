// Form attributes, control state and hyperlink URLs.
const $ = id => document.getElementById(id);

test('form attributes read normalised on a form and empty elsewhere', () => {
    const form = $('form');
    assertEqual(
        [form.method, form.enctype, form.encoding, form.autocomplete, form.target, form.acceptCharset, form.noValidate],
        ['post', 'multipart/form-data', 'multipart/form-data', 'OFF', '', '', false]);
    form.method = 'PUT';
    form.encoding = 'text/plain; x';
    form.noValidate = 1;
    assertEqual(
        [form.getAttribute('method'), form.method, form.getAttribute('enctype'), form.enctype, form.noValidate],
        ['PUT', 'get', 'text/plain; x', 'application/x-www-form-urlencoded', true]);
    form.setAttribute('method', 'Dialog');
    form.removeAttribute('enctype');
    form.removeAttribute('autocomplete');
    assertEqual([form.method, form.enctype, form.autocomplete], ['dialog', 'application/x-www-form-urlencoded', 'on']);
    const div = document.createElement('div');
    div.method = 'post';
    assertEqual(
        [
            div.method, div.enctype, div.autocomplete, div.noValidate, div.length, div.elements, div.action,
            div.hasAttribute('method')
        ],
        ['', '', '', false, 0, [], '', false]);
    assertThrows(() => {
        div.action = {toString() { throw new Error('no'); }};
    }, 'Error: no');
});

test('elements lists the form-associated descendants in document order', () => {
    const form = $('form');
    const nested = document.createElement('form');
    nested.appendChild(document.createElement('input')).setAttribute('id', 'nested');
    $('holder').appendChild(nested);
    const names = form.elements.map(n => n.localName + (n.id ? '#' + n.id : ''));
    assertEqual(names, [
        'fieldset', 'input#text', 'input', 'button', 'select', 'textarea#area', 'output', 'object', 'input#nested',
        'input#box', 'input#r1', 'input#r2'
    ]);
    assertEqual(form.length, names.length);
    assert(form.elements !== form.elements && form.elements[1] === $('text'));
});

test('action resolves against the document URL', () => {
    globalThis.location = undefined;
    const form = $('form');
    assertEqual(form.action, '');
    globalThis.location = {href: 'https://site.test/dir/page.html?q=1#top'};
    assertEqual(form.action, 'https://site.test/dir/page.html?q=1#top');
    for (const [written, expected] of [
             ['next', 'https://site.test/dir/next'], ['  ', 'https://site.test/dir/page.html?q=1'],
             ['HTTP://Other.test', 'http://other.test/']]) {
        form.action = written;
        assertEqual(form.action, expected, written);
    }
    globalThis.location = undefined;
    form.action = 'next';
    assertEqual(form.action, 'next');
});

test('value and checked keep their own state over the attributes', () => {
    const text = $('text'), box = $('box'), [r1, r2] = [$('r1'), $('r2')];
    assertEqual(
        [text.value, $('area').value, document.createElement('input').value, box.checked, box.defaultChecked],
        ['a', '', '', true, true]);
    text.value = 'b';
    assertEqual([text.value, text.getAttribute('value'), text.defaultValue], ['b', 'a', 'a']);
    text.defaultValue = 'c';
    assertEqual([text.value, text.getAttribute('value')], ['b', 'c']);
    text.value = null;
    assertEqual(text.value, 'null');
    box.checked = 0;
    assertEqual([box.checked, box.defaultChecked, box.hasAttribute('checked')], [false, true, true]);
    box.checked = 'false';
    assertEqual(box.checked, true);
    box.defaultChecked = true;
    assertEqual(box.getAttribute('checked'), '');
    r2.checked = true;
    assertEqual([r1.checked, r2.checked], [true, true]);
    text.checked = true;
    const entry = document.__nodeIdlState[Object.keys(document.__nodeIdlState)[0]];
    assertEqual(Object.keys(entry), ['value', 'valueDirty', 'checked', 'checkedDirty']);
    entry.value = 5;
    assertThrows(() => text.value, 'TypeError: Error converting from js \'int\' into type \'string\'');
    const div = document.createElement('div');
    div.value = 5;
    assertEqual(div.value, '5');
});

test('options are selected and valued as the HTML Standard has them', () => {
    const holder = $('holder');
    holder.innerHTML = `<select id="one"><option selected value="a">A</option><option value="b">B</option>
        <option> Label \n C </option></select>
        <select id="many" multiple><option selected>x</option><option>y</option></select>
        <select id="off"><option disabled>no</option><optgroup disabled><option>none</option></optgroup>
        <option>yes</option></select>
        <select id="twice"><option selected>p</option><option selected>q</option><option>r</option></select>`;
    const one = $('one'), [a, b, c] = one.querySelectorAll('option');
    const state = () => [one.value, a.selected, b.selected, c.selected];
    // Each row: what a script does, and then the select's value and the selectedness of its three options.
    const rows = [
        ['nothing yet', () => {}, ['a', true, false, false]],
        ['select another', () => b.selected = true, ['b', false, true, false]],
        ['the attribute is only the default', () => assertEqual(a.defaultSelected, true), ['b', false, true, false]],
        ['unselect it: the first comes back', () => b.selected = false, ['a', true, false, false]],
        ['by value, from the text', () => one.value = 'Label C', ['Label C', false, false, true]],
        ['a value that no option has', () => one.value = 'z', ['', false, false, false]],
        [
            'the attribute of an option that a script selected', () => b.setAttribute('selected', ''),
            ['', false, false, false]
        ],
        [
            'that of one that none did',
            () => {
                a.removeAttribute('selected');
                a.setAttribute('selected', '');
            },
            ['a', true, false, false]
        ],
        ['a value set on an option', () => b.value = 'bee', ['a', true, false, false]],
        [
            'an option made by script', () => one.add(new Option('Label D', 'd', false, true)),
            ['d', false, false, false]
        ],
        ['an option valued by script', () => one.value = 'bee', ['bee', false, true, false]],
    ];
    for (const [label, act, expected] of rows) {
        act();
        assertEqual(state(), expected, label);
    }
    assertEqual(
        [c.value, b.getAttribute('value'), one.lastChild.outerHTML],
        ['Label C', 'bee', '<option value="d">Label D</option>']);
    const many = $('many'), [x, y] = many.querySelectorAll('option');
    y.selected = true;
    assertEqual([many.value, x.selected, y.selected], ['x', true, true]);
    x.selected = false;
    assertEqual([many.value, x.selected, y.selected], ['y', false, true]);
    assertEqual($('off').value, 'yes');
    // Each option answers for itself what its select gives: the first enabled of none selected, the last of several.
    assertEqual([...$('off').querySelectorAll('option')].map(option => option.selected), [false, false, true]);
    assertEqual([...$('twice').querySelectorAll('option')].map(option => option.selected), [false, true, false]);
    // Outside a select, an option keeps what it was given.
    const lone = document.createElement('option');
    lone.selected = true;
    assertEqual([lone.selected, lone.defaultSelected, document.createElement('div').selected], [true, false, false]);
});

test('a form reset gives options their default selectedness again', () => {
    const select = $('form').querySelector('select');
    select.innerHTML = '<option>o</option><option selected>p</option>';
    select.value = 'o';
    assertEqual(select.value, 'o');
    $('form').reset();
    assertEqual(select.value, 'p');
});

test('a hyperlink shows the parts of its resolved URL', () => {
    globalThis.location = undefined;
    const link = $('link');
    assertEqual([link.href, link.pathname, link.search], ['/x?q#f', '', '']);
    globalThis.location = {href: 'https://site.test:8443/dir/page.html'};
    assertEqual(
        ['href', 'origin', 'protocol', 'username', 'host', 'hostname', 'port', 'pathname', 'search', 'hash'].map(
            m => link[m]),
        [
            'https://site.test:8443/x?q#f', 'https://site.test:8443', 'https:', '', 'site.test:8443', 'site.test',
            '8443', '/x', '?q', '#f'
        ]);
    link.setAttribute('href', 'http://a.test/p?#');
    assertEqual([link.search, link.hash, link.port], ['?', '#', '']);
    const span = document.createElement('span');
    span.setAttribute('href', 'http://a.test/');
    span.search = 'x';
    assertEqual([span.href, span.host, span.getAttribute('href')], ['', '', 'http://a.test/']);
    span.href = 5;
    assertEqual(span.getAttribute('href'), '5');
    const upper = document.createElement('AREA');
    upper.setAttribute('href', 'mailto:x@y');
    assertEqual([upper.pathname, upper.origin], ['x@y', 'null']);
});

test('part setters change one part and write the whole URL back', () => {
    globalThis.location = {href: 'https://site.test/dir/page.html'};
    const link = document.createElement('a');
    link.setAttribute('href', 'rel?x=1');
    link.search = link.search;
    assertEqual(link.getAttribute('href'), 'https://site.test/dir/rel?x=1');
    link.setAttribute('href', 'http://a.test:81/p?q#h');
    const rows = [
        ['search', '?', 'http://a.test:81/p#h'],
        ['hash', '#', 'http://a.test:81/p'],
        ['port', '+82', 'http://a.test:82/p'],
        ['port', '80x', 'http://a.test/p'],
        ['port', '81', 'http://a.test:81/p'],
        ['port', '80', 'http://a.test/p'],
        ['host', 'b.test:99', 'http://b.test/p'],
        ['hostname', '', 'http://b.test/p'],
        ['protocol', 'https:::', 'https://b.test/p'],
        ['protocol', 'ht:tp', 'https://b.test/p'],
        ['username', 'me', 'https://me@b.test/p'],
        ['password', 'pw', 'https://me:pw@b.test/p'],
        ['password', '', 'https://me@b.test/p'],
        ['pathname', 'a b', 'https://me@b.test/a%20b'],
        ['hash', 'top', 'https://me@b.test/a%20b#top'],
    ];
    for (const [member, text, expected] of rows) {
        link[member] = text;
        assertEqual(link.getAttribute('href'), expected, `${member} = ${text}`);
    }
    link.setAttribute('href', 'mailto:x@y');
    link.pathname = '/z';
    assertEqual(link.getAttribute('href'), 'mailto:%2Fz');
    link.setAttribute('href', 'relative');
    globalThis.location = {href: 5};
    assertThrows(() => link.href, 'TypeError: Error converting from js \'int\' into type \'string\'');
    link.setAttribute('href', 'http://abs.test/');
    assertEqual(link.host, 'abs.test');
});
