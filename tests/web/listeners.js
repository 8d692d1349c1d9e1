// The listener store, on an AbortSignal: plain script data that is read afresh at every use.
const {add, remove} = {
    add: (target, ...args) => AbortSignal.prototype.addEventListener.apply(target, args),
    remove: (target, ...args) => AbortSignal.prototype.removeEventListener.apply(target, args),
};

function callbacks(signal, type) { return signal.__listeners[type].map(record => [record.callback, record.capture]); }

test('a listener is stored once for each capture', () => {
    const signal = new AbortSignal();
    const f = () => {};
    add(signal, 'x', f);
    add(signal, 'x', f, {once: true});
    add(signal, 'x', f, true);
    add(signal, 'x', () => {});
    assertEqual(Object.keys(signal), ['__listeners']);
    assertEqual(signal.__listeners.x.length, 3);
    assertEqual(Object.keys(signal.__listeners.x[0]), ['callback', 'capture', 'once', 'passive']);
    assertEqual(signal.__listeners.x[0].once, false, 'a second add changes nothing');
    assertEqual(signal.__listeners.x[1].capture, true);
});

test('options are read in order and strictly', () => {
    const cases = [
        [undefined, {capture: false, once: false, passive: false}],
        [null, {capture: false, once: false, passive: false}],
        [true, {capture: true, once: false, passive: false}],
        [1, {capture: false, once: false, passive: false}],
        ['capture', {capture: false, once: false, passive: false}],
        [{capture: true, once: true, passive: true}, {capture: true, once: true, passive: true}],
        [{capture: null, passive: undefined}, {capture: false, once: false, passive: false}],
    ];
    for (const [options, stored] of cases) {
        const signal = new AbortSignal();
        add(signal, 'x', () => {}, options);
        const {callback, ...flags} = signal.__listeners.x[0];
        assertEqual(flags, stored, String(options));
    }
    const signal = new AbortSignal();
    for (const options of [{capture: 'yes'}, {once: 1}, {passive: {}}])
        assertThrows(() => add(signal, 'x', () => {}, options), /Error converting from js '\w+' into type 'bool'/);
    assertEqual(signal.__listeners, undefined, 'nothing is registered');
    const reads = [];
    add(signal, 'x', () => {}, new Proxy({}, {get(target, key) { reads.push(key); }}));
    assertEqual(reads, ['capture', 'once', 'passive']);
});

test('the methods check their arguments and their receiver', () => {
    const signal = new AbortSignal();
    const cases = [
        [() => add(signal, 1, () => {}), 'TypeError: Error converting from js \'int\' into type \'string\''],
        [() => remove(signal, 1, () => {}), 'TypeError: Error converting from js \'int\' into type \'string\''],
        [() => add({}, 'x', () => {}), 'TypeError: Error converting from js \'object\' into type \'AbortSignal\''],
    ];
    for (const [action, message] of cases) assertThrows(action, message, action.toString());
    // What is neither a function nor a listener object is ignored before any check, as a browser ignores null.
    for (const listener of [undefined, null, 5, 'f', {}, {handleEvent: 1}]) {
        assertEqual(add(signal, 'x', listener), undefined, String(listener));
        assertEqual(remove(signal, 'x', listener), undefined, String(listener));
        assertEqual(add(signal, 1, listener), undefined, String(listener));
    }
    assertEqual(add(signal, 'x'), undefined);
    assertEqual(remove(signal), undefined);
    assertEqual(signal.__listeners, undefined, 'nothing is registered');
    assertEqual(
        [
            EventTarget.prototype.addEventListener.length, EventTarget.prototype.removeEventListener.length,
            EventTarget.prototype.dispatchEvent.length
        ],
        [2, 2, 1]);
});

test('removal matches the callback and the capture, and always replaces the array', () => {
    const signal = new AbortSignal();
    const f = () => {};
    const g = () => {};
    add(signal, 'x', f, true);
    add(signal, 'x', g);
    const before = signal.__listeners.x;
    remove(signal, 'x', f);
    assertEqual(callbacks(signal, 'x'), [[f, true], [g, false]], 'the capture must match');
    assert(signal.__listeners.x !== before, 'a new array even when nothing matched');
    remove(signal, 'x', f, {capture: true, once: true});
    assertEqual(callbacks(signal, 'x'), [[g, false]]);
    assertEqual(before.length, 2, 'the old array is left as it was');
    remove(signal, 'y', f);
    assertEqual(Object.keys(signal.__listeners), ['x'], 'an unknown type is left alone');
    remove(signal, 'x', g);
    assertEqual(signal.__listeners.x, [], 'the type keeps an empty array');
    remove(new AbortSignal(), 'x', g);
});

test('every string is an ordinary type', () => {
    const types = ['constructor', '__proto__', 'toString', 'hasOwnProperty', '__owner', '__owner_', '', 'é'];
    const signal = new AbortSignal();
    const calls = [];
    for (const type of types) add(signal, type, () => calls.push(type));
    for (const type of types) signal.dispatchEvent(new Event(type));
    assertEqual(calls, types);
    assertEqual(Object.getPrototypeOf(signal.__listeners), Object.prototype);
    for (const type of types) remove(signal, type, () => {});
    calls.length = 0;
    for (const type of types) signal.dispatchEvent(new Event(type));
    assertEqual(calls, types);
    // A type that no listener has does not reach what the map inherits.
    assert(new AbortSignal().dispatchEvent(new Event('constructor')));
    const fresh = new AbortSignal();
    add(fresh, 'y', () => {});
    assert(fresh.dispatchEvent(new Event('valueOf')));
});

test('what scripts put into the store is read by the same rules', () => {
    const signal = new AbortSignal();
    const calls = [];
    const f = () => calls.push('f');
    add(signal, 'x', f);
    signal.__listeners.x.unshift(
        null, undefined, {callback: null}, {callback: () => calls.push('capture'), capture: true});
    signal.dispatchEvent(new Event('x'));
    assertEqual(calls, ['capture', 'f']);
    remove(signal, 'x', f);
    assertEqual(signal.__listeners.x.length, 2, 'the removal drops null and undefined');

    const broken = [
        [{x: 5}, 'Error converting from js \'int\' into type \'object\''],
        [{x: [5]}, 'Error converting from js \'int\' into type \'object\''],
        [{x: [{callback: 'f'}]}, 'Error converting from js \'string\' into type \'function\''],
        [{x: [{callback: f, capture: 'no'}]}, 'Error converting from js \'string\' into type \'bool\''],
    ];
    for (const [map, message] of broken) {
        const target = new AbortSignal();
        target.__listeners = map;
        assertThrows(() => add(target, 'x', () => {}, false), message, JSON.stringify(map));
        const event = new Event('x');
        assertThrows(() => target.dispatchEvent(event), message, JSON.stringify(map));
        assertEqual(event.eventPhase, 0);
        target.__listeners = {};
        assert(target.dispatchEvent(event), 'a failed dispatch leaves the event free');
    }
    const numbered = new AbortSignal();
    numbered.__listeners = 5;
    assertThrows(() => add(numbered, 'x', f), 'TypeError: Error converting from js \'int\' into type \'object\'');
    // An entry that is no array counts as empty.
    const odd = new AbortSignal();
    odd.__listeners = {x: {length: 'many'}};
    assert(odd.dispatchEvent(new Event('x')));
    // The map may be inherited.
    const heir = new AbortSignal();
    Object.getPrototypeOf(heir).__listeners = {x: [{callback: () => calls.push('inherited')}]};
    heir.dispatchEvent(new Event('x'));
    delete AbortSignal.prototype.__listeners;
    assertEqual(calls.at(-1), 'inherited');
});

test('a throwing listener is reported in fixed words, and the next one runs', async () => {
    const signal = new AbortSignal();
    const calls = [];
    add(signal, 'x', () => {
        throw new TypeError('secret');
    });
    add(signal, 'x', () => {
        throw 5;
    });
    add(signal, 'x', () => calls.push('after'));
    assert(signal.dispatchEvent(new Event('x')));
    assertEqual(calls, ['after']);
    const message = 'Uncaught (in event listener): Exception generated by QuickJS';
    assertEqual(await takeConsole(), [{args: [message], level: 'error'}, {args: [message], level: 'error'}]);

    delete console.error;
    signal.dispatchEvent(new Event('x'));
    globalThis.console = undefined;
    signal.dispatchEvent(new Event('x'));
    assertEqual(calls, ['after', 'after', 'after']);
    assertEqual(await takeConsole(), []);
});

test('passive is stored and changes nothing', () => {
    const signal = new AbortSignal();
    add(signal, 'x', event => event.preventDefault(), {passive: true});
    assertEqual(signal.__listeners.x[0].passive, true);
    const event = new Event('x', {cancelable: true});
    assertEqual(signal.dispatchEvent(event), false);
    assert(event.defaultPrevented);
});
