const greeting = `hello, ${natives.name}`;
globalThis.greet = () => greeting;
return (function() { return this === undefined ? 'strict' : 'sloppy'; })();
