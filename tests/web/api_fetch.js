const echo = `${__siteUrl}/echo`;

test('a relative URL resolves against the page, and headers of every shape are sent', async () => {
    globalThis.location = {href: 'https://elsewhere.test/'};
    const response = await fetch(
        '/echo?x=1',
        {method: 'post', headers: [['X-Pair', 'p'], ['x-number', 5]], body: new URLSearchParams({a: '1 2', b: 'é'})});
    assertEqual(response.url, `${echo}?x=1`);
    const request = await response.json();
    assertEqual([request.method, request.target, request.body], ['POST', '/echo?x=1', 'a=1+2&b=%C3%A9']);
    assertEqual(request.headers['x-pair'], 'p');
    assertEqual(request.headers['x-number'], '5');
    assertEqual(request.headers['content-type'], 'application/x-www-form-urlencoded;charset=UTF-8');
    const record = await (await fetch(echo, {headers: {'X-Flag': true, skipped: {}}})).json();
    assertEqual([record.headers['x-flag'], record.headers.skipped], ['true', undefined]);
});

test('headers that page script may not set are left out, as a browser leaves them, whatever their shape', async () => {
    const forbidden = [
        ['Host', 'evil.example'], ['Cookie', 'a=b'], ['Origin', 'http://evil.example'], ['Connection', 'close'],
        ['Sec-Fetch-Mode', 'cors'], ['Proxy-Connection', 'x'], ['X-HTTP-Method', 'connect']
    ];
    for (const headers of [forbidden, Object.fromEntries(forbidden), new Headers(forbidden)]) {
        const {headers: sent} = await (await fetch('/echo', {headers})).json();
        assertEqual(sent.host, new URL(echo).host);
        for (const name of ['cookie', 'origin', 'sec-fetch-mode', 'proxy-connection', 'x-http-method'])
            assertEqual(sent[name], undefined, name);
    }
    const kept = await (await fetch('/echo', {headers: {'X-HTTP-Method': 'PUT', 'Content-Type': 'text/x'}})).json();
    assertEqual([kept.headers['x-http-method'], kept.headers['content-type']], ['PUT', 'text/x']);
});

test('CONNECT, TRACE and TRACK are refused in any case with a TypeError, and every other method is sent', async () => {
    for (const method of ['CONNECT', 'connect', 'TRACE', 'trace', 'Trace', 'TRACK', 'tRaCk'])
        await assertRejects(
            fetch('/echo', {method}), `TypeError: fetch: '${method}' HTTP method is unsupported`, method);
    for (const method of ['GET', 'delete', 'Options', 'patch', 'POST', 'put']) {
        const {method: sent} = await (await fetch('/echo', {method})).json();
        assertEqual(sent, method.toUpperCase(), method);
    }
    // Near misses are methods like any other.
    for (const method of ['TRACES', 'CONNECTS']) assert((await fetch('/echo', {method})).status > 0, method);
});

test('bodies are copied at the call and typed by what they are', async () => {
    const bytes = new Uint8Array([104, 105]);
    const pending = fetch(echo, {method: 'PUT', body: bytes});
    bytes[0] = 120;
    const cases = [
        [pending, 'hi', undefined],
        [fetch(echo, {method: 'POST', body: {a: 1}}), '{"a":1}', 'application/json'],
        [fetch(echo, {method: 'POST', body: {a: 1}, headers: {'content-type': 'text/plain'}}), '{"a":1}', 'text/plain'],
        [fetch(echo, {method: 'POST', body: new Blob(['b'], {type: 'text/x'})}), 'b', 'text/x'],
        [fetch(echo, {method: 'POST', body: new Float32Array([1.5])}), '{"0":1.5}', 'application/json'],
    ];
    for (const [promise, body, type] of cases) {
        const request = await (await promise).json();
        assertEqual([request.body, request.headers['content-type']], [body, type], body);
    }
});

test('a form body goes out as multipart with the client\'s own boundary', async () => {
    const form = new FormData();
    form.append('na"me\r\n', 'v');
    form.append('f', new Blob(['data']), 'f.txt');
    const request = await (await fetch(echo, {method: 'POST', body: form, headers: {'Content-Type': 'x/y'}})).json();
    const type = request.headers['content-type'];
    assert(/^multipart\/form-data; boundary=[0-9a-f]{16}(-[0-9a-f]{16}){3}$/.test(type), type);
    assert(request.body.includes('name="na%22me%0D%0A"'), request.body);
    assert(request.body.includes('filename="f.txt"\r\nContent-Type: application/octet-stream\r\n\r\ndata\r\n'));
});

test('the response is a plain object over the bytes', async () => {
    const response = await fetch(echo);
    assertEqual(
        Object.keys(response),
        ['ok', 'status', 'statusText', 'url', 'redirected', 'type', 'headers', 'text', 'json', 'arrayBuffer']);
    assertEqual(
        [response.ok, response.status, response.statusText, response.redirected, response.type],
        [true, 200, 'OK', false, 'basic']);
    assertEqual(response.headers.get('X-TWICE'), 'b');
    assertEqual([response.headers.has('x-twice'), response.headers.has('constructor')], [true, false]);
    assertEqual(response.headers.get('absent'), undefined);
    assertThrows(() => response.headers.get(5), /TypeError/);
    assertEqual(await response.text(), await response.text());
    const [first, second] = [await response.arrayBuffer(), await response.arrayBuffer()];
    assert(first !== second && first.byteLength === second.byteLength);
    assertThrows(() => response.text.call(undefined), /TypeError/);
    for (const [status, ok, text] of [
             [201, true, 'Created'], [404, false, 'Not Found'], [500, false, 'Internal Server Error']]) {
        const answer = await fetch(`${__siteUrl}/status/${status}`);
        assertEqual([answer.status, answer.ok, answer.statusText], [status, ok, text]);
    }
    assertEqual(await (await fetch(`${__siteUrl}/bytes`)).text(), 'a\uFFFD\uFFFDb');
    await assertRejects(
        (await fetch(`${__siteUrl}/bytes`)).json(),
        'SyntaxError: Response.json: parse error: Exception generated by QuickJS');
});

test('a response and the mark of a failed request are defined, whatever the page put on Object.prototype', async () => {
    const members = [
        [
            'response',
            ['ok', 'status', 'statusText', 'url', 'redirected', 'type', 'headers', 'text', 'json', 'arrayBuffer']
        ],
        ['headers', ['__map', 'get', 'has']],
        // Hidden, as the rest of the request's own state is.
        ['xhr', ['__mavoXhrError'], false],
    ];
    // Not `get`, which every property descriptor written as a literal would then inherit.
    const names = members.flatMap(([, list]) => list).filter(name => name !== 'get');
    for (const name of names) {
        Object.defineProperty(Object.prototype, name, {
            get: () => 'inherited',
            set() { throw new Error(`${name} was caught`); },
            configurable: true,
        });
    }
    const response = await fetch(echo);
    const xhr = new XMLHttpRequest();
    xhr.open('GET', 'http://127.0.0.1:1/');
    xhr.send();
    await new Promise(resolve => xhr.addEventListener('loadend', resolve));
    for (const name of names) delete Object.prototype[name];
    const holders = {response, headers: response.headers, xhr};
    for (const [holder, list, enumerable = true] of members) {
        for (const name of list) {
            const slot = Object.getOwnPropertyDescriptor(holders[holder], name);
            assertEqual(slot && [slot.writable, slot.enumerable, slot.configurable], [true, enumerable, true], name);
        }
    }
    assertEqual(
        [response.ok, response.status, response.type, response.headers.get('x-twice'), await response.text() !== ''],
        [true, 200, 'basic', 'b', true]);
    assert(xhr.__mavoXhrError.startsWith('xhr: '), xhr.__mavoXhrError);
});

test('what cannot be read of init is left out, and a body that cannot be read rejects', async () => {
    const lone = '\ud800';
    const noKeys = new Proxy({'x-a': '1'}, {ownKeys() { throw new Error('no keys'); }});
    const noLength = new Proxy([['x-a', '1']], {
        get(target, key) {
            if (key === 'length') throw new Error('no length');
            return target[key];
        }
    });
    const sent = [
        ['method', {method: lone, headers: {'x-a': '1'}}, ['GET', '1', undefined]],
        ['header value', {headers: {'x-a': '1', 'x-lone': lone}}, ['GET', '1', undefined]],
        ['header pair', {headers: [['x-a', '1'], ['x-lone', lone], [lone, 'v']]}, ['GET', '1', undefined]],
        ['keys of a proxy', {headers: noKeys}, ['GET', undefined, undefined]],
        ['length of a proxy', {headers: noLength}, ['GET', undefined, undefined]],
    ];
    for (const [label, init, expected] of sent) {
        const request = await (await fetch(echo, init)).json();
        assertEqual([request.method, request.headers['x-a'], request.headers['x-lone']], expected, label);
    }
    const params = toString => Object.assign(new URLSearchParams('a=1'), {toString});
    const throwing = params(() => {
        throw new Error('no text');
    });
    const rejected = [
        ['url', lone, {}, /^TypeError: fetch: read url: Conversion from string failed: /],
        ['string', echo, {body: lone}, /^TypeError: fetch: read body string: Conversion from string failed: /],
        [
            'number from toString', echo, {body: params(() => 5)},
            /^TypeError: fetch: read body string: Error converting/
        ],
        ['no text from toString', echo, {body: params(() => lone)}, /^TypeError: fetch: read body string: Conversion/],
        ['toString throwing', echo, {body: throwing}, 'fetch: read body string: Exception generated by QuickJS'],
    ];
    for (const [label, url, init, reason] of rejected)
        await assertRejects(fetch(url, {method: 'POST', ...init}), reason, label);
});

test('a body without end is refused at its cap, and the page goes on', async () => {
    const reason = 'TypeError: fetch: the response of 127.0.0.1 is too large: its body exceeds 268435456 bytes';
    await assertRejects(fetch(`${__siteUrl}/endless`), reason);
    assertEqual(await (await fetch(`${__siteUrl}/status/201`)).text(), 'status 201');
});

test('a body that does not fit in the page rejects its request, and the page goes on', async () => {
    const reason = 'TypeError: fetch: the response of 127.0.0.1 is too large for the page: its body of 209715200 ' +
        'bytes does not fit in its memory';
    const held = await fetch(`${__siteUrl}/large`);
    assertEqual(held.status, 200);
    await assertRejects(fetch(`${__siteUrl}/large`), reason);
    assertEqual(await (await fetch(`${__siteUrl}/status/201`)).text(), 'status 201');
    assertEqual(held.url, `${__siteUrl}/large`);
});

test('argument errors reject, and send-time failures reject with their reason', async () => {
    assertThrows(() => fetch(), 'Error converting from js \'undefined\' into type \'url\'');
    await assertRejects(fetch(new URL(echo)), 'TypeError: fetch: first argument must be a string URL');
    for (const body of [42, true, () => 1])
        await assertRejects(
            fetch(echo, {method: 'POST', body}),
            'fetch: body must be a string, Blob/File, FormData, ArrayBuffer, or JSON-shaped object');
    const cyclic = {};
    cyclic.self = cyclic;
    await assertRejects(
        fetch(echo, {method: 'POST', body: cyclic}), 'fetch: JSON.stringify body: Exception generated by QuickJS');
    await assertRejects(fetch(echo, {method: 'BAD METHOD'}), 'fetch: bad method `BAD METHOD`: invalid HTTP method');
    await assertRejects(fetch(echo, {method: ''}), 'fetch: bad method ``: invalid HTTP method');
    await assertRejects(fetch('file:///etc/passwd'), /^TypeError: fetch: /);
    await assertRejects(fetch(echo, {headers: {'X-Bad': 'a\r\nInjected: 1'}}), /^TypeError: fetch: /);
    const data = await fetch('data:text/html;base64,PGI+', {method: 'ANY THING'});
    assertEqual([data.status, data.headers.get('content-type'), await data.text()], [200, 'text/html', '<b>']);
    // What the page made of JSON is read at the call, and a JSON that cannot serve rejects as any bad body does.
    const original = Object.getOwnPropertyDescriptor(globalThis, 'JSON');
    const stringify = JSON.stringify;
    const unusable = [
        [
            'JSON that throws', () => Object.defineProperty(globalThis, 'JSON', {get() { throw new Error('no'); }}),
            'fetch: get JSON.stringify: Exception generated by QuickJS'
        ],
        [
            'JSON not an object', () => Object.defineProperty(globalThis, 'JSON', {value: 5}),
            'fetch: get JSON.stringify: Error converting from js \'int\' into type \'function\''
        ],
        [
            'stringify that throws', () => Object.defineProperty(JSON, 'stringify', {get() { throw new Error('no'); }}),
            'fetch: get JSON.stringify: Exception generated by QuickJS'
        ],
        [
            'stringify not a function', () => Object.defineProperty(JSON, 'stringify', {value: {}}),
            'fetch: get JSON.stringify: Error converting from js \'object\' into type \'function\''
        ],
    ];
    for (const [label, spoil, reason] of unusable) {
        spoil();
        let pending;
        try {
            pending = fetch(echo, {method: 'POST', body: {a: 1}});
        } finally {
            Object.defineProperty(globalThis, 'JSON', original);
            Object.defineProperty(JSON, 'stringify', {value: stringify, writable: true, configurable: true});
        }
        await assertRejects(pending, `TypeError: ${reason}`, label);
    }
    class Custom {
        constructor(message) { this.message = message; }
    }
    globalThis.TypeError = Custom;
    const error = await fetch(5).catch(reason => reason);
    assert(error instanceof Custom);
});
