// Sequences of DOM calls. The input decodes, a few bytes at a time, into a script of DOM operations on a small page,
// which then runs in a fresh engine whose requests are all refused and whose time is bounded. Each operation names
// its nodes by index into a pool that starts as the page's elements and grows with every node that a call returns.

#include "base/json.h"
#include "base/text.h"
#include "engine/js_engine.h"
#include "fuzz.h"

#include <array>
#include <string>

namespace {

using mavo::fuzz::Bytes;

constexpr std::string_view PAGE = R"(<!doctype html><html><head><title>t</title></head><body>
<div id=a class="c d"><p>one <b>two</b></p><span>three</span></div>
<form id=f action=/send><input name=q value=v><input type=checkbox name=c><select name=s><option>1<option>2</select>
<textarea name=t>x</textarea><button>go</button></form>
<template id=t><p>inert</p></template><ul><li>1<li>2</ul><a href=/x>x</a><table><tr><td>c</table>
<script>window.seen = 0; document.addEventListener('click', () => window.seen++);</script>
</body></html>)";

constexpr std::array<std::string_view, 28> TAGS = {
    "div", "span", "p",      "a",        "input",   "select", "option",   "form",    "template", "table",
    "tr",  "td",   "button", "textarea", "script",  "style",  "iframe",   "slot",    "img",      "label",
    "svg", "math", "ul",     "li",       "details", "dialog", "fieldset", "x-custom"};

constexpr std::array<std::string_view, 16> ATTRIBUTES = {"id",     "class", "href",    "name",    "value",    "type",
                                                         "style",  "slot",  "onclick", "hidden",  "disabled", "for",
                                                         "action", "is",    "checked", "selected"};

constexpr std::array<std::string_view, 16> MARKUP = {
    "",
    "x",
    "<b>a</b><i>b",
    "<table><td>x</table>",
    "<template><p>t</p></template>",
    "<svg><foreignObject><p>f</p></foreignObject></svg>",
    "<script>window.ran = 1</script>",
    "<input name=n value=v>",
    "<select><option>1<option selected>2</select>",
    "<p id=a>dup",
    "<!-- c --><![CDATA[x]]>",
    "<div><div><div><span>deep</span></div></div></div>",
    "&amp;&lt;&#x1F600;&bogus;",
    "<form><input></form><form>",
    "<slot name=s></slot>",
    "\xF0\x9F\x98\x80 \xE2\x80\xA8",
};

constexpr std::array<std::string_view, 12> SELECTORS = {
    "*",        "div",      "#a",      ".c", "div > p", ":not(p)", "a[href]", ":has(> span)", ":nth-child(2n+1)",
    ":scope *", "p ~ span", "[name=q]"};

constexpr std::array<std::string_view, 8> EVENTS = {"click", "input",   "change", "submit",
                                                    "focus", "keydown", "x",      "DOMContentLoaded"};

template <size_t N>
std::string pick(Bytes& input, const std::array<std::string_view, N>& pool) {
    return mavo::to_compact_json(mavo::Json(std::string(pool[input.byte() % N])));
}

/// One of the pool's strings, or bytes of the input itself.
std::string text(Bytes& input) {
    if (input.byte() & 1)
        return pick(input, MARKUP);
    return mavo::to_compact_json(mavo::Json(mavo::decode_utf8_lossy(input.counted())));
}

std::string node(Bytes& input) {
    return "n[" + std::to_string(input.byte()) + " % n.length]";
}

std::string number(Bytes& input) {
    return std::to_string(static_cast<int>(input.byte()) - 16);
}

/// The statement of one operation.
std::string operation(Bytes& input) {
    const uint8_t code = input.byte();
    switch (code % 40) {
    case 0: return "keep(document.createElement(" + pick(input, TAGS) + "))";
    case 1: return "keep(document.createTextNode(" + text(input) + "))";
    case 2: return "keep(document.createComment(" + text(input) + "))";
    case 3: return "keep(document.createDocumentFragment())";
    case 4: return node(input) + ".appendChild(" + node(input) + ")";
    case 5: return node(input) + ".insertBefore(" + node(input) + ", " + node(input) + ")";
    case 6: return node(input) + ".removeChild(" + node(input) + ")";
    case 7: return node(input) + ".replaceChild(" + node(input) + ", " + node(input) + ")";
    case 8: return node(input) + ".remove()";
    case 9: return node(input) + ".setAttribute(" + pick(input, ATTRIBUTES) + ", " + text(input) + ")";
    case 10: return node(input) + ".removeAttribute(" + pick(input, ATTRIBUTES) + ")";
    case 11: return node(input) + ".innerHTML = " + text(input);
    case 12: return node(input) + ".outerHTML = " + text(input);
    case 13: return node(input) + ".textContent = " + text(input);
    case 14: return "keep(" + node(input) + ".cloneNode(" + (input.byte() & 1 ? "true" : "false") + "))";
    case 15: return "keep(" + node(input) + ".attachShadow({mode: '" + (input.byte() & 1 ? "open" : "closed") + "'}))";
    case 16: return node(input) + ".querySelectorAll(" + pick(input, SELECTORS) + ").forEach(keep)";
    case 17: return node(input) + ".classList.toggle(" + text(input) + ")";
    case 18: return node(input) + ".append(" + text(input) + ", " + node(input) + ")";
    case 19: return node(input) + ".prepend(" + node(input) + ", " + text(input) + ")";
    case 20: return node(input) + ".normalize()";
    case 21: return "keep(" + node(input) + ".splitText(" + number(input) + "))";
    case 22: {
        static constexpr std::array<std::string_view, 5> WHERE = {"beforebegin", "afterbegin", "beforeend", "afterend",
                                                                  "middle"};
        return node(input) + ".insertAdjacentHTML(" + pick(input, WHERE) + ", " + text(input) + ")";
    }
    case 23: return node(input) + ".dispatchEvent(new Event(" + pick(input, EVENTS) + ", {bubbles: true}))";
    case 24:
        return node(input) + ".addEventListener(" + pick(input, EVENTS) + ", () => { " + node(input) + ".appendChild(" +
               node(input) + ") })";
    case 25:
        return "new MutationObserver(records => { records.forEach(r => keep(r.target)); " + node(input) +
               ".remove() }).observe(" + node(input) +
               ", {childList: true, subtree: true, attributes: true, characterData: true})";
    case 26: return node(input) + ".click()";
    case 27: return node(input) + ".focus(); " + node(input) + ".blur()";
    case 28: return "keep(" + node(input) + ".closest(" + pick(input, SELECTORS) + "))";
    case 29: return node(input) + ".before(" + node(input) + "); " + node(input) + ".after(" + text(input) + ")";
    case 30: return node(input) + ".replaceWith(" + node(input) + ", " + text(input) + ")";
    case 31: return node(input) + ".value = " + text(input) + "; " + node(input) + ".checked ^= 1";
    case 32: return "keep(document.importNode(" + node(input) + ", true)); document.adoptNode(" + node(input) + ")";
    case 33:
        return node(input) + ".style.cssText = " + text(input) + "; " + node(input) + ".className = " + text(input);
    case 34:
        return node(input) + ".data = " + text(input) + "; " + node(input) + ".deleteData(" + number(input) + ", " +
               number(input) + ")";
    case 35: return "keep(" + node(input) + ".content)";
    case 36:
        return "[" + node(input) + ".contains(" + node(input) + "), " + node(input) + ".compareDocumentPosition(" +
               node(input) + "), " + node(input) + ".isEqualNode(" + node(input) + "), keep(" + node(input) +
               ".getRootNode())]";
    case 37: {
        static constexpr std::array<std::string_view, 7> STEPS = {
            "firstChild", "lastChild", "nextSibling", "previousSibling", "parentNode", "shadowRoot", "form"};
        return "keep(" + node(input) + "[" + pick(input, STEPS) + "])";
    }
    case 38: return "setTimeout(() => { " + operation(input) + " }, " + std::to_string(input.byte() % 3) + ")";
    default:
        if (input.byte() & 1)
            return "fetch(" + text(input) + ").catch(() => {})";
        return node(input) + ".requestSubmit ? " + node(input) + ".requestSubmit() : " + node(input) + ".submit()";
    }
}

std::string script(Bytes& input) {
    std::string source = "const n = [document, document.documentElement, document.head, document.body, "
                         "...document.querySelectorAll('*'), document.getElementById('t').content];\n"
                         "const keep = v => { if (v && typeof v === 'object' && 'nodeType' in v && n.length < 512) "
                         "n.push(v); return v; };\n";
    for (size_t count = 0; !input.done() && count < 256; ++count)
        source += "try { " + operation(input) + " } catch (e) {}\n";
    source += "document.documentElement.outerHTML.length";
    return source;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mavo;
    Bytes input(data, size);
    const std::string source = script(input);

    static const net::FetchEngine fetcher = fuzz::refusing_fetcher();
    auto engine = engine::JsEngine::create({.fetch_mode = web::FetchMode::live(fetcher.client())});
    if (!engine)
        abort();
    engine->set_deadline(std::chrono::steady_clock::now() + fuzz::SCRIPT_TIME_LIMIT);
    if (!engine->load_document(PAGE, Url::parse("https://fuzz.example/").value(), engine::FetchPolicy::Disabled))
        return 0;
    (void)engine->eval(source);
    (void)engine->fire_due_timers(10);
    (void)engine->document_html();
    return 0;
}
