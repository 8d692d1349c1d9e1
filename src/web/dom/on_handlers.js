// The event-handler properties that pages test for with `in` and assign to. They hold what is assigned and are never
// called: listeners are what dispatch runs.
'use strict';
if (globalThis.__mavoOnHandlersInstalled || typeof document === 'undefined') return;
const probe = document.createElement('div');
const proto = probe ? Object.getPrototypeOf(probe) : null;
if (!proto) return;

// Split without a regular expression, which QuickJS would run at every character of the list.
const HANDLERS = `
    onabort onauxclick onbeforeinput onbeforematch onbeforetoggle onblur oncancel oncanplay oncanplaythrough
    onchange onclick onclose oncontextlost oncontextmenu oncontextrestored oncopy oncuechange oncut ondblclick
    ondrag ondragend ondragenter ondragleave ondragover ondragstart ondrop ondurationchange onemptied onended
    onerror onfocus onformdata oninput oninvalid onkeydown onkeypress onkeyup onload onloadeddata onloadedmetadata
    onloadstart onmousedown onmouseenter onmouseleave onmousemove onmouseout onmouseover onmouseup onpaste onpause
    onplay onplaying onpointercancel onpointerdown onpointerenter onpointerleave onpointermove onpointerout
    onpointerover onpointerrawupdate onpointerup onprogress onratechange onreset onresize onscroll onscrollend
    onsecuritypolicyviolation onseeked onseeking onselect onselectionchange onselectstart onslotchange onstalled
    onsubmit onsuspend ontimeupdate ontoggle ontouchcancel ontouchend ontouchmove ontouchstart ontransitioncancel
    ontransitionend ontransitionrun ontransitionstart onvolumechange onwaiting onwebkitanimationend
    onwebkitanimationiteration onwebkitanimationstart onwebkittransitionend onwheel onafterprint onbeforeprint
    onbeforeunload onhashchange onlanguagechange onmessage onmessageerror onoffline ononline onpagehide onpageshow
    onpopstate onrejectionhandled onstorage onunhandledrejection onunload onvisibilitychange onfullscreenchange
    onfullscreenerror onreadystatechange onanimationcancel onanimationend onanimationiteration onanimationstart
`.replaceAll(
     '\n',
     ' ').split(' ').filter(Boolean);
for (const name of HANDLERS)
    if (!(name in proto))
        Object.defineProperty(proto, name, {__proto__: null, value: null, writable: true, configurable: true});
Object.defineProperty(globalThis, '__mavoOnHandlersInstalled', {__proto__: null, value: true});
