// Selector queries on elements and on the document.
const root = () => document.getElementById('root');

test('element queries search the descendants in document order', () => {
    const el = root();
    const ps = el.querySelectorAll('p');
    assertEqual(ps.map(p => p.textContent), ['one', 'two']);
    assert(Array.isArray(ps) && el.querySelector('p') === ps[0]);
    assertEqual(el.getElementsByTagName('*').map(n => n.localName), ['p', 'section', 'p', 'span', 'input']);
    assertEqual(el.getElementsByTagName('section p').length, 1);
    assert(el.querySelector('*') !== el);
    ps[0].remove();
    assertEqual(ps.length, 2);
});

test('misses are undefined on elements and null on the document, and bad selectors throw nothing', () => {
    const el = root();
    assertEqual([el.querySelector('#missing'), document.querySelector('#missing')], [undefined, null]);
    assertEqual(document.getElementById('missing'), undefined);
    for (const bad of ['[', 'p..a', ')'])
        assertEqual(
            [
                el.querySelectorAll(bad), el.querySelector(bad), el.closest(bad), el.matches(bad),
                document.querySelectorAll(bad), document.querySelector(bad), document.getElementsByTagName(bad)
            ],
            [[], undefined, undefined, false, [], null, []], bad);
});

test('closest starts at the node itself, and matches tests it alone', () => {
    const two = document.querySelector('section > p');
    assert(two.closest('*') === two && two.closest('div') === root());
    assert(two.closest('#outside') === undefined);
    assertEqual([two.matches('.c'), two.matches('div p'), two.matches('span')], [true, true, false]);
    const text = two.firstChild;
    assertEqual([text.matches('*'), text.closest('section').localName], [false, 'section']);
});

test('class names are compared as tokens, in any order', () => {
    const el = root();
    assertEqual(el.getElementsByClassName('  b   a ').map(p => p.textContent), ['one', 'two']);
    assertEqual(document.getElementsByClassName('a b').map(p => p.textContent), ['one', 'two', 'four']);
    assertEqual(
        [el.getElementsByClassName('md:flex').length, document.getElementsByClassName('md:flex').length], [1, 1]);
    assertEqual([el.getElementsByClassName(''), el.getElementsByClassName('  \n')], [[], []]);
    assertEqual(el.getElementsByClassName('a.b'), []);
});

test('getElementsByName finds quotes and backslashes exactly', () => {
    assertEqual(document.getElementsByName('say "hi"\\').map(n => n.localName), ['input']);
});

test('queries check their arguments and never leave their own tree', () => {
    const el = root();
    assertThrows(
        () => el.querySelector(), 'TypeError: Error calling function with 0 argument(s) while 1 where expected');
    assertThrows(() => el.matches(null), 'TypeError: Error converting from js \'null\' into type \'string\'');
    assertThrows(() => el.querySelector(5), 'TypeError: Error converting from js \'int\' into type \'string\'');
    assertThrows(() => document.querySelector(), 'TypeError');
    const detached = document.createElement('div');
    detached.innerHTML = '<p class="a b"></p>';
    assertEqual([detached.querySelectorAll('p').length, document.querySelectorAll('p').length], [1, 3]);
    assert(detached.getRootNode() === document && detached.getRootNode({composed: true}) === document);
});
