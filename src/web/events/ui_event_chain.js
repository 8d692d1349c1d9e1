// Chains the prototypes of the native UI event classes, and wraps their constructors so that the members of an init
// dictionary that are script values stay on the instance. Each class is made at its first use, with its parents: a
// page uses few of them.

// The built-ins are taken now: a class is made when the page first names it, after the page may have replaced them.
const {construct, defineProperty, setPrototypeOf} = Reflect;
const {defineProperties} = Object;
const {defineLazy, nativeClass} = natives;

function keep(event, init, member, property) {
    if (member in init && init[member] != null) defineProperty(event, property, {__proto__: null, value: init[member]});
}

function wrap(Native, Parent, {hasRelatedTarget}) {
    function Wrapper(type, init) {
        const event = construct(Native, [type, init], new.target ?? Wrapper);
        if (init && typeof init === 'object') {
            keep(event, init, 'view', '__uiView');
            if (hasRelatedTarget) keep(event, init, 'relatedTarget', '__relatedTarget');
        }
        return event;
    }

    setPrototypeOf(Native.prototype, Parent.prototype);
    Wrapper.prototype = Native.prototype;
    defineProperty(Wrapper, 'name', {__proto__: null, value: Native.name});
    return Wrapper;
}

// Each class, with its parent and whether an init's `relatedTarget` stays on the instance.
const CLASSES = {
    UIEvent: ['Event', false],
    KeyboardEvent: ['UIEvent', false],
    InputEvent: ['UIEvent', false],
    MouseEvent: ['UIEvent', true],
    PointerEvent: ['MouseEvent', true],
    WheelEvent: ['MouseEvent', true],
    FocusEvent: ['UIEvent', true],
};
// The wrappers made so far, by name, over the base class; without a prototype, so what a page adds to
// `Object.prototype` is never taken for one.
const made = {
    __proto__: null,
    Event: globalThis.Event
};
const KEY_LOCATIONS = {
    DOM_KEY_LOCATION_STANDARD: {__proto__: null, value: 0},
    DOM_KEY_LOCATION_LEFT: {__proto__: null, value: 1},
    DOM_KEY_LOCATION_RIGHT: {__proto__: null, value: 2},
    DOM_KEY_LOCATION_NUMPAD: {__proto__: null, value: 3},
};

function make(name) {
    if (made[name] === undefined) {
        // Indexed: a class is made at its first use, when a page may have replaced how arrays iterate.
        const parent = CLASSES[name][0], hasRelatedTarget = CLASSES[name][1];
        const Native = nativeClass(name);
        const Wrapper = wrap(Native, make(parent), {hasRelatedTarget});
        if (name === 'KeyboardEvent') {
            defineProperties(Wrapper, KEY_LOCATIONS);
            defineProperties(Native.prototype, KEY_LOCATIONS);
            defineProperties(Native, KEY_LOCATIONS);
        }
        made[name] = Wrapper;
    }
    return made[name];
}

for (const name of defineLazy(globalThis, Object.keys(CLASSES), make)) globalThis[name] = make(name);
