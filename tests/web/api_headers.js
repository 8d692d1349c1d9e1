test('names are trimmed and lower-cased, values trimmed of four characters', () => {
    const headers = new Headers({'Content-Type': ' text/html \t'});
    assertEqual(headers.get('content-type'), 'text/html');
    assertEqual(headers.get('CONTENT-TYPE '), 'text/html');
    headers.append(' X-Test ', '\u00a0a  b');
    assertEqual(headers.get('x-test'), '\u00a0a  b');
    headers.append('v', '\r\n\t');
    assertEqual(headers.get('v'), '');
    assertThrows(() => headers.has('\u00a0'), 'Headers: name must not be empty');
    assertThrows(() => headers.append(''), 'Error calling function with 1 argument(s) while 2 where expected');
    assertThrows(
        () => Headers.prototype.get.call({}, 'a'), 'Error converting from js \'object\' into type \'Headers\'');
});

test('equal names combine, iteration sorts them, a missing one is undefined', () => {
    const headers = new Headers([['A', '1'], ['a', '2']]);
    assertEqual(headers.get('a'), '1, 2');
    assertEqual(headers.entries(), [['a', '1, 2']]);
    for (const name of ['x-b', 'a', 'content-type']) headers.append(name, '1');
    assertEqual(headers.keys(), ['a', 'content-type', 'x-b']);
    assertEqual([...headers].map(([name]) => name), ['a', 'content-type', 'x-b']);
    assertEqual(headers.get('absent'), undefined);
    assertEqual(headers.has('absent'), false);
    assertEqual(headers.has('constructor'), false);
});

test('set keeps the first place and drops the rest; a copy is its own', () => {
    const headers = new Headers([['a', '1'], ['b', '2'], ['a', '3']]);
    const copy = new Headers(headers);
    headers.set('A', '9');
    assertEqual(headers.entries(), [['a', '9'], ['b', '2']]);
    copy.delete('a');
    assertEqual(copy.entries(), [['b', '2']]);
    assertThrows(() => new Headers([['a']]), 'Headers: each pair must have exactly two elements');
    assertThrows(() => new Headers([null]), 'Headers: each iterable element must be a [name, value] pair');
});

test('forEach walks a snapshot with an undefined receiver', () => {
    'use strict';
    const headers = new Headers({b: '2', a: '1'});
    const seen = [];
    headers.forEach(function(value, name, object) {
        seen.push([value, name, this, object === headers]);
        headers.append('c', '3');
    }, {});
    assertEqual(seen, [['1', 'a', undefined, true], ['2', 'b', undefined, true]]);
    assertEqual(headers.get('c'), '3, 3');
});
