// A page may put accessors on Object.prototype under the names that descriptors and options objects are read for. The
// descriptors and options that the platform makes for itself have no prototype, so that what it defines and does is
// the same whatever the page put there: a table of those names, each a throwing getter before every lazy member is
// made and every support script has run.

// What the platform reads of a descriptor or an options object. The first case finds them anew.
const DESCRIPTORS = ['configurable', 'enumerable', 'get', 'set', 'value', 'writable'];
const LISTENERS = ['capture', 'once', 'passive', 'signal'];
const EVENTS = [
    'altKey',  'bubbles',   'button',    'buttons',     'cancelable',         'charCode', 'clientX',       'clientY',
    'code',    'composed',  'ctrlKey',   'data',        'deltaMode',          'deltaX',   'deltaY',        'deltaZ',
    'detail',  'height',    'inputType', 'isComposing', 'isPrimary',          'key',      'keyCode',       'location',
    'metaKey', 'movementX', 'movementY', 'pointerId',   'pointerType',        'pressure', 'relatedTarget', 'repeat',
    'screenX', 'screenY',   'shiftKey',  'state',       'tangentialPressure', 'tiltX',    'tiltY',         'twist',
    'view',    'which',     'width',
];
// Requests, bodies, observers, marks, and the language's own options.
const OTHERS = [
    'body',      'cache',    'cause',      'credentials',    'duration',     'end',           'endings',
    'fatal',     'headers',  'ignoreBOM',  'integrity',      'lastModified', 'maxByteLength', 'method',
    'mode',      'redirect', 'referrer',   'referrerPolicy', 'root',         'rootMargin',    'start',
    'startTime', 'status',   'statusText', 'stream',         'threshold',    'type',          'url',
];
const NAMES = [...DESCRIPTORS, ...LISTENERS, ...EVENTS, ...OTHERS];

// The names that `use` reads of the object it is given, through `get` or `in`.
function namesRead(use) {
    const read = new Set();
    const note = key => typeof key === 'string' && !(key in Object.prototype) && read.add(key);
    const options = new Proxy({}, {
        get(target, key) { note(key); },
        has(target, key) {
            note(key);
            return false;
        },
    });
    try {
        use(options);
    } catch {
        // What it reads before it throws counts the same.
    }
    return [...read];
}

const isConstructor = value => {
    try {
        Reflect.construct(String, [], value);
        return true;
    } catch {
        return false;
    }
};

// The classes of the global object. Those of this file's functions that could be called with `new` are left out.
const globalConstructors = () => Reflect.ownKeys(globalThis).flatMap(key => {
    const value = Reflect.getOwnPropertyDescriptor(globalThis, key)?.value;
    return typeof value === 'function' && /^[A-Z]/.test(value.name) && isConstructor(value) ? [value] : [];
});

test('the table holds every name that the platform reads of a descriptor or an options object', () => {
    const read = new Set();
    const add = use => namesRead(use).forEach(name => read.add(name));
    add(options => Object.defineProperty({}, 'x', options));
    add(options => Object.create(null, {x: options}));
    for (const method of ['addEventListener', 'removeEventListener'])
        add(options => new EventTarget()[method]('x', () => {}, options));
    add(options => document.createElement('p').addEventListener('x', () => {}, options));
    // The options of a constructor come after its first argument or two.
    for (const Class of globalConstructors()) {
        add(options => new Class('x', options));
        add(options => new Class(() => {}, options));
        add(options => new Class([], 'x', options));
    }
    add(options => new TextDecoder().decode(new Uint8Array(), options));
    add(options => document.createElement('div').attachShadow(options));
    add(options => document.createElement('p').getRootNode(options));
    add(options => performance.mark('x', options));
    add(options => performance.measure('x', options));
    add(options => history.pushState(options, ''));
    const missing = [...read].filter(name => !NAMES.includes(name)).sort();
    assertEqual(missing, []);
});

// Makes every member of the object and of its prototypes up to Object.prototype.
function makeMembers(object, made) {
    for (let at = object; at !== null && at !== Object.prototype && !made.has(at); at = Reflect.getPrototypeOf(at)) {
        made.add(at);
        for (const key of Reflect.ownKeys(at)) Reflect.getOwnPropertyDescriptor(at, key);
    }
}

// Every lazy member made, every constructor of the global object called, and the support scripts run.
function probe() {
    const made = new Set();
    const failures = [];
    const attempt = (what, action) => {
        try {
            action();
        } catch (error) {
            failures.push(`${what}: ${error?.message} ${error?.stack}`);
        }
    };
    for (const key of Reflect.ownKeys(globalThis)) {
        attempt(String(key), () => {
            const value = Reflect.getOwnPropertyDescriptor(globalThis, key)?.value;
            if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return;
            makeMembers(value, made);
            if (typeof value === 'function' && value.prototype) makeMembers(value.prototype, made);
        });
    }
    for (const Class of globalConstructors()) {
        for (const make of [() => new Class(), () => new Class(() => {})]) {
            try {
                makeMembers(make(), made);
            } catch {
                // Many ask for arguments; what they did up to that point is what counts.
            }
        }
    }
    attempt('encode', () => assertEqual([...new TextEncoder().encode('x')], [120]));
    attempt('decode', () => assertEqual(new TextDecoder().decode(new Uint8Array([120])), 'x'));
    attempt('listeners and events', () => {
        const p = document.createElement('p');
        let calls = 0;
        p.addEventListener('click', () => calls++, {__proto__: null, once: true});
        p.click();
        p.dispatchEvent(new MouseEvent('click', {__proto__: null, bubbles: true}));
        p.dispatchEvent(new KeyboardEvent('keydown', {__proto__: null, key: 'a'}));
        p.dispatchEvent(new CustomEvent('x', {__proto__: null, detail: 1}));
        assertEqual(calls, 1);
    });
    attempt('elements', () => {
        customElements.define('x-probe', class extends HTMLElement {});
        document.body.innerHTML = '<x-probe data-a="1"></x-probe><input>';
        const element = document.body.firstChild;
        element.dataset.b = '2';
        element.style.color = 'red';
        element.attachShadow({__proto__: null, mode: 'open'}).innerHTML = '<slot></slot>';
        const observer = new MutationObserver(() => {});
        observer.observe(document.body, {__proto__: null, childList: true, attributes: true, subtree: true});
        document.body.append(document.createElement('p'));
        element.setAttribute('title', 'x');
        assertEqual(observer.takeRecords().map(record => record.type), ['childList', 'attributes']);
        document.body.querySelector('input').value = 'x';
    });
    attempt('history', () => {
        history.pushState(null, '', '#a');
        history.replaceState(null, '', '#b');
    });
    attempt('performance', () => {
        performance.mark('a');
        performance.measure('b', 'a');
    });
    attempt('requests', () => {
        new Response('x', {__proto__: null, status: 201});
        new Request(`${__siteUrl}/echo`, {__proto__: null, method: 'POST', body: 'x'});
        new XMLHttpRequest().open('GET', `${__siteUrl}/echo`);
        new Blob(['x'], {__proto__: null, type: 'text/plain'});
    });
    return failures;
}

for (const name of NAMES) {
    test(`a throwing getter named ${name} on Object.prototype is never called by the platform`, () => {
        const calls = [];
        Object.defineProperty(Object.prototype, name, {
            get() {
                calls.push(name);
                throw new Error(`${name} read`);
            },
            configurable: true,
        });
        let failures;
        try {
            failures = probe();
        } finally {
            delete Object.prototype[name];
        }
        assertEqual(failures, []);
        assertEqual(calls, []);
    });
}
