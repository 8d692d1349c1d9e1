test('a blob joins its parts and reads them back', async () => {
    const bytes = new Uint8Array([0, 1, 2, 3, 4]);
    const blob =
        new Blob(['é', new Blob(['b']), bytes.subarray(2, 4), new Uint8Array([9]).buffer], {type: 'Text/Plain'});
    assertEqual(blob.size, 6);
    assertEqual(blob.type, 'text/plain');
    assertEqual(Array.from(await blob.bytes()), [0xC3, 0xA9, 0x62, 2, 3, 9]);
    const buffer = await blob.arrayBuffer();
    assert(buffer instanceof ArrayBuffer);
    assertEqual(buffer.byteLength, 6);
    assertEqual(await new Blob(['a', 'b']).text(), 'ab');
    assertEqual(await new Blob([new Uint8Array([0x61, 0xFF])]).text(), 'a\uFFFD');
});

test('a blob is made from nothing, and refuses what is no part', () => {
    for (const made of [new Blob(), new Blob(undefined), new Blob(null), new Blob([]), Blob()]) {
        assertEqual(made.size, 0);
        assertEqual(made.type, '');
    }
    assertThrows(() => new Blob('abc'), 'Blob: first argument must be a sequence of BlobParts');
    for (const part of [5, null, {}, new Int8Array(2)])
        assertThrows(
            () => new Blob([part]), 'Blob: each part must be a string, Blob, ArrayBuffer, or Uint8Array', String(part));
    assertEqual(new Blob([], {type: 'a\u00e9'}).type, '');
    assertEqual(new Blob([], {type: 5}).type, '');
    assertEqual(new Blob([], {get type() { throw new Error('no'); }}).type, '');
});

test('slice counts from either end and never inherits the type', async () => {
    const blob = new Blob(['abcdef'], {type: 'text/plain'});
    const cases = [[[1, 3], 'bc'], [[-2], 'ef'], [[4, 2], ''], [[-100, 100], 'abcdef'], [[NaN, 2], 'ab']];
    for (const [args, expected] of cases) {
        const part = blob.slice(...args);
        assertEqual(await part.text(), expected, String(args));
        assertEqual(part.type, '');
    }
    assertEqual(blob.slice(0, 1, 'X/Y').type, 'x/y');
    assertThrows(() => blob.slice(undefined, 2), 'Error converting from js \'undefined\' into type \'f64\'');
    assertThrows(() => Blob.prototype.text.call({}), 'Error converting from js \'object\' into type \'Blob\'');
});

test('a file is a blob with a name and a time', async () => {
    const file = new File(['ab'], 'n.txt', {type: 'Image/PNG', lastModified: 1.5});
    assertEqual([file.name, file.type, file.size, file.lastModified], ['n.txt', 'image/png', 2, 1.5]);
    assert(file instanceof Blob && file instanceof File);
    assert(!(new Blob([]) instanceof File));
    assertEqual(await file.text(), 'ab');
    const part = file.slice(0, 1);
    assert(!(part instanceof File));
    assertEqual(part.name, undefined);
    assertEqual(new File([], 42).name, '42');
    assertEqual(new Blob([file]).size, 2);
    assertThrows(() => new File(['x']), 'Error calling function with 1 argument(s) while 2 where expected');
    assertThrows(() => new File([], Symbol('s')), /TypeError/);
    assertThrows(() => Blob.prototype.bytes.call(file), 'Error converting from js \'object\' into type \'Blob\'');
    assertEqual(Object.keys(File.prototype), ['text', 'arrayBuffer', 'bytes', 'slice', 'stream']);
});

test('a file without a time takes the page clock of the moment', () => {
    Date.now = () => 7;
    for (const options of [undefined, {lastModified: '5'}, {lastModified: null}])
        assertEqual(new File([], 'n', options).lastModified, 7);
    assert(Number.isNaN(new File([], 'n', {lastModified: NaN}).lastModified));
    Date.now = 5;
    assertThrows(() => new File([], 'n'), 'Error converting from js \'int\' into type \'function\'');
});

test('blob bytes count against the page memory limit', () => {
    const megabyte = new Blob(['x'.repeat(1 << 20)]);
    assertThrows(() => new Blob(new Array(400).fill(megabyte)), /out of memory/i);
});
