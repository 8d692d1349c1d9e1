// `crypto` draws on Math.random, so that the engine's seed decides its bytes too.

const MAX_LENGTH = 65536;

function getRandomValues(view) {
    if (typeof view?.length !== 'number') return view;
    const length = view.length >>> 0;
    if (length > MAX_LENGTH) {
        const message = `Failed to execute 'getRandomValues' on 'Crypto': The ArrayBufferView's byte length ` +
            `(${length}) exceeds the number of bytes of entropy available (${MAX_LENGTH}).`;
        throw typeof DOMException === 'function' ? new DOMException(message, 'QuotaExceededError') : new Error(message);
    }
    for (let i = 0; i < length; i++) view[i] = Math.floor(Math.random() * 256);
    return view;
}

function randomUUID() {
    const bytes = getRandomValues(new Uint8Array(16));
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    const hex = Array.from(bytes, byte => byte.toString(16).padStart(2, '0')).join('');
    return [hex.slice(0, 8), hex.slice(8, 12), hex.slice(12, 16), hex.slice(16, 20), hex.slice(20)].join('-');
}

globalThis.crypto = {
    getRandomValues,
    randomUUID
};
