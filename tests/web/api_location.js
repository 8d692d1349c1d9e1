const page = `${__siteUrl}/dir/page.html`;
const TEXTS = ['href', 'protocol', 'host', 'hostname', 'port', 'pathname', 'search', 'hash', 'origin'];
const texts = () => TEXTS.map(name => location[name]);

test('location shows the page, and window is the global object', () => {
    const host = __siteUrl.slice('http://'.length);
    assertEqual(
        texts(), [page, 'http:', host, host.split(':')[0], host.split(':')[1], '/dir/page.html', '', '', __siteUrl]);
    assertEqual(String(location), page);
    assert(window === globalThis && window.window === window);
});

test('setting the location rewrites the same object, and toString keeps the text it was set with', () => {
    const held = location;
    const rows = [
        [
            'https://a.test:8443/p?q=1#f',
            ['https:', 'a.test:8443', 'a.test', '8443', '/p', '?q=1', '#f', 'https://a.test:8443']
        ],
        ['http://a.test:80/', ['http:', 'a.test', 'a.test', '', '/', '', '', 'http://a.test']],
        ['http://a.test/?#', ['http:', 'a.test', 'a.test', '', '/', '?', '#', 'http://a.test']],
        ['wss://a.test:8443/s', ['wss:', 'a.test:8443', 'a.test', '8443', '/s', '', '', 'null']],
        ['about:blank', ['about:', '', '', '', 'blank', '', '', 'null']],
        ['file:///tmp/x', ['file:', '', '', '', '/tmp/x', '', '', 'null']],
    ];
    for (const [url, expected] of rows) {
        assertEqual(__mavoSetLocation(url), new URL(url).href, url);
        assert(held === location, url);
        assertEqual(texts().slice(1), expected, url);
        assertEqual(`${location}`, location.href, url);
    }
    location.href = 'http://changed.test/';
    assertEqual(String(location), 'file:///tmp/x');
    for (const ignored of ['/relative', 'not a url']) assertEqual(__mavoSetLocation(ignored), ignored);
    assertEqual([location.href, location.protocol], ['http://changed.test/', 'file:']);
    assertThrows(() => __mavoSetLocation(), /TypeError/);
    assertThrows(() => __mavoSetLocation(new URL('http://a.test/')), /TypeError/);
});

test('assign, replace and reload navigate nowhere', () => {
    assertEqual(
        [location.assign('/x'), location.replace('http://b.test/'), location.reload(1, 2)],
        [undefined, undefined, undefined]);
    assertEqual(location.href, page);
    for (const bad of [() => location.assign(), () => location.replace(new URL(page)), () => location.assign(1)])
        assertThrows(bad, /TypeError/);
    assertEqual([location.assign.length, location.reload.length, location.toString.length], [1, 0, 0]);
});

test('URLs resolve against a base, or say why not, before the location moves', () => {
    assertEqual(__mavoSetLocation('HTTP://A.TEST/x', 'not a base'), 'http://a.test/x');
    assertEqual(__mavoSetLocation('../b?c', 'http://a.test/d/e/f'), 'http://a.test/d/b?c');
    assertEqual([location.href, location.search], ['http://a.test/d/b?c', '?c']);
    assertThrows(() => __mavoSetLocation('/x', 'nope'), 'history: cannot resolve url /x (base nope is not parseable)');
    assertThrows(() => __mavoSetLocation('http://a.test:99999/', 'http://a.test/'), /TypeError/);
    assertThrows(
        () => __mavoSetLocation('//a.test:99999/', 'http://a.test/'),
        /^TypeError: history: cannot resolve url \/\/a.test:99999\/ against base http:\/\/a.test\/: ./);
    assertEqual(location.href, 'http://a.test/d/b?c');
});

test('a URL whose parse the page has no room for is refused before the location or the history moves', () => {
    const before = [location.href, history.length];
    const path = 'a'.repeat(64 << 20);
    assertThrows(() => history.pushState(null, '', `/${path}`), /out of memory/);
    assertThrows(() => __mavoSetLocation(`http://a.test/${path}`), /out of memory/);
    assertEqual([location.href, history.length], before);
});

test('pushState cuts the forward entries, and moves fire popstate with the state', () => {
    const seen = [];
    addEventListener('popstate', event => seen.push([event.state, location.pathname, event instanceof PopStateEvent]));
    for (const n of [1, 2, 3]) history.pushState({n}, '', `/p${n}`);
    assertEqual([history.length, history.state, location.href], [4, {n: 3}, `${__siteUrl}/p3`]);
    history.back();
    history.back();
    assertEqual(seen, [[{n: 2}, '/p2', true], [{n: 1}, '/p1', true]]);
    history.pushState(undefined, '', 'q');
    assertEqual([history.length, history.state, location.pathname], [3, null, '/q']);
    history.forward();
    history.go();
    history.go(0);
    history.go(Infinity);
    assertEqual(seen.length, 2);
    history.go(-1.7);
    assertEqual(seen[2], [{n: 1}, '/p1', true]);
    history.go(-1);
    history.back();
    assertEqual([seen.length, history.length, location.href], [4, 3, page]);
});

test('replaceState keeps the length and fires nothing; a bad URL changes nothing', () => {
    let fired = 0;
    addEventListener('popstate', () => ++fired);
    history.replaceState({a: 1}, '', '?x#y');
    assertEqual([history.length, history.state, location.search, location.hash, fired], [1, {a: 1}, '?x', '#y', 0]);
    assertThrows(() => history.pushState(null, '', 'http://a.test:99999/'), /TypeError: history: cannot resolve url/);
    assertEqual([history.length, location.search], [1, '?x']);
    history.scrollRestoration = 'smooth';
    assertEqual(history.scrollRestoration, 'auto');
    history.scrollRestoration = 'manual';
    assertEqual(history.scrollRestoration, 'manual');
});

test('window listeners: one record per callback and capture, once-listeners called once', async () => {
    const calls = [];
    const listener = event => calls.push(`plain ${event.type}`);
    addEventListener('ping', listener);
    addEventListener('ping', listener, {capture: false});
    addEventListener('ping', listener, true);
    addEventListener(7, () => calls.push('seven'));
    const once = () => {
        calls.push('once');
        dispatchEvent(new Event('ping'));
    };
    addEventListener('ping', once, {once: true});
    const late = () => calls.push('late');
    addEventListener('ping', () => {
        addEventListener('ping', late, {once: true});
        throw new Error('boom');
    });
    assertEqual(dispatchEvent(new Event('ping')), true);
    assertEqual(calls.filter(call => call === 'once').length, 1);
    assertEqual(calls.filter(call => call === 'late').length, 0);
    removeEventListener('ping', listener, true);
    calls.length = 0;
    dispatchEvent(new Event('7'));
    dispatchEvent({type: 'ping'});
    assertEqual(calls, ['seven', 'plain ping', 'late']);
    const cancel = new Event('stop', {cancelable: true});
    addEventListener('stop', event => event.preventDefault());
    assertEqual(dispatchEvent(cancel), false);
    assertThrows(() => dispatchEvent(), 'dispatchEvent: argument is not an Event');
    const errors = (await takeConsole()).filter(entry => entry.level === 'error');
    assert(errors.length >= 1 && errors[0].args[0] === 'window listener exception:', JSON.stringify(errors));
});

test('a new document leaves one history entry', () => {
    history.pushState({a: 1}, '', '/a');
    __mavoResetHistory('http://b.test/');
    assertEqual([history.length, history.state], [1, null]);
});

test('document.cookie reads and writes the jar for the page, never its HttpOnly cookies', async () => {
    assertEqual(document.cookie, '');
    await fetch(`${__siteUrl}/set-cookies`);
    assertEqual(document.cookie, 'plain=1');
    document.cookie = 'a=1; Path=/';
    document.cookie = 'b=2; Path=/';
    document.cookie = 'http=planted; Path=/';
    document.cookie = 'http=; Path=/; Max-Age=0';
    document.cookie = 'c=3; Path=/; HttpOnly';
    document.cookie = 'd=4; Domain=elsewhere.test';
    document.cookie = 'plain=; Path=/; Max-Age=0';
    assertEqual(document.cookie, 'a=1; b=2');
    const sent = await (await fetch(`${__siteUrl}/echo`)).json();
    assertEqual(sent.headers.cookie, 'http=1; a=1; b=2');
    assertThrows(() => __mavoCookieSet(), /TypeError/);
    assertThrows(() => __mavoCookieSet(5), /TypeError/);
});

test('the cookies are those of the document\'s host, whatever location says', () => {
    document.cookie = 'mine=1; Path=/';
    document.cookie = 'deep=1; Path=/deep';
    location.href = 'http://other.test/';
    globalThis.location = {href: 'http://other.test/deep'};
    document.cookie = 'planted=1';
    assertEqual(document.cookie, 'planted=1; mine=1');
    history.pushState(null, '', '/deep/page');
    assertEqual(document.cookie, 'deep=1; mine=1');
    history.pushState(null, '', 'http://other.test/');
    assertEqual([location.href, document.cookie], ['http://other.test/', 'deep=1; mine=1']);
});
