// Chains the prototypes of the native UI event classes, and wraps their constructors so that the members of an init
// dictionary that are script values stay on the instance.
const {construct, defineProperty, setPrototypeOf} = Reflect;

function keep(event, init, member, property) {
    if (member in init && init[member] != null) defineProperty(event, property, {value: init[member]});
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
    defineProperty(Wrapper, 'name', {value: Native.name});
    globalThis[Native.name] = Wrapper;
}

wrap(UIEvent, Event, {hasRelatedTarget: false});
wrap(KeyboardEvent, UIEvent, {hasRelatedTarget: false});
wrap(InputEvent, UIEvent, {hasRelatedTarget: false});
wrap(MouseEvent, UIEvent, {hasRelatedTarget: true});
wrap(PointerEvent, MouseEvent, {hasRelatedTarget: true});
wrap(WheelEvent, MouseEvent, {hasRelatedTarget: true});
wrap(FocusEvent, UIEvent, {hasRelatedTarget: true});

const KEY_LOCATIONS = {
    DOM_KEY_LOCATION_STANDARD: {value: 0},
    DOM_KEY_LOCATION_LEFT: {value: 1},
    DOM_KEY_LOCATION_RIGHT: {value: 2},
    DOM_KEY_LOCATION_NUMPAD: {value: 3},
};
for (const holder of [KeyboardEvent, KeyboardEvent.prototype, KeyboardEvent.prototype.constructor])
    Object.defineProperties(holder, KEY_LOCATIONS);
