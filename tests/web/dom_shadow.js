// Shadow roots and the slots of their trees.
const $ = id => document.getElementById(id);

test('attachShadow reads the mode, and a host takes one root only', () => {
    const host = $('host');
    const root = host.attachShadow();
    assert(host.shadowRoot === root && host.shadowRoot === root && root.host === host);
    assertEqual(
        [root.mode, root.firstChild, root.lastChild, root.childNodes, root.children, root.innerHTML],
        ['open', null, null, [], [], '']);
    for (const init of [{}, {mode: undefined}, {mode: null}, null, undefined])
        assertEqual(document.createElement('x').attachShadow(init).mode, 'open', String(init));
    const closed = document.createElement('input');
    assertEqual(closed.attachShadow({mode: 'closed'}).mode, 'closed');
    assertEqual(closed.shadowRoot, null);
    for (const [init, expected] of [
             [{mode: 'Open'}, 'TypeError: Element.attachShadow: mode must be \'open\' or \'closed\', got Open'],
             [{mode: 1}, 'TypeError: Error converting from js \'int\' into type \'string\''],
             ['open', 'TypeError: Element.attachShadow: init must be an object'],
             [{mode: 'x'.repeat(300)}, /got x+$/],
    ])
        assertThrows(() => document.createElement('my-el').attachShadow(init), expected, String(init));
    for (const el of [host, closed])
        assertThrows(
            () => el.attachShadow('bad'),
            'NotSupportedError: Element.attachShadow: this element already has a shadow root attached.');
    assert(Object.keys(document.__shadowHosts).every(key => key.startsWith('0x')));
    assert(Object.getPrototypeOf(document.__mavoLightDoc) === Document.prototype);
    assertEqual(document.__mavoLightDoc.body.firstElementChild, host);
});

test('a shadow tree is apart from the page: queries, ids, listeners and containment', () => {
    const host = $('other');
    const root = host.attachShadow({mode: 'open'});
    root.innerHTML = '<p id="other">inside</p><p class="x">two</p>';
    const inside = root.getElementById('other');
    assertEqual(
        [inside.textContent, root.querySelectorAll('p').length, root.querySelector('.x').textContent],
        ['inside', 2, 'two']);
    assertEqual(
        [root.getElementById('nope'), root.querySelector('['), root.querySelectorAll('[')], [undefined, null, []]);
    assert(document.getElementById('other') === host && host.querySelectorAll('*').length === 0);
    assertEqual([host.contains(inside), document.contains(inside), inside.isConnected], [false, false, false]);
    assert(inside.getRootNode() === document);
    inside.setAttribute('data-x', '1');
    let heard = [];
    inside.addEventListener('ping', () => heard.push('inside'));
    document.body.addEventListener('ping', () => heard.push('body'));
    inside.dispatchEvent(new Event('ping', {bubbles: true}));
    assertEqual(
        [heard, host.hasAttribute('data-x'), document.documentElement.hasAttribute('data-x')],
        [['inside'], false, false]);
    const old = root.firstChild;
    root.innerHTML = 'text';
    assertEqual([old.parentNode, root.childNodes.length, root.innerHTML], [undefined, 1, 'text']);
});

test('ShadowRoot.appendChild copies page nodes, moves its own and unpacks fragments', () => {
    const root = $('other').attachShadow();
    const page = document.createElement('div');
    page.innerHTML = '<b title="t">x<!--c--></b>';
    document.body.appendChild(page);
    const bold = page.firstChild;
    const copy = root.appendChild(bold);
    assert(copy !== bold && bold.parentNode === page);
    assertEqual(root.innerHTML, '<b title="t">x</b>');
    copy.setAttribute('title', 'changed');
    assertEqual(bold.getAttribute('title'), 't');
    assertEqual(root.appendChild(document.createComment('c')).nodeType, 3);
    root.appendChild(copy);
    assert(root.lastChild === copy);
    const template = document.createElement('template');
    template.innerHTML = '<i>1</i><i>2</i>';
    root.appendChild(template.content);
    assertEqual(root.children.map(n => n.localName), ['b', 'i', 'i']);
    const inner = copy.appendChild(document.createElement('span'));
    assert(root.removeChild(page) === page && page.parentNode === document.body);
    root.removeChild(inner);
    assertEqual(copy.childNodes.length, 2);
    const moved = document.createElement('u');
    document.body.appendChild(moved);
    copy.appendChild(moved);
    assertEqual([moved.parentNode === copy, document.body.contains(moved)], [true, false]);
});

test('a node that left the shadow tree moves back in, with its listeners and state', () => {
    const rows = [
        ['removed through the root', (root, node) => (root.removeChild(node), node), true],
        ['removed', (root, node) => (node.remove(), node), false],
        ['left with its parent', (root, node) => (root.innerHTML = '', node), true],
        ['replaced through its parent', (root, node) => (node.parentNode.innerHTML = '', node), true],
        ['cloned', (root, node) => node.cloneNode(true), false],
    ];
    for (const [label, leave, keepsListeners] of rows) {
        const root = document.body.appendChild(document.createElement('div')).attachShadow();
        root.innerHTML = '<div><input></div>';
        const input = root.querySelector('input');
        input.value = 'typed';
        let heard = 0;
        input.addEventListener('x', () => ++heard);
        const node = leave(root, input);
        assert(root.appendChild(node) === node && root.lastChild === node, label);
        node.dispatchEvent(new Event('x'));
        assertEqual([node.value, heard], [node === input ? 'typed' : '', keepsListeners ? 1 : 0], label);
        assertEqual(root.querySelectorAll('input').filter(found => found === node).length, 1, label);
    }
});

test('host falls back to a wrapper of the host, and the members check their receiver', () => {
    const host = $('other');
    const root = host.attachShadow();
    root.__host = null;
    assert(root.host === host);
    assertThrows(
        () => Object.getOwnPropertyDescriptor(ShadowRoot.prototype, 'mode').get.call(host),
        'TypeError: Error converting from js \'object\' into type \'ShadowRoot\'');
    assertThrows(
        () => root.appendChild(), 'TypeError: Error calling function with 0 argument(s) while 1 where expected');
    assertThrows(() => root.appendChild({}), 'TypeError: Error converting from js \'object\' into type \'Element\'');
    assertThrows(() => root.querySelector(1), 'TypeError: Error converting from js \'int\' into type \'string\'');
});

test('slots receive the host children whose slot attribute is their name', () => {
    const host = $('host');
    const root = host.attachShadow();
    root.innerHTML =
        '<slot></slot><slot name="">x</slot><SLOT name="title"></SLOT><slot name="title"></slot><div name="title"></div>';
    const [unnamed, empty, title, again, div] = root.childNodes;
    const names = list => list.map(n => n.nodeName);
    assertEqual(names(unnamed.assignedNodes()), ['SPAN', '#text', '#comment', 'P']);
    assertEqual(names(unnamed.assignedElements({flatten: true})), ['SPAN', 'P']);
    assertEqual(names(empty.assignedElements()), ['SPAN', 'P']);
    assertEqual([names(title.assignedNodes()), names(again.assignedNodes())], [['B'], ['B']]);
    assertEqual(div.assignedNodes(), []);
    assertEqual(document.createElement('slot').assignedNodes(), []);
    assert(title.assignedNodes()[0] === host.children[1]);
    host.remove();
    assertEqual(title.assignedNodes(), []);
    document.body.appendChild(host);
    host.appendChild(document.createElement('a')).setAttribute('slot', 'title');
    assertEqual(names(title.assignedNodes()), ['B', 'A']);
});

test('a slot that left its shadow tree still receives the host children', () => {
    const root = $('host').attachShadow();
    const rows = [
        ['removed through the root', slot => (root.removeChild(slot), slot)],
        ['removed', slot => (slot.remove(), slot)],
        ['left with its parent', slot => (root.innerHTML = '', slot)],
        ['cloned', slot => slot.cloneNode()],
    ];
    for (const [label, leave] of rows) {
        root.innerHTML = '<div><slot name="title"></slot></div>';
        const slot = leave(root.querySelector('slot'));
        assertEqual(slot.assignedNodes().map(n => n.nodeName), ['B'], label);
    }
});

test('a slot takes its host from the tree it stands in now', () => {
    const host = $('host');
    const other = $('other');
    other.appendChild(document.createElement('u')).setAttribute('slot', 'title');
    const [first, second] = [host, other].map(element => element.attachShadow());
    first.innerHTML = second.innerHTML = '<div></div>';
    const made = () => {
        const slot = document.createElement('slot');
        slot.setAttribute('name', 'title');
        return slot;
    };
    const parsed = () => (first.firstChild.innerHTML = '<slot name="title"></slot>', first.querySelector('slot'));
    const rows = [
        ['made by script, inside the tree', made, slot => first.firstChild.appendChild(slot), ['B']],
        ['made by script, appended to the root', made, slot => first.appendChild(slot), ['B']],
        ['moved into the page', parsed, slot => document.body.appendChild(slot), []],
        ['moved into another shadow tree', parsed, slot => second.firstChild.appendChild(slot), ['U']],
        [
            'moved into the page, then out of it', parsed, slot => (document.body.appendChild(slot).remove(), slot),
            ['B']
        ],
    ];
    for (const [label, make, place, expected] of rows) {
        const slot = place(make());
        assertEqual(slot.assignedNodes().map(n => n.nodeName), expected, label);
        assertEqual(slot.assignedElements().map(n => n.nodeName), expected, label);
    }
});

test('appending to a host fires slotchange at the slots that take the child', async () => {
    const host = $('other');
    const root = host.attachShadow();
    root.innerHTML = '<slot name="a"></slot><slot></slot>';
    const fired = [];
    for (const slot of root.children) slot.addEventListener('slotchange', e => fired.push(slot.getAttribute('name')));
    const a = document.createElement('b');
    a.setAttribute('slot', 'a');
    host.appendChild(a);
    host.appendChild(document.createElement('i'));
    assertEqual(fired, ['a', undefined]);
});
