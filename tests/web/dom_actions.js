// click, reset, submit, and the stand-ins for layout and style.
const $ = id => document.getElementById(id);

test('click dispatches a bubbling click along the path and does nothing else', () => {
    const box = $('box');
    const seen = [];
    document.addEventListener('click', e => seen.push(['document', e.target === box]), true);
    $('form').addEventListener('click', e => seen.push(['form', e.eventPhase]));
    box.addEventListener('click', e => {
        seen.push([e.type, e.bubbles, e.cancelable, e.composed, e.button, e.buttons, e.detail]);
        e.preventDefault();
    });
    assertEqual(box.click(), undefined);
    assertEqual(seen, [['document', true], ['click', true, true, true, 0, 0, 1], ['form', 3]]);
    assertEqual([box.checked, $('link').href], [false, 'https://elsewhere.test/']);
    const detached = document.createElement('p');
    seen.length = 0;
    detached.click();
    assertEqual(seen, [['document', false]]);
    assertThrows(
        () => Element.prototype.click.call({}), 'TypeError: Error converting from js \'object\' into type \'Element\'');
    globalThis.MouseEvent = function() { return {}; };
    assertThrows(() => box.click(), 'TypeError: dispatchEvent: argument must be an Event or CustomEvent');
});

test('reset forgets the state of the form controls, then fires reset', () => {
    const form = $('form'), text = $('text'), box = $('box'), outside = $('outside');
    const nested = form.querySelector('div').appendChild(document.createElement('form'));
    nested.appendChild(document.createElement('input')).value = 'n';
    text.value = 'x';
    box.checked = true;
    outside.value = 'y';
    const events = [];
    form.addEventListener('reset', e => {
        events.push(['form', e.bubbles, e.cancelable, text.value]);
        e.preventDefault();
    });
    document.addEventListener('reset', () => events.push(['document']));
    assertEqual(form.reset(), undefined);
    assertEqual(events, [['form', true, false, 'a'], ['document']]);
    assertEqual([text.value, box.checked, nested.firstChild.value, outside.value], ['a', false, '', 'y']);
    const div = document.createElement('div');
    div.addEventListener('reset', () => events.push(['div']));
    div.reset();
    assertEqual(events.length, 2);
    document.__nodeIdlState = 5;
    assertThrows(() => form.reset(), 'TypeError: Error converting from js \'int\' into type \'object\'');
});

test('submit hands the form to the hook and fires nothing', () => {
    const form = $('form');
    const calls = [];
    form.addEventListener('submit', () => calls.push('event'));
    assertEqual(form.submit(), undefined);
    globalThis.__mavoFormSubmitNow = function(f) {
        'use strict';
        calls.push([this, f === form]);
        return 7;
    };
    assertEqual([form.submit(), document.createElement('div').submit()], [undefined, undefined]);
    assertEqual(calls, [[undefined, true]]);
    globalThis.__mavoFormSubmitNow = () => {
        throw new Error('refused');
    };
    assertThrows(() => form.submit(), 'Error: refused');
    assertThrows(() => form.submit.call({}), 'TypeError: Error converting from js \'object\' into type \'Element\'');
});

test('style goes through the proxy hook, and writes the attribute', () => {
    const div = document.createElement('div');
    const made = [];
    globalThis.__mavoMakeStyleProxy = (read, write) => {
        made.push([read, write]);
        return {read, write};
    };
    div.style = 'color: red';
    const style = div.style;
    assertEqual(
        [style.read(), div.getAttribute('style'), made[0][0].length, made[0][1].length],
        ['color: red', 'color: red', 0, 1]);
    style.write('');
    assertEqual(div.getAttribute('style'), '');
    assertThrows(() => style.write(5), 'TypeError: Error converting from js \'int\' into type \'string\'');
    assert(div.style !== style);
    div.style = null;
    assertEqual(div.getAttribute('style'), '');
    div.style = {toString() { return 'top: 0'; }};
    assertEqual(style.read(), 'top: 0');
    delete globalThis.__mavoMakeStyleProxy;
    assertThrows(() => div.style, 'TypeError: Error converting from js \'undefined\' into type \'function\'');
});

test('geometry is an empty box, and focus changes nothing', () => {
    const div = document.createElement('div');
    const metrics = [
        'offsetWidth', 'offsetHeight', 'offsetTop', 'offsetLeft', 'clientWidth', 'clientHeight', 'scrollWidth',
        'scrollHeight', 'scrollTop', 'scrollLeft'
    ];
    assertEqual(metrics.map(m => div[m]), metrics.map(() => 0));
    div.scrollTop = 10.5;
    assertEqual(div.scrollTop, 0);
    assertThrows(() => {
        div.scrollLeft = '10';
    }, 'TypeError: Error converting from js \'string\' into type \'f64\'');
    assertEqual([div.offsetParent, div.contentDocument, div.contentWindow], [undefined, null, {document: null}]);
    assert(div.contentWindow !== div.contentWindow);
    const rect = div.getBoundingClientRect();
    assertEqual(JSON.stringify(rect), '{"x":0,"y":0,"width":0,"height":0,"top":0,"right":0,"bottom":0,"left":0}');
    assert(rect !== div.getBoundingClientRect() && div.getClientRects() !== div.getClientRects());
    assertEqual(
        [
            div.focus({preventScroll: true}), div.scrollIntoView(false), div.blur(),
            document.activeElement === document.body
        ],
        [undefined, undefined, undefined, true]);
});
