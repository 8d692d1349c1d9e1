test('page time starts at the epoch in UTC', () => {
    assertEqual(Date.now(), 0);
    assertEqual(new Date().toISOString(), '1970-01-01T00:00:00.000Z');
    assertEqual(new Date(2024, 5, 1, 12).getTimezoneOffset(), 0);
    assertEqual(new Date(2024, 5, 1, 12).getHours(), 12);
    assertEqual(performance.now(), 0);
});

test('Math.random gives 2 to the 52 values in [0, 1)', () => {
    for (let i = 0; i < 1000; i++) {
        const value = Math.random();
        assert(value >= 0 && value < 1 && Number.isInteger(value * 2 ** 52), value);
    }
});

test('crypto draws bytes from the same source', () => {
    assertEqual(crypto.getRandomValues(new Uint8Array(65536)).length, 65536);
    assertThrows(() => crypto.getRandomValues(new Uint8Array(65537)), /exceeds the number of bytes of entropy/);
    assertEqual(crypto.getRandomValues(5), 5);
    assert(Array.from(crypto.getRandomValues(new Uint32Array(64))).every(word => word < 256));
    assert(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(crypto.randomUUID()));
});

test('console methods keep their arguments and ignore their receiver', async () => {
    const log = console.log;
    log('detached', [1, {a: undefined}]);
    console.error(new TypeError('bad'));
    console.trace();
    const [first, second, third] = await takeConsole();
    assertEqual(first, {level: 'log', args: ['detached', [1, {}]]});
    assertEqual(second.args[0].name, 'TypeError');
    assertEqual(third, {level: 'trace', args: []});
});

test('a replaced console method takes the calls', async () => {
    const calls = [];
    console.log = (...args) => calls.push(args);
    console.log('mine');
    assertEqual(calls, [['mine']]);
    assertEqual(await takeConsole(), []);
});

test('atob and btoa are strict', () => {
    assertEqual(btoa('\u00ff'), '/w==');
    assertEqual(atob('/w=='), '\u00ff');
    assertThrows(() => btoa('\u0100'), 'InvalidCharacterError: btoa: character > U+00FF');
    assertThrows(() => atob('/w'), 'InvalidCharacterError: atob: invalid base64 input');
    assertThrows(() => btoa(), 'TypeError');
});

test('the global import resolves against the document and rejects what it cannot load', async () => {
    await assertRejects(globalThis.import('./a.js'), /failed to resolve module '\.\/a\.js'/);
    await assertRejects(globalThis.import('https://x.test/m.js'), /engine has no fetch client/);
});

test('each installer builds on the ones before it', () => {
    // The UI events extend the event classes installed before them.
    assertEqual(Object.getPrototypeOf(MouseEvent.prototype), UIEvent.prototype);
    assertEqual(Object.getPrototypeOf(UIEvent.prototype), Event.prototype);
    // The events are there by the time page code asks crypto for too much.
    let quota;
    try {
        crypto.getRandomValues(new Uint8Array(65537));
    } catch (error) {
        quota = error;
    }
    assert(quota instanceof DOMException, quota);
    assertEqual(quota.name, 'QuotaExceededError');
    // The support scripts ran after the dangerous globals had gone, and left no stash behind.
    for (const name
             of ['Atomics', 'SharedArrayBuffer', '__mavoElementProto', '__mavoDocumentProto',
                 '__mavoDomTokenListProto'])
        assertEqual(typeof globalThis[name], 'undefined', name);
});
