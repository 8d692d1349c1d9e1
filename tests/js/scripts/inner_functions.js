// What the inner functions of an embedded script hold, for the test that calls them for the first time.
let calls = 0;
function counter(start) {
    let count = start;
    function next() {
        calls++;
        return ++count;
    }
    function* upTo(limit) {
        while (count < limit) yield next();
    }
    return {next, upTo};
}
class Shape {
    constructor(sides) { this.sides = sides; }
    describe(tag = 'shape') {
        const digits = /\d+/.exec(String(this.sides))[0];
        return `${tag} of ${this.sides}: ${digits}`;
    }
    static never() { return ['not', 'called', 'before'].join(' '); }
}
function thrower() { throw new Error('thrown'); }
globalThis.inner = {
    counter,
    Shape,
    thrower,
    calls: () => calls
};
