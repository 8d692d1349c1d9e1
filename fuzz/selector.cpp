// Selectors: the compiler, then every query against a small fixed document that has a bit of everything they test.

#include "html/selector.h"

#include "fuzz.h"
#include "html/parser.h"

namespace {

// The document is a function-local static: the first call parses it and later calls return the
// same tree, so an input never pays for the parse again and its result depends on the selector
// alone.
const mavo::html::Document& fixed_document() {
    static const mavo::html::Document document = mavo::html::parse_document(R"(<!doctype html>
<html lang=en><head><title>t</title><meta name=description content=d></head>
<body class="a b" id=top>
<div id=main class="x y" data-k="v w" lang=en-GB><p>one</p><p class=x>two<span>s</span></p><p></p>
<ul><li>1<li class="odd">2<li>3<li lang=fr>4</ul></div>
<form action=/go><input name=q value=v type=text><input type=checkbox checked disabled><select><option>a
<option selected>b</select><textarea>t</textarea><button>b</button></form>
<table><tr><td>c<td>d</table><a href=/x hreflang=de>x</a><a name=n>y</a><!-- c -->
<svg viewBox="0 0 1 1"><circle r=1 /></svg><math><mi>x</mi></math>
<template><p>inert</p></template><section><h1>h</h1><article><h2>g</h2></article></section>
</body></html>)");
    return document;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mavo::html;
    const Document& document = fixed_document();
    const auto selector = Selector::parse(mavo::fuzz::as_text(data, size));
    // Input that does not compile as a selector ends here, and no query runs.
    if (!selector)
        return 0;
    const std::vector<NodeId> all = selector->all(document);
    (void)selector->first(document);
    // The body serves as the scope for a second, narrower query.
    const NodeId body = Selector::literal("body").first(document);
    (void)selector->all(document, body);
    // Ids run from 0 to size() - 1, so matching is tried on whatever kind of node an id stands
    // for.
    for (NodeId node = 0; node < document.size(); ++node) {
        (void)selector->matches(document, node);
        (void)selector->closest(document, node);
    }
    return 0;
}
