test('the window globals are fixed, and a page keeps what it defined', () => {
    assertEqual([self, top, parent, frames].every(value => value === globalThis), true);
    assertEqual(
        [screen.height, screen.availHeight, navigator.userAgent, navigator.languages],
        [1080, 1040, 'Mozilla/5.0 (compatible; mavo/0.0.1)', ['en-US']]);
    assertEqual([matchMedia('(min-width: 1px)').matches, matchMedia(null).media], [false, '']);
    assertEqual([Object.keys(document.styleSheets), document.styleSheets.item(0)], [[], null]);
    assertThrows(() => new ResizeObserver(), 'ResizeObserver constructor: argument 1 is not a function');
    assertThrows(() => ResizeObserver(() => {}), 'Constructor ResizeObserver requires \'new\'');
    assertThrows(() => new Text(), 'TypeError: Text: Illegal constructor');
    assertEqual(Text.prototype.splitText(), undefined);
});

test('storage keeps strings in insertion order, each store its own', () => {
    localStorage.setItem('a', 1);
    localStorage.setItem('b', {});
    localStorage.setItem('a', 2);
    localStorage.plain = 'x';
    assertEqual(
        [localStorage.length, localStorage.key(1.9), localStorage.key(-1), localStorage.getItem('a')],
        [2, 'b', null, '2']);
    assertEqual([sessionStorage.length, localStorage.getItem('plain')], [0, null]);
});

test('animation frames and marks follow page time', async () => {
    const frames = [];
    const id = requestAnimationFrame(time => frames.push(time));
    assert(typeof id === 'number');
    await new Promise(resolve => setTimeout(resolve, 20));
    assertEqual(frames, [16]);
    performance.mark('a', {startTime: 5});
    assertEqual(performance.measure('m', 'a', 'missing').duration, performance.now() - 5);
    performance.mark('b', {startTime: 1});
    assertEqual(performance.measure('n', 'a', 'b').duration, 0);
    assertEqual(performance.getEntriesByType('measure').map(entry => entry.name), ['m', 'n']);
});

test('a message posted to a port arrives before the pump rests', async () => {
    const {port1, port2} = new MessageChannel();
    const received = [];
    port2.onmessage = event => received.push(event.data);
    port1.postMessage({n: 1});
    assertEqual(received, []);
    await settle();
    assertEqual(received, [{n: 1}]);
    assert(port1 instanceof MessagePort);
});

test('event subclasses default their members, and listener objects are called through handleEvent', () => {
    const change = new HashChangeEvent('hashchange', {newURL: 'x'});
    assertEqual([change.newURL, change.oldURL, change.type, change instanceof Event], ['x', '', 'hashchange', true]);
    const div = document.createElement('div');
    const calls = [];
    const listener = {handleEvent(event) { calls.push(['first', event.type, this === listener]); }};
    div.addEventListener('x', listener);
    div.addEventListener('x', listener);
    div.dispatchEvent(new Event('x'));
    listener.handleEvent = () => calls.push(['second']);
    div.dispatchEvent(new Event('x'));
    div.removeEventListener('x', listener);
    div.dispatchEvent(new Event('x'));
    assertEqual(calls, [['first', 'x', true], ['second']]);
    let heard = 0;
    cookieStore.addEventListener('change', () => ++heard);
    cookieStore.dispatchEvent({type: 'change', bubbles: false});
    assertEqual(heard, 1);
});

test('EventTarget.prototype takes listener objects and event-like objects on every receiver', async () => {
    class Bus extends EventTarget {}
    const receivers = [
        ['EventTarget', new EventTarget()],
        ['subclass', new Bus()],
        ['object', Object.create(EventTarget.prototype)],
    ];
    const notAnEvent =
        'TypeError: Failed to execute \'dispatchEvent\' on \'EventTarget\': parameter 1 is not of type \'Event\'.';
    for (const [label, target] of receivers) {
        const calls = [];
        const listener = {
            handleEvent(event) {
                calls.push([this === listener, event.type, event.target === target, event.currentTarget === target]);
            },
        };
        target.addEventListener('x', listener);
        target.addEventListener('x', null);
        target.addEventListener('x', () => {
            throw new Error('boom');
        });
        assertEqual(target.dispatchEvent({type: 'x', bubbles: false}), true, label);
        assertEqual(target.dispatchEvent(new CustomEvent('x')), true, label);
        target.removeEventListener('x', listener);
        const event = new Event('x');
        target.dispatchEvent(event);
        assertEqual(event.target === target, true, label);
        assertEqual(calls, [[true, 'x', false, false], [true, 'x', true, true]], label);
        assertEqual(Object.keys(target), [], label);
        assertThrows(() => target.dispatchEvent({type: 'x'}), notAnEvent, label);
        const errors = (await takeConsole()).filter(entry => entry.level === 'error').map(entry => entry.args);
        assertEqual(errors, Array(3).fill(['EventTarget dispatch listener threw:', 'boom']), label);
    }
});

test('the replaced listener methods and the observers are not enumerable', () => {
    const members = [
        [EventTarget.prototype, ['addEventListener', 'removeEventListener', 'dispatchEvent']],
        [Element.prototype, ['addEventListener', 'removeEventListener']],
        [Object.getPrototypeOf(document), ['addEventListener', 'removeEventListener']],
        [AbortSignal.prototype, ['addEventListener', 'removeEventListener']],
        [globalThis, ['MutationObserver', 'IntersectionObserver', 'IntersectionObserverEntry']],
    ];
    for (const [holder, names] of members) {
        for (const name of names) {
            const slot = Object.getOwnPropertyDescriptor(holder, name);
            assertEqual(
                [typeof slot.value, slot.writable, slot.enumerable, slot.configurable], ['function', true, false, true],
                name);
        }
        const listed = Object.keys(holder);
        for (const key in holder) listed.push(key);
        assertEqual(names.filter(name => listed.includes(name)), [], 'keys and for...in');
    }
});

test('the factories make elements of the document', () => {
    const option = new Option('A', 'a', false, true);
    assertEqual([option.tagName, option.textContent, option.value, option.selected], ['OPTION', 'A', 'a', true]);
    // The third argument gives the attribute, the fourth the selectedness.
    const rows = [
        [['a'], [false, false]], [['a', '1', true], [true, false]], [['a', '1', true, false], [true, false]],
        [['a', '1', false, true], [false, true]], [['a', '1', true, true], [true, true]]
    ];
    for (const [args, expected] of rows) {
        const made = new Option(...args);
        assertEqual([made.defaultSelected, made.selected], expected, JSON.stringify(args));
    }
    const parsed = new DOMParser().parseFromString('<p id="x">hi</p>', 'text/html');
    assertEqual(parsed.body.innerHTML, '<p id="x">hi</p>');
    assertEqual(new XMLSerializer().serializeToString(parsed.body.firstChild), '<p id="x">hi</p>');
});

test('the fallback classes hold their bodies, and text is UTF-8', async () => {
    const response = new Response('é€', {status: 404});
    assertEqual([response.ok, response.status, await response.text()], [false, 404, 'é€']);
    assertEqual([...new Uint8Array(await response.arrayBuffer())], [0xC3, 0xA9, 0xE2, 0x82, 0xAC]);
    assertEqual([...new TextEncoder().encode('€😀')], [0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80]);
    const bytes = new Uint8Array([0x41, 0xE2, 0x82, 0xAC, 0x42]);
    assertEqual(new TextDecoder().decode(bytes.subarray(1, 4)), '€');
    assertEqual(typeof new TextDecoder().decode(new Uint8Array([0xE2])), 'string');
    const request = new Request('/x', {method: 'post'});
    assertEqual([request.method, request.clone().url, request.clone().method], ['POST', '/x', 'POST']);
    const reader = new ReadableStream().getReader();
    assertEqual(await reader.read(), {value: undefined, done: true});
});

test('DOM prototypes are completed without replacing native members', () => {
    const tokens = document.createElement('p').classList;
    tokens.add('a', 'b');
    assertEqual([...tokens], ['a', 'b']);
    const div = document.createElement('div');
    assertEqual([div.nodeValue, document.createTextNode('t').nodeValue], [null, 't']);
    const [text, comment] = [document.createTextNode('t'), document.createComment('c')];
    text.nodeValue = 'written';
    comment.nodeValue = 'noted';
    div.nodeValue = 'ignored';
    div.append(text, comment);
    assertEqual([div.innerHTML, comment.cloneNode().nodeValue], ['written<!--noted-->', 'noted']);
    assertEqual(div.isEqualNode(div.cloneNode(true)), true);
    history.pushState(null, '', '/moved');
    assertEqual(document.URL, `${__siteUrl}/moved`);
    document.currentScript = div;
    assertEqual(document.currentScript, div);
    assertEqual(
        [document.compatMode, document.characterSet, document.visibilityState], ['CSS1Compat', 'UTF-8', 'visible']);
});

test('every observed element in the document counts as visible, once', async () => {
    const seen = [];
    const observer = new IntersectionObserver(
        entries => seen.push(...entries.map(entry => [entry.target.id, entry.isIntersecting])));
    const inside = document.body.appendChild(Object.assign(document.createElement('p'), {id: 'in'}));
    const outside = Object.assign(document.createElement('p'), {id: 'out'});
    observer.observe(inside);
    observer.observe(inside);
    observer.observe(outside);
    await settle();
    assertEqual(seen, [['in', true], ['out', false]]);
    document.body.appendChild(outside);
    assertEqual(mavo.flushIntersectionObservers(), 0);
    observer.unobserve(inside);
    observer.observe(inside);
    await settle();
    assertEqual(seen.length, 3);
    observer.disconnect();
    observer.observe(inside);
    observer.observe(outside);
    await settle();
    assertEqual(seen.length, 5);
    assertThrows(() => new IntersectionObserver(() => {}, {threshold: 1.5}), 'RangeError');
    assertEqual(new IntersectionObserver(() => {}, {threshold: [0.5, 0, 1]}).thresholds, [0, 0.5, 1]);
});
