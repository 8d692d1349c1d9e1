// What the support scripts build over the native classes: interfaces, custom elements, conveniences, the style
// proxy, on* properties and MutationObserver.
const $ = id => document.getElementById(id);
const flush = () => new Promise(resolve => setTimeout(resolve, 0));

test('interface objects answer instanceof by tag, and cannot be constructed', () => {
    const div = document.createElement('div');
    assert(
        div instanceof Node && div instanceof Element && div instanceof HTMLDivElement && div instanceof HTMLElement);
    assert(!(div instanceof HTMLSpanElement) && !(div instanceof HTMLTemplateElement));
    assert(document.createElement('h3') instanceof HTMLHeadingElement);
    assert(document.createElement('video') instanceof HTMLMediaElement);
    assert(!(document.createTextNode('t') instanceof HTMLElement) && !({} instanceof HTMLElement));
    assert(document.querySelectorAll('p') instanceof NodeList && ({length: 0}) instanceof HTMLCollection);
    assert(!('abc' instanceof NodeList) && DomTokenList === DOMTokenList);
    assertEqual([Node.ELEMENT_NODE, Node.DOCUMENT_FRAGMENT_NODE, Node.prototype.TEXT_NODE], [1, 11, undefined]);
    for (const Interface of [Node, Element, HTMLDivElement])
        assertThrows(() => new Interface(), `TypeError: ${Interface.name}: Illegal constructor`);
    assertEqual(
        [typeof __mavoElementProto, typeof __mavoDocumentProto, typeof __mavoDomTokenListProto],
        ['undefined', 'undefined', 'undefined']);
    assert(div.attachShadow() instanceof DocumentFragment && !(div instanceof DocumentFragment));
    assert(
        document.createElement('slot') instanceof HTMLSlotElement && !({tagName: 'slot'} instanceof HTMLSlotElement));
    assertThrows(() => new DocumentFragment(), /^TypeError: Illegal constructor: DocumentFragment/);
    assertEqual(div.constructor, Element);
});

test('defining an element upgrades those already there and those made later', () => {
    const calls = [];
    class XEarly extends HTMLElement {
        static observedAttributes = ['Title'];
        constructor() {
            super();
            calls.push('constructed');
        }
        connectedCallback() { calls.push('connected'); }
        disconnectedCallback() { calls.push('disconnected'); }
        attributeChangedCallback(...args) { calls.push(args); }
    }
    class Plain extends HTMLElement {}
    assert(!(document.createElement('div') instanceof Plain));
    customElements.define('x-early', XEarly);
    const early = document.querySelector('x-early');
    assert(early instanceof XEarly && early instanceof HTMLElement && early.constructor === XEarly);
    assertEqual(calls, ['constructed', ['title', null, 't', null], 'connected']);
    calls.length = 0;
    early.setAttribute('title', 'u');
    early.setAttribute('title', 'u');
    early.removeChild(document.createElement('p'));
    early.remove();
    assertEqual(calls, [['title', 't', 'u', null], 'disconnected']);
    calls.length = 0;
    const made = document.createElement('x-early');
    assert(made instanceof XEarly);
    const fragment = document.createDocumentFragment();
    fragment.appendChild(made);
    document.body.appendChild(fragment);
    assertEqual(
        [calls, made.parentNode === document.body, fragment.childNodes.length],
        [['constructed', 'connected'], true, 0]);
    assertThrows(() => new XEarly(), 'TypeError: HTMLElement: Illegal constructor');
    assertThrows(() => customElements.define('XA-b', Plain), 'SyntaxError');
    assertThrows(() => customElements.define('font-face', Plain), 'SyntaxError');
    assertThrows(() => customElements.define('x-early', Plain), 'NotSupportedError');
    assertThrows(() => customElements.define('x-other', XEarly), 'NotSupportedError');
    assertEqual(
        [customElements.get('x-early'), customElements.getName(XEarly), customElements.getName(Plain)],
        [XEarly, 'x-early', null]);
});

test('whenDefined waits for the definition, and a throwing callback is reported', async () => {
    const waiting = customElements.whenDefined('x-late');
    await assertRejects(customElements.whenDefined(5), 'TypeError');
    class XLate extends HTMLElement {
        connectedCallback() { throw new Error('boom'); }
    }
    customElements.define('x-late', XLate);
    assert((await waiting) === XLate);
    document.body.appendChild(document.createElement('x-late'));
    document.body.appendChild(document.createElement('x-late'));
    const errors = (await takeConsole()).filter(entry => entry.level === 'error');
    assertEqual(errors.length, 2);
    assert(String(errors[0].args[0]).startsWith('<x-late>.connectedCallback threw: Error: boom'));
});

test('the insertion conveniences insert in order and convert strings', () => {
    const el = document.createElement('div');
    el.append('x', null, document.createElement('b'));
    el.prepend('a', document.createElement('i'));
    assertEqual(el.innerHTML, 'a<i></i>x<b></b>');
    el.firstChild.after('1', '2');
    el.lastChild.before('3');
    el.lastChild.replaceWith('end');
    assertEqual(el.innerHTML, 'a12<i></i>x3end');
    const detached = document.createElement('p');
    assertEqual(
        [detached.before('z'), detached.replaceWith('z'), detached.after('z')], [undefined, undefined, undefined]);
    el.replaceChildren('only');
    assertEqual(el.innerHTML, 'only');
    const select = $('select'), first = document.createElement('option'), last = document.createElement('option');
    select.add(first, 0);
    select.add(last, 99);
    assert(select.firstChild === first && select.lastChild === last);
    assertThrows(() => el.add(first), 'TypeError: Element.add: receiver is not <select>/<optgroup>/<datalist>');
});

test('canvas contexts are inert and shared, dataset maps data attributes, content parses the template', () => {
    const canvas = $('canvas');
    const context = canvas.getContext('2d');
    assert(context === document.createElement('canvas').getContext('2d'));
    assertEqual(
        [context.measureText('abcd').width, context.getImageData(0, 0, 0, 0).data.length, context.fillRect(0, 0, 1, 1)],
        [24, 4, undefined]);
    assertEqual(
        [
            document.createElement('div').getContext('2d'), canvas.getContext('bitmaprenderer'),
            canvas.getContext('webgl').getExtension('x')
        ],
        [null, null, null]);
    const el = document.createElement('div');
    el.dataset.fooBar = 1;
    el.dataset.x = null;
    assertEqual(
        [
            el.getAttribute('data-foo-bar'), el.getAttribute('data-x'), Object.keys(el.dataset), 'fooBar' in el.dataset,
            el.dataset.missing
        ],
        ['1', '', ['fooBar', 'x'], true, undefined]);
    delete el.dataset.fooBar;
    assertEqual(el.hasAttribute('data-foo-bar'), false);
    const template = $('tpl');
    assertEqual([template.content.querySelector('p').textContent, el.content], ['x', undefined]);
});

test('a fragment is an empty template that moves its children in order and is left empty', () => {
    const fragment = document.createDocumentFragment();
    assertEqual(
        [fragment.tagName, fragment.nodeType, fragment.parentNode, fragment instanceof DocumentFragment],
        ['TEMPLATE', 1, undefined, false]);
    fragment.append('a', document.createElement('b'));
    const target = document.createElement('div');
    target.appendChild(document.createElement('i'));
    target.insertBefore(fragment, target.firstChild);
    assertEqual([target.innerHTML, fragment.childNodes.length], ['a<b></b><i></i>', 0]);
    const root = document.createElement('div').attachShadow();
    const second = document.createDocumentFragment();
    second.append('s');
    root.appendChild(second);
    assertEqual([root.innerHTML, second.childNodes.length], ['s', 0]);
    const copy = document.createDocumentFragment();
    copy.innerHTML = '<em>c</em>';
    target.appendChild(copy.cloneNode(true));
    assertEqual([target.lastChild.localName, copy.childNodes.length], ['em', 1]);
    const real = document.createElement('template');
    target.appendChild(real);
    assert(target.lastChild === real);
});

test('the style proxy reads and writes the attribute, and keeps parentheses whole', () => {
    const el = document.createElement('div');
    el.setAttribute('style', 'color: red; margin:0');
    const style = el.style;
    assertEqual(
        [style.color, style.margin, style.length, style.padding, style.cssText],
        ['red', '0', 2, '', 'color: red; margin:0']);
    style.backgroundColor = 'blue';
    style.color = '';
    assertEqual(el.getAttribute('style'), 'margin: 0; background-color: blue');
    style.backgroundImage = 'url(data:image/png;base64,AAA=)';
    style.content = '"a;b"';
    assertEqual([el.style.backgroundImage, el.style.content], ['url(data:image/png;base64,AAA=)', '"a;b"']);
    style.cssText = 'a:b';
    assertEqual([el.getAttribute('style'), style.a], ['a:b', 'b']);
    style.setProperty('--gap', '4px');
    assertEqual(
        [el.getAttribute('style'), '--anything' in style, 'color' in style, 'WebkitTransform' in style],
        ['a: b; --gap: 4px', true, true, false]);
    el.setAttribute('style', 'color: red; color: blue');
    assertEqual(
        [Object.keys(el.style), el.style.color, el.style.removeProperty('color'), el.style.removeProperty('nothing')],
        [['color'], 'blue', 'blue', '']);
});

test('on* properties exist, hold what is assigned and are not enumerable', () => {
    const div = document.createElement('div');
    assertEqual(
        ['onclick' in div, div.onclick, Object.keys(Object.getPrototypeOf(div)).includes('onclick')],
        [true, null, false]);
    div.onclick = () => {};
    assertEqual(typeof div.onclick, 'function');
    assert(__mavoOnHandlersInstalled);
});

test('MutationObserver batches records of the changes made through the methods', async () => {
    const target = document.createElement('div');
    document.body.appendChild(target);
    const batches = [];
    const observer =
        new MutationObserver((records, self) => batches.push([records.map(r => r.type), self === observer]));
    assertThrows(() => observer.observe(target, {}), /at least one of childList/);
    assertThrows(
        () => observer.observe(target, {childList: true, attributes: false, attributeFilter: ['id']}),
        /attributeFilter is set/);
    observer.observe(target, {childList: true, attributeFilter: ['id'], attributeOldValue: true});
    target.appendChild(document.createElement('a'));
    target.appendChild(document.createElement('b'));
    target.setAttribute('ID', 'x');
    target.setAttribute('title', 'ignored');
    target.removeAttribute('absent');
    target.innerHTML = '<i></i>';
    await flush();
    assertEqual(batches, [[['childList', 'childList', 'attributes'], true]]);
    target.removeChild(document.createElement('p'));
    target.insertBefore(document.createElement('p'), document.createElement('q'));
    const records = [];
    const second = new MutationObserver(list => records.push(...list));
    second.observe(document.body, {childList: true, subtree: true});
    const fragment = document.createDocumentFragment();
    fragment.append(document.createElement('u'), 'v');
    target.firstChild.appendChild(fragment);
    assertEqual(observer.takeRecords(), []);
    await flush();
    assertEqual([batches.length, records.length, records[0].addedNodes.map(n => n.nodeName)], [1, 1, ['U', '#text']]);
    observer.disconnect();
    target.appendChild(document.createElement('c'));
    await flush();
    assertEqual(batches.length, 1);
});
