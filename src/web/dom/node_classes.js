// The node classes that pages name, over the one native Element prototype: the interface objects, `HTMLElement` and
// the custom-elements registry with its reactions, and the conveniences of the DOM standard that the natives lack.
'use strict';
if (globalThis.__mavoCustomElementsInstalled) return;
const {
    elementPrototype: ElementProto,
    documentPrototype: DocumentProto,
    tokenListPrototype: TokenListProto,
    defineLazy,
    makeFragment,
    movedBy,
} = natives;
const {create, defineProperty, getPrototypeOf, setPrototypeOf} = Object;
const {apply, construct} = Reflect;
const ordinaryHasInstance = Function.prototype[Symbol.hasInstance];
// What the interface objects made at their first use take, as they are before any page runs.
const hasInstance = Symbol.hasInstance;
const split = String.prototype.split;

// A wrapper of a native method looks like it: the same `name` and `length`.
function like(native, wrapper) {
    defineProperty(wrapper, 'name', {__proto__: null, value: native.name, configurable: true});
    defineProperty(wrapper, 'length', {__proto__: null, value: native.length, configurable: true});
    return wrapper;
}

// Interface objects.

function makeInterface(name, proto) {
    const Interface = function() { throw new TypeError(`${name}: Illegal constructor`); };
    defineProperty(
        Interface, 'prototype',
        {__proto__: null, value: proto, writable: false, enumerable: false, configurable: false});
    defineProperty(Interface, 'name', {__proto__: null, value: name, configurable: true});
    return Interface;
}

function makeIllegalConstructor(name, proto) {
    const Interface = makeInterface(name, proto);
    try {
        defineProperty(
            proto, 'constructor',
            {__proto__: null, value: Interface, writable: true, configurable: true, enumerable: false});
    } catch {
    }
    return Interface;
}

function lowerName(value) {
    try {
        const name = value.localName;
        return typeof name === 'string' ? name.toLowerCase() : null;
    } catch {
        return null;
    }
}

function answerByTag(Interface, tags) {
    try {
        defineProperty(Interface, hasInstance, {
            __proto__: null,
            value: value => typeof value === 'object' && value !== null && tags.includes(lowerName(value)),
            configurable: true,
        });
    } catch {
    }
}

const Node = makeIllegalConstructor('Node', ElementProto);
const NODE_TYPES = [
    'ELEMENT', 'ATTRIBUTE', 'TEXT', 'CDATA_SECTION', 'ENTITY_REFERENCE', 'ENTITY', 'PROCESSING_INSTRUCTION', 'COMMENT',
    'DOCUMENT', 'DOCUMENT_TYPE', 'DOCUMENT_FRAGMENT', 'NOTATION'
];
NODE_TYPES.forEach(
    (name, index) => defineProperty(Node, `${name}_NODE`, {__proto__: null, value: index + 1, enumerable: true}));
globalThis.Node = Node;
const ElementInterface = makeIllegalConstructor('Element', ElementProto);
globalThis.Element = ElementInterface;
globalThis.Document = makeIllegalConstructor('Document', DocumentProto);
if (globalThis.DocumentFragment === undefined) {
    const DocumentFragment = function() {
        if (typeof document === 'undefined' || typeof document.createDocumentFragment !== 'function')
            throw new TypeError('DocumentFragment: no document available');
        return document.createDocumentFragment();
    };
    defineProperty(DocumentFragment, 'prototype', {__proto__: null, value: ElementProto, writable: false});
    defineProperty(DocumentFragment, 'name', {__proto__: null, value: 'DocumentFragment', configurable: true});
    globalThis.DocumentFragment = DocumentFragment;
}
globalThis.DOMTokenList = makeIllegalConstructor('DOMTokenList', TokenListProto);
if (globalThis.DomTokenList === undefined) globalThis.DomTokenList = globalThis.DOMTokenList;
globalThis.HTMLTemplateElement = makeIllegalConstructor('HTMLTemplateElement', ElementProto);
answerByTag(globalThis.HTMLTemplateElement, ['template']);

// The interface of each HTML element class, and the tags it answers by.
const HTML_INTERFACES = {
    HTMLDivElement: 'div',
    HTMLSpanElement: 'span',
    HTMLAnchorElement: 'a',
    HTMLAreaElement: 'area',
    HTMLButtonElement: 'button',
    HTMLInputElement: 'input',
    HTMLTextAreaElement: 'textarea',
    HTMLSelectElement: 'select',
    HTMLOptionElement: 'option',
    HTMLOptGroupElement: 'optgroup',
    HTMLLabelElement: 'label',
    HTMLFormElement: 'form',
    HTMLFieldSetElement: 'fieldset',
    HTMLLegendElement: 'legend',
    HTMLOutputElement: 'output',
    HTMLProgressElement: 'progress',
    HTMLMeterElement: 'meter',
    HTMLDataListElement: 'datalist',
    HTMLImageElement: 'img',
    HTMLPictureElement: 'picture',
    HTMLSourceElement: 'source',
    HTMLVideoElement: 'video',
    HTMLAudioElement: 'audio',
    HTMLMediaElement: 'video audio',
    HTMLCanvasElement: 'canvas',
    HTMLIFrameElement: 'iframe',
    HTMLEmbedElement: 'embed',
    HTMLObjectElement: 'object',
    HTMLParamElement: 'param',
    HTMLScriptElement: 'script',
    HTMLStyleElement: 'style',
    HTMLLinkElement: 'link',
    HTMLMetaElement: 'meta',
    HTMLTitleElement: 'title',
    HTMLBaseElement: 'base',
    HTMLHeadElement: 'head',
    HTMLBodyElement: 'body',
    HTMLHtmlElement: 'html',
    HTMLUListElement: 'ul',
    HTMLOListElement: 'ol',
    HTMLLIElement: 'li',
    HTMLDListElement: 'dl',
    HTMLParagraphElement: 'p',
    HTMLPreElement: 'pre',
    HTMLQuoteElement: 'blockquote q',
    HTMLHRElement: 'hr',
    HTMLBRElement: 'br',
    HTMLHeadingElement: 'h1 h2 h3 h4 h5 h6',
    HTMLTableElement: 'table',
    HTMLTableRowElement: 'tr',
    HTMLTableCellElement: 'td th',
    HTMLTableSectionElement: 'thead tbody tfoot',
    HTMLTableColElement: 'col colgroup',
    HTMLTableCaptionElement: 'caption',
    HTMLDialogElement: 'dialog',
    HTMLDetailsElement: 'details',
    HTMLMenuElement: 'menu',
    HTMLMapElement: 'map',
    HTMLModElement: 'ins del',
    HTMLTimeElement: 'time',
    HTMLDataElement: 'data',
    HTMLTrackElement: 'track',
};
// Each is made at its first use, since a page names few of them. They share the one element prototype, whose
// `constructor` is settled below, so none of them claims it.
function makeHtmlInterface(name) {
    const Interface = makeInterface(name, ElementProto);
    answerByTag(Interface, apply(split, HTML_INTERFACES[name], [' ']));
    return Interface;
}
for (const name of defineLazy(globalThis, Object.keys(HTML_INTERFACES), makeHtmlInterface))
    if (globalThis[name] === undefined) globalThis[name] = makeHtmlInterface(name);

for (const name of ['NodeList', 'HTMLCollection']) {
    if (globalThis[name] !== undefined) continue;
    const Interface = makeIllegalConstructor(name, create(Object.prototype));
    defineProperty(Interface, Symbol.hasInstance, {
        __proto__: null,
        value: value => value !== null && value !== undefined &&
            (Array.isArray(value) || (typeof value === 'object' && typeof value.length === 'number')),
        configurable: true,
    });
    globalThis[name] = Interface;
}

// HTMLElement and the registry. There is one wrapper a node, so a mark on it is a mark on the node.

const constructionStack = [];
const ALREADY_CONSTRUCTED = {};

function HTMLElement() {
    if (new.target === undefined) throw new TypeError('HTMLElement: Illegal constructor (must be called with new)');
    if (constructionStack.length === 0) throw new TypeError('HTMLElement: Illegal constructor');
    const top = constructionStack.length - 1;
    const element = constructionStack[top];
    if (element === ALREADY_CONSTRUCTED)
        throw new TypeError('HTMLElement: this constructor has already been called (super() twice?)');
    constructionStack[top] = ALREADY_CONSTRUCTED;
    try {
        setPrototypeOf(element, new.target.prototype);
    } catch {
    }
    return element;
}
defineProperty(HTMLElement, 'prototype', {
    __proto__: null,
    value: create(ElementProto, {constructor: {value: HTMLElement, writable: true, configurable: true}}),
    writable: false,
});
// Every element is an HTMLElement; a subclass still answers by its own prototype or its own registration.
defineProperty(HTMLElement, Symbol.hasInstance, {
    __proto__: null,
    value: function(value) {
        if (this !== HTMLElement) return apply(ordinaryHasInstance, this, [value]);
        try {
            return ElementProto.isPrototypeOf(value) && value.nodeType === 1;
        } catch {
            return false;
        }
    },
    configurable: true,
});
globalThis.HTMLElement = HTMLElement;

const definitions = create(null);
const namesByConstructor = new WeakMap();
const pendingDefinitions = create(null);
// While nothing is defined, no mutation needs a walk.
let definedCount = 0;

const RESERVED_NAMES = [
    'annotation-xml', 'color-profile', 'font-face', 'font-face-src', 'font-face-uri', 'font-face-format',
    'font-face-name', 'missing-glyph'
];
const NAME_CHARACTERS = '-_.0-9a-z\\u00B7\\u00C0-\\u00D6\\u00D8-\\u00F6\\u00F8-\\u037D\\u037F-\\u1FFF\\u200C-\\u200D' +
    '\\u203F-\\u2040\\u2070-\\u218F\\u2C00-\\u2FEF\\u3001-\\uD7FF\\uF900-\\uFDCF\\uFDF0-\\uFFFD';
// Compiled at the first definition, since most pages define no element.
const NativeRegExp = RegExp;
let validName = null;

function isValidName(name) {
    if (typeof name !== 'string' || RESERVED_NAMES.includes(name)) return false;
    validName ??= new NativeRegExp(`^[a-z][${NAME_CHARACTERS}]*-[${NAME_CHARACTERS}]*$`);
    return validName.test(name);
}

function tagOf(element) {
    try {
        const name = element.localName || element.tagName;
        return typeof name === 'string' && name ? name.toLowerCase() : null;
    } catch {
        return null;
    }
}

function definitionOf(element) {
    if (definedCount === 0) return undefined;
    const marked = element.__mavoCEDefinition;
    if (marked) return marked;
    const tag = tagOf(element);
    return tag === null ? undefined : definitions[tag];
}

function constructUpgradeOnto(element, ctor) {
    constructionStack.push(element);
    try {
        if (construct(ctor, [], ctor) !== element)
            throw new TypeError(
                'customElements: user constructor returned a different object than the element being upgraded');
    } finally {
        constructionStack.pop();
    }
}

function markUpgraded(element, definition) {
    try {
        defineProperty(
            element, '__mavoCEDefinition', {__proto__: null, value: definition, writable: true, configurable: true});
        defineProperty(element, '__mavoCEUpgraded', {__proto__: null, value: true, writable: true, configurable: true});
    } catch {
    }
}

function messageOf(error) { return error && error.message ? error.message : error; }

function react(element, definition, callback, args) {
    const body = definition.ctor.prototype?.[callback];
    if (typeof body !== 'function') return;
    try {
        apply(body, element, args);
    } catch (error) {
        console.error(
            `<${tagOf(element) ?? '?'}>.${callback} threw: ${error?.name || 'Error'}: ` +
            `${error?.message ?? ''}\n${error?.stack ?? ''}`);
    }
}

function attributeChanged(element, definition, name, oldValue, newValue) {
    if (definition.observedAttributes[name])
        react(element, definition, 'attributeChangedCallback', [name, oldValue, newValue, null]);
}

function isConnected(element) {
    try {
        return typeof document !== 'undefined' && document !== null && document.contains(element) === true;
    } catch {
        return false;
    }
}

// Pre-order through `children`, the root first.
function walk(root, visit) {
    const stack = [root];
    while (stack.length) {
        const node = stack.pop();
        try {
            visit(node);
        } catch {
        }
        let children;
        try {
            children = node.children;
        } catch {
            continue;
        }
        if (children)
            for (let i = children.length - 1; i >= 0; i--) stack.push(children[i]);
    }
}

function observedPresent(element, definition) {
    for (const name in definition.observedAttributes) {
        const value = element.getAttribute(name);
        if (value != null) attributeChanged(element, definition, name, null, value);
    }
}

const customElements = {
    define(name, ctor, options) {
        if (typeof name !== 'string') throw new TypeError('customElements.define: name must be a string');
        if (typeof ctor !== 'function') throw new TypeError('customElements.define: constructor must be a function');
        if (!isValidName(name)) {
            const error = new SyntaxError(`customElements.define: '${name}' is not a valid custom element name`);
            error.name = 'SyntaxError';
            throw error;
        }
        const refuse = message => {
            const error = new Error(message);
            error.name = 'NotSupportedError';
            throw error;
        };
        if (definitions[name])
            refuse(`customElements.define: the name '${name}' has already been used with this registry`);
        if (namesByConstructor.has(ctor))
            refuse('customElements.define: this constructor has already been used with this registry');
        const observedAttributes = create(null);
        let observed;
        try {
            observed = ctor.observedAttributes;
        } catch {
        }
        if (Array.isArray(observed))
            for (const item of observed) observedAttributes[String(item).toLowerCase()] = true;
        const extendsTag = options && options.extends != null ? String(options.extends).toLowerCase() : null;
        const definition = {name, ctor, observedAttributes, extendsTag};
        definitions[name] = definition;
        namesByConstructor.set(ctor, name);
        definedCount++;
        try {
            defineProperty(ctor, Symbol.hasInstance, {
                __proto__: null,
                value: value => typeof value === 'object' && value !== null && lowerName(value) === name,
                configurable: true,
            });
        } catch {
        }

        if (typeof document !== 'undefined' && document && document.documentElement) {
            const found = [];
            walk(document.documentElement, element => {
                if (tagOf(element) === name) found.push(element);
            });
            for (const element of found) {
                try {
                    constructUpgradeOnto(element, ctor);
                } catch (error) {
                    console.error('customElements.define upgrade threw:', messageOf(error));
                    continue;
                }
                markUpgraded(element, definition);
                observedPresent(element, definition);
                if (isConnected(element)) react(element, definition, 'connectedCallback', []);
            }
        }
        const waiting = pendingDefinitions[name];
        delete pendingDefinitions[name];
        if (waiting)
            for (const resolve of waiting) try {
                    resolve(ctor);
                } catch {
                }
    },
    get(name) { return definitions[name]?.ctor; },
    getName(ctor) { return typeof ctor === 'function' ? namesByConstructor.get(ctor) ?? null : null; },
    whenDefined(name) {
        if (typeof name !== 'string')
            return Promise.reject(new TypeError('customElements.whenDefined: name must be a string'));
        if (!isValidName(name)) {
            const error = new SyntaxError(`customElements.whenDefined: '${name}' is not a valid custom element name`);
            error.name = 'SyntaxError';
            return Promise.reject(error);
        }
        if (definitions[name]) return Promise.resolve(definitions[name].ctor);
        return new Promise(resolve => (pendingDefinitions[name] ??= []).push(resolve));
    },
    upgrade(root) {
        if (!root) return;
        walk(root, element => {
            if (element.__mavoCEUpgraded) return;
            const definition = definitionOf(element);
            if (!definition) return;
            try {
                constructUpgradeOnto(element, definition.ctor);
                markUpgraded(element, definition);
            } catch (error) {
                console.error('customElements.upgrade threw:', messageOf(error));
            }
        });
    },
};
defineProperty(globalThis, 'customElements', {__proto__: null, value: customElements, enumerable: true});

// Reactions to the mutations that go through these methods. A fragment moves its children, and the reactions are
// theirs; a call that changes nothing has none.

function upgradeAndConnect(root) {
    walk(root, element => {
        const definition = definitionOf(element);
        if (!definition) return;
        if (!element.__mavoCEUpgraded) {
            try {
                constructUpgradeOnto(element, definition.ctor);
            } catch {
                return;
            }
            markUpgraded(element, definition);
            observedPresent(element, definition);
        }
        react(element, definition, 'connectedCallback', []);
    });
}

function definedIn(root) {
    const found = [];
    walk(root, element => {
        const definition = definitionOf(element);
        if (definition) found.push([element, definition]);
    });
    return found;
}

function wrapInsertion(name, changes) {
    const native = ElementProto[name];
    ElementProto[name] = like(native, {
        [name](...args) {
            if (definedCount === 0 || !changes(this, ...args)) return apply(native, this, args);
            const moved = movedBy(args[0]);
            const before = moved.map(isConnected);
            const result = apply(native, this, args);
            moved.forEach((child, i) => {
                if (!before[i] && isConnected(child)) upgradeAndConnect(child);
            });
            return result;
        },
    }[name]);
}
wrapInsertion('appendChild', () => true);
wrapInsertion(
    'insertBefore',
    (parent, node, reference) => node !== reference && (reference == null || reference.parentNode === parent));

function wrapRemoval(name, target) {
    const native = ElementProto[name];
    ElementProto[name] = like(native, {
        [name](...args) {
            const node = target(this, ...args);
            if (definedCount === 0 || node === null || !isConnected(node)) return apply(native, this, args);
            const found = definedIn(node);
            const result = apply(native, this, args);
            for (const [element, definition] of found) react(element, definition, 'disconnectedCallback', []);
            return result;
        },
    }[name]);
}
wrapRemoval('removeChild', (parent, child) => (child && child.parentNode === parent ? child : null));
wrapRemoval('remove', element => (element.parentNode ? element : null));

function currentAttribute(element, name) {
    try {
        return element.getAttribute(name) ?? null;
    } catch {
        return null;
    }
}

const nativeSetAttribute = ElementProto.setAttribute;
ElementProto.setAttribute = like(nativeSetAttribute, {
    setAttribute(...args) {
        const definition = definitionOf(this);
        if (!definition) return apply(nativeSetAttribute, this, args);
        const lower = String(args[0]).toLowerCase();
        const oldValue = currentAttribute(this, lower);
        const result = apply(nativeSetAttribute, this, args);
        const newValue = currentAttribute(this, lower);
        if (oldValue !== newValue) attributeChanged(this, definition, lower, oldValue, newValue);
        return result;
    },
}.setAttribute);

const nativeRemoveAttribute = ElementProto.removeAttribute;
ElementProto.removeAttribute = like(nativeRemoveAttribute, {
    removeAttribute(...args) {
        const definition = definitionOf(this);
        if (!definition) return apply(nativeRemoveAttribute, this, args);
        const lower = String(args[0]).toLowerCase();
        const oldValue = currentAttribute(this, lower);
        const result = apply(nativeRemoveAttribute, this, args);
        if (oldValue !== null) attributeChanged(this, definition, lower, oldValue, null);
        return result;
    },
}.removeAttribute);

const nativeCreateElement = DocumentProto.createElement;
DocumentProto.createElement = like(nativeCreateElement, {
    createElement(...args) {
        const element = apply(nativeCreateElement, this, args);
        const name = args[0];
        const definition = definedCount && typeof name === 'string' ? definitions[name.toLowerCase()] : undefined;
        if (definition) {
            try {
                constructUpgradeOnto(element, definition.ctor);
                markUpgraded(element, definition);
            } catch (error) {
                console.error('customElements: constructor threw during createElement:', messageOf(error));
            }
        }
        return element;
    },
}.createElement);

function stamp(element) {
    if (definedCount === 0 || typeof element !== 'object' || element === null) return;
    const tag = tagOf(element);
    const proto = tag === null ? undefined : definitions[tag]?.ctor.prototype;
    if (proto && getPrototypeOf(element) !== proto) try {
            setPrototypeOf(element, proto);
        } catch {
        }
}

function wrapQuery(proto, protoName, name) {
    const native = proto[name];
    if (typeof native !== 'function') {
        console.warn(`mavo: ${protoName}.prototype.${name} is not implemented; lifecycle code may throw`);
        return;
    }
    proto[name] = like(native, {
        [name](...args) {
            const result = apply(native, this, args);
            if (Array.isArray(result))
                result.forEach(stamp);
            else
                stamp(result);
            return result;
        },
    }[name]);
}
for (const name
         of ['querySelector', 'querySelectorAll', 'closest', 'getElementsByTagName', 'getElementsByClassName',
             'cloneNode'])
    wrapQuery(ElementProto, 'Element', name);
for (const name
         of ['querySelector', 'querySelectorAll', 'getElementById', 'getElementsByTagName', 'getElementsByClassName',
             'getElementsByName'])
    wrapQuery(DocumentProto, 'Document', name);

// Conveniences.

function nodesOf(args) {
    const nodes = [];
    for (const arg of args) {
        if (arg === null || arg === undefined) continue;
        nodes.push(typeof arg === 'string' ? document.createTextNode(arg) : arg);
    }
    return nodes;
}

function insertAll(parent, nodes, reference) {
    for (const node of nodes) {
        if (reference)
            parent.insertBefore(node, reference);
        else
            parent.appendChild(node);
    }
}

function addMissing(proto, members) {
    for (const name of Object.keys(members))
        if (typeof proto[name] !== 'function') proto[name] = members[name];
}

const childConveniences = {
    append(...args) { insertAll(this, nodesOf(args), null); },
    prepend(...args) { insertAll(this, nodesOf(args), this.firstChild); },
    replaceChildren(...args) {
        const nodes = nodesOf(args);
        while (this.firstChild) this.removeChild(this.firstChild);
        insertAll(this, nodes, null);
    },
};
addMissing(ElementProto, childConveniences);
addMissing(DocumentProto, childConveniences);

let context2d = null;
let contextWebGl = null;
const nothing = () => {};

function makeContext2d() {
    const gradient = () => ({addColorStop: nothing});
    const imageData = (w, h) => {
        const width = w | 0, height = h | 0;
        return {data: new Uint8ClampedArray(4 * Math.max(1, width * height)), width, height};
    };
    const context = {
        canvas: null,
        fillStyle: '#000',
        strokeStyle: '#000',
        font: '10px sans-serif',
        globalAlpha: 1,
        globalCompositeOperation: 'source-over',
        lineWidth: 1,
        lineCap: 'butt',
        lineJoin: 'miter',
        miterLimit: 10,
        lineDashOffset: 0,
        textAlign: 'start',
        textBaseline: 'alphabetic',
        direction: 'inherit',
        imageSmoothingEnabled: true,
        imageSmoothingQuality: 'low',
        shadowBlur: 0,
        shadowColor: 'rgba(0,0,0,0)',
        shadowOffsetX: 0,
        shadowOffsetY: 0,
        measureText: text => ({width: text === null || text === undefined ? 0 : 6 * String(text).length}),
        getImageData: (x, y, w, h) => imageData(w, h),
        createImageData: imageData,
        createLinearGradient: gradient,
        createRadialGradient: gradient,
        createConicGradient: gradient,
        createPattern: () => null,
        getLineDash: () => [],
        isPointInPath: () => false,
        isPointInStroke: () => false,
    };
    for (const name
             of ['fillRect', 'strokeRect', 'clearRect', 'fillText', 'strokeText', 'beginPath', 'closePath', 'moveTo',
                 'lineTo', 'rect', 'arc', 'arcTo', 'bezierCurveTo', 'quadraticCurveTo', 'ellipse', 'stroke', 'fill',
                 'clip', 'save', 'restore', 'scale', 'rotate', 'translate', 'transform', 'setTransform',
                 'resetTransform', 'drawImage', 'putImageData', 'setLineDash'])
        context[name] = nothing;
    return context;
}

function makeContextWebGl() {
    const context = {canvas: null, drawingBufferWidth: 0, drawingBufferHeight: 0, getSupportedExtensions: () => []};
    for (const name
             of ['getExtension', 'getParameter', 'getContextAttributes', 'createShader', 'createProgram',
                 'createBuffer', 'createTexture'])
        context[name] = () => null;
    return context;
}

addMissing(ElementProto, {
    before(...args) {
        const parent = this.parentNode;
        if (parent) insertAll(parent, nodesOf(args), this);
    },
    after(...args) {
        const parent = this.parentNode;
        if (parent) insertAll(parent, nodesOf(args), this.nextSibling);
    },
    remove() {
        if (this.parentNode) this.parentNode.removeChild(this);
    },
    replaceWith(...args) {
        const parent = this.parentNode;
        if (!parent) return;
        const nodes = nodesOf(args);
        const next = this.nextSibling;
        parent.removeChild(this);
        insertAll(parent, nodes, next);
    },
    add(element, before) {
        if (!['select', 'optgroup', 'datalist'].includes(String(this.tagName).toLowerCase()))
            throw new TypeError('Element.add: receiver is not <select>/<optgroup>/<datalist>');
        if (before === null || before === undefined) return this.appendChild(element);
        if (typeof before === 'number') {
            const child = this.children[before];
            return child ? this.insertBefore(element, child) : this.appendChild(element);
        }
        return this.insertBefore(element, before);
    },
    getContext(type) {
        if (String(this.tagName).toLowerCase() !== 'canvas') return null;
        if (type === '2d') return (context2d ??= makeContext2d());
        if (['webgl', 'experimental-webgl', 'webgl2'].includes(type)) return (contextWebGl ??= makeContextWebGl());
        return null;
    },
});

try {
    defineProperty(ElementProto, 'constructor', {
        __proto__: null,
        get() {
            const tag = tagOf(this);
            return (tag !== null && definitions[tag]?.ctor) || ElementInterface;
        },
        configurable: true,
        enumerable: false,
    });
} catch (error) {
    console.warn('mavo: failed to install constructor dispatcher:', messageOf(error));
}

// A fragment is an empty template element marked so that inserting it moves its children.
addMissing(DocumentProto, {
    createDocumentFragment() {
        const fragment = this.createElement('template');
        makeFragment(fragment);
        return fragment;
    },
});

function attributeOfKey(key) { return `data-${key.replace(/[A-Z]/g, c => `-${c.toLowerCase()}`)}`; }

function keyOfAttribute(name) { return name.slice(5).replace(/-([a-z])/g, (match, letter) => letter.toUpperCase()); }

try {
    defineProperty(ElementProto, 'dataset', {
        __proto__: null,
        get() {
            const element = this;
            return new Proxy(create(null), {
                get(target, key) {
                    if (typeof key !== 'string') return undefined;
                    return element.getAttribute(attributeOfKey(key)) ?? undefined;
                },
                set(target, key, value) {
                    if (typeof key !== 'string') return true;
                    try {
                        element.setAttribute(
                            attributeOfKey(key), value === null || value === undefined ? '' : String(value));
                    } catch {
                    }
                    return true;
                },
                has(target, key) { return typeof key === 'string' && element.hasAttribute(attributeOfKey(key)); },
                deleteProperty(target, key) {
                    if (typeof key === 'string') try {
                            element.removeAttribute(attributeOfKey(key));
                        } catch {
                        }
                    return true;
                },
                ownKeys() {
                    try {
                        const keys = [];
                        for (const name of element.getAttributeNames())
                            if (name.startsWith('data-') && !keys.includes(keyOfAttribute(name)))
                                keys.push(keyOfAttribute(name));
                        return keys;
                    } catch {
                        return [];
                    }
                },
                getOwnPropertyDescriptor(target, key) {
                    if (typeof key !== 'string') return undefined;
                    const value = element.getAttribute(attributeOfKey(key));
                    if (value == null) return undefined;
                    return {value, writable: true, enumerable: true, configurable: true};
                },
            });
        },
        configurable: true,
        enumerable: false,
    });
} catch (error) {
    console.warn('mavo: failed to install dataset shim:', messageOf(error));
}

defineProperty(globalThis, '__mavoCustomElementsInstalled', {__proto__: null, value: true});
