// AbortController, AbortSignal and DOMException.

// What `action` throws, whatever it is.
function thrownBy(action) {
    try {
        action();
    } catch (thrown) {
        return thrown;
    }
    throw new Error(`${action} threw nothing`);
}

test('aborting a controller fires one abort event and keeps the first reason', () => {
    const controller = new AbortController();
    const signal = controller.signal;
    assertEqual(controller.signal, signal);
    assertEqual([signal.aborted, signal.reason], [false, undefined]);
    const seen = [];
    signal.addEventListener('abort', function(event) {
        seen.push([this === signal, event.type, event.isTrusted, signal.aborted, signal.reason]);
        controller.abort('again');
    });
    controller.abort('why');
    controller.abort('later');
    assertEqual(seen, [[true, 'abort', false, true, 'why']]);
    assertEqual(signal.reason, 'why');
    assertEqual(thrownBy(() => signal.throwIfAborted()), 'why');
});

test('the reason is the argument unless it is missing or undefined', () => {
    for (const reason of [null, 0, false, '']) {
        const controller = new AbortController();
        controller.abort(reason);
        assertEqual(controller.signal.__reason, reason, String(reason));
    }
    for (const abort of [c => c.abort(), c => c.abort(undefined)]) {
        const controller = new AbortController();
        abort(controller);
        const reason = controller.signal.reason;
        assert(reason instanceof DOMException && !(reason instanceof Error));
        assertEqual([reason.name, reason.message, reason.code], ['AbortError', 'signal is aborted without reason', 20]);
        assertEqual(controller.signal.reason, reason, 'stored once');
    }
});

test('a stored null or undefined reason reads as a new AbortError each time', () => {
    const signal = AbortSignal.abort(null);
    assertEqual(signal.__reason, null);
    const first = signal.reason;
    assert(first instanceof DOMException && first !== signal.reason);
    const thrown = assertThrows(() => signal.throwIfAborted(), 'AbortError');
    assert(thrown !== first);
    const plain = AbortSignal.abort();
    assertEqual(plain.reason, plain.reason);
    assertEqual(assertThrows(() => plain.throwIfAborted(), 'AbortError'), plain.reason);
    const given = {};
    assertEqual(thrownBy(() => AbortSignal.abort(given).throwIfAborted()), given, 'thrown as it is');
});

test('a controller makes its signal when first needed, and uses what __signal holds', () => {
    const controller = new AbortController();
    assertEqual(Object.keys(controller), []);
    controller.abort(1);
    const signal = controller.signal;
    assertEqual([signal.aborted, signal.reason], [true, 1]);
    delete controller.__signal;
    assertEqual([controller.signal.aborted, controller.signal.reason !== 1], [true, true], 'the state carries over');
    for (const [value, message] of [[5, 'not an object'], [{}, 'wrong class']]) {
        const other = new AbortController();
        other.__signal = value;
        assertThrows(
            () => other.abort(), `TypeError: Error converting from js 'signal' into type 'AbortSignal': ${message}`);
    }
    const borrowed = new AbortController();
    const foreign = new AbortSignal();
    borrowed.__signal = foreign;
    borrowed.abort('x');
    assertEqual([foreign.aborted, foreign.reason], [true, 'x']);
});

test('dispatching an abort event does not abort the signal', () => {
    const signal = new AbortSignal();
    let calls = 0;
    signal.addEventListener('abort', () => calls++);
    signal.dispatchEvent(new Event('abort'));
    assertEqual([calls, signal.aborted], [1, false]);
});

test('a listener store that breaks the rules fails the abort after the signal is aborted', () => {
    const controller = new AbortController();
    controller.signal.__listeners = 5;
    assertThrows(() => controller.abort('r'), 'Error converting from js \'int\' into type \'object\'');
    assertEqual([controller.signal.aborted, controller.signal.reason], [true, 'r']);
});

test('AbortSignal.timeout checks its argument and never fires', async () => {
    const signal = AbortSignal.timeout(0);
    let fired = false;
    signal.addEventListener('abort', () => fired = true);
    await new Promise(resolve => setTimeout(resolve, 100000));
    assertEqual([signal.aborted, fired], [false, false]);
    for (const ms of [-1, NaN, Infinity]) assert(AbortSignal.timeout(ms) instanceof AbortSignal);
    for (const [ms, type] of [
             ['1', 'string'], [true, 'bool'], [undefined, 'undefined'], [null, 'null'], [1n, 'big_int']])
        assertThrows(() => AbortSignal.timeout(ms), `TypeError: Error converting from js '${type}' into type 'f64'`);
    assertThrows(() => AbortSignal.timeout(), 'Error calling function with 0 argument(s) while 1 where expected');
    assertEqual([AbortSignal.abort.length, AbortSignal.timeout.length], [0, 1]);
});

test('members refuse a receiver of another class', () => {
    const cases = [
        [() => AbortSignal.prototype.throwIfAborted.call(new AbortController()), 'object', 'AbortSignal'],
        [
            () => Object.getOwnPropertyDescriptor(AbortSignal.prototype, 'aborted').get.call(undefined), 'undefined',
            'AbortSignal'
        ],
        [() => AbortController.prototype.abort.call(new AbortSignal()), 'object', 'AbortController'],
        [() => DOMException.prototype.toString.call({}), 'object', 'DOMException'],
        [
            () => Object.getOwnPropertyDescriptor(DOMException.prototype, 'code').get.call(new Event('x')), 'object',
            'DOMException'
        ],
    ];
    for (const [action, type, name] of cases)
        assertThrows(action, `TypeError: Error converting from js '${type}' into type '${name}'`, action.toString());
    assert(!(new AbortSignal() instanceof EventTarget));
    class Sub extends AbortController {}
    assert(new Sub() instanceof Sub);
    assertEqual(
        Object.keys(AbortSignal.prototype), ['throwIfAborted', 'dispatchEvent'], 'the listener wrappers are hidden');
});

test('DOMException holds a message and a name, and knows the legacy codes', () => {
    const cases = [
        [[], '', 'Error', 0, 'DOMException'],
        [['m'], 'm', 'Error', 0, 'DOMException: m'],
        [['m', 'AbortError'], 'm', 'AbortError', 20, 'DOMException: m'],
        [['', 'NotFoundError', 'ignored'], '', 'NotFoundError', 8, 'DOMException'],
        [['m', 'notfounderror'], 'm', 'notfounderror', 0, 'DOMException: m'],
        [['m', 'IndexSizeError'], 'm', 'IndexSizeError', 1, 'DOMException: m'],
        [['m', 'ValidationError'], 'm', 'ValidationError', 16, 'DOMException: m'],
        [['m', 'DataCloneError'], 'm', 'DataCloneError', 25, 'DOMException: m'],
    ];
    for (const [args, message, name, code, text] of cases) {
        const exception = new DOMException(...args);
        assertEqual(
            [exception.message, exception.name, exception.code, exception.toString(), String(exception)],
            [message, name, code, text, text], args.join());
    }
    for (const args of [[undefined], [null], [5], ['m', undefined]])
        assertThrows(() => new DOMException(...args), /TypeError: Error converting from js '\w+' into type 'string'/);
    const called = DOMException('m');
    assert(called instanceof DOMException && !(called instanceof Error) && called.stack === undefined);
    assertEqual(Object.getPrototypeOf(DOMException.prototype), Object.prototype);
    Object.defineProperty(called, 'name', {value: 'AbortError'});
    assertEqual([called.name, called.code], ['AbortError', 0]);
    class Sub extends DOMException {}
    assert(new Sub() instanceof Sub);
});
