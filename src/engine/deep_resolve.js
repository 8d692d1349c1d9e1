// Awaits a value and the promises within its arrays and plain objects, one after another.
//
// Only a promise costs a job: a value without one is copied at once, so that a large result (the snapshot of a form of
// thousands of controls) does not spend the job budget of the microtask queue on members that need no waiting.
//
// A promise is waited for as the engine's own `await` would, without a look at its `then` or its `constructor`, so
// that the page sees no call of its code, no promise of its own kind and no turn of its jobs that it did not make.
// `natives` gives `isPromise` and `onSettled`, which waits so.

const MAX_DEPTH = 32;
const {isPromise, onSettled} = natives;
const {defineProperty, getOwnPropertyDescriptor, getPrototypeOf, hasOwn, keys} = Object;
const {ownKeys} = Reflect;
const {isArray} = Array;
const ObjectPrototype = Object.prototype;

// Lets an `await` take one of this script's promises as it stands: an own `constructor` spares the look at the one that
// the page may have put on Promise.prototype.
const awaitable = promise => defineProperty(promise, 'constructor', {__proto__: null, value: Promise});

// A promise of what a promise of the page's settles to.
const settledOf = promise => awaitable(new Promise((resolve, reject) => onSettled(promise, resolve, reject)));

// Whether the copies may take their members by assignment: not where a page has put an accessor on Object.prototype,
// whose setter would take the value. Asked at the start and after each wait, when page code may have run. A name that
// stands where it stood when the engine started is passed over, since a look at one of the engine's own would make it
// where it is still to be made at its first use; an assignment that one of them refuses is a definition instead.
const ENGINE_NAMES = ownKeys(ObjectPrototype);
let assigning = true;
function mayAssign() {
    const names = ownKeys(ObjectPrototype);
    for (let at = 0; at < names.length; at++) {
        if (names[at] === ENGINE_NAMES[at]) continue;
        const slot = getOwnPropertyDescriptor(ObjectPrototype, names[at]);
        if (hasOwn(slot, 'get') || slot.writable === false) return false;
    }
    return true;
}

function defineMember(copy, name, member) {
    defineProperty(copy, name, {__proto__: null, value: member, writable: true, enumerable: true, configurable: true});
}

function assignMember(copy, name, member) {
    if (name === '__proto__') return defineMember(copy, name, member);
    try {
        copy[name] = member;
    } catch {
        defineMember(copy, name, member);
    }
}

// What is left to settle: a promise of the settled value. The page cannot make one, nor pass for one.
class Pending {
    #promise;
    constructor(promise) { this.#promise = awaitable(promise); }
    static promiseOf(value) {
        return typeof value === 'object' && value !== null && #promise in value ? value.#promise : undefined;
    }
}

// The settled value, or a Pending where something had to be awaited.
function settle(value, depth) {
    if (depth > MAX_DEPTH || typeof value !== 'object' || value === null) return value;
    // An array is never a promise, and a promise is told by what it is: nothing of it that the page may have changed
    // is looked at.
    if (!isArray(value) && isPromise(value))
        return new Pending((async () => laterOn(await settledOf(value), depth + 1))());
    if (typeof value.then === 'function') return new Pending((async () => laterOn(await value, depth + 1))());
    if (isArray(value)) {
        const indexes = new Array(value.length);
        for (let at = 0; at < indexes.length; at++) indexes[at] = at;
        return settleMembers(value, new Array(indexes.length), indexes, depth);
    }
    if (getPrototypeOf(value) === ObjectPrototype) return settleMembers(value, {}, keys(value), depth);
    return value;
}

// `settle`, as something to await.
function later(value, depth) {
    const settled = settle(value, depth);
    return Pending.promiseOf(settled) ?? settled;
}

// `later`, once page code may have run.
function laterOn(value, depth) {
    if (typeof value === 'object' && value !== null) assigning = mayAssign();
    return later(value, depth);
}

// Settles the members named in `names` into `copy`, in order. From the first that has to be awaited on, each waits for
// the one before it.
function settleMembers(value, copy, names, depth) {
    let put = assigning ? assignMember : defineMember;
    const rest = async (at, promise) => {
        const member = await promise;
        put = (assigning = mayAssign()) ? assignMember : defineMember;
        put(copy, names[at], member);
        for (at++; at < names.length; at++) {
            const member = settle(value[names[at]], depth + 1);
            const waiting = Pending.promiseOf(member);
            if (!waiting) {
                put(copy, names[at], member);
                continue;
            }
            const settled = await waiting;
            put = (assigning = mayAssign()) ? assignMember : defineMember;
            put(copy, names[at], settled);
        }
        return copy;
    };
    for (let at = 0; at < names.length; at++) {
        const member = settle(value[names[at]], depth + 1);
        const waiting = Pending.promiseOf(member);
        if (waiting) return new Pending(rest(at, waiting));
        put(copy, names[at], member);
    }
    return copy;
}

// The value settled, or a promise of it.
return value => laterOn(value, 0);
