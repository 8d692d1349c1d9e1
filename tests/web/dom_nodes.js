// Node objects: one for each node, the member table of the Element prototype, and the errors of the binding layer.
const ELEMENT_METHODS = [
    ['insertAdjacentHTML', 2],
    ['getAttributeNames', 0],
    ['getAttribute', 1],
    ['hasAttribute', 1],
    ['setAttribute', 2],
    ['removeAttribute', 1],
    ['toggleAttribute', 2],
    ['matches', 1],
    ['closest', 1],
    ['getRootNode', 1],
    ['querySelector', 1],
    ['querySelectorAll', 1],
    ['getElementsByClassName', 1],
    ['getElementsByTagName', 1],
    ['appendChild', 1],
    ['insertBefore', 2],
    ['removeChild', 1],
    ['hasChildNodes', 0],
    ['contains', 1],
    ['cloneNode', 0],
    ['remove', 0],
    ['submit', 0],
    ['reset', 0],
    ['addEventListener', 2],
    ['removeEventListener', 2],
    ['dispatchEvent', 1],
    ['click', 0],
    ['attachShadow', 0],
    ['assignedElements', 0],
    ['assignedNodes', 0],
    ['getBoundingClientRect', 0],
    ['getClientRects', 0],
    ['focus', 0],
    ['blur', 0],
    ['scrollIntoView', 0]
];
// Accessors with a setter are marked.
const ELEMENT_ACCESSORS = [
    'isConnected',
    'scrollTop=',
    'childElementCount',
    'protocol=',
    'hostname=',
    'enctype=',
    'href=',
    'classList',
    'name=',
    'placeholder=',
    'target=',
    'checked=',
    'disabled=',
    'host=',
    'origin',
    'password=',
    'offsetWidth',
    'parentElement',
    'previousSibling',
    'offsetTop',
    'port=',
    'lastChild',
    'pathname=',
    'offsetLeft',
    'nodeType',
    'firstElementChild',
    'scrollHeight',
    'tagName',
    'nodeName',
    'childNodes',
    'contentWindow',
    'clientHeight',
    'className=',
    'action=',
    'nextSibling',
    'parentNode',
    'attributes',
    'shadowRoot',
    'previousElementSibling',
    'value=',
    'localName',
    'required=',
    'lastElementChild',
    'acceptCharset=',
    'length',
    'offsetHeight',
    'readOnly=',
    'children',
    'hash=',
    'content=',
    'id=',
    'style=',
    'defaultChecked=',
    'scrollWidth',
    'textContent=',
    'defaultValue=',
    'username=',
    'method=',
    'outerHTML',
    'search=',
    'noValidate=',
    'offsetParent',
    'clientWidth',
    'scrollLeft=',
    'innerHTML=',
    'nextElementSibling',
    'type=',
    'contentDocument',
    'encoding=',
    'firstChild',
    'elements',
    'autocomplete=',
    'selected=',
    'defaultSelected='
];

test('the Element prototype holds the 109 members in their order', () => {
    const proto = Element.prototype;
    const names = ELEMENT_METHODS.map(([name]) => name).concat(ELEMENT_ACCESSORS.map(name => name.replace('=', '')));
    assertEqual(names.length, 109);
    // The support scripts add their members after these, and put wrappers that are not enumerable in the place of
    // the listener methods.
    const wrapped = ['addEventListener', 'removeEventListener'];
    const enumerable = ELEMENT_METHODS.map(([name]) => name).filter(name => !wrapped.includes(name));
    assertEqual(Object.getOwnPropertyNames(proto).slice(0, names.length), names);
    assertEqual(Object.keys(proto).slice(0, enumerable.length), enumerable);
    assertEqual(Object.getPrototypeOf(proto), Object.prototype);
    for (const [name, length] of ELEMENT_METHODS) {
        const d = Object.getOwnPropertyDescriptor(proto, name);
        assertEqual(
            [d.writable, d.enumerable, d.configurable, d.value.length, d.value.name],
            [true, !wrapped.includes(name), true, length, ''], name);
    }
    for (const spec of ELEMENT_ACCESSORS) {
        const name = spec.replace('=', '');
        const d = Object.getOwnPropertyDescriptor(proto, name);
        assertEqual(
            [d.enumerable, d.configurable, d.get.length, d.set?.length],
            [false, false, 0, spec.endsWith('=') ? 1 : undefined], name);
    }
});

test('a node has one object for the life of its document', () => {
    assert(document.body === document.body);
    assert(document.body.parentNode === document.documentElement);
    const div = document.createElement('div');
    div.state = {count: 1};
    document.body.appendChild(div);
    assert(document.body.firstChild === div);
    assertEqual(document.body.lastChild.state, {count: 1});
    assert(document.body.childNodes[0] === div);
    assert(document.body.appendChild(div) === div);
    // The document node has an object of its own, which is not the global document.
    const documentNode = document.documentElement.parentNode;
    assert(documentNode !== document);
    assertEqual(
        [documentNode.nodeType, documentNode.nodeName, documentNode.parentNode, documentNode.isConnected],
        [9, '#document', undefined, false]);
});

test('the binding layer checks the count, then the receiver, then the arguments', () => {
    const proto = Element.prototype;
    const tagName = Object.getOwnPropertyDescriptor(proto, 'tagName').get;
    for (const [receiver, type] of [
             [undefined, 'undefined'], [5, 'int'], [[], 'array'], [document, 'object'], [{}, 'object'],
             [() => {}, 'function']])
        assertThrows(
            () => tagName.call(receiver), `TypeError: Error converting from js '${type}' into type 'Element'`, type);
    assertThrows(
        () => proto.getAttribute.call(undefined),
        'TypeError: Error calling function with 0 argument(s) while 1 where expected');
    assertThrows(
        () => document.body.appendChild({}), 'TypeError: Error converting from js \'object\' into type \'Element\'');
    assertThrows(
        () => document.body.appendChild(null), 'TypeError: Error converting from js \'null\' into type \'Element\'');
    assertThrows(
        () => document.body.getAttribute(5), 'TypeError: Error converting from js \'int\' into type \'string\'');
    assertEqual(typeof document.body, 'object');
});

test('accessors cannot be redefined or deleted, and have no setter unless listed', () => {
    const proto = Element.prototype;
    assertThrows(() => Object.defineProperty(proto, 'tagName', {value: 1}), 'TypeError');
    assertEqual(delete proto.tagName, false);
    const body = document.body;
    body.outerHTML = 'x';
    body.childNodes = [];
    assertEqual(body.tagName, 'BODY');
    assertThrows(
        () => (() => {
            'use strict';
            body.children = [];
        })(),
        'TypeError');
});

test('ShadowRoot cannot be constructed', () => {
    assertEqual(ShadowRoot.name, 'ShadowRoot');
    assertEqual(ShadowRoot.length, 0);
    assert(ShadowRoot.prototype.constructor === ShadowRoot);
    assertThrows(
        () => new ShadowRoot(),
        'TypeError: Illegal constructor: ShadowRoot is not directly constructible. Use ' +
            'Element.prototype.attachShadow({mode}) instead.');
});
