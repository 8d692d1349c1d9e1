// Gives the function that types `text` into the `rank`-th match of `selector`, key by key.

return (selector, rank, text) => {
    const el = document.querySelectorAll(selector)[rank] || null;
    if (!el) return {matched: false, defaultPrevented: false};
    __mavoDispatchTyping(el, text);
    return {matched: true, defaultPrevented: false};
};
