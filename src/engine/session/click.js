// Gives the function that presses the `rank`-th match of `selector` as a mouse does: mousedown, mouseup and click.
// It follows no link.

return (selector, rank) => {
    const el = document.querySelectorAll(selector)[rank] || null;
    if (!el) return {matched: false, defaultPrevented: false};
    const init = buttons =>
        ({__proto__: null, bubbles: true, cancelable: true, composed: true, button: 0, buttons, detail: 1});
    el.dispatchEvent(new MouseEvent('mousedown', init(1)));
    el.dispatchEvent(new MouseEvent('mouseup', init(0)));
    const click = new MouseEvent('click', init(0));
    el.dispatchEvent(click);
    return {matched: true, defaultPrevented: click.defaultPrevented};
};
