// What pages test shadow roots and slots against: `DocumentFragment`, above the ShadowRoot prototype, and
// `HTMLSlotElement`. Neither can be constructed.
'use strict';
if (globalThis.__mavoShadowDomInstalled) return;
const {defineProperty, setPrototypeOf} = Object;

function exposeForInstanceof(name, message, prototypeOfPrototype, hasInstance) {
    const Interface = function() { throw new TypeError(message); };
    Interface.prototype = Object.create(prototypeOfPrototype, {
        constructor: {__proto__: null, value: Interface, writable: true, configurable: true},
    });
    defineProperty(Interface, 'name', {__proto__: null, value: name, configurable: true});
    defineProperty(Interface, Symbol.hasInstance, {__proto__: null, value: hasInstance, configurable: true});
    defineProperty(
        globalThis, name, {__proto__: null, value: Interface, writable: true, configurable: true, enumerable: false});
    return Interface;
}

const DocumentFragment = exposeForInstanceof(
    'DocumentFragment',
    'Illegal constructor: DocumentFragment is exposed for instanceof checks only. Use ' +
        'document.createDocumentFragment() (unimplemented in mavo) or Element.attachShadow({mode}) for shadow trees.',
    Object.prototype, value => typeof ShadowRoot === 'function' && value instanceof ShadowRoot);
if (typeof ShadowRoot === 'function' && ShadowRoot.prototype)
    setPrototypeOf(ShadowRoot.prototype, DocumentFragment.prototype);

const element = typeof Element === 'function' && Element.prototype ? Element.prototype : Object.prototype;
exposeForInstanceof(
    'HTMLSlotElement',
    'Illegal constructor: HTMLSlotElement is exposed for instanceof checks only. Slots are created by parsing or ' +
        'document.createElement(\'slot\').',
    element, value => typeof value === 'object' && value !== null && value.tagName === 'SLOT');

defineProperty(globalThis, '__mavoShadowDomInstalled', {__proto__: null, value: true});
