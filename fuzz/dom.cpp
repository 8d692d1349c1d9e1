// Sequences of DOM calls. The input decodes, a few bytes at a time, into DOM operations on a small page, run with every
// request refused and its time bounded. Each operation names its nodes by index into a pool that starts as the page's
// nodes and grows with every node that a call returns. After every call the whole arena is checked, its links and the
// memory it was charged, and so are the child lists of the nodes that the call named, as scripts see them: a broken
// tree is a finding at the call that broke it, before a later walk loops or crashes on it.
//
// One engine serves the inputs one after another. Each input gets a document of its own, parsed afresh and installed
// as `document` for its run only. The engine is replaced after an input that left anything behind: a pending timer,
// a new global, a change to the engine's own document, or any object that still holds a node of the input's tree.

#include "base/json.h"
#include "base/text.h"
#include "engine/engine_state.h"
#include "engine/js_engine.h"
#include "fuzz.h"
#include "html/parser.h"
#include "web/dom/document.h"
#include "web/dom/tree.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using mavo::html::NO_NODE;
using mavo::html::NodeId;

constexpr std::string_view PAGE = R"(<!doctype html><html><head><title>t</title></head><body>
<div id=a class="c d"><p>one <b>two</b></p><span slot=s>three</span></div>
<form id=f action=/send><input name=q value=v><input type=checkbox name=c><select name=s><option>1<option>2</select>
<textarea name=t>x</textarea><button>go</button></form>
<template id=t><p>inert</p><slot name=s></slot></template><ul><li>1<li>2</ul><a href=/x>x</a><table><tr><td>c</table>
</body></html>)";

// Run once for each engine, giving a function of the input's bytes, its document, the arena's check and the call that
// reports a finding. Each operation is decoded from the bytes into a closure, which names its nodes by their index into
// the pool, and then run; `v` checks what it named. An operation that throws is the page's own affair.
constexpr std::string_view RUNNER = R"((() => {
'use strict';
const TAGS = ['div', 'span', 'p', 'a', 'input', 'select', 'option', 'form', 'template', 'table', 'tr', 'td', 'button',
    'textarea', 'script', 'style', 'iframe', 'slot', 'img', 'label', 'svg', 'math', 'ul', 'li', 'details', 'dialog',
    'fieldset', 'x-custom'];
const ATTRIBUTES = ['id', 'class', 'href', 'name', 'value', 'type', 'style', 'slot', 'onclick', 'hidden', 'disabled',
    'for', 'action', 'is', 'checked', 'selected'];
const MARKUP = ['', 'x', '<b>a</b><i>b', '<table><td>x</table>', '<template><p>t</p></template>',
    '<svg><foreignObject><p>f</p></foreignObject></svg>', '<script>window.ran = 1</script>', '<input name=n value=v>',
    '<select><option>1<option selected>2</select>', '<p id=a>dup', '<!-- c --><![CDATA[x]]>',
    '<div><div><div><span>deep</span></div></div></div>', '&amp;&lt;&#x1F600;&bogus;', '<form><input></form><form>',
    '<slot name=s></slot>', '\u{1F600} \u2028', '<template><template><b>x</b></template></template>',
    '<span slot=s>s</span><slot></slot>'];
const SELECTORS = ['*', 'div', '#a', '.c', 'div > p', ':not(p)', 'a[href]', ':has(> span)', ':nth-child(2n+1)',
    ':scope *', 'p ~ span', '[name=q]'];
const EVENTS = ['click', 'input', 'change', 'submit', 'focus', 'keydown', 'x', 'DOMContentLoaded'];
const WHERE = ['beforebegin', 'afterbegin', 'beforeend', 'afterend', 'middle', 'BeforeEnd'];
const STEPS = ['firstChild', 'lastChild', 'nextSibling', 'previousSibling', 'parentNode', 'shadowRoot', 'form', 'host',
    'assignedSlot'];

// Enough for any sequence of calls that breaks a tree, and few enough that an input runs in milliseconds.
const MAX_OPERATIONS = 64;
const decoder = new TextDecoder();

return (bytes, d, check, fail) => {
let at = 0;
const byte = () => at < bytes.length ? bytes[at++] : 0;
const pick = pool => pool[byte() % pool.length];
const flag = () => (byte() & 1) === 1;
const number = () => byte() - 16;
// A length byte, then that many bytes or as many as there are.
const counted = () => {
    const end = Math.min(at + byte() % 48, bytes.length);
    const taken = decoder.decode(bytes.subarray(at, end));
    at = end;
    return taken;
};
// One of the pool's strings, or bytes of the input itself.
const text = () => flag() ? pick(MARKUP) : counted();

const n = [d, d.documentElement, d.head, d.body, ...d.querySelectorAll('*'), d.getElementById('t').content];
// Nodes, and shadow roots, which are no nodes here.
const keep = v => {
    if (v && typeof v === 'object' && ('nodeType' in v || 'host' in v) && n.length < 512) n.push(v);
    return v;
};
const observers = [];
const observe = (callback, target) => {
    const observer = new MutationObserver(callback);
    observers.push(observer);
    observer.observe(target, {childList: true, subtree: true, attributes: true, characterData: true});
};
// A template made by script gets children of its own, beside its content.
const template = (child, other) => {
    const made = d.createElement('template');
    made.appendChild(child);
    made.appendChild(other);
    return made;
};

const counts = x => {
    let walked = 0, elements = 0, last = null;
    // The children of a shadow root see their parent as a node, not as the `ShadowRoot` that stands for it.
    const parent = x.nodeType === undefined ? x.firstChild?.parentNode : x;
    for (let c = x.firstChild; c !== null && c !== undefined; c = c.nextSibling) {
        if (c.parentNode !== parent) fail('a child of ' + x.nodeName + ' has another parent');
        if (c.previousSibling !== last) fail('sibling links of ' + x.nodeName + ' disagree');
        if (++walked > 100000) fail('the children of ' + x.nodeName + ' loop');
        if (c.nodeType === 1) elements++;
        last = c;
    }
    if ((x.lastChild ?? null) !== last) fail('lastChild of ' + x.nodeName + ' is not the last in its list');
    if (x.childNodes.length !== walked) fail('childNodes.length of ' + x.nodeName + ' is not what its list holds');
    if (x.children !== undefined && x.children.length !== elements)
        fail('children.length of ' + x.nodeName + ' is not what its list holds');
};
let checked = 0;
const v = (code, named) => {
    check(++checked, code);
    const seen = new Set();
    for (const index of named) {
        const x = n[index % n.length];
        for (const y of [x, x?.parentNode]) {
            if (y && typeof y === 'object' && !seen.has(y)) {
                seen.add(y);
                try { counts(y); } catch (e) {}
            }
        }
    }
};

// Decodes one operation: its closure, and the indexes of the nodes that it names.
let decode = () => {
    const named = [];
    const node = () => {
        const index = byte();
        named.push(index);
        return () => n[index % n.length];
    };
    const code = byte() % 56;
    const run = operation(code, node);
    return () => {
        try { run(); } catch (e) {}
        v(code, named);
    };
};
const operation = (code, node) => {
    switch (code) {
    case 0: { const tag = pick(TAGS); return () => keep(d.createElement(tag)); }
    case 1: { const t = text(); return () => keep(d.createTextNode(t)); }
    case 2: { const t = text(); return () => keep(d.createComment(t)); }
    case 3: return () => keep(d.createDocumentFragment());
    case 4: { const a = node(), b = node(); return () => a().appendChild(b()); }
    case 5: { const a = node(), b = node(), c = node(); return () => a().insertBefore(b(), c()); }
    case 6: { const a = node(), b = node(); return () => a().removeChild(b()); }
    case 7: { const a = node(), b = node(), c = node(); return () => a().replaceChild(b(), c()); }
    case 8: { const a = node(); return () => a().remove(); }
    case 9: { const a = node(), name = pick(ATTRIBUTES), t = text(); return () => a().setAttribute(name, t); }
    case 10: { const a = node(), name = pick(ATTRIBUTES); return () => a().removeAttribute(name); }
    case 11: { const a = node(), t = text(); return () => { a().innerHTML = t; }; }
    case 12: { const a = node(), t = text(); return () => { a().outerHTML = t; }; }
    case 13: { const a = node(), t = text(); return () => { a().textContent = t; }; }
    case 14: { const a = node(), deep = flag(); return () => keep(a().cloneNode(deep)); }
    case 15: { const a = node(), mode = flag() ? 'open' : 'closed'; return () => keep(a().attachShadow({mode})); }
    case 16: { const a = node(), s = pick(SELECTORS); return () => a().querySelectorAll(s).forEach(keep); }
    case 17: { const a = node(), t = text(), force = flag(); return () => a().classList.toggle(t, force); }
    case 18: { const a = node(), t = text(), b = node(); return () => a().append(t, b()); }
    case 19: { const a = node(), b = node(), t = text(); return () => a().prepend(b(), t); }
    case 20: { const a = node(); return () => a().normalize(); }
    case 21: { const a = node(), offset = number(); return () => keep(a().splitText(offset)); }
    case 22: { const a = node(), where = pick(WHERE), t = text(); return () => a().insertAdjacentHTML(where, t); }
    case 23: {
        const a = node(), type = pick(EVENTS);
        return () => a().dispatchEvent(new Event(type, {bubbles: true}));
    }
    case 24: {
        const a = node(), type = pick(EVENTS), b = node(), c = node();
        return () => a().addEventListener(type, () => b().appendChild(c()));
    }
    case 25: {
        const a = node(), b = node();
        return () => observe(records => { records.forEach(r => keep(r.target)); a().remove(); }, b());
    }
    case 26: { const a = node(); return () => a().click(); }
    case 27: { const a = node(), b = node(); return () => { a().focus(); b().blur(); }; }
    case 28: { const a = node(), s = pick(SELECTORS); return () => keep(a().closest(s)); }
    case 29: { const a = node(), b = node(), c = node(), t = text(); return () => { a().before(b()); c().after(t); }; }
    case 30: { const a = node(), b = node(), t = text(); return () => a().replaceWith(b(), t); }
    case 31: { const a = node(), t = text(), b = node(); return () => { a().value = t; b().checked ^= 1; }; }
    case 32: { const a = node(), b = node(); return () => { keep(d.importNode(a(), true)); d.adoptNode(b()); }; }
    case 33: {
        const a = node(), style = text(), b = node(), name = text();
        return () => { a().style.cssText = style; b().className = name; };
    }
    case 34: {
        const a = node(), t = text(), b = node(), offset = number(), count = number();
        return () => { a().data = t; b().deleteData(offset, count); };
    }
    case 35: { const a = node(); return () => keep(a().content); }
    case 36: {
        const a = node(), b = node(), c = node(), e = node(), f = node(), g = node(), h = node();
        return () => [a().contains(b()), c().compareDocumentPosition(e()), f().isEqualNode(g()), keep(h().getRootNode())];
    }
    case 37: { const a = node(), step = pick(STEPS); return () => keep(a()[step]); }
    case 38: { const later = decode(), delay = byte() % 3; return () => setTimeout(later, delay); }
    case 39: {
        if (flag()) { const t = text(); return () => fetch(t).catch(() => {}); }
        const a = node();
        return () => { const form = a(); form.requestSubmit ? form.requestSubmit() : form.submit(); };
    }
    case 40: { const a = node(), b = node(); return () => keep(template(a(), b())); }
    case 41: { const a = node(), b = node(); return () => keep(a().content).appendChild(b()); }
    case 42: {
        const a = node(), where = pick(WHERE), t = text();
        return () => a().content.insertAdjacentHTML(where, t);
    }
    case 43: { const a = node(), t = text(), u = text(); return () => a().classList.add(t, u); }
    case 44: { const a = node(), t = text(), u = text(); return () => a().classList.remove(t, u); }
    case 45: { const a = node(), t = text(), u = text(); return () => a().classList.replace(t, u); }
    case 46: {
        const a = node(), t = text(), u = text();
        return () => { const list = a().classList; [list.contains(t), [...list], list.length]; list.value = u; };
    }
    case 47: { const a = node(); return () => [a().innerHTML.length, a().outerHTML.length, a().textContent.length]; }
    case 48: { const a = node(), b = node(); return () => { a().innerHTML = b().outerHTML; }; }
    case 49: { const a = node(), b = node(); return () => { a().outerHTML = b().innerHTML; }; }
    case 50: { const a = node(); return () => keep(a().cloneNode(true)).normalize(); }
    case 51: {
        const a = node(), t = text();
        return () => { keep(a().attachShadow({mode: 'open', slotAssignment: 'named'})).innerHTML = t; };
    }
    case 52: {
        const a = node(), flatten = flag(), t = text();
        return () => {
            const slot = a();
            slot.assignedNodes?.({flatten}).forEach(keep);
            slot.assignedElements?.().forEach(keep);
            slot.slot = t;
        };
    }
    case 53: { const a = node(), b = node(); return () => a().shadowRoot?.appendChild(b()); }
    case 54: { const t = text(); return () => { keep(d.createElement('slot')).name = t; }; }
    default: { const a = node(); return () => { a().childNodes.forEach(keep); a().children.length; }; }
    }
};

for (let count = 0; at < bytes.length && count < MAX_OPERATIONS; ++count)
    decode()();
observers.forEach(o => o.disconnect());
// Decoding is recursive: without its name the closures of this run hold no cycle, and are freed as soon as it ends.
decode = null;
return d.documentElement?.outerHTML.length;
};
})())";

/// The operation last checked, and its code, for the report of a finding.
struct Checked {
    size_t operation = 0;
    int code = 0;
} checked;

/// Ends the run at once: a later call could loop or crash on a broken tree, far from the call that broke it.
[[noreturn]] void finding(std::string_view what, NodeId node = NO_NODE) {
    std::fprintf(stderr, "broken tree after operation %zu (code %d): %.*s", checked.operation, checked.code,
                 static_cast<int>(what.size()), what.data());
    if (node != NO_NODE)
        std::fprintf(stderr, " (node %u)", node);
    std::fputc('\n', stderr);
    std::abort();
}

/// The parent; for the root of a template's contents, the template, and for a shadow root, its host.
__attribute__((no_sanitize("coverage"))) NodeId container_of(const mavo::html::Document& document, NodeId node) {
    if (const NodeId parent = document.parent(node); parent != NO_NODE)
        return parent;
    if (const NodeId owner = document.template_of(node); owner != NO_NODE)
        return owner;
    return document.host_of(node);
}

/// Every link of the arena agrees with the others: a child's parent holds it in its list, sibling links agree both
/// ways and with the first and last child, and each node lies in exactly one tree, below no node of its own subtree.
/// A branch of the checks is no coverage of the code under test.
__attribute__((no_sanitize("coverage"))) void check_arena(const mavo::html::Document& document) {
    using mavo::html::NodeKind;
    const NodeId size = document.size();
    const auto valid = [size](NodeId link) { return link == NO_NODE || link < size; };
    for (NodeId node = 0; node < size; ++node) {
        const NodeId parent = document.parent(node), first = document.first_child(node),
                     last = document.last_child(node), previous = document.previous_sibling(node),
                     next = document.next_sibling(node);
        if (!valid(parent) || !valid(first) || !valid(last) || !valid(previous) || !valid(next))
            finding("a link leads out of the arena", node);
        if ((first == NO_NODE) != (last == NO_NODE))
            finding("one of first and last child is missing", node);
        if (first != NO_NODE && (document.parent(first) != node || document.previous_sibling(first) != NO_NODE))
            finding("the first child is not first", node);
        if (last != NO_NODE && (document.parent(last) != node || document.next_sibling(last) != NO_NODE))
            finding("the last child is not last", node);
        if (next != NO_NODE && (document.previous_sibling(next) != node || document.parent(next) != parent))
            finding("the next sibling does not lead back", node);
        if (previous != NO_NODE && (document.next_sibling(previous) != node || document.parent(previous) != parent))
            finding("the previous sibling does not lead back", node);
        if (parent == NO_NODE && (previous != NO_NODE || next != NO_NODE))
            finding("a root has siblings", node);
        const NodeKind kind = document.kind(node);
        if (first != NO_NODE && kind != NodeKind::Document && kind != NodeKind::Fragment && kind != NodeKind::Element)
            finding("a leaf has children", node);
        if ((kind == NodeKind::Document) != (node == mavo::html::DOCUMENT_NODE) ||
            (node == mavo::html::DOCUMENT_NODE && parent != NO_NODE))
            finding("the document node is out of place", node);
        if (const NodeId content = document.template_content(node);
            content != NO_NODE &&
            (content >= size || document.kind(content) != NodeKind::Fragment || document.parent(content) != NO_NODE))
            finding("a template's content is not a root fragment", node);
    }
    // From each root through the child lists: a node met twice is in two lists, and a node never met lies on a cycle
    // of parents, being its own ancestor.
    std::vector<uint8_t> met(size);
    NodeId reached = 0;
    for (NodeId root = 0; root < size; ++root) {
        if (document.parent(root) != NO_NODE)
            continue;
        met[root] = true;
        ++reached;
        for (NodeId at = document.first_child(root); at != NO_NODE; at = document.next_in_order(at, root)) {
            if (met[at])
                finding("a node is reached twice", at);
            met[at] = true;
            ++reached;
        }
    }
    if (reached != size) {
        NodeId lost = 0;
        while (met[lost])
            ++lost;
        finding("a node lies on a cycle of parents", lost);
    }
    // Above a root, a template's contents lie within the template and a shadow tree within its host. Going up from
    // each node not yet passed, meeting the way itself again is a cycle; meeting an earlier way is not.
    constexpr NodeId PASSED = NO_NODE - 1;
    std::vector<NodeId> way(size, NO_NODE);
    for (NodeId start = 0; start < size; ++start) {
        NodeId at = start;
        for (; at != NO_NODE && way[at] == NO_NODE; at = container_of(document, at))
            way[at] = start;
        if (at != NO_NODE && way[at] == start)
            finding("a node lies within its own template contents or shadow tree", at);
        for (at = start; at != NO_NODE && way[at] == start; at = container_of(document, at))
            way[at] = PASSED;
    }
}

/// The arena's links, and its memory: what the engine was asked for as the tree grew is all that it holds beyond what
/// the parser made.
__attribute__((no_sanitize("coverage"))) void check_tree(mavo::js::Runtime& runtime, const mavo::web::dom::Tree& tree) {
    check_arena(*tree);
    const auto charge = mavo::web::dom::dom_state(runtime).charge_of(tree);
    if (!charge)
        finding("scripts reach a tree that nobody charges");
    if (const size_t held = tree->memory_usage(); held != charge->baseline + charge->charged)
        finding(fmt::format("the tree holds {} bytes, but was charged {} beyond the parser's {}", held, charge->charged,
                            charge->baseline));
}

/// The engine, kept from one input to the next while no input leaves a trace in it.
class Host {
public:
    /// Runs the operations that `bytes` decode into on a fresh document.
    void run(std::string_view bytes);

private:
    /// What an input may change and must have put back: the globals, and the engine's own document.
    struct Baseline {
        size_t globals = 0;
        NodeId document_size = 0;
        bool operator==(const Baseline&) const = default;
    };

    void start();
    void stop();
    /// Puts the engine's own `document` back, and tells what the engine then holds.
    mavo::engine::EvalResult<Baseline> restore();
    mavo::engine::EvalResult<mavo::Json> run_operations(std::string_view bytes, const mavo::web::dom::Tree& tree);

    const mavo::net::FetchEngine fetcher_ = mavo::fuzz::refusing_fetcher();
    std::optional<mavo::engine::JsEngine> engine_;
    /// What `RUNNER` gives, a function that counts the globals, and what `document` is outside an input's run.
    std::optional<mavo::js::Value> runner_, count_globals_, document_;
    Baseline baseline_;
};

void Host::start() {
    using namespace mavo;
    auto engine = engine::JsEngine::create({.fetch_mode = web::FetchMode::live(fetcher_.client())});
    if (!engine || !engine->load_document("<!doctype html><body>", Url::parse("https://fuzz.example/").value(),
                                          engine::FetchPolicy::Disabled))
        std::abort();
    engine_.emplace(std::move(*engine));
    engine::EngineState& state = engine_->state();
    const auto compile = [&]() -> engine::EvalResult<Json> {
        runner_ = TRY(state.check(state.runtime.evaluate(std::string(RUNNER), js::Strictness::Sloppy)));
        count_globals_ = TRY(state.check(
            state.runtime.evaluate("() => Object.getOwnPropertyNames(globalThis).length", js::Strictness::Sloppy)));
        document_ = TRY(state.check(state.runtime.global().get("document")));
        return Json();
    };
    if (!engine_->eval_with(compile))
        std::abort();
    auto measured = restore();
    if (!measured)
        std::abort();
    baseline_ = *measured;
}

void Host::stop() {
    runner_.reset();
    count_globals_.reset();
    document_.reset();
    engine_.reset();
}

mavo::engine::EvalResult<Host::Baseline> Host::restore() {
    using namespace mavo;
    engine::EngineState& state = engine_->state();
    const auto work = [&]() -> engine::EvalResult<Json> {
        TRY(state.check(state.runtime.global().set("document", *document_)));
        return Json(TRY(state.check(TRY(state.check(count_globals_->call())).as<double>())));
    };
    const engine::EvalOutcome outcome = TRY(engine_->eval_with(work));
    return Baseline{outcome.value.get<size_t>(), engine_->document().size()};
}

mavo::engine::EvalResult<mavo::Json> Host::run_operations(std::string_view bytes, const mavo::web::dom::Tree& tree) {
    using namespace mavo;
    engine::EngineState& state = engine_->state();
    js::Runtime& runtime = state.runtime;
    const js::Value fresh = TRY(state.check(web::dom::document_new_instance(runtime, tree)));
    TRY(state.check(runtime.global().set("document", fresh)));
    const js::Value check = TRY(state.check(runtime.make([tree](js::Runtime& caller, double operation, double code) {
        checked = {static_cast<size_t>(operation), static_cast<int>(code)};
        check_tree(caller, tree);
    })));
    const js::Value fail = TRY(state.check(runtime.make([](const std::string& what) { finding(what); })));
    const js::Value input = TRY(state.check(runtime.new_uint8_array(bytes)));
    TRY(state.check(runtime.attempt(runner_->call(input, fresh, check, fail))));
    return Json();
}

void Host::run(std::string_view bytes) {
    using namespace mavo;
    if (!engine_)
        start();
    auto tree = std::make_shared<html::Document>(html::parse_document(PAGE));
    const std::weak_ptr<html::Document> watched = tree;
    engine_->set_deadline(std::chrono::steady_clock::now() + fuzz::SCRIPT_TIME_LIMIT);
    bool clean = engine_->eval_with([&] { return run_operations(bytes, tree); }).has_value();
    // The timers are the input's too: they run now, on its tree, and none may be left for the next input.
    clean = clean && engine_->fire_due_timers(10).has_value() && engine_->pending_timer_count() == 0;
    engine::EngineState& state = engine_->state();
    check_tree(state.runtime, tree);
    tree.reset();
    if (clean) {
        const auto left = restore();
        // What the bindings keep for the input's tree goes with it: no later input can reach those nodes.
        state.dom.reset();
        // Counting frees most of it at once; the collector is for what holds itself in a cycle.
        if (!watched.expired())
            state.runtime.collect_garbage();
        clean = left == baseline_ && watched.expired();
    }
    if (!clean)
        stop();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Host host;
    host.run(mavo::fuzz::as_text(data, size));
    return 0;
}
