#include "web/dom/element_members.h"

namespace mavo::web::dom {

namespace {

// Evaluated afresh for each call, so that every caller gets an object of its own.
constexpr std::string_view ZERO_RECTANGLE = R"(({
                x: 0, y: 0,
                width: 0, height: 0,
                top: 0, right: 0, bottom: 0, left: 0,
                toJSON: function() { return this; }
            }))";

js::Result<js::Value> evaluate(js::Runtime& runtime, std::string_view source) {
    return runtime.evaluate(std::string(source), js::Strictness::Strict, "eval_script");
}

} // namespace

// The proxy keeps nothing of its own: the "style" attribute is the only store of inline style.
js::Result<js::Value> style(const Element& self, js::Runtime& runtime) {
    // The attribute goes straight into a script string, with no copy between.
    const js::Value read = TRY(runtime.make([tree = self.tree, node = self.node](js::Runtime& caller) {
        return caller.make(tree->attribute(node, html::Name::Style).value_or(""));
    }));
    const js::Value write = TRY(runtime.make([tree = self.tree, node = self.node](const std::string& text) {
        tree->set_attribute(node, html::Name::Style, text);
    }));
    const auto make_proxy = TRY(runtime.global().get<js::Function>("__mavoMakeStyleProxy"));
    return make_proxy.call(read, write);
}

// Null and undefined write the empty text; the attribute is never removed here.
js::Result<> set_style(const Element& self, const js::Value& value) {
    const std::string text = value.is_nullish() ? std::string() : TRY(value.to_string());
    self.document().set_attribute(self.node, html::Name::Style, text);
    return {};
}

js::Result<js::Value> content_window(const Element&, js::Runtime& runtime) {
    js::Value window = TRY(runtime.new_object());
    TRY(window.define("document", TRY(evaluate(runtime, "null"))));
    return window;
}

js::Result<js::Value> content_document(const Element&, js::Runtime& runtime) {
    return evaluate(runtime, "null");
}

js::Result<js::Value> bounding_client_rect(const Element&, js::Runtime& runtime) {
    return evaluate(runtime, ZERO_RECTANGLE);
}

js::Result<js::Value> client_rects(const Element&, js::Runtime& runtime) {
    return evaluate(runtime, "[]");
}

void no_layout(const Element&, const std::optional<js::Value>&) {}

int32_t zero(const Element&) {
    return 0;
}

void discard_scroll(const Element&, double) {}

} // namespace mavo::web::dom
