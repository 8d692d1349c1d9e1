// Markup and text of nodes, and template contents.
const $ = id => document.getElementById(id);

test('innerHTML gives the children and outerHTML the node too, escaped', () => {
    assertEqual($('mixed').innerHTML, '<b>x</b><!--note-->');
    assertEqual($('mixed').outerHTML, '<div id="mixed"><b>x</b><!--note--></div>');
    const div = document.createElement('div');
    div.setAttribute('title', '"<a>" & \u00a0');
    div.appendChild(document.createTextNode('<a> & \u00a0'));
    assertEqual(div.outerHTML, '<div title="&quot;&lt;a&gt;&quot; &amp; &nbsp;">&lt;a&gt; &amp; &nbsp;</div>');
    assertEqual(document.createComment('c').outerHTML, '<!--c-->');
});

test('innerHTML replaces the children, converting with ToString, and runs no script', () => {
    const div = document.createElement('div');
    div.innerHTML = '<i>old</i>';
    const old = div.firstChild;
    div.innerHTML = '<script>globalThis.ran = true</script><em>new</em>';
    assertEqual(
        [old.parentNode, div.childNodes.map(n => n.localName), globalThis.ran],
        [undefined, ['script', 'em'], undefined]);
    div.innerHTML = null;
    assertEqual([div.childNodes.length, div.firstChild.textContent], [1, 'null']);
    div.innerHTML = '';
    assertEqual(div.childNodes.length, 0);
    assertThrows(() => {
        div.innerHTML = Symbol('s');
    }, 'TypeError');
    assertThrows(
        () => Object.getOwnPropertyDescriptor(Element.prototype, 'innerHTML').get.call({}),
        'TypeError: Error converting from js \'object\' into type \'Element\'');
});

test('markup is parsed in the context of the node that receives it', () => {
    const rows = $('rows');
    rows.innerHTML = '<tr><td>1</td></tr>';
    assertEqual(rows.innerHTML, '<tr><td>1</td></tr>');
    const div = document.createElement('div');
    div.innerHTML = '<tr><td>1</td></tr>';
    assertEqual(div.innerHTML, '1');
    const template = document.createElement('template');
    template.innerHTML = '<tr><td>2</td></tr>';
    assertEqual([template.innerHTML, template.childNodes.length], ['<tr><td>2</td></tr>', 0]);
    const holder = template.content;
    holder.innerHTML = '<td>3</td>';
    assertEqual(holder.innerHTML, '<td>3</td>');
    const html = document.createElement('html');
    html.innerHTML = '<p>p</p>';
    assertEqual(html.innerHTML, '<p>p</p>');
});

test('textContent joins the text below, and text and comments are their data', () => {
    const p = $('text');
    assertEqual(p.textContent, 'ab');
    const [text, comment] = p.childNodes;
    assertEqual([text.textContent, comment.textContent], ['a', 'c']);
    text.textContent = 'A';
    comment.textContent = 'C';
    assertEqual(p.innerHTML, 'A<!--C--><b>b</b>');
    p.textContent = '';
    assertEqual([p.childNodes.length, p.firstChild.nodeType, p.firstChild.textContent], [1, 3, '']);
    p.textContent = undefined;
    assertEqual(p.innerHTML, 'undefined');
    const copy = comment.cloneNode();
    assertEqual([copy.nodeType, copy.textContent], [8, 'C']);
});

test('content of a template is a new holder with a parsed copy', () => {
    const template = $('card');
    const content = template.content;
    assertEqual([content.localName, content.parentNode], ['template-content-holder', undefined]);
    assertEqual(content.innerHTML, '<p class="inner">In &amp; out</p><template><i>nested</i></template>');
    assert(template.content !== content);
    content.firstChild.remove();
    assertEqual(template.content.childNodes.length, 2);
    template.innerHTML = '<b>later</b>';
    assertEqual(template.content.innerHTML, '<b>later</b>');
});

test('inserting a holder or its copy moves its children and leaves it empty', () => {
    const template = $('card');
    const target = document.createElement('div');
    const content = template.content;
    assert(target.appendChild(content) === content);
    assertEqual([target.childNodes.map(n => n.localName), content.childNodes.length], [['p', 'template'], 0]);
    const copy = template.content.cloneNode(true);
    target.insertBefore(copy, target.firstChild);
    assertEqual(
        [target.childNodes.map(n => n.localName), copy.childNodes.length], [['p', 'template', 'p', 'template'], 0]);
    const real = document.createElement('template');
    target.appendChild(real);
    assert(real.parentNode === target);
});

test('content of a meta element is its attribute; others ignore writes', () => {
    const meta = $('meta');
    assertEqual(meta.content, 'width=device-width');
    meta.content = 5;
    assertEqual([meta.getAttribute('content'), document.createElement('meta').content], ['5', '']);
    const div = document.createElement('div');
    div.content = 'x';
    assertEqual([div.content, div.getAttribute('content')], [undefined, undefined]);
    const template = $('card');
    template.content = 'x';
    assertEqual(template.getAttribute('content'), undefined);
    assertThrows(() => {
        div.content = Symbol('s');
    }, 'TypeError');
});

test('insertAdjacentHTML puts the parsed nodes at each of the four places, in order', () => {
    const parent = document.createElement('div');
    parent.innerHTML = '<hr><span>old</span><hr>';
    const el = parent.childNodes[1];
    el.insertAdjacentHTML('BeforeEnd', '<b>1</b>2<i>3</i>');
    el.insertAdjacentHTML('afterbegin', '<b>1</b>2<i>3</i>');
    assertEqual(el.innerHTML, '<b>1</b>2<i>3</i>old<b>1</b>2<i>3</i>');
    el.insertAdjacentHTML('afterend', '<p>a</p><p>b</p>');
    el.insertAdjacentHTML('beforebegin', 'x<!--y-->');
    assertEqual(parent.childNodes.map(n => n.nodeName), ['HR', '#text', '#comment', 'SPAN', 'P', 'P', 'HR']);
    el.insertAdjacentHTML('beforeend', '');
    el.insertAdjacentHTML('beforeend', '<script>globalThis.hit = 1</script>');
    assertEqual([el.lastChild.localName, globalThis.hit], ['script', undefined]);
    const rows = document.getElementById('rows');
    rows.insertAdjacentHTML('beforeend', '<tr><td>x</td></tr>');
    el.insertAdjacentHTML('beforeend', '<tr><td>y</td></tr>');
    assertEqual([rows.innerHTML, el.lastChild.textContent], ['<tr><td>x</td></tr>', 'y']);
    document.documentElement.insertAdjacentHTML('beforebegin', '<!--top-->');
    assertEqual(document.documentElement.previousSibling.nodeType, 8);
});

test('insertAdjacentHTML checks its arguments, then the position, then the parent', () => {
    const detached = document.createElement('div');
    assertThrows(
        () => detached.insertAdjacentHTML('middle', 5),
        'TypeError: Error converting from js \'int\' into type \'string\'');
    assertThrows(
        () => detached.insertAdjacentHTML('x'),
        'TypeError: Error calling function with 1 argument(s) while 2 where expected');
    const error = assertThrows(
        () => detached.insertAdjacentHTML(' beforeend', 'x'),
        `Error: insertAdjacentHTML: position must be one of 'beforebegin', 'afterbegin', 'beforeend', 'afterend' (got: " beforeend")`);
    assert(error instanceof Error && !(error instanceof TypeError));
    assertThrows(() => detached.insertAdjacentHTML('a"\\\t\n\u0301é', 'x'), /\(got: "a\\"\\\\\\t\\n\\u\{301\}é"\)$/);
    // Controls, format characters, marks, separators of lines and paragraphs, private-use and unassigned code points
    // are escaped; every other character is written as itself.
    const characters = [
        ['\u0085', '\\u{85}'],
        ['\u00ad', '\\u{ad}'],
        ['\u0e31', '\\u{e31}'],
        ['\u0951', '\\u{951}'],
        ['\u0903', '\\u{903}'],
        ['\u20dd', '\\u{20dd}'],
        ['\u0600', '\\u{600}'],
        ['\u180e', '\\u{180e}'],
        ['\u2028', '\\u{2028}'],
        ['\ufeff', '\\u{feff}'],
        ['\u{e0001}', '\\u{e0001}'],
        ['\u{e0100}', '\\u{e0100}'],
        ['\ue000', '\\u{e000}'],
        ['\u0378', '\\u{378}'],
        ['\u{50000}', '\\u{50000}'],
        ['ß\u00a0中\u{1f600}\ufffd', 'ß\u00a0中\u{1f600}\ufffd'],
    ];
    for (const [character, shown] of characters)
        assertEqual(
            assertThrows(() => detached.insertAdjacentHTML(`a${character}`, 'x'), 'Error').message.split('(got: ')[1],
            `"a${shown}")`, shown);
    for (const position of ['beforebegin', 'afterend'])
        assertThrows(
            () => detached.insertAdjacentHTML(position, 'x'),
            `Error: insertAdjacentHTML: '${position}' requires the element to have a parent`);
    detached.insertAdjacentHTML('afterbegin', 'x');
    assertEqual(detached.innerHTML, 'x');
});

test('markup never gives a text or a comment children', () => {
    for (const node of [document.createTextNode('t'), document.createComment('c')]) {
        for (const position of ['afterbegin', 'beforeend'])
            assertThrows(() => node.insertAdjacentHTML(position, '<b></b>'), 'HierarchyRequestError', position);
        node.innerHTML = '<b></b>';
        assertEqual([node.firstChild, node.childNodes.length], [null, 0]);
    }
});
