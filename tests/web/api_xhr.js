const echo = `${__siteUrl}/echo`;

function finished(xhr) { return new Promise(resolve => xhr.addEventListener('loadend', () => resolve(xhr))); }

test('a request is queued at send and answered by the pump, events in order', async () => {
    const xhr = new XMLHttpRequest();
    const seen = [];
    xhr.onreadystatechange = () => seen.push(xhr.readyState);
    xhr.onload = () => seen.push('load');
    xhr.open('post', '/echo?q');
    xhr.setRequestHeader('X-A', '1');
    xhr.setRequestHeader('X-A', '1');
    xhr.responseType = 'json';
    xhr.send({a: 1});
    assertEqual(xhr.readyState, 1);
    await finished(xhr);
    assertEqual(seen, [1, 2, 3, 4, 'load']);
    assertEqual([xhr.status, xhr.statusText, xhr.responseURL], [200, 'OK', `${echo}?q`]);
    assertEqual([xhr.response.method, xhr.response.body, xhr.response.headers['x-a']], ['POST', '{"a":1}', '1, 1']);
    assertEqual(xhr.getResponseHeader('X-Twice'), 'b');
    assert(xhr.getAllResponseHeaders().endsWith('\r\n'));
    assertThrows(() => XMLHttpRequest(), 'XMLHttpRequest: Illegal constructor (must be called with new)');
});

test('binary bodies go out as fetch sends them', async () => {
    const form = new FormData();
    form.append('k', 'v');
    const cases = [
        [new URLSearchParams('a=1'), 'a=1', 'application/x-www-form-urlencoded;charset=UTF-8'],
        [new Blob(['blob'], {type: 'text/x'}), 'blob', 'text/x'],
        [new Uint8Array([104, 105]), 'hi', undefined],
        [form, null, /^multipart\/form-data; boundary=/],
        [new Float32Array([1.5]), '{"0":1.5}', undefined],
        [new Int8Array([-1, 2]), '{"0":-1,"1":2}', undefined],
        [new Uint8ClampedArray([7]), '{"0":7}', undefined],
        [new DataView(new ArrayBuffer(2)), '{}', undefined],
        // What a body is decides, as for fetch, and not what it inherits from.
        ...[Blob, FormData, URLSearchParams, ArrayBuffer].map(type => [Object.create(type.prototype), '{}', undefined]),
        [Object.setPrototypeOf(new Blob(['blob'], {type: 'text/x'}), Object.prototype), 'blob', 'text/x'],
    ];
    for (const [index, [body, sent, type]] of cases.entries()) {
        const xhr = new XMLHttpRequest();
        xhr.open('POST', echo);
        xhr.send(body);
        const request = JSON.parse((await finished(xhr)).responseText);
        if (sent !== null)
            assertEqual(request.body, sent, `row ${index}`);
        else
            assert(request.body.includes('name="k"\r\n\r\nv\r\n'), request.body);
        const header = request.headers['content-type'];
        assert(type instanceof RegExp ? type.test(header) : header === type, `row ${index}: ${header}`);
    }
});

test('a body that does not fit in the page fails its request, and the page goes on', async () => {
    for (const type of ['', 'arraybuffer']) {
        const xhr = new XMLHttpRequest();
        const seen = [];
        xhr.open('GET', '/large');
        for (const event of ['readystatechange', 'load', 'error', 'loadend'])
            xhr.addEventListener(event, () => seen.push(`${event} ${xhr.readyState}`));
        xhr.responseType = type;
        xhr.send();
        await finished(xhr);
        assertEqual(seen, ['readystatechange 4', 'error 4', 'loadend 4'], type);
        assertEqual([xhr.status, xhr.responseText, xhr.response], [0, '', null], type);
    }
    const xhr = new XMLHttpRequest();
    xhr.open('GET', `${__siteUrl}/status/201`);
    xhr.send();
    assertEqual((await finished(xhr)).responseText, 'status 201');
});

test('open and setRequestHeader refuse what HTTP cannot carry with a SyntaxError', () => {
    const refused = (call, message) => {
        try {
            call();
        } catch (error) {
            return assertEqual(
                [error instanceof DOMException, error.name, error.message], [true, 'SyntaxError', message]);
        }
        fail(`no SyntaxError: ${message}`);
    };
    const xhr = new XMLHttpRequest();
    for (const method of ['GE T', '', 'GET\r\n', 'G\u00e9T'])
        refused(() => xhr.open(method, '/echo'), `XMLHttpRequest.open: '${method}' is not a valid HTTP method`);
    assertEqual(xhr.readyState, 0);
    xhr.open('propfind', '/echo');
    for (const name of ['X A', '', 'X-A:', 'X\u00e9'])
        refused(
            () => xhr.setRequestHeader(name, '1'),
            `XMLHttpRequest.setRequestHeader: '${name}' is not a valid HTTP header name`);
    for (const value of ['a\r\nB: 1', 'a\nb', 'a\0b'])
        refused(
            () => xhr.setRequestHeader('X-A', value),
            'XMLHttpRequest.setRequestHeader: the value of \'X-A\' is not a valid HTTP header value');
    xhr.setRequestHeader('X-B', ' \t b c\r\n');
    assertEqual(xhr.__headers, [{name: 'X-B', value: 'b c'}]);
    assertEqual([xhr.readyState, xhr.__method], [1, 'PROPFIND']);
});

test(
    'open refuses CONNECT, TRACE and TRACK in any case with a SecurityError, and sends every other method',
    async () => {
        const xhr = new XMLHttpRequest();
        for (const method of ['CONNECT', 'connect', 'TRACE', 'trace', 'Trace', 'TRACK', 'tRaCk']) {
            const error = assertThrows(() => xhr.open(method, '/echo'), 'SecurityError', method);
            assertEqual(
                [error instanceof DOMException, error.message],
                [true, `XMLHttpRequest.open: '${method}' HTTP method is unsupported`], method);
            assertEqual(xhr.readyState, 0, method);
        }
        // A request whose state a page wrote itself is not sent either.
        xhr.open('GET', '/echo');
        xhr.__method = 'TRACE';
        xhr.send();
        assertEqual([xhr.readyState, xhr.status], [4, 0]);
        for (const method of ['TRACES', 'CONNECTS', 'propfind']) {
            xhr.open(method, '/echo');
            assertEqual(xhr.readyState, 1, method);
        }
        for (const method of ['GET', 'delete', 'Options', 'patch', 'POST', 'put']) {
            const sent = new XMLHttpRequest();
            sent.open(method, echo);
            sent.send();
            await finished(sent);
            assertEqual(JSON.parse(sent.responseText || '{}').method, method.toUpperCase(), method);
        }
    });

test('headers that page script may not set are left out, as a browser leaves them', async () => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', echo);
    const given = {
        Host: 'evil.example',
        Cookie: 'a=b',
        'Content-Length': '1',
        'Sec-Fetch-Site': 'none',
        'Proxy-Authorization': 'x',
        'X-HTTP-Method-Override': 'get, Trace',
        'X-Method-Override': 'PATCH',
        'X-Kept': 'k'
    };
    for (const [name, value] of Object.entries(given)) xhr.setRequestHeader(name, value);
    // What the request's own state says is read as it stands at send, and left out all the same.
    xhr.__headers.push({name: 'referer', value: 'http://evil.example/'});
    xhr.send();
    const {headers} = JSON.parse((await finished(xhr)).responseText);
    assertEqual(headers.host, new URL(echo).host);
    assertEqual(
        [headers.cookie, headers.referer, headers['sec-fetch-site'], headers['proxy-authorization']],
        [undefined, undefined, undefined, undefined]);
    assertEqual(
        [headers['x-http-method-override'], headers['x-method-override'], headers['x-kept']],
        [undefined, 'PATCH', 'k']);
});

test('an aborted request can be opened again and finishes once', async () => {
    const xhr = new XMLHttpRequest();
    const statuses = [];
    xhr.onload = () => statuses.push(xhr.status);
    xhr.open('GET', `${__siteUrl}/status/404`);
    xhr.send();
    xhr.abort();
    assertEqual(xhr.readyState, 4);
    xhr.open('GET', `${__siteUrl}/status/201`);
    xhr.send();
    await finished(xhr);
    await settle();
    assertEqual(statuses, [201]);
});

test('a failure ends in the error state; a json body that is not json gives null', async () => {
    const bad = new XMLHttpRequest();
    const seen = [];
    for (const type of ['readystatechange', 'error', 'load', 'loadend'])
        bad.addEventListener(type, () => seen.push(type));
    bad.open('POST', 'http://127.0.0.1:1/');
    bad.send(new Float64Array([1]));
    await finished(bad);
    assertEqual(seen, ['readystatechange', 'readystatechange', 'error', 'loadend']);
    assertEqual([bad.readyState, bad.status, bad.statusText], [4, 0, '']);
    assert(bad.__mavoXhrError.startsWith('xhr: '), bad.__mavoXhrError);
    const text = new XMLHttpRequest();
    text.open('GET', `${__siteUrl}/status/404`);
    text.responseType = 'json';
    text.send();
    await finished(text);
    assertEqual([text.status, text.response, text.responseText], [404, null, 'status 404']);
    const buffer = new XMLHttpRequest();
    buffer.open('GET', `${__siteUrl}/status/204`);
    buffer.responseType = 'arraybuffer';
    buffer.send();
    await finished(buffer);
    assertEqual([buffer.response instanceof ArrayBuffer, buffer.response.byteLength], [true, 0]);
});

test('the state of a request is its own and never enumerated', async () => {
    const hiddenNames = xhr => {
        const listed = Object.keys(xhr);
        for (const key in xhr) listed.push(key);
        return listed.filter(key => key.startsWith('__'));
    };
    const steps = [
        ['made', xhr => xhr],
        ['opened', xhr => xhr.open('POST', echo, true)],
        [
            'with headers and listeners',
            xhr => {
                xhr.setRequestHeader('X-A', '1');
                xhr.addEventListener('load', () => {});
                xhr.overrideMimeType('text/plain');
            }
        ],
        ['answered', async xhr => (xhr.send('b'), await finished(xhr))],
        ['aborted', xhr => (xhr.open('GET', echo), xhr.send(), xhr.abort())],
        ['failed', async xhr => (xhr.open('GET', 'http://127.0.0.1:1/'), xhr.send(), await finished(xhr))],
    ];
    const xhr = new XMLHttpRequest();
    for (const [label, step] of steps) {
        await step(xhr);
        assertEqual(hiddenNames(xhr), [], label);
    }
    assert(xhr.__mavoXhrError.startsWith('xhr: ') && xhr.__method === 'GET' && xhr.__headers.length === 0);
});
