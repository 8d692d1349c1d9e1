// classList: a view of the "class" attribute, written back in normal form.
function withClass(value) {
    const div = document.createElement('div');
    if (value) div.setAttribute('class', value);
    return div;
}

test('add and remove take every token and normalise what they write', () => {
    const div = withClass('  a\tb  a ');
    div.classList.add('c', 'd');
    assertEqual(div.getAttribute('class'), 'a b a c d');
    div.classList.add('a');
    assertEqual(div.getAttribute('class'), 'a b a c d');
    div.classList.remove('a', 'd');
    assertEqual(div.getAttribute('class'), 'b c');
    div.classList.remove('b', 'c');
    assertEqual(div.hasAttribute('class'), false);
    const kept = withClass('  x  ');
    kept.classList.remove('y');
    assertEqual(kept.getAttribute('class'), '  x  ');
    kept.classList.add('');
    assertEqual(kept.getAttribute('class'), '  x  ');
});

test('toggle honours force by ToBoolean, and undefined means none', () => {
    const rows = [
        ['a', ['a'], false, undefined], ['', ['a'], true, 'a'], ['a', ['a', true], true, 'a'],
        ['', ['a', false], false, undefined], ['', ['a', 1], true, 'a'], ['a', ['a', 0], false, undefined],
        ['a', ['a', null], false, undefined], ['', ['a', undefined], true, 'a'], ['a b a', ['a'], false, 'b a'],
        ['x', [''], false, 'x']
    ];
    for (const [before, args, result, after] of rows) {
        const div = withClass(before);
        assertEqual(
            [div.classList.toggle(...args), div.getAttribute('class')], [result, after || undefined],
            `${before} ${String(args)}`);
    }
});

test('contains compares bytes, and the methods check their arguments', () => {
    const list = withClass('A b\u00a0c').classList;
    assertEqual(
        [list.contains('A'), list.contains('a'), list.contains('b\u00a0c'), list.contains('')],
        [true, false, true, false]);
    for (const name of ['add', 'remove', 'toggle', 'contains']) {
        assertEqual(DOMTokenList.prototype[name].length, 1, name);
        assertThrows(() => list[name](), 'TypeError: Error calling function with 0 argument(s) while 1 where expected');
        assertThrows(() => list[name](5), 'TypeError: Error converting from js \'int\' into type \'string\'');
        assertThrows(
            () => list[name].call({}, 'a'),
            'TypeError: Error converting from js \'object\' into type \'DomTokenList\'');
    }
    assertThrows(() => list.add('a', 5), 'TypeError: Error converting from js \'int\' into type \'string\'');
    assertEqual(Object.keys(DOMTokenList.prototype), ['add', 'remove', 'toggle', 'contains']);
});

test('a list sees later changes to the attribute', () => {
    const div = withClass('a');
    const list = div.classList;
    div.setAttribute('class', 'b');
    assertEqual([list.contains('a'), list.contains('b')], [false, true]);
    document.createTextNode('t').classList.add('x');
});

test('iterating a list yields the class names as they are when it starts', () => {
    const div = withClass('  a\tb a ');
    assertEqual([...div.classList], ['a', 'b', 'a']);
    const seen = [];
    for (const name of div.classList) {
        seen.push(name);
        div.classList.add('c');
    }
    assertEqual(seen, ['a', 'b', 'a']);
    assertEqual([[...withClass('').classList], [...document.createElement('p').classList]], [[], []]);
    assertEqual(Array.from(div.classList), ['a', 'b', 'a', 'c']);
    assertEqual(['value', 'length'].map(name => name in div.classList), [false, false]);
    const slot = Object.getOwnPropertyDescriptor(DOMTokenList.prototype, Symbol.iterator);
    assertEqual([slot.writable, slot.enumerable, slot.configurable], [true, false, true]);
    assertThrows(
        () => DOMTokenList.prototype[Symbol.iterator].call({}),
        'TypeError: Error converting from js \'object\' into type \'DomTokenList\'');
});

test('what classList writes counts against the memory limit, as what className writes does', () => {
    const token = 'x'.repeat(1 << 23);
    const writers = {
        classList(div, i) { div.classList.add(`${token}${i}`); },
        className(div, i) { div.className += ` ${token}${i}`; },
    };
    for (const [label, write] of Object.entries(writers)) {
        const div = document.createElement('div');
        assertThrows(() => {
            for (let i = 0; i < 400; i++) write(div, i);
        }, /out of memory/, label);
        assert(div.classList.contains(`${token}0`), label);
    }
});
