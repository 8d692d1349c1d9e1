// What native code makes from page-made text is charged to the memory limit: a call that would pass it throws the
// engine's error, and one that fits gives its whole answer.
const MEGABYTE = 1 << 20;

function outcome(call) {
    try {
        return call();
    } catch (error) {
        return String(error);
    }
}

const OUT_OF_MEMORY = 'InternalError: out of memory';

test('a call whose native copy would pass the limit throws, and the page goes on', () => {
    const selector = ',a'.repeat(5 * MEGABYTE).slice(1);
    const rows = [
        ['querySelectorAll of a 10 MB selector', () => document.querySelectorAll(selector)],
        ['closest', () => document.body.closest(selector)],
        ['matches', () => document.body.matches(selector)],
        [
            'what a query finds out: 2,048 alternatives over elements 4,096 nodes apart',
            () => {
                const div = document.createElement('div');
                div.innerHTML = `<b></b>${'<!---->'.repeat(4095)}`.repeat(64);
                return div.querySelectorAll(Array.from({length: 2048}, (_, i) => `a${i} + b`).join()).length;
            }
        ],
        [
            'the URL of a 20 MB text, twenty times',
            () => {
                const text = `http://a.test/?${'x'.repeat(20 * MEGABYTE)}`;
                const urls = [];
                for (let i = 0; i < 20; i++) urls.push(new URL(text + i));
            }
        ],
        [
            'search parameters appended 20 MB at a time',
            () => {
                const params = new URLSearchParams();
                const value = 'v'.repeat(20 * MEGABYTE);
                for (let i = 0; i < 20; i++) params.append(`k${i}`, value);
            }
        ],
    ];
    for (const [label, call] of rows) assertEqual(outcome(call), OUT_OF_MEMORY, label);
    assertEqual('y'.repeat(100 * MEGABYTE).length, 100 * MEGABYTE);
});

test('a copy that Headers, btoa or atob would make past the limit throws, and the page goes on', () => {
    const rows = [
        [
            'twenty Headers each given a value of 100 MB',
            () => {
                const value = 'v'.repeat(100 * MEGABYTE);
                const lists = [];
                for (let i = 0; i < 20; i++) lists.push(new Headers({a: value}));
            }
        ],
        [
            'a Headers set 100 MB at a time',
            () => {
                const headers = new Headers();
                const value = 'v'.repeat(100 * MEGABYTE);
                for (let i = 0; i < 20; i++) headers.set(`k${i}`, value);
            }
        ],
        ['the copy of a Headers of 120 MB', () => new Headers(new Headers({a: 'v'.repeat(120 * MEGABYTE)}))],
        ...[['get', headers => headers.get('a')], ['entries', headers => headers.entries()],
            ['values', headers => headers.values()], ['forEach', headers => headers.forEach(() => {})]]
            .map(
                ([member, read]) =>
                    [`${member} of a name given 20 values of 8 MB`,
                     () => {
                         const headers = new Headers();
                         const value = 'v'.repeat(8 * MEGABYTE);
                         for (let i = 0; i < 20; i++) headers.append('a', value);
                         return read(headers);
                     }]),
        ['btoa of 150 MB', () => btoa('x'.repeat(150 * MEGABYTE))],
        ['btoa of 75 million characters above U+007F', () => btoa('\xe9'.repeat(75e6))],
        ['atob of 130 MB', () => atob('eHh4'.repeat(33e6))],
        ['atob of 100 MB that gives characters above U+007F', () => atob('6enp'.repeat(25e6))],
    ];
    for (const [label, call] of rows) assertEqual(outcome(call), OUT_OF_MEMORY, label);
    assertEqual('y'.repeat(100 * MEGABYTE).length, 100 * MEGABYTE);
});

test('compiled selectors are held within a bound, so that other memory stays free', () => {
    // Each takes about 15 MB compiled, too much for the cache; 512 of them once stayed.
    const found = [];
    for (let i = 0; i < 8; i++) found.push(document.querySelectorAll(`a${i}${',p'.repeat(MEGABYTE / 8)}`).length);
    assertEqual(found, Array(8).fill(0));
    assertEqual('x'.repeat(200 * MEGABYTE).length, 200 * MEGABYTE);
});

test('a long class list is read in place, and changed with one copy', () => {
    const div = document.createElement('div');
    div.className = 'a '.repeat(4 * MEGABYTE);
    const list = div.classList;
    assertEqual([list.contains('b'), list.contains('a')], [false, true]);
    list.add('b');
    assert(div.className.endsWith('a b'));
    assertEqual(list.toggle('b'), false);
    assertEqual(list.toggle('c'), true);
    list.remove('c');
    assertEqual(div.className.length, 8 * MEGABYTE - 1);
    assertEqual('x'.repeat(100 * MEGABYTE).length, 100 * MEGABYTE);
});

test('base64 and header values that fit are given whole', () => {
    const text = 'x\xe9\xff\0'.repeat(5 * MEGABYTE);
    const encoded = btoa(text);
    assertEqual(encoded.length, 4 * Math.ceil(text.length / 3));
    assert(atob(encoded) === text);
    assertEqual(btoa('a'.repeat(48 * MEGABYTE)).length, 64 * MEGABYTE);
    const headers = new Headers();
    for (let i = 0; i < 4; i++) headers.append('a', 'v'.repeat(8 * MEGABYTE));
    assertEqual(headers.get('a').length, 32 * MEGABYTE + 6);
    assertEqual([...headers].map(([name, value]) => [name, value.length]), [['a', 32 * MEGABYTE + 6]]);
    headers.delete('a');
    assertEqual('x'.repeat(200 * MEGABYTE).length, 200 * MEGABYTE);
});

test('markup and text that fit are given whole', () => {
    const div = document.createElement('div');
    for (let i = 0; i < 4; i++) div.appendChild(document.createElement('p')).textContent = '&'.repeat(2 * MEGABYTE);
    const inner = `<p>${'&amp;'.repeat(2 * MEGABYTE)}</p>`;
    assertEqual(div.innerHTML.length, 4 * inner.length);
    assertEqual(div.outerHTML.length, 4 * inner.length + '<div></div>'.length);
    assertEqual(div.textContent.length, 8 * MEGABYTE);
    const url = new URL(`http://a.test/?${'q'.repeat(4 * MEGABYTE)}`);
    assertEqual([url.search.length, url.searchParams.size], [4 * MEGABYTE + 1, 1]);
});

test('a parse of markup that runs out of memory throws, and gives no part of its input', () => {
    const parser = new DOMParser();
    assertEqual(parser.parseFromString('<i>a</i>'.repeat(3), 'text/html').querySelectorAll('i').length, 3);
    assertEqual(outcome(() => parser.parseFromString('<i>a</i>'.repeat(3000000), 'text/html')), OUT_OF_MEMORY);
    assertEqual(outcome(() => document.createElement('div').innerHTML = '<i>a</i>'.repeat(3000000)), OUT_OF_MEMORY);
});
