// Loads a page in jsdom with its scripts and resources, waits until its body's text holds TEXT, and prints that text.
//
// usage: node react_jsdom.js URL TEXT
const {JSDOM} = require('jsdom');

const [url, wanted] = process.argv.slice(2);
const deadline = Date.now() + 10000;

// jsdom has no fetch of its own: the page gets Node's, with its URLs resolved against the page.
function lendFetch(window) { window.fetch = (resource, init) => fetch(new URL(resource, window.location.href), init); }

function waitForText(dom) {
    const text = dom.window.document.body.textContent;
    if (text.includes(wanted)) {
        console.log(text);
        dom.window.close();
    } else if (Date.now() > deadline) {
        console.error('never rendered: ' + text);
        process.exit(1);
    } else {
        setTimeout(() => waitForText(dom), 1);
    }
}

JSDOM.fromURL(url, {runScripts: 'dangerously', resources: 'usable', pretendToBeVisual: true, beforeParse: lendFetch})
    .then(waitForText);
