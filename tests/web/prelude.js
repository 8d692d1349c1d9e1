// What every other script below this folder is written with. Each script is one test, and each of its cases runs in
// a fresh engine:
//
//     test('a removed node has no parent', () => {
//         const p = document.querySelector('p');
//         p.remove();
//         assertEqual(p.parentNode, null);
//     });
//
// The page is the .html file of the same name, or an empty one, at /dir/page.html of a loopback site whose URL, without
// its last slash, is `__siteUrl`. Its `fetch` and XMLHttpRequest reach that site live; script_files_test.cpp lists the
// paths it answers. A case may be async: while it waits, page time passes.
(() => {
    'use strict';

    const cases = [];
    let consoleEntries = [];
    const onNextPoll = [];
    let outcome = null;

    function show(value) {
        if (typeof value === 'string') return JSON.stringify(value);
        if (Array.isArray(value)) return `[${Array.from(value, show).join(', ')}]`;
        if (isPlainObject(value)) return `{${Object.keys(value).map(key => `${key}: ${show(value[key])}`).join(', ')}}`;
        return Object.is(value, -0) ? '-0' : String(value?.outerHTML ?? value);
    }

    function isPlainObject(value) {
        return typeof value === 'object' && value !== null &&
            [Object.prototype, null].includes(Object.getPrototypeOf(value));
    }

    function areEqual(a, b) {
        if (Array.isArray(a) && Array.isArray(b))
            return a.length === b.length && [...a].every((item, i) => areEqual(item, b[i]));
        if (isPlainObject(a) && isPlainObject(b)) {
            const keys = Object.keys(a);
            return keys.length === Object.keys(b).length && keys.every(key => key in b && areEqual(a[key], b[key]));
        }
        return Object.is(a, b);
    }

    function fail(problem, label) { throw new Error(label === undefined ? problem : `${label}: ${problem}`); }

    function checkThrown(error, expected, label) {
        const text = `${error?.name}: ${error?.message}`;
        if (expected instanceof RegExp ? !expected.test(text) : ![text, error?.name, error?.message].includes(expected))
            fail(`expected ${show(expected)} to be thrown, got ${show(text)}`, label);
        return error;
    }

    // In the assertions, `label` is optional and names the row of a table.
    Object.assign(globalThis, {
        test(name, body) { cases.push({name, body}); },

        assert(condition, label) {
            if (!condition) fail(`expected a truthy value, got ${show(condition)}`, label);
        },

        // Arrays and plain objects are compared by content, and everything else as by Object.is.
        assertEqual(actual, expected, label) {
            if (!areEqual(actual, expected)) fail(`expected ${show(expected)}, got ${show(actual)}`, label);
        },

        // `expected` is the error's name, its message, both as in "TypeError: bad", or a RegExp for that. Returns the
        // error.
        assertThrows(action, expected, label) {
            try {
                action();
            } catch (error) {
                return checkThrown(error, expected, label);
            }
            fail(`expected ${show(expected)} to be thrown`, label);
        },

        assertRejects(promise, expected, label) {
            return promise.then(
                value => fail(`expected a rejection, got ${show(value)}`, label),
                error => checkThrown(error, expected, label));
        },

        // Resolves once jobs, requests and the timers already due have run.
        settle() { return new Promise(resolve => onNextPoll.push(resolve)); },

        // Resolves, after `settle`, to the {level, args} entries written since the last call or the page's load began.
        async takeConsole() {
            await settle();
            return consoleEntries.splice(0);
        },
    });

    // The side that the runner calls.
    globalThis.__runner = {
        names: () => cases.map(({name}) => name),

        start(index) {
            (async () => cases[index].body())().then(() => outcome = {}, error => {
                outcome = {
                    failure: `${error?.name ?? 'thrown'}: ${error?.message ?? show(error)}\n${error?.stack ?? ''}`
                };
            });
        },

        // Gives the outcome once there is one, and until then whether the case can go on without page time passing.
        poll(entries) {
            consoleEntries = consoleEntries.concat(entries);
            const waiting = onNextPoll.splice(0);
            waiting.forEach(resolve => resolve());
            return outcome ?? waiting.length > 0;
        },
    };
})();
