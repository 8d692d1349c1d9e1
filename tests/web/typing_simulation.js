// The events with which the type action fills a field, dispatched here on an EventTarget that stands for the field.

function field() {
    const target = new EventTarget();
    const events = [];
    for (const type of ['focus', 'focusin', 'keydown', 'beforeinput', 'input', 'keyup', 'change', 'keypress', 'blur'])
        target.addEventListener(type, event => events.push(event));
    return {target, events};
}

test('typing raises focus, then key and input events for each character, then change', () => {
    const {target, events} = field();
    const values = [];
    target.addEventListener('input', () => values.push(target.value));
    __mavoDispatchTyping(target, 'a1');
    assertEqual(events.map(event => event.type), [
        'focus', 'focusin', 'keydown', 'beforeinput', 'input', 'keyup', 'keydown', 'beforeinput', 'input', 'keyup',
        'change'
    ]);
    assertEqual(values, ['a', 'a1']);
    const [focus, focusin, keydown, beforeinput, input] = events;
    assertEqual(
        [focus.constructor.name, focus.bubbles, focus.cancelable, focus.composed], ['FocusEvent', false, false, true]);
    assertEqual([focusin.bubbles, focusin.composed], [true, true]);
    assert(keydown instanceof KeyboardEvent);
    assertEqual(
        [keydown.key, keydown.code, keydown.keyCode, keydown.which, keydown.charCode, keydown.cancelable],
        ['a', 'KeyA', 65, 65, 0, true]);
    assertEqual([beforeinput.data, beforeinput.inputType, beforeinput.cancelable], ['a', 'insertText', true]);
    assertEqual([input.data, input.cancelable, input.bubbles], ['a', false, true]);
    const change = events.at(-1);
    assertEqual([change.constructor, change.bubbles, change.composed], [Event, true, false]);
});

test('each character gets the key of its kind', () => {
    const cases = [
        ['\r', 'Enter', 'Enter', 13],
        ['\t', 'Tab', 'Tab', 9],
        ['\b', 'Backspace', 'Backspace', 8],
        ['\x1b', 'Escape', 'Escape', 27],
        [' ', ' ', 'Space', 32],
        ['Z', 'Z', 'KeyZ', 90],
        ['z', 'z', 'KeyZ', 90],
        ['7', '7', 'Digit7', 55],
        ['é', 'é', '', 233],
        ['😀', '😀', '', 0xd83d],
        ['-', '-', '', 45],
    ];
    for (const [character, key, code, keyCode] of cases) {
        const {target, events} = field();
        __mavoDispatchTyping(target, character);
        const keydown = events.find(event => event.type === 'keydown');
        assertEqual([keydown.key, keydown.code, keydown.keyCode], [key, code, keyCode], key);
        assertEqual(events.filter(event => event.type === 'input').length, 1, key);
    }
});

test('cancelled characters are left out until the value is set whole', () => {
    const {target, events} = field();
    const values = [];
    target.addEventListener('keydown', event => event.key === 'b' && event.preventDefault());
    target.addEventListener('beforeinput', event => event.data === 'd' && event.preventDefault());
    target.addEventListener('input', () => values.push(target.value));
    target.addEventListener('change', () => values.push(target.value));
    __mavoDispatchTyping(target, 'abcd');
    assertEqual(values, ['a', 'ac', 'abcd']);
    assertEqual(events.filter(event => event.type === 'keyup').length, 4);
});

test('an empty value gives focus, focusin and change', () => {
    const {target, events} = field();
    __mavoDispatchTyping(target, '');
    assertEqual(events.map(event => event.type), ['focus', 'focusin', 'change']);
    assertEqual(target.value, '');
});
