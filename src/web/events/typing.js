// The events with which the type action fills a field, as a user at a keyboard would: what `__mavoDispatchTyping` is.

const NAMED_KEYS = {
    8: 'Backspace',
    9: 'Tab',
    13: 'Enter',
    27: 'Escape'
};

function keyShape(character) {
    const unit = character.charCodeAt(0);
    if (unit in NAMED_KEYS) return {key: NAMED_KEYS[unit], code: NAMED_KEYS[unit], keyCode: unit};
    if (character === ' ') return {key: character, code: 'Space', keyCode: unit};
    if (/[0-9]/.test(character)) return {key: character, code: `Digit${character}`, keyCode: unit};
    if (!/[A-Za-z]/.test(character)) return {key: character, code: '', keyCode: unit};
    const letter = character.toUpperCase();
    return {key: character, code: `Key${letter}`, keyCode: letter.charCodeAt(0)};
}

// Taken now, so that a page that replaces them later cannot stop the typing.
const {getPrototypeOf, getOwnPropertyDescriptor} = Object;
const {apply} = Reflect;

// The element's value as its prototype keeps it. A page may put its own `value` accessor on the element itself, as
// frameworks do to watch their fields; typing goes past it, as a keyboard does.
function nativeValue(element) {
    for (let proto = getPrototypeOf(element); proto; proto = getPrototypeOf(proto)) {
        const slot = getOwnPropertyDescriptor(proto, 'value');
        if (slot && slot.set) {
            return {
                get: () => slot.get ? apply(slot.get, element, []) : element.value,
                set: v => apply(slot.set, element, [v])
            };
        }
    }
    return {
        get: () => element.value,
        set: v => {
            element.value = v;
        }
    };
}

return function(element, value) {
    const field = nativeValue(element);
    const fire = (Class, type, init) =>
        element.dispatchEvent(new Class(type, {__proto__: null, bubbles: true, composed: true, ...init}));

    fire(FocusEvent, 'focus', {bubbles: false});
    fire(FocusEvent, 'focusin');

    let typed = '';
    for (const character of value) {
        const shape = keyShape(character);
        const stroke = {...shape, which: shape.keyCode, cancelable: true};
        const edit = {data: character, inputType: 'insertText'};
        if (fire(KeyboardEvent, 'keydown', stroke) && fire(InputEvent, 'beforeinput', {...edit, cancelable: true})) {
            typed += character;
            field.set(typed);
            fire(InputEvent, 'input', edit);
        }
        fire(KeyboardEvent, 'keyup', stroke);
    }

    // The caller asked for this value, whatever the page's listeners made of the single characters.
    try {
        if (field.get() !== value) field.set(value);
    } catch {
    }
    fire(Event, 'change', {composed: false});
};
