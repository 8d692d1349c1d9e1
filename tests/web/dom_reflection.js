// Members that stand for one attribute each.
test('text members read the attribute, or their default while it is absent', () => {
    const input = document.createElement('input');
    for (const member of ['id', 'className', 'name', 'placeholder']) assertEqual(input[member], '', member);
    assertEqual([input.type, document.createElement('div').type], ['text', 'text']);
    const rows = [
        ['className', 'class', null, 'null'], ['name', 'name', undefined, 'undefined'],
        ['placeholder', 'placeholder', 42, '42'], ['type', 'type', '', ''], ['id', 'id', ' A ', ' A ']
    ];
    for (const [member, attribute, value, stored] of rows) {
        input[member] = value;
        assertEqual([input.getAttribute(attribute), input[member]], [stored, stored], member);
    }
    assertThrows(() => {
        input.id = 5;
    }, 'TypeError: Error converting from js \'int\' into type \'string\'');
    assertEqual(input.id, ' A ');
    const setter = Object.getOwnPropertyDescriptor(Element.prototype, 'name').set;
    assertThrows(
        () => setter.call(input), 'TypeError: Error calling function with 0 argument(s) while 1 where expected');
    let converted = false;
    assertThrows(
        () => setter.call({}, {
            toString() {
                converted = true;
                return 'x';
            }
        }),
        'TypeError: Error converting from js \'object\' into type \'Element\'');
    assertEqual(converted, false);
});

test('flag members are the presence of their attribute', () => {
    const input = document.createElement('input');
    input.setAttribute('disabled', 'false');
    assertEqual([input.disabled, input.required, input.readOnly], [true, false, false]);
    for (const [value, present] of [['false', true], ['0', true], [0, false], ['', false], [null, false], [{}, true]]) {
        input.readOnly = value;
        assertEqual(
            [input.readOnly, input.getAttribute('readonly')], [present, present ? '' : undefined], String(value));
    }
    const text = document.createTextNode('t');
    text.disabled = true;
    text.className = 'x';
    assertEqual([text.disabled, text.className, text.type], [false, '', 'text']);
});
