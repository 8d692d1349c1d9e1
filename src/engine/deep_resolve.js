// Awaits a value and the promises within its arrays and plain objects, one after another.

const MAX_DEPTH = 32;

async function deepResolve(value, depth = 0) {
    if (depth > MAX_DEPTH || typeof value !== 'object' || value === null) return value;
    if (typeof value.then === 'function') return deepResolve(await value, depth + 1);

    if (Array.isArray(value)) {
        const items = new Array(value.length);
        for (let i = 0; i < items.length; i++) items[i] = await deepResolve(value[i], depth + 1);
        return items;
    }
    if (Object.getPrototypeOf(value) === Object.prototype) {
        let members = {};
        for (const key of Object.keys(value)) {
            const member = await deepResolve(value[key], depth + 1);
            // Assigning this one key would change the prototype instead.
            if (key === '__proto__')
                members = {...members, [key]: member};
            else
                members[key] = member;
        }
        return members;
    }
    return value;
}

Object.defineProperty(globalThis, '__mavoDeepResolve', {value: deepResolve});
