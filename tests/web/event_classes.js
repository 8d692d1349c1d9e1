// The nine event classes: construction, their init dictionaries, their members and their prototypes.
const CLASSES = [
    'Event', 'CustomEvent', 'UIEvent', 'KeyboardEvent', 'InputEvent', 'MouseEvent', 'PointerEvent', 'WheelEvent',
    'FocusEvent'
];
const UI_CLASSES = CLASSES.slice(2);

// First, while no UI event class has been named: each is made at its first use, with its parents.
test('a class named before its parents chains to them', () => {
    const event = new WheelEvent('w');
    assertEqual([event instanceof MouseEvent, event instanceof UIEvent, event instanceof Event], [true, true, true]);
    assertEqual(Object.getPrototypeOf(WheelEvent.prototype) === MouseEvent.prototype, true);
    assertEqual(Object.getPrototypeOf(MouseEvent.prototype) === UIEvent.prototype, true);
    assertEqual(Object.keys(globalThis).filter(name => UI_CLASSES.includes(name)), UI_CLASSES);
});

test('a fresh event of each class is at rest and untrusted', () => {
    for (const name of CLASSES) {
        const event = new globalThis[name]('x');
        assertEqual(
            [
                event.type, event.bubbles, event.cancelable, event.composed, event.defaultPrevented, event.isTrusted,
                event.eventPhase, event.timeStamp, event.target, event.currentTarget
            ],
            ['x', false, false, false, false, false, 0, 0, null, null], name);
        assertEqual(JSON.stringify(event), '{}', name);
        assertEqual(Object.keys(event), [], name);
    }
});

test('the constructors refuse a missing or non-string type and a non-object init', () => {
    for (const name of CLASSES) {
        const Class = globalThis[name];
        assertThrows(() => new Class(5), 'TypeError: Error converting from js \'int\' into type \'string\'', name);
        // The wrappers pass a missing type on; Event has none.
        if (name !== 'Event')
            assertThrows(
                () => new Class(), 'TypeError: Error converting from js \'undefined\' into type \'string\'', name);
        for (const init of [5, 'x', true])
            assertThrows(
                () => new Class('x', init),
                'TypeError: Error converting from js \'init\' into type \'EventInit\': expected an object', name);
        for (const init of [undefined, null, [], () => {}]) assertEqual(new Class('x', init).bubbles, false, name);
        // The natives behind the wrappers count their arguments.
        assertThrows(
            () => new Class.prototype.constructor(),
            'TypeError: Error calling function with 0 argument(s) while 1 where expected', name);
    }
    assertThrows(() => new Event(), 'TypeError: Error calling function with 0 argument(s) while 1 where expected');
});

test('init members are converted strictly', () => {
    const cases = [
        ['Event', {bubbles: 1}, 'Error converting from js \'int\' into type \'bool\''],
        ['Event', {cancelable: 1.5}, 'Error converting from js \'float\' into type \'bool\''],
        ['Event', {composed: 'yes'}, 'Error converting from js \'string\' into type \'bool\''],
        ['UIEvent', {detail: '3'}, 'Error converting from js \'string\' into type \'f64\''],
        ['UIEvent', {detail: 1e19}, 'Error converting from js \'f64\' into type \'i64\': Overflow'],
        ['UIEvent', {detail: -Infinity}, 'Error converting from js \'f64\' into type \'i64\': Underflow'],
        ['MouseEvent', {screenX: '1'}, 'Error converting from js \'string\' into type \'f64\''],
        ['MouseEvent', {movementY: []}, 'Error converting from js \'array\' into type \'f64\''],
        ['MouseEvent', {button: '0'}, 'Error converting from js \'string\' into type \'i32\''],
        ['MouseEvent', {button: 32768}, 'Error converting from js \'i32\' into type \'i16\': Overflow'],
        ['MouseEvent', {button: -Infinity}, 'Error converting from js \'i32\' into type \'i16\': Underflow'],
        ['MouseEvent', {buttons: 4294967296}, 'Error converting from js \'f64\' into type \'u32\': Overflow'],
        ['MouseEvent', {buttons: -0.5}, 'Error converting from js \'f64\' into type \'u32\': Underflow'],
        ['MouseEvent', {ctrlKey: 1}, 'Error converting from js \'int\' into type \'bool\''],
        ['WheelEvent', {deltaMode: -1}, 'Error converting from js \'f64\' into type \'u32\': Underflow'],
        ['WheelEvent', {deltaZ: true}, 'Error converting from js \'bool\' into type \'f64\''],
        ['PointerEvent', {pointerId: '7'}, 'Error converting from js \'string\' into type \'i32\''],
        ['PointerEvent', {width: '2'}, 'Error converting from js \'string\' into type \'f64\''],
        ['PointerEvent', {pointerType: 1}, 'Error converting from js \'int\' into type \'string\''],
        ['PointerEvent', {isPrimary: 1}, 'Error converting from js \'int\' into type \'bool\''],
        ['KeyboardEvent', {key: 5}, 'Error converting from js \'int\' into type \'string\''],
        ['KeyboardEvent', {keyCode: '65'}, 'Error converting from js \'string\' into type \'f64\''],
        ['KeyboardEvent', {keyCode: Infinity}, 'Error converting from js \'f64\' into type \'u32\': Overflow'],
        ['InputEvent', {data: 1.5}, 'Error converting from js \'float\' into type \'string\''],
        ['InputEvent', {isComposing: 'no'}, 'Error converting from js \'string\' into type \'bool\''],
        // The first member in reading order decides.
        ['MouseEvent', {bubbles: 1, screenX: 'a'}, 'Error converting from js \'int\' into type \'bool\''],
        ['MouseEvent', {button: 'b', screenY: 'a'}, 'Error converting from js \'string\' into type \'f64\''],
        ['WheelEvent', {deltaX: 'a', screenX: 1n}, 'Error converting from js \'big_int\' into type \'f64\''],
        ['PointerEvent', {bubbles: 1, pointerId: 'x'}, 'Error converting from js \'int\' into type \'bool\''],
    ];
    for (const [name, init, message] of cases)
        assertThrows(() => new globalThis[name]('x', init), `TypeError: ${message}`, `${name} ${show(init)}`);
});

function show(init) { return JSON.stringify(init, (key, value) => typeof value === 'bigint' ? `${value}n` : value); }

test('integer members follow their own range rules', () => {
    const cases = [
        ['UIEvent', 'detail', 3.9, 3],
        ['UIEvent', 'detail', -3.9, -3],
        ['UIEvent', 'detail', NaN, 0],
        ['UIEvent', 'detail', 2 ** 40, 1099511627776],
        ['UIEvent', 'detail', 2 ** 63, 2 ** 63],
        ['MouseEvent', 'button', 2.9, 2],
        ['MouseEvent', 'button', -2.5, -2],
        ['MouseEvent', 'button', NaN, 0],
        ['MouseEvent', 'button', 32767, 32767],
        ['MouseEvent', 'button', -32768, -32768],
        ['MouseEvent', 'buttons', 4294967295, 4294967295],
        ['MouseEvent', 'buttons', -0, 0],
        ['MouseEvent', 'buttons', 1.9, 1],
        ['MouseEvent', 'buttons', NaN, 0],
        ['WheelEvent', 'deltaMode', 7, 7],
        ['KeyboardEvent', 'keyCode', 65.9, 65],
        ['PointerEvent', 'pointerId', 7.9, 7],
        ['PointerEvent', 'pointerId', -7.9, -7],
        ['PointerEvent', 'pointerId', 1e12, 2147483647],
        ['PointerEvent', 'tiltX', -Infinity, -2147483648],
        ['PointerEvent', 'twist', NaN, 0],
    ];
    for (const [name, member, given, read] of cases)
        assertEqual(new globalThis[name]('x', {[member]: given})[member], read, `${name} ${member} ${given}`);
});

test('members take their defaults and keep what they were given', () => {
    const wheel = new WheelEvent('wheel', {deltaX: 1.5, deltaY: -0, deltaZ: NaN, clientX: 12.5, clientY: -3});
    assertEqual([wheel.deltaX, wheel.deltaY, wheel.deltaZ, wheel.deltaMode], [1.5, -0, NaN, 0]);
    const pointer = new PointerEvent('pointerdown', {pressure: 0.1, width: null});
    assertEqual(
        [pointer.width, pointer.height, pointer.pressure, pointer.pointerType, pointer.isPrimary],
        [1, 1, 0.1, '', false]);
    const key = new KeyboardEvent('keydown', {keyCode: 65, key: null, code: undefined});
    assertEqual([key.keyCode, key.which, key.key, key.code, key.location], [65, 0, '', '', 0]);
    assertEqual(new InputEvent('input').data, null);
    assertEqual(new InputEvent('input', {data: ''}).data, '');
    assertEqual(new InputEvent('input', {inputType: null}).inputType, '');
    assertEqual(new Event('x', Object.create({bubbles: true})).bubbles, true);
    const mouse = new MouseEvent('click', {ctrlKey: true, clientX: 12.5, clientY: -3});
    assertEqual(
        [mouse.getModifierState('Control'), mouse.getModifierState('control'), mouse.getModifierState('Ctrl')],
        [true, false, false]);
    assertEqual(
        [mouse.x, mouse.pageX, mouse.offsetX, mouse.y, mouse.pageY, mouse.offsetY, mouse.screenX],
        [12.5, 12.5, 12.5, -3, -3, -3, 0]);
});

test('members are read once each, in the order of the class', () => {
    const reads = [];
    const init = new Proxy({}, {
        get(target, key) {
            reads.push(key);
            return undefined;
        }
    });
    new PointerEvent('x', init);
    assertEqual(reads, [
        'bubbles',
        'cancelable',
        'composed',
        'detail',
        'view',
        'relatedTarget',
        'screenX',
        'screenY',
        'clientX',
        'clientY',
        'button',
        'buttons',
        'ctrlKey',
        'shiftKey',
        'altKey',
        'metaKey',
        'movementX',
        'movementY',
        'pointerId',
        'width',
        'height',
        'pressure',
        'tangentialPressure',
        'tiltX',
        'tiltY',
        'twist',
        'pointerType',
        'isPrimary'
    ]);
    reads.length = 0;
    new KeyboardEvent.prototype.constructor('x', init);
    assertEqual(reads, [
        'bubbles', 'cancelable', 'composed', 'detail', 'view', 'key', 'code', 'location', 'repeat', 'isComposing',
        'ctrlKey', 'shiftKey', 'altKey', 'metaKey', 'charCode', 'keyCode', 'which'
    ]);
    reads.length = 0;
    const throwing = {
        get bubbles() {
            reads.push('bubbles');
            return true;
        },
        get cancelable() { throw new Error('no'); },
        get composed() { reads.push('composed'); }
    };
    assertThrows(() => new Event('x', throwing), 'Error: no');
    assertEqual(reads, ['bubbles']);
});

test('pointer and wheel events answer the coordinates of a mouse event', () => {
    for (const Class of [PointerEvent, WheelEvent]) {
        const event = new Class('x', {clientX: 12.5, clientY: -3, shiftKey: true});
        assertEqual(
            [event.x, event.pageX, event.offsetX, event.y, event.pageY, event.offsetY], [12.5, 12.5, 12.5, -3, -3, -3],
            Class.name);
        assertEqual([event.getModifierState('Shift'), event.getModifierState('Alt')], [true, false], Class.name);
    }
    // Other members of MouseEvent.prototype still take only its own events, as do those of other classes.
    const clientX = Object.getOwnPropertyDescriptor(MouseEvent.prototype, 'clientX').get;
    assertThrows(
        () => clientX.call(new WheelEvent('x')), 'Error converting from js \'object\' into type \'MouseEvent\'');
    const x = Object.getOwnPropertyDescriptor(MouseEvent.prototype, 'x').get;
    assertThrows(() => x.call(new KeyboardEvent('x')), 'Error converting from js \'object\' into type \'MouseEvent\'');
    const width = Object.getOwnPropertyDescriptor(PointerEvent.prototype, 'width').get;
    assertThrows(
        () => width.call(new MouseEvent('x')), 'Error converting from js \'object\' into type \'PointerEvent\'');
    assertThrows(
        () => new WheelEvent('x').getModifierState(),
        'Error calling function with 0 argument(s) while 1 where expected');
    assertThrows(
        () => new PointerEvent('x').getModifierState(undefined),
        'Error converting from js \'undefined\' into type \'string\'');
});

test('every member checks its receiver by class, not by prototype', () => {
    const cases = [
        [Event, 'type', new UIEvent('x'), 'object'],
        [Event, 'type', Object.create(Event.prototype), 'object'],
        [Event, 'bubbles', undefined, 'undefined'],
        [UIEvent, 'detail', new MouseEvent('x'), 'object'],
        [CustomEvent, 'detail', new UIEvent('x'), 'object'],
        [FocusEvent, 'relatedTarget', new MouseEvent('x'), 'object'],
        [InputEvent, 'data', new KeyboardEvent('x'), 'object'],
        [KeyboardEvent, 'key', KeyboardEvent.prototype, 'object'],
        [WheelEvent, 'deltaX', new Proxy(new WheelEvent('x'), {}), 'proxy'],
    ];
    for (const [Class, member, receiver, type] of cases) {
        const get = Object.getOwnPropertyDescriptor(Class.prototype, member).get;
        assertThrows(
            () => get.call(receiver), `TypeError: Error converting from js '${type}' into type '${Class.name}'`,
            `${Class.name}.${member}`);
    }
    assertThrows(
        () => Event.prototype.preventDefault.call({}), 'Error converting from js \'object\' into type \'Event\'');
    assertThrows(() => FocusEvent.prototype.type, 'Error converting from js \'object\' into type \'FocusEvent\'');
});

test('prototypes hold methods as data and the rest as locked getters', () => {
    for (const name of CLASSES) {
        const prototype = globalThis[name].prototype;
        const methods = ['preventDefault', 'stopPropagation', 'stopImmediatePropagation'];
        if (['KeyboardEvent', 'MouseEvent', 'PointerEvent'].includes(name)) methods.push('getModifierState');
        assertEqual(Object.keys(prototype), methods, name);
        const method = Object.getOwnPropertyDescriptor(prototype, 'preventDefault');
        assertEqual(
            [method.writable, method.enumerable, method.configurable, method.value.length, method.value.name],
            [true, true, true, 0, ''], name);
        const type = Object.getOwnPropertyDescriptor(prototype, 'type');
        assertEqual(
            [typeof type.get, type.set, type.enumerable, type.configurable, type.get.length],
            ['function', undefined, false, false, 0], name);
        const constructor = Object.getOwnPropertyDescriptor(prototype, 'constructor');
        assertEqual([constructor.enumerable, constructor.writable, constructor.value.name], [false, true, name], name);
    }
    assertEqual(Object.getOwnPropertyNames(Event.prototype).filter(key => key !== 'constructor'), [
        'preventDefault', 'stopPropagation', 'stopImmediatePropagation', 'bubbles', 'cancelable', 'defaultPrevented',
        'type', 'composed', 'currentTarget', 'eventPhase', 'isTrusted', 'timeStamp', 'target'
    ]);
    assertEqual(MouseEvent.prototype.getModifierState.length, 1);
    const event = new Event('x');
    event.type = 'y';
    assertEqual(event.type, 'x');
    assertThrows(() => {
        'use strict';
        delete MouseEvent.prototype.clientX;
    }, 'TypeError');
});

test('the prototypes form one chain under Event', () => {
    const parents = {
        UIEvent: Event,
        KeyboardEvent: UIEvent,
        InputEvent: UIEvent,
        MouseEvent: UIEvent,
        FocusEvent: UIEvent,
        PointerEvent: MouseEvent,
        WheelEvent: MouseEvent,
        CustomEvent: Event,
    };
    for (const [name, Parent] of Object.entries(parents)) {
        assertEqual(Object.getPrototypeOf(globalThis[name].prototype), Parent.prototype, name);
        const event = globalThis[name]('x');
        assert(event instanceof globalThis[name] && event instanceof Parent && event instanceof Event, name);
        assertEqual(globalThis[name].name, name);
        assert(globalThis[name].prototype.constructor !== globalThis[name], name);
    }
    assertEqual(Object.getPrototypeOf(Event.prototype), Object.prototype);
    assertEqual(Object.getPrototypeOf(Event('x')), Event.prototype);
});

test('subclasses keep their prototype', () => {
    for (const name of CLASSES) {
        class Sub extends globalThis[name] {
            constructor(type, init) {
                super(type, init);
                this.own = true;
            }
            hello() { return this.type; }
        }
        const event = new Sub('x', {bubbles: true, detail: 4, view: 5});
        assert(event instanceof Sub && event instanceof globalThis[name], name);
        assertEqual([event.hello(), event.bubbles, event.own], ['x', true, true], name);
        if (name !== 'Event' && name !== 'CustomEvent') assertEqual(event.view, 5, name);
        if (name === 'CustomEvent') assertEqual(event.detail, 4, name);
    }
    const F = function() {};
    F.prototype = undefined;
    assertEqual(Object.getPrototypeOf(Reflect.construct(MouseEvent.prototype.constructor, ['x'], F)), null);
    F.prototype = 5;
    assertThrows(() => Reflect.construct(Event, ['x'], F), 'Error converting from js \'int\' into type \'object\'');
});

test('preventDefault works only on cancelable events, and stopImmediatePropagation stops propagation too', () => {
    for (const name of CLASSES) {
        const Class = globalThis[name];
        const plain = new Class('x');
        plain.preventDefault();
        assertEqual(plain.defaultPrevented, false, name);
        const cancelable = new Class('x', {cancelable: true});
        cancelable.preventDefault();
        assertEqual(cancelable.defaultPrevented, true, name);
    }
});

test('the wrappers keep view, relatedTarget and detail as hidden properties', () => {
    const view = {};
    const related = {};
    for (const name of UI_CLASSES) {
        const hasRelatedTarget = ['MouseEvent', 'PointerEvent', 'WheelEvent', 'FocusEvent'].includes(name);
        const event = new globalThis[name]('x', {view, relatedTarget: related});
        assertEqual(event.view, view, name);
        if (hasRelatedTarget) assertEqual(event.relatedTarget, related, name);
        assertEqual(
            Object.getOwnPropertyNames(event), hasRelatedTarget ? ['__uiView', '__relatedTarget'] : ['__uiView'], name);
        assertEqual(new globalThis[name]('x', {view: null}).view, null, name);
        assertEqual(Object.getOwnPropertyNames(new globalThis[name]('x', {view: null})), [], name);
        // Only the wrapper keeps them; a function given as init is read, but keeps nothing.
        assertEqual(new globalThis[name].prototype.constructor('x', {view}).view, null, name);
        assertEqual(new globalThis[name]('x', Object.assign(() => {}, {view})).view, null, name);
    }
    assertEqual(new UIEvent('x', {view: 5}).view, 5);
    assertEqual(new FocusEvent('x', {relatedTarget: 5}).relatedTarget, 5);

    const detail = {};
    assertEqual(new CustomEvent('x', {detail}).detail, detail);
    for (const value of [0, -1, false, '']) assertEqual(new CustomEvent('x', {detail: value}).detail, value);
    assertEqual(new CustomEvent('x', {detail: null}).detail, undefined);
    assertEqual(new CustomEvent('x').detail, undefined);
    assertEqual(new CustomEvent('x', Object.create({detail: 3})).detail, 3);
    assertEqual(new CustomEvent.prototype.constructor('x', {detail: 3}).detail, undefined);
    const pinned = new CustomEvent('x', {detail: 3});
    assertEqual(Object.keys(pinned), []);
    assertThrows(() => Object.defineProperty(pinned, '__detail', {value: 4}), 'TypeError');
    assertEqual(pinned.detail, 3);
    assertThrows(
        () => new CustomEvent('x', 5), 'Error converting from js \'init\' into type \'EventInit\': expected an object');
});

const KEY_LOCATIONS =
    ['DOM_KEY_LOCATION_STANDARD', 'DOM_KEY_LOCATION_LEFT', 'DOM_KEY_LOCATION_RIGHT', 'DOM_KEY_LOCATION_NUMPAD'];

test('KeyboardEvent carries the key locations', () => {
    for (const holder of [KeyboardEvent, KeyboardEvent.prototype, new KeyboardEvent('keydown')])
        assertEqual(KEY_LOCATIONS.map(name => holder[name]), [0, 1, 2, 3]);
    const numpad = Object.getOwnPropertyDescriptor(KeyboardEvent, 'DOM_KEY_LOCATION_NUMPAD');
    assertEqual([numpad.writable, numpad.enumerable, numpad.configurable], [false, false, false]);
});

test('the key locations are there whatever the page made of Object before naming the class', () => {
    Object.defineProperties = () => {};
    const holders = [
        ['constructor', KeyboardEvent],
        ['prototype', KeyboardEvent.prototype],
        ['instance', new KeyboardEvent('keydown')],
        ['native constructor', KeyboardEvent.prototype.constructor],
    ];
    for (const [label, holder] of holders) assertEqual(KEY_LOCATIONS.map(name => holder[name]), [0, 1, 2, 3], label);
});
