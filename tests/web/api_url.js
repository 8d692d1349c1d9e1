test('a URL parses against its base, or says why it cannot', () => {
    assertEqual(new URL('/p?q#f', 'http://h/x/y').href, 'http://h/p?q#f');
    assertEqual(new URL('p', 'http://h/x/y').href, 'http://h/x/p');
    assertEqual(URL('http://h').href, 'http://h/');
    assertEqual(new URL(new URL('http://h/a')).href, 'http://h/a');
    const cases = [
        [['nope'], 'URL: invalid url nope: relative URL without a base'],
        [['http://h/', undefined], 'URL: invalid base undefined: relative URL without a base'],
        [['p', 'mailto:a'], 'URL: cannot resolve p against mailto:a: relative URL with a cannot-be-a-base base'],
        [['x', ''], 'URL: invalid base : relative URL without a base'],
        [[], 'Error calling function with 0 argument(s) while 1 where expected'],
    ];
    for (const [args, message] of cases) assertThrows(() => new URL(...args), message, String(args));
    const long = assertThrows(() => new URL('é'.repeat(150)), /URL: invalid url/);
    assert(unescape(encodeURIComponent(long.message)).length <= 255);
    assert(long.message.endsWith('é'));
});

test('canParse answers without throwing, but wants strings', () => {
    assertEqual(URL.canParse('http://h/a'), true);
    assertEqual(URL.canParse('/a'), false);
    assertEqual(URL.canParse('/a', 'http://h/'), true);
    assertEqual(URL.canParse('http://h/', 'not a url'), false);
    assertThrows(() => URL.canParse(123), 'Error converting from js \'int\' into type \'string\'');
    assertThrows(
        () => URL.canParse('http://h/', undefined), 'Error converting from js \'undefined\' into type \'string\'');
    assertThrows(() => URL.canParse(), 'Error calling function with 0 argument(s) while 1 where expected');
});

test('getters and setters of the components', () => {
    const url = new URL('http://h/?a#f');
    url.search = '?';
    assertEqual(url.href, 'http://h/#f');
    url.search = 'a b';
    assertEqual(url.search, '?a%20b');
    assertEqual(new URL('http://h/?').search, '?');
    assertEqual(new URL('http://h/#').hash, '#');
    const port = new URL('http://h:8080/');
    const ports = [['80', ''], ['+81', '81'], ['x', ''], ['8080', '8080'], ['70000', ''], [81, '81'], ['', '']];
    for (const [value, expected] of ports) {
        port.port = value;
        assertEqual(port.port, expected, String(value));
    }
    const host = new URL('http://h:8080/');
    host.host = 'g:81';
    assertEqual(host.href, 'http://g:8080/');
    host.hostname = '';
    assertEqual(host.hostname, 'g');
    const scheme = new URL('http://h:443/');
    scheme.protocol = 'https:';
    assertEqual(scheme.href, 'https://h/');
    scheme.protocol = 'https:x';
    scheme.protocol = 'mailto';
    assertEqual(scheme.href, 'https://h/');
    const path = new URL('http://h/');
    path.pathname = 'a/b';
    assertEqual(path.href, 'http://h/a/b');
    const opaque = [['/y', 'mailto:%2Fy'], ['b?c#d', 'mailto:b%3Fc%23d?q#f'], ['', 'mailto:?q#f']];
    for (const [value, href] of opaque) {
        const mail = new URL(href.startsWith('mailto:%2F') ? 'mailto:x' : 'mailto:x?q#f');
        mail.pathname = value;
        assertEqual(mail.href, href, value);
    }
    path.username = 'u';
    path.password = 'p';
    assertEqual(path.href, 'http://u:p@h/a/b');
    path.password = '';
    assertEqual(path.href, 'http://u@h/a/b');
    assertThrows(() => {
        path.href = 'nope';
    }, 'URL: invalid url nope: relative URL without a base');
    assertEqual(path.href, 'http://u@h/a/b');
    const origins = [
        ['http://h:81/x', 'http://h:81'], ['https://h:443/', 'https://h'], ['blob:http://h:81/id', 'http://h:81'],
        ['file:///x', 'null'], ['data:,x', 'null']
    ];
    for (const [text, origin] of origins) assertEqual(new URL(text).origin, origin, text);
    assertEqual(JSON.stringify({u: new URL('http://h')}), '{"u":"http://h/"}');
    assertEqual(Object.keys(URL.prototype), ['toString', 'toJSON']);
    assertThrows(
        () => Object.getOwnPropertyDescriptor(URL.prototype, 'href').get.call({}),
        'Error converting from js \'object\' into type \'URL\'');
});

test('search parameters parse, edit and serialise', () => {
    const params = new URLSearchParams('?a=1&a=2&&b');
    assertEqual(
        [params.size, params.get('a'), params.getAll('a'), params.get('b'), params.get('c')],
        [3, '1', ['1', '2'], '', undefined]);
    assertEqual(params.toString(), 'a=1&a=2&b=');
    assertEqual(new URLSearchParams('??x').keys(), ['?x']);
    assertEqual(new URLSearchParams('a=1#b+c').entries(), [['a', '1#b c']]);
    assertEqual(new URLSearchParams([['a', '1'], ['b', null]]).toString(), 'a=1&b=null');
    assertEqual(new URLSearchParams({b: 1, a: [2, 3]}).toString(), 'b=1&a=2%2C3');
    assertThrows(() => new URLSearchParams(5), /init must be a string/);
    assertThrows(
        () => new URLSearchParams([['a', 'b', 'c']]), 'URLSearchParams: each pair must have exactly two elements');
    const built = new URLSearchParams();
    built.append('a b', 'c&d=é~');
    assertEqual(built.toString(), 'a+b=c%26d%3D%C3%A9%7E');
    const sorted = new URLSearchParams('b=1&a=2&b=0&\u{1F600}=s&\uFB01=t');
    sorted.sort();
    assertEqual(sorted.keys(), ['a', 'b', 'b', '\u{1F600}', '\uFB01']);
    const edited = new URLSearchParams('a=1&b=2&a=3');
    edited.set('a', 'x');
    assertEqual(edited.toString(), 'a=x&b=2');
    edited.append('a', '1');
    edited.delete('a', 'x');
    assertEqual(edited.toString(), 'b=2&a=1');
    assertEqual([edited.has('a', '1'), edited.has('a', 'x')], [true, false]);
    assertEqual([...edited], [['b', '2'], ['a', '1']]);
    assertThrows(
        () => URLSearchParams.prototype.get.call({}, 'a'),
        'Error converting from js \'object\' into type \'URLSearchParams\'');
});

test('parameters taken from a URL read and write its query', () => {
    const url = new URL('http://h/?x=a%20b#f');
    const params = url.searchParams;
    assert(params !== url.searchParams);
    assertEqual([params.get('x'), params.toString()], ['a b', 'x=a%20b']);
    params.sort();
    assertEqual([url.search, url.hash], ['?x=a+b', '#f']);
    params.delete('x');
    assertEqual([url.search, url.hash, url.href], ['', '#f', 'http://h/#f']);
    url.search = '?q=1';
    assertEqual(params.get('q'), '1');
    const bare = new URL('http://h/');
    bare.searchParams.append('k', 'v');
    assertEqual(bare.search, '?k=v');
    assertEqual(new URL('http://h/?a&&b=').searchParams.size, 2);
    const copy = new URLSearchParams(url.searchParams);
    copy.append('z', '1');
    assertEqual(url.search, '?q=1');
});

test('appending many parameters stays fast', () => {
    const params = new URLSearchParams();
    for (let i = 0; i < 50000; i++) params.append('k' + i, 'v');
    assertEqual(params.size, 50000);
});
