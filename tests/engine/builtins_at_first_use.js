// Replaces every member of the language's built-ins, and each of their global names, with one that records its use
// and then does what it replaced; makes every member of the platform that waits for its first use, three levels down
// from the global object; puts the built-ins back; and gives the uses recorded meanwhile, one a line. What is made at
// its first use must take only what its script took when it ran, before any page could replace it.
(() => {
    const {ownKeys, apply, construct} = Reflect;
    const {getOwnPropertyDescriptor: describe, defineProperty: define, getPrototypeOf: prototypeOf, assign} = Object;
    const String_ = String, Set_ = Set, {has, add} = Set.prototype;
    const uses = [];
    const record = (name, original) => function(...args) {
        uses[uses.length] = name;
        return new.target ? construct(original, args, new.target) : apply(original, this, args);
    };
    const GLOBALS = [
        'Object',
        'Function',
        'Array',
        'String',
        'Number',
        'Boolean',
        'Symbol',
        'BigInt',
        'Math',
        'JSON',
        'Reflect',
        'Promise',
        'Map',
        'Set',
        'WeakMap',
        'WeakSet',
        'WeakRef',
        'FinalizationRegistry',
        'RegExp',
        'Date',
        'Error',
        'TypeError',
        'RangeError',
        'SyntaxError',
        'ReferenceError',
        'EvalError',
        'URIError',
        'AggregateError',
        'ArrayBuffer',
        'DataView',
        'Uint8Array',
        'Int32Array',
        'Float64Array',
        'Proxy',
        'Iterator',
        'parseInt',
        'parseFloat',
        'isNaN',
        'isFinite',
        'encodeURIComponent',
        'decodeURIComponent',
        'encodeURI',
        'decodeURI',
        'escape',
        'unescape'
    ];
    const objects = [], noted = new Set_();
    const note = (name, object) => {
        if (object === null || (typeof object !== 'object' && typeof object !== 'function') ||
            apply(has, noted, [object]))
            return;
        apply(add, noted, [object]);
        objects[objects.length] = [name, object];
    };
    for (let i = 0; i < GLOBALS.length; i++) {
        const value = globalThis[GLOBALS[i]];
        note(GLOBALS[i], value);
        if (typeof value === 'function') note(`${GLOBALS[i]}.prototype`, value.prototype);
    }
    note('%TypedArray%', prototypeOf(Uint8Array));
    note('%TypedArray%.prototype', prototypeOf(Uint8Array.prototype));
    note('%ArrayIteratorPrototype%', prototypeOf([][Symbol.iterator]()));
    note('%IteratorPrototype%', prototypeOf(prototypeOf([][Symbol.iterator]())));
    note('%StringIteratorPrototype%', prototypeOf(''[Symbol.iterator]()));
    note('%MapIteratorPrototype%', prototypeOf(new Map()[Symbol.iterator]()));
    note('%SetIteratorPrototype%', prototypeOf(new Set()[Symbol.iterator]()));
    note('%GeneratorPrototype%', prototypeOf(function*() {}.prototype));
    note('%RegExpStringIteratorPrototype%', prototypeOf(/a/[Symbol.matchAll]('')));

    // Each replacement: the holder, the key, the member as it was and what replaces it. A method is read through an
    // accessor, so that taking it is recorded as well as calling it.
    const replacements = [];
    for (let i = 0; i < objects.length; i++) {
        const name = objects[i][0], object = objects[i][1], keys = ownKeys(object);
        for (let j = 0; j < keys.length; j++) {
            const key = keys[j], was = describe(object, key), member = `${name}.${String_(key)}`;
            if (!was.configurable && !was.writable) continue;
            let now;
            if (typeof was.value === 'function') {
                const replaced = record(member, was.value);
                now = was.configurable ?
                    {get: record(`read ${member}`, () => replaced), enumerable: was.enumerable, configurable: true} :
                    assign({}, was, {value: replaced});
            } else if (was.get || was.set) {
                now =
                    assign({}, was, {get: was.get && record(member, was.get), set: was.set && record(member, was.set)});
            } else {
                continue;
            }
            replacements[replacements.length] = [object, key, was, now];
        }
    }
    for (let i = 0; i < GLOBALS.length; i++) {
        const was = describe(globalThis, GLOBALS[i]), value = was.value;
        replacements[replacements.length] = [
            globalThis, GLOBALS[i], was,
            {get: record(GLOBALS[i], () => value), enumerable: was.enumerable, configurable: true}
        ];
    }
    for (let i = 0; i < replacements.length; i++) define(replacements[i][0], replacements[i][1], replacements[i][3]);

    const walked = new Set_();
    const walk = (object, depth) => {
        if (object === null || (typeof object !== 'object' && typeof object !== 'function') ||
            apply(has, walked, [object]))
            return;
        apply(add, walked, [object]);
        const keys = ownKeys(object);
        for (let i = 0; i < keys.length; i++) {
            let member;
            try {
                member = describe(object, keys[i]);
            } catch {
                continue;
            }
            if (depth > 0 && 'value' in member) walk(member.value, depth - 1);
        }
        walk(prototypeOf(object), depth);
    };
    walk(globalThis, 3);

    for (let i = replacements.length - 1; i >= 0; i--)
        define(replacements[i][0], replacements[i][1], replacements[i][2]);
    return [...new Set(uses)].sort().join('\n');
})()
