// Dispatch to the listeners of one target (an AbortSignal) and along a path of nodes. The native methods of
// EventTarget, which page scripts never see, are tested in dispatch_test.cpp.

// Records each call as [name, eventPhase, currentTarget's name].
function recorder() {
    const calls = [];
    const listener = (name, effect) => function(event) {
        calls.push([name, event.eventPhase, event.currentTarget.name]);
        assertEqual(this, event.currentTarget);
        effect?.(event);
    };
    return {calls, listener};
}

function named(Class, name) { return Object.assign(new Class(), {name}); }

test('a single target runs all its listeners at the target, in registration order', () => {
    const signal = named(AbortSignal, 's');
    const {calls, listener} = recorder();
    signal.addEventListener('x', listener('capture'), true);
    signal.addEventListener('x', listener('plain', event => event.stopPropagation()));
    signal.addEventListener('x', listener('last'), {capture: true});
    const event = new Event('x');
    assert(signal.dispatchEvent(event));
    assertEqual(calls, [['capture', 2, 's'], ['plain', 2, 's'], ['last', 2, 's']]);
    assertEqual(
        [event.eventPhase, event.target, event.currentTarget, event.__currentTarget], [0, signal, signal, signal]);
    assertEqual(Object.keys(event), ['__target', '__currentTarget']);
});

test('a target without listeners still marks the event', () => {
    const target = new AbortSignal();
    const event = new Event('x');
    assert(target.dispatchEvent(event));
    assertEqual([event.target, event.currentTarget, event.eventPhase], [target, target, 0]);
    assertEqual(target.__listeners, undefined);
    assertEqual(Object.keys(new EventTarget(1, 2, 3)), []);
    assert(EventTarget() instanceof EventTarget);
    class Bus extends EventTarget {}
    const bus = new Bus();
    assert(bus instanceof Bus && bus instanceof EventTarget);
});

test('only events can be dispatched, and each of the nine classes can', () => {
    const signal = new AbortSignal();
    for (const value of [{type: 'x'}, 'x', undefined, Object.create(Event.prototype), new EventTarget()]) {
        assertThrows(
            () => signal.dispatchEvent(value), 'TypeError: dispatchEvent: argument must be an Event or CustomEvent');
        assertThrows(
            () => __dispatchAlongPath([[{}, undefined]], value),
            'dispatchEvent: argument must be an Event or CustomEvent');
    }
    assertThrows(() => signal.dispatchEvent(), 'Error calling function with 0 argument(s) while 1 where expected');
    const types = [];
    signal.addEventListener('x', event => types.push(Object.getPrototypeOf(event)));
    for (const name
             of ['Event', 'CustomEvent', 'UIEvent', 'KeyboardEvent', 'InputEvent', 'MouseEvent', 'PointerEvent',
                 'WheelEvent', 'FocusEvent']) {
        const event = new globalThis[name]('x', {cancelable: true});
        Object.setPrototypeOf(event, null);
        signal.dispatchEvent(event);
    }
    assertEqual(types, Array(9).fill(null), 'whatever their prototype');
});

test('the result tells whether a cancelable event was cancelled, from a fresh start', () => {
    const signal = new AbortSignal();
    let cancel = true;
    signal.addEventListener('x', event => cancel && event.preventDefault());
    assertEqual(signal.dispatchEvent(new Event('x', {cancelable: true})), false);
    assertEqual(signal.dispatchEvent(new Event('x')), true);
    cancel = false;
    const event = new Event('x', {cancelable: true});
    event.preventDefault();
    event.stopImmediatePropagation();
    assert(event.defaultPrevented);
    const seen = [];
    signal.addEventListener('x', event => seen.push(event.defaultPrevented));
    assertEqual(signal.dispatchEvent(event), true);
    assertEqual([event.defaultPrevented, seen], [false, [false]]);
});

test('stopImmediatePropagation ends the turn, and once-listeners behind it stay', () => {
    const signal = new AbortSignal();
    const calls = [];
    let stop = true;
    signal.addEventListener('x', event => {
        calls.push('first');
        if (stop) event.stopImmediatePropagation();
    });
    signal.addEventListener('x', () => calls.push('once'), {once: true});
    signal.dispatchEvent(new Event('x'));
    stop = false;
    signal.dispatchEvent(new Event('x'));
    signal.dispatchEvent(new Event('x'));
    assertEqual(calls, ['first', 'first', 'once', 'first']);
});

test('a once-listener runs once, also when it throws', async () => {
    const signal = new AbortSignal();
    let calls = 0;
    signal.addEventListener('x', () => {
        calls++;
        throw new Error('no');
    }, {once: true});
    signal.dispatchEvent(new Event('x'));
    signal.dispatchEvent(new Event('x'));
    assertEqual([calls, signal.__listeners.x], [1, []]);
    assertEqual((await takeConsole()).length, 1);
});

test('a once-listener is gone before it runs, so a nested dispatch does not run it again', () => {
    const signal = new AbortSignal();
    const calls = [];
    let nested = true;
    signal.addEventListener('x', () => {
        calls.push('outer');
        if (nested) {
            nested = false;
            signal.dispatchEvent(new Event('x'));
        }
    });
    signal.addEventListener('x', () => {
        calls.push('once');
        assertEqual(signal.__listeners.x.length, 1, 'removed before the call');
        signal.dispatchEvent(new Event('x'));
    }, {once: true});
    signal.dispatchEvent(new Event('x'));
    assertEqual(calls, ['outer', 'outer', 'once', 'outer']);
});

test('a once-listener that registers itself again stays registered', () => {
    const signal = new AbortSignal();
    let calls = 0;
    const again = () => {
        calls++;
        signal.addEventListener('x', again, {once: true});
    };
    signal.addEventListener('x', again, {once: true});
    for (let i = 0; i < 3; i++) signal.dispatchEvent(new Event('x'));
    assertEqual(calls, 3);
    assertEqual(signal.__listeners.x.length, 1);
});

test('a once-listener that another listener removed still runs from the snapshot, once', () => {
    const signal = new AbortSignal();
    const calls = [];
    const once = () => calls.push('once');
    signal.addEventListener('x', () => signal.removeEventListener('x', once));
    signal.addEventListener('x', once, {once: true});
    signal.dispatchEvent(new Event('x'));
    signal.dispatchEvent(new Event('x'));
    assertEqual(calls, ['once']);
});

test('listeners added or removed during a dispatch count from the next one', () => {
    const signal = new AbortSignal();
    const calls = [];
    const later = () => calls.push('later');
    const added = () => calls.push('added');
    signal.addEventListener('x', () => {
        calls.push('first');
        signal.addEventListener('x', added);
        signal.removeEventListener('x', later);
    });
    signal.addEventListener('x', later);
    signal.dispatchEvent(new Event('x'));
    signal.dispatchEvent(new Event('x'));
    assertEqual(calls, ['first', 'later', 'first', 'added']);
});

test('an event cannot be dispatched while it is being dispatched', async () => {
    const signal = new AbortSignal();
    const other = new AbortSignal();
    const seen = [];
    const event = new Event('x');
    signal.addEventListener('x', () => {
        try {
            other.dispatchEvent(event);
        } catch (error) {
            seen.push(error.message);
        }
        other.dispatchEvent(event);
    });
    signal.addEventListener('x', () => seen.push('after'));
    assert(signal.dispatchEvent(event));
    assertEqual(seen, ['dispatchEvent: event is already being dispatched', 'after']);
    assertEqual((await takeConsole()).length, 1, 'the uncaught one is reported');
    assert(other.dispatchEvent(event), 'and once it has ended, it can be dispatched again');
});

test('other events nest inside a listener', () => {
    const signal = new AbortSignal();
    const calls = [];
    signal.addEventListener('outer', event => {
        calls.push(['outer', event.eventPhase]);
        signal.dispatchEvent(new Event('inner'));
        calls.push(['outer', event.eventPhase]);
    });
    signal.addEventListener('inner', event => calls.push(['inner', event.eventPhase]));
    signal.dispatchEvent(new Event('outer'));
    assertEqual(calls, [['outer', 2], ['inner', 2], ['outer', 2]]);
});

test('a dispatch that fails leaves the event free to be dispatched again', () => {
    const event = new Event('x');
    Object.preventExtensions(event);
    for (let i = 0; i < 2; i++) {
        assertThrows(() => new AbortSignal().dispatchEvent(event), 'TypeError');
        assertEqual(event.eventPhase, 0);
    }
    const signal = new AbortSignal();
    const broken = new Event('x');
    signal.addEventListener('x', () => {
        signal.__listeners.x = [7];
    });
    signal.addEventListener('x', () => {}, {once: true});
    assertThrows(() => signal.dispatchEvent(broken), 'Error converting from js \'int\' into type \'object\'');
    assertEqual(broken.eventPhase, 0);
    signal.__listeners.x = [];
    assert(signal.dispatchEvent(broken));
});

// A path of three nodes: A (outermost), B and the target T, each with one capture and one other listener.
function threeNodes(effects = {}) {
    const {calls, listener} = recorder();
    const path = ['A', 'B', 'T'].map(name => {
        const node = {name};
        const listeners = {};
        for (const capture of [true, false]) {
            const call = `${name} ${capture ? 'capture' : 'bubble'}`;
            AbortSignal.prototype.addEventListener.call(
                Object.assign(new AbortSignal(), {__listeners: listeners}), 'x', listener(call, effects[call]),
                capture);
        }
        return [node, listeners];
    });
    return {calls, path};
}

test('a node dispatch runs capture, target and bubbling phases', () => {
    for (const bubbles of [true, false]) {
        const {calls, path} = threeNodes();
        const event = new Event('x', {bubbles});
        assert(__dispatchAlongPath(path, event));
        const expected = [['A capture', 1, 'A'], ['B capture', 1, 'B'], ['T capture', 2, 'T'], ['T bubble', 2, 'T']];
        if (bubbles) expected.push(['B bubble', 3, 'B'], ['A bubble', 3, 'A']);
        assertEqual(calls, expected, `bubbles: ${bubbles}`);
        assertEqual(
            [event.eventPhase, event.__currentTarget, event.currentTarget, event.target],
            [0, null, path[2][0], path[2][0]]);
    }
});

test('stopping propagation in a node dispatch stops at that node', () => {
    const cases = [
        ['A capture', ev => ev.stopPropagation(), ['A capture']],
        ['B capture', ev => ev.stopImmediatePropagation(), ['A capture', 'B capture']],
        ['T capture', ev => ev.stopPropagation(), ['A capture', 'B capture', 'T capture', 'T bubble']],
        ['T capture', ev => ev.stopImmediatePropagation(), ['A capture', 'B capture', 'T capture']],
        ['B bubble', ev => ev.stopPropagation(), ['A capture', 'B capture', 'T capture', 'T bubble', 'B bubble']],
    ];
    for (const [where, effect, expected] of cases) {
        const {calls, path} = threeNodes({
            [where]: event => {
                event.preventDefault();
                effect(event);
            }
        });
        const event = new MouseEvent('x', {bubbles: true, cancelable: true});
        assertEqual(__dispatchAlongPath(path, event), false, where);
        assertEqual(calls.map(([name]) => name), expected, where);
    }
});

test('a node dispatch reads bubbles as a script would', () => {
    class Bubbly extends Event {
        get bubbles() { return true; }
    }
    const {calls, path} = threeNodes();
    __dispatchAlongPath(path, new Bubbly('x'));
    assertEqual(calls.length, 6);
    const odd = new Event('x');
    Object.defineProperty(odd, 'bubbles', {get() { throw new Error('no'); }});
    const second = threeNodes();
    __dispatchAlongPath(second.path, odd);
    assertEqual(second.calls.length, 4, 'a failed read counts as false');
});

test('a node dispatch of one node, or of none', () => {
    const {calls, path} = threeNodes();
    __dispatchAlongPath(path.slice(2), new Event('x', {bubbles: true}));
    assertEqual(calls.map(([name, phase]) => [name, phase]), [['T capture', 2], ['T bubble', 2]]);
    const event = new Event('x');
    assert(__dispatchAlongPath([], event));
    assertEqual(Object.keys(event), []);
    const bare = new Event('x', {bubbles: true});
    assert(__dispatchAlongPath([[{name: 'A'}, undefined], [{name: 'T'}, undefined]], bare));
    assertEqual(bare.target.name, 'T');
});

test('a node whose turn is still to come runs listeners added during the dispatch', () => {
    const {calls, path} = threeNodes({
        'A capture': () => AbortSignal.prototype.addEventListener.call(
            Object.assign(new AbortSignal(), {__listeners: path[1][1]}), 'x', () => calls.push(['late']), true),
    });
    __dispatchAlongPath(path, new Event('x'));
    assertEqual(calls.map(([name]) => name), ['A capture', 'B capture', 'late', 'T capture', 'T bubble']);
});

test('once-listeners of a node are removed by the phase that runs them', () => {
    const listeners = {};
    const holder = Object.assign(new AbortSignal(), {__listeners: listeners});
    const calls = [];
    AbortSignal.prototype.addEventListener.call(holder, 'x', () => calls.push('capture'), {capture: true, once: true});
    AbortSignal.prototype.addEventListener.call(holder, 'x', () => calls.push('bubble'), {once: true});
    const path = [[{}, listeners], [{}, undefined]];
    __dispatchAlongPath(path, new Event('x'));
    assertEqual(listeners.x.map(record => record.capture), [false], 'the bubbling one never ran');
    __dispatchAlongPath(path, new Event('x', {bubbles: true}));
    __dispatchAlongPath(path, new Event('x', {bubbles: true}));
    assertEqual(calls, ['capture', 'bubble']);
});

// What page scripts reach on EventTarget.prototype keeps its listeners apart from the natives, and the same state.
test('EventTarget.prototype keeps the dispatch state of every dispatch, on every receiver', async () => {
    class Bus extends EventTarget {}
    const receivers = [
        ['EventTarget', () => new EventTarget()],
        ['subclass', () => new Bus()],
        ['object', () => Object.create(EventTarget.prototype)],
    ];
    const busy = 'dispatchEvent: event is already being dispatched';
    for (const [label, make] of receivers) {
        const bus = make();
        let calls = 0;
        bus.addEventListener('stop', event => (++calls, event.stopImmediatePropagation()));
        bus.addEventListener('stop', () => calls += 10);
        const stop = new Event('stop');
        bus.dispatchEvent(stop);
        bus.dispatchEvent(stop);
        assertEqual(calls, 2, `${label}: stopImmediatePropagation holds for its own dispatch only`);

        const seen = [];
        bus.addEventListener('cancel', event => seen.push([event.defaultPrevented, event.eventPhase]));
        const cancel = new Event('cancel', {cancelable: true});
        cancel.preventDefault();
        assertEqual([bus.dispatchEvent(cancel), seen, cancel.eventPhase], [true, [[false, 2]], 0], label);

        const unheard = new Event('none');
        assert(bus.dispatchEvent(unheard), label);
        assertEqual([unheard.target, unheard.currentTarget, unheard.eventPhase], [bus, bus, 0], label);

        let depth = 0;
        bus.addEventListener('again', event => {
            ++depth;
            assertThrows(() => bus.dispatchEvent(event), busy, label);
        });
        bus.dispatchEvent(new Event('again'));
        assertEqual(depth, 1, `${label}: a dispatch of the event it is handling is refused`);

        // Forwarded both ways between an element and the receiver, the event stays with the dispatch it is in.
        const element = document.createElement('div');
        const targets = [];
        element.addEventListener('forward', event => bus.dispatchEvent(event));
        element.addEventListener('forward', event => targets.push(event.target));
        bus.addEventListener('forward', () => targets.push('bus'));
        element.dispatchEvent(new Event('forward'));
        bus.addEventListener('back', event => element.dispatchEvent(event));
        bus.addEventListener('back', event => targets.push(event.target));
        element.addEventListener('back', () => targets.push('element'));
        bus.dispatchEvent(new Event('back'));
        assertEqual(targets, [element, bus], label);
        const errors = (await takeConsole()).filter(entry => entry.level === 'error').map(entry => entry.args);
        assertEqual(
            errors,
            [
                ['Uncaught (in event listener): Exception generated by QuickJS'],
                ['EventTarget dispatch listener threw:', busy]
            ],
            label);

        // An event-like object has no native state, and is given the same rules.
        const like = {type: 'stop', bubbles: false};
        calls = 0;
        bus.dispatchEvent(like);
        bus.dispatchEvent(like);
        assertEqual([calls, like.target ?? like.__target], [2, bus], `${label}: event-like`);
        let likeDepth = 0;
        const nested = {type: 'again-like', bubbles: false};
        bus.addEventListener('again-like', event => {
            ++likeDepth;
            assertThrows(() => bus.dispatchEvent(event), busy, label);
        });
        bus.dispatchEvent(nested);
        assertEqual(likeDepth, 1, `${label}: event-like`);
    }
});
