// Wraps the native CustomEvent, whose record holds no script value, so that `detail` stays on the instance.
const NativeCustomEvent = globalThis.CustomEvent;
const {construct, defineProperty} = Reflect;

function CustomEvent(type, init) {
    const event = construct(NativeCustomEvent, [type, init], new.target ?? CustomEvent);
    if (init && typeof init === 'object' && 'detail' in init)
        defineProperty(event, '__detail', {__proto__: null, value: init.detail});
    return event;
}

CustomEvent.prototype = Object.setPrototypeOf(NativeCustomEvent.prototype, Event.prototype);
globalThis.CustomEvent = CustomEvent;
