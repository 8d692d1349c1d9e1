// Navigation and tree changes, as scripts see them.
function build(html) {
    // A parent whose children are a text, <a>, a comment, <b> and a text.
    const parent = document.createElement('div');
    for (const node
             of [document.createTextNode('one'), document.createElement('a'), document.createComment('c'),
                 document.createElement('b'), document.createTextNode('two')])
        parent.appendChild(node);
    return parent;
}

test('navigation reaches every kind of node, and the element members only elements', () => {
    const parent = build();
    const [first, a, comment, b, last] = parent.childNodes;
    assert(parent.firstChild === first && parent.lastChild === last);
    assert(parent.firstElementChild === a && parent.lastElementChild === b);
    assertEqual(parent.children, [a, b]);
    assertEqual(parent.childElementCount, 2);
    assert(a.nextSibling === comment && a.nextElementSibling === b);
    assert(b.previousSibling === comment && b.previousElementSibling === a);
    assertEqual(
        [a.previousElementSibling, b.nextElementSibling, first.previousSibling, last.nextSibling],
        [null, null, null, null]);
    assertEqual([first.nodeType, first.nodeName, first.tagName, first.localName], [3, '#text', '', '']);
    assertEqual([comment.nodeType, comment.nodeName], [8, '#comment']);
    assertEqual([a.nodeType, a.nodeName, a.tagName, a.localName], [1, 'A', 'A', 'a']);
    assertEqual([first.attributes, first.children, first.childElementCount], [[], [], 0]);
    const made = document.createElement('clipPath');
    assertEqual([made.localName, made.tagName], ['clipPath', 'CLIPPATH']);
    assertEqual(document.createElement('déjà').tagName, 'DéJà');
});

test('a missing parent is undefined, a missing child or sibling null', () => {
    const div = document.createElement('div');
    assertEqual(
        [div.parentNode, div.parentElement, div.isConnected, div.previousSibling, div.nextSibling, div.firstChild],
        [undefined, undefined, false, null, null, null]);
    document.body.appendChild(div);
    assertEqual([div.isConnected, document.documentElement.parentElement], [true, undefined]);
});

test('attributes lists copies in stored order', () => {
    const div = document.createElement('div');
    div.setAttribute('b', '1');
    div.setAttribute('a', '2');
    div.setAttribute('c', '3');
    const list = div.attributes;
    assertEqual(list, [{name: 'b', value: '1'}, {name: 'a', value: '2'}, {name: 'c', value: '3'}]);
    assertEqual(Object.keys(list[0]), ['name', 'value']);
    list[0].value = 'x';
    list.pop();
    assertEqual(div.getAttribute('b'), '1');
    assert(div.children !== div.children);
});

test('appending moves a node, and inserting follows the reference', () => {
    const a = document.createElement('p'), b = document.createElement('p'), x = document.createElement('x');
    b.appendChild(x);
    assert(a.appendChild(x) === x);
    assertEqual([b.firstChild, a.lastChild === x], [null, true]);
    const y = document.createElement('y'), notAChild = document.createElement('z');
    assert(a.insertBefore(y, x) === y);
    assertEqual(a.childNodes.map(n => n.localName), ['y', 'x']);
    a.insertBefore(y, notAChild);
    assertEqual(a.childNodes.map(n => n.localName), ['y', 'x']);
    a.insertBefore(y, null);
    assertEqual(a.childNodes.map(n => n.localName), ['x', 'y']);
    a.insertBefore(y, y);
    assertEqual(a.childNodes.map(n => n.localName), ['x', 'y']);
    assertThrows(
        () => a.insertBefore(y), 'TypeError: Error calling function with 1 argument(s) while 2 where expected');
    assertThrows(() => a.appendChild(), 'TypeError: Error calling function with 0 argument(s) while 1 where expected');
});

test('a node cannot go into itself, a descendant, or a text node, and nothing changes', () => {
    const outer = document.createElement('div'), inner = document.createElement('span');
    outer.appendChild(inner);
    document.body.appendChild(outer);
    const text = document.createTextNode('t');
    for (const [parent, child] of [
             [outer, outer], [inner, outer], [text, inner], [document.createComment(''), inner]]) {
        const error = assertThrows(() => parent.appendChild(child), 'HierarchyRequestError');
        assertEqual(error.name, 'HierarchyRequestError');
        assertThrows(() => parent.insertBefore(child, null), 'HierarchyRequestError');
    }
    assert(outer.parentNode === document.body && inner.parentNode === outer);
    assertEqual(document.body.children.length, 1);
});

// Every child's parent holds it, sibling links agree both ways, and counts match, in the subtree of `root`.
function assertSound(root, label) {
    const stack = [root];
    let seen = 0;
    while (stack.length > 0) {
        const node = stack.pop();
        assert(++seen < 10000, `${label}: a walk that does not end`);
        const children = node.childNodes;
        let previous = null;
        for (const child of children) {
            assert(child.parentNode === node && child.previousSibling === previous, label);
            if (previous) assert(previous.nextSibling === child, label);
            previous = child;
            stack.push(child);
        }
        assert(node.lastChild === previous && (previous === null || previous.nextSibling === null), label);
    }
}

test('adjacent markup beside a child of a template made by script goes beside it, in the same list', () => {
    const template = document.createElement('template');
    const [a, b] = [document.createElement('a'), document.createElement('b')];
    template.appendChild(a);
    template.appendChild(b);
    b.insertAdjacentHTML('beforebegin', '<i>1</i>');
    a.insertAdjacentHTML('afterend', '<u>2</u>');
    b.insertAdjacentHTML('afterend', 'tail');
    a.insertAdjacentHTML('beforebegin', '<!--head-->');
    template.insertAdjacentHTML('afterbegin', '<s></s>');
    template.insertAdjacentHTML('beforeend', '<q></q>');
    assertEqual(template.childNodes.map(n => n.nodeName), ['S', '#comment', 'A', 'U', 'I', 'B', '#text', 'Q']);
    assertSound(template, 'own children');
    // The contents are a list of their own, which the markup members read.
    assertEqual(template.innerHTML, '');
    template.innerHTML = '<p>c</p>';
    template.querySelector('i').insertAdjacentHTML('afterend', '<em></em>');
    assertEqual([template.innerHTML, template.childNodes.length, template.textContent], ['<p>c</p>', 9, '21tail']);
    assertEqual(template.querySelectorAll('*').length, 7);
    assertSound(template, 'after more');
});

test('no node takes in its host, an ancestor of its host, or the body, through a shadow tree', () => {
    const outer = document.createElement('div'), host = document.createElement('section');
    outer.appendChild(host);
    document.body.appendChild(outer);
    const root = host.attachShadow({mode: 'open'});
    root.innerHTML = '<p><b></b></p>';
    const deep = root.querySelector('b');
    for (const [label, node] of [
             ['host', host], ['its parent', outer], ['body', document.body], ['html', document.documentElement]]) {
        assertThrows(() => deep.appendChild(node), 'HierarchyRequestError', label);
        assertThrows(() => deep.insertBefore(node, null), 'HierarchyRequestError', label);
    }
    assert(document.body.parentNode === document.documentElement && host.parentNode === outer);
    assertEqual(root.innerHTML, '<p><b></b></p>');
    // A nested host counts as well: its shadow tree lies within it.
    const inner = document.createElement('span');
    deep.appendChild(inner);
    const innerRoot = inner.attachShadow({mode: 'open'});
    innerRoot.innerHTML = '<i></i>';
    assertThrows(() => innerRoot.querySelector('i').appendChild(host), 'HierarchyRequestError');
    assertThrows(() => innerRoot.querySelector('i').appendChild(inner), 'HierarchyRequestError');
});

test('removal detaches, forgets listeners, and only removeChild forgets form state', () => {
    const parent = document.createElement('div'), child = document.createElement('input'), other = build();
    parent.appendChild(child);
    const inner = document.createElement('i');
    child.appendChild(inner);
    const keys = [key(child), key(inner)];
    assert(keys[0] !== keys[1] && keys[0].startsWith('NodeId { value: '), keys);
    document.__nodeListeners = {[keys[0]]: {}, [keys[1]]: {}, keep: {}};
    document.__nodeIdlState = {[keys[0]]: {}, [keys[1]]: {}};
    assert(parent.removeChild(other) === other);
    assert(parent.removeChild(child) === child);
    assertEqual(
        [child.parentNode, Object.keys(document.__nodeListeners), Object.keys(document.__nodeIdlState)],
        [undefined, ['keep'], []]);

    parent.appendChild(child);
    document.__nodeListeners = {[keys[0]]: {}};
    document.__nodeIdlState = {[keys[0]]: {}};
    assertEqual(child.remove(), undefined);
    assertEqual(
        [child.parentNode, Object.keys(document.__nodeListeners), Object.keys(document.__nodeIdlState).length],
        [undefined, [], 1]);
    assertEqual(child.remove(), undefined);
    document.__nodeListeners = 5;
    parent.appendChild(child);
    assertThrows(() => child.remove(), 'TypeError: Error converting from js \'int\' into type \'object\'');
    assertEqual(child.parentNode, undefined);
});

// A node's key in the side tables, as its first listener shows it.
function key(node) {
    node.addEventListener('probe', () => {});
    const table = document.__nodeListeners;
    return Object.keys(table).find(k => table[k].__owner === node);
}

test('cloneNode copies kind, data, attributes and, when deep, the subtree', () => {
    const div = build();
    div.setAttribute('b', '1');
    div.setAttribute('a', '2');
    const shallow = div.cloneNode();
    assertEqual([shallow.attributes, shallow.childNodes.length, shallow.parentNode], [div.attributes, 0, undefined]);
    assertEqual(div.cloneNode(false).childNodes.length, 0);
    assertEqual(div.cloneNode(undefined).childNodes.length, 0);
    const deep = div.cloneNode(true);
    assertEqual(deep.childNodes.map(n => [n.nodeType, n.nodeName]), div.childNodes.map(n => [n.nodeType, n.nodeName]));
    assert(deep !== div && deep.firstChild !== div.firstChild);
    assertThrows(() => div.cloneNode(1), 'TypeError: Error converting from js \'int\' into type \'bool\'');
    assertEqual(div.childNodes[2].cloneNode().nodeType, 8);
});

test('contains compares nodes, and hasChildNodes counts any child', () => {
    const parent = build();
    const [text, a] = parent.childNodes;
    assertEqual(
        [
            parent.contains(parent), parent.contains(a), a.contains(parent), parent.contains(null),
            parent.contains(undefined)
        ],
        [true, true, false, false, false]);
    assertThrows(() => parent.contains({}), 'TypeError: Error converting from js \'object\' into type \'Element\'');
    assertEqual(
        [parent.hasChildNodes(), text.hasChildNodes(), document.createElement('p').hasChildNodes()],
        [true, false, false]);
    const only = document.createElement('p');
    only.appendChild(document.createTextNode('x'));
    assert(only.hasChildNodes());
});

test('a tree 100,000 deep can be built, cloned, queried, serialised and taken apart', () => {
    let node = document.body;
    const top = document.createElement('div');
    node.appendChild(top);
    node = top;
    for (let i = 0; i < 100000; i++) node = node.appendChild(document.createElement('div'));
    node.setAttribute('class', 'leaf');
    const copy = top.cloneNode(true);
    assertEqual(copy.getElementsByClassName === undefined, false);
    assertEqual(document.getElementsByClassName('leaf').length, 1);
    assert(top.contains(node));
    assert(!copy.contains(node));
    assert(document.querySelector('div > .leaf') === node && node.closest('body > div') === top);
    assertEqual(copy.querySelectorAll('div.leaf').length, 1);
    const markup = top.outerHTML;
    assertEqual(markup.length, 100001 * '<div></div>'.length + ' class="leaf"'.length);
    top.innerHTML = markup;
    assertEqual(top.querySelectorAll('.leaf').length, 1);
    document.body.removeChild(top);
    assertEqual(node.isConnected, false);
});

test('listeners run along the path, and a removed node loses them', async () => {
    const outer = document.createElement('div'), inner = document.createElement('span');
    outer.appendChild(inner);
    document.body.appendChild(outer);
    const seen = [];
    document.addEventListener('x', e => seen.push(['document', e.eventPhase]), true);
    outer.addEventListener('x', function(e) { seen.push(['outer', this === outer, e.target === inner]); });
    inner.addEventListener('x', e => seen.push(['inner', e.currentTarget === inner]));
    assertEqual(inner.dispatchEvent(new Event('x', {bubbles: true})), true);
    assertEqual(seen, [['document', 1], ['inner', true], ['outer', true, true]]);
    // Delegated handlers see the object that the page holds.
    seen.length = 0;
    document.body.firstChild.firstChild.dispatchEvent(new Event('x', {bubbles: true}));
    assertEqual(seen.length, 3);
    outer.remove();
    document.body.appendChild(outer);
    seen.length = 0;
    inner.dispatchEvent(new Event('x', {bubbles: true}));
    assertEqual(seen.map(([who]) => who), ['document']);
    assertThrows(() => inner.dispatchEvent({}), 'dispatchEvent: argument must be an Event or CustomEvent');
    assertEqual(inner.addEventListener('x', null), undefined);
    assertThrows(
        () => inner.addEventListener(1, () => {}), 'TypeError: Error converting from js \'int\' into type \'string\'');
});

test('what scripts add to the tree counts against the memory limit', () => {
    const big = 'x'.repeat(1 << 20);
    const div = document.createElement('div');
    assertThrows(() => {
        for (let i = 0; i < 400; i++) div.setAttribute(`a${i}`, big);
    }, /out of memory/);
    // Reads go on; the tree never shrinks, so what would grow it throws again.
    assert(div.getAttributeNames().length < 400 && div.hasAttribute('a0'));
    assertThrows(() => div.setAttribute('more', big), /out of memory/);
});

test('the tree is charged for exactly what it holds, after every kind of growth', () => {
    const steps = {
        create: () => document.createElement('x-new'),
        text: () => document.body.appendChild(document.createTextNode('t'.repeat(5000))),
        attribute: () => document.body.setAttribute('data-long', 'v'.repeat(70000)),
        markup: () => {
            document.body.innerHTML = '<p id=a class="b c">x</p>'.repeat(300);
        },
        adjacent: () => document.body.insertAdjacentHTML('beforeend', '<template><i></i></template>'.repeat(100)),
        classes: () => document.body.firstChild.classList.add('d'.repeat(30000)),
        copy: () => document.body.appendChild(document.body.cloneNode(true)),
        shadow: () => document.body.lastChild.attachShadow({mode: 'open'}).innerHTML = '<b>s</b>'.repeat(100),
        index: () => document.getElementById('a'),
        connected: () => document.body.firstChild.isConnected,
        names: () => {
            for (let i = 0; i < 3000; i++) document.createElement(`n-${i}`);
        },
        content: () => document.querySelector('template').content,
    };
    for (const [label, step] of Object.entries(steps)) {
        step();
        const [held, charged] = __treeMemory();
        assertEqual(held, charged, label);
    }
});

test('an argument whose toString rewrites the tree runs before the tree is touched', () => {
    const parent = document.createElement('div');
    parent.innerHTML = '<p><b>deep</b></p>';
    const p = parent.firstChild;
    p.innerHTML = {
        toString() {
            parent.innerHTML = '';
            p.remove();
            return '<i>new</i>';
        }
    };
    p.textContent = {
        toString() {
            p.innerHTML = '<b></b>';
            return 'text';
        }
    };
    assertEqual([parent.childNodes.length, p.parentNode, p.innerHTML], [0, undefined, 'text']);
    const text = document.createTextNode('t');
    document.body.appendChild(text);
    text.textContent = {
        toString() {
            text.remove();
            return 'still';
        }
    };
    assertEqual([text.textContent, text.parentNode], ['still', undefined]);
});
