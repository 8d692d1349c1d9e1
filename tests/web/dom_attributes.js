// The attribute methods: names byte for byte, values by ToString, and what a missing attribute gives.
test('reads give undefined for a missing attribute and never fold case', () => {
    const div = document.createElement('div');
    div.setAttribute('id', 'a');
    assertEqual(
        [div.getAttribute('id'), div.getAttribute('ID'), div.hasAttribute('ID'), div.getAttribute('missing')],
        ['a', undefined, false, undefined]);
    div.setAttribute('Data-X', '1');
    assertEqual([div.getAttributeNames(), div.getAttribute('data-x')], [['id', 'Data-X'], undefined]);
});

test('setAttribute converts the value, and null or undefined remove', () => {
    const div = document.createElement('div');
    const rows = [[5, '5'], [true, 'true'], [{}, '[object Object]'], ['', '']];
    for (const [value, stored] of rows) {
        div.setAttribute('x', value);
        assertEqual(div.getAttribute('x'), stored, String(value));
    }
    for (const absent of [null, undefined]) {
        div.setAttribute('x', 'v');
        div.setAttribute('x', absent);
        assertEqual(div.hasAttribute('x'), false, String(absent));
    }
    assertThrows(() => div.setAttribute(5, 'a'), 'TypeError: Error converting from js \'int\' into type \'string\'');
    assertThrows(
        () => div.setAttribute('x'), 'TypeError: Error calling function with 1 argument(s) while 2 where expected');
    assertThrows(() => div.setAttribute('x', {toString() { throw new Error('no'); }}), 'no');
    assertEqual(div.hasAttribute('x'), false);
});

test('a changed attribute keeps its place, a new one comes last', () => {
    const div = document.createElement('div');
    div.setAttribute('a', '1');
    div.setAttribute('b', '2');
    div.setAttribute('a', '3');
    assertEqual(div.attributes, [{name: 'a', value: '3'}, {name: 'b', value: '2'}]);
    assertEqual(div.removeAttribute('missing'), undefined);
    div.removeAttribute('a');
    assertEqual(div.getAttributeNames(), ['b']);
});

test('toggleAttribute follows force, and one argument means none', () => {
    const div = document.createElement('div');
    assertEqual(Element.prototype.toggleAttribute.length, 2);
    assertEqual([div.toggleAttribute('hidden'), div.getAttribute('hidden')], [true, '']);
    assertEqual([div.toggleAttribute('hidden'), div.hasAttribute('hidden')], [false, false]);
    assertEqual([div.toggleAttribute('hidden', undefined), div.toggleAttribute('hidden', null)], [true, false]);
    div.setAttribute('open', 'yes');
    assertEqual([div.toggleAttribute('open', true), div.getAttribute('open')], [true, 'yes']);
    assertEqual([div.toggleAttribute('gone', false), div.hasAttribute('gone')], [false, false]);
    assertThrows(
        () => div.toggleAttribute('hidden', 1), 'TypeError: Error converting from js \'int\' into type \'bool\'');
    assertThrows(
        () => div.toggleAttribute(), 'TypeError: Error calling function with 0 argument(s) while 1 where expected');
});

test('text nodes have no attributes and get none', () => {
    const text = document.createTextNode('t');
    text.setAttribute('x', '1');
    assertEqual(
        [text.getAttributeNames(), text.getAttribute('x'), text.toggleAttribute('x'), text.hasAttribute('x')],
        [[], undefined, true, false]);
});

test('a value whose toString rewrites the tree is read before the tree is touched', () => {
    const div = document.createElement('div');
    document.body.appendChild(div);
    const value = {
        toString() {
            div.remove();
            for (let i = 0; i < 1000; i++) div.setAttribute(`a${i}`, 'x'.repeat(100));
            return 'v';
        }
    };
    div.setAttribute('a500', value);
    assertEqual([div.getAttribute('a500'), div.getAttributeNames().length, div.parentNode], ['v', 1000, undefined]);
});
