// What the engine defines at its start looks the same before a page first uses it as after: a member made at its first
// use is listed in its place, with its attributes, and making it adds or moves nothing.

function listing(objects) {
    return objects.map(([name, object]) => [name, Reflect.ownKeys(object).map(String), Object.keys(object)]);
}

function makeEveryMember(object) {
    for (const key of Reflect.ownKeys(object)) Object.getOwnPropertyDescriptor(object, key);
}

test('making every member of the globals and of the native prototypes changes none of their listings', () => {
    const natives = ['Element', 'Document', 'DOMTokenList', 'ShadowRoot', 'Event', 'EventTarget', 'URL', 'Blob'];
    const objects = [
        ['globalThis', globalThis], ...natives.map(name => [name, globalThis[name].prototype]),
        ...natives.map(name => [`${name} itself`, globalThis[name]])
    ];
    const before = listing(objects);
    for (const [, object] of objects) makeEveryMember(object);
    assertEqual(listing(objects), before);
});
