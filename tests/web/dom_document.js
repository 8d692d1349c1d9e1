// The Document class: lookups, collections, the title, node factories and the document's own listeners.
test('lookups find the page structure and answer undefined for nothing', () => {
    const root = document.documentElement;
    assertEqual([root.localName, document.head.localName, document.body.localName], ['html', 'head', 'body']);
    assert(document.scrollingElement === root && document.activeElement === document.body);
    assert(document.firstElementChild === root && document.lastElementChild === root);
    assertEqual(
        [document.nodeType, document.nodeName, document.readyState, document.ownerDocument],
        [9, '#document', 'complete', null]);
    assert(document.defaultView === globalThis);
    document.body.remove();
    assertEqual([document.body, document.activeElement], [undefined, undefined]);
    const deeper = document.createElement('body');
    document.head.appendChild(deeper);
    assertEqual(document.body, undefined);
    document.body = 1;
    assertThrows(
        () => (() => {
            'use strict';
            document.body = 1;
        })(),
        'TypeError');
});

test('getElementById finds the first connected element, and the first empty id for ""', () => {
    const [a, b] = ['div', 'p'].map(tag => document.createElement(tag));
    a.setAttribute('id', 'x');
    b.setAttribute('id', 'x');
    assertEqual(document.getElementById('x'), undefined);
    document.body.appendChild(b);
    document.body.insertBefore(a, b);
    assert(document.getElementById('x') === a);
    a.remove();
    assert(document.getElementById('x') === b);
    assertEqual(document.getElementById(''), undefined);
    b.setAttribute('id', '');
    assert(document.getElementById('') === b);
});

test('getElementsByClassName compares tokens, whatever their characters', () => {
    const rows = [['md:flex', 'md:flex other'], ['1col', '1col'], ['a.b', 'a.b'], ['a  b', 'b x a']];
    for (const [query, classes] of rows) {
        const div = document.createElement('div');
        div.setAttribute('class', classes);
        document.body.appendChild(div);
        assertEqual(document.getElementsByClassName(query), [div], query);
        div.remove();
    }
    assertEqual([document.getElementsByClassName(''), document.getElementsByClassName('  ')], [[], []]);
});

test('collections list connected elements in document order', () => {
    const make = (tag, attributes = {}) => {
        const element = document.createElement(tag);
        for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
        return document.body.appendChild(element);
    };
    const named = make('a', {name: 'n'}), link = make('a', {href: ''}), area = make('area', {href: 'x'});
    make('a');
    const form = make('form'), img = make('img');
    document.createElement('form');
    assertEqual(
        [document.anchors, document.links, document.forms, document.images, document.scripts],
        [[named], [link, area], [form], [img], []]);
    assert(document.forms !== document.forms);
    const input = make('input', {name: 'q'});
    assertEqual(document.getElementsByName('q'), [input]);
});

test('collections are selector queries, whatever the case a name was created in', () => {
    const rows = [
        ['FORM', {}, 'forms'], ['IMG', {}, 'images'], ['SCRIPT', {}, 'scripts'], ['A', {name: 'n'}, 'anchors'],
        ['A', {href: ''}, 'links'], ['AREA', {href: 'x'}, 'links']
    ];
    for (const [tag, attributes, member] of rows) {
        const element = document.body.appendChild(document.createElement(tag));
        for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
        assertEqual(document[member], [element], `${tag} in ${member}`);
        element.remove();
    }
});

test('title reads the first title element, and writes it or makes one', () => {
    assertEqual(document.title, '');
    document.title = 'a <b> & c';
    const title = document.head.lastChild;
    assertEqual([title.localName, title.firstChild.nodeType, document.title], ['title', 3, 'a <b> & c']);
    document.head.firstChild.appendChild(document.createTextNode('  more\u00a0\n'));
    assertEqual(document.title, 'a <b> & c  more');
    const second = document.createElement('title');
    second.appendChild(document.createTextNode('B'));
    document.body.appendChild(second);
    assertEqual(document.title, 'a <b> & c  more');
    document.title = 'X';
    assertEqual([document.title, second.firstChild.nodeType], ['X', 3]);
    assertThrows(() => {
        document.title = 5;
    }, 'TypeError: Error converting from js \'int\' into type \'string\'');
});

test('a title that writing makes is parsed, so its text is normalised as markup is', () => {
    const rows =
        [['a\r\nb', 'a\nb'], ['a\rb', 'a\nb'], ['x\0y', 'x\uFFFDy'], ['<p> &amp; </title>', '<p> &amp; </title>']];
    for (const [value, text] of rows) {
        document.querySelector('title')?.remove();
        document.title = value;
        assertEqual([document.head.lastChild.localName, document.head.lastChild.textContent], ['title', text], value);
    }
});

test('factories make detached nodes, and text factories convert with ToString', () => {
    const rows = [
        [document.createElement('Weird-Name'), 1, 'Weird-Name'],
        [document.createElementNS('x', 'svg:rect'), 1, 'svg:rect'], [document.createTextNode(5), 3, ''],
        [document.createComment(null), 8, '']
    ];
    for (const [node, type, localName] of rows) {
        assertEqual([node.nodeType, node.localName, node.parentNode], [type, localName, undefined], localName);
        assert(!document.contains(node));
    }
    assertThrows(() => document.createElement(5), 'TypeError: Error converting from js \'int\' into type \'string\'');
    assertEqual([document.contains(document.body), document.contains(null)], [true, false]);
});

test('the cookie and implementation hooks are relayed, and their faults contained', () => {
    assertEqual(document.cookie, '');
    globalThis.__mavoCookieGet = () => 'a=1';
    assertEqual(document.cookie, 'a=1');
    for (const hook
             of [() => {
                 throw new Error('x');
             },
                () => 5, 7]) {
        globalThis.__mavoCookieGet = hook;
        assertEqual(document.cookie, '');
    }
    const written = [];
    globalThis.__mavoCookieSet = text => {
        written.push(text);
        throw new Error('ignored');
    };
    document.cookie = 'b=2';
    assertEqual(written, ['b=2']);
    delete globalThis.__mavoDocumentImplementation;
    assert(document.implementation !== document.implementation);
    globalThis.__mavoDocumentImplementation = 5;
    assertThrows(() => document.implementation, 'TypeError: Error converting from js \'int\' into type \'function\'');
});

test('the documents that DOMParser and createHTMLDocument make find elements by id', () => {
    const ids = ['x', 'a b', 'a.b', '9', '-', '-9', 'é', 'a\\b', '#'];
    const parsed = new DOMParser().parseFromString('<p></p>'.repeat(ids.length), 'text/html');
    const made = document.implementation.createHTMLDocument('t');
    ids.forEach((id, i) => {
        parsed.body.children[i].setAttribute('id', id);
        made.body.appendChild(document.createElement('p')).setAttribute('id', id);
    });
    for (const [i, id] of ids.entries()) {
        assert(parsed.getElementById(id) === parsed.body.children[i], id);
        assert(made.getElementById(id) === made.body.children[i], id);
    }
    assertEqual([parsed.getElementById('nope'), made.getElementById(''), made.getElementById('X')], [null, null, null]);
});

test('document listeners run with the document as this', () => {
    const seen = [];
    const f = function(e) { seen.push(this === document, e.target === document); };
    document.addEventListener('x', f);
    document.addEventListener('x', f);
    assertEqual(document.dispatchEvent(new Event('x')), true);
    assertEqual(seen, [true, true]);
    document.removeEventListener('x', f, true);
    document.dispatchEvent(new Event('x'));
    assertEqual(seen.length, 4);
    document.removeEventListener('x', f);
    document.dispatchEvent(new Event('x'));
    assertEqual(seen.length, 4);
});
