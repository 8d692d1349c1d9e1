#include "web/dom/element_members.h"

namespace mavo::web::dom {

namespace {

/// An option's selectedness may follow its `selected` attribute.
js::Result<> attribute_changed(const Element& self, js::Runtime& runtime, std::string_view name) {
    return name == "selected" ? selected_attribute_changed(self, runtime) : js::Result<>();
}

} // namespace

// What these read goes straight from the tree into script strings, with no copy between: making a string runs no
// script, so the tree cannot change meanwhile.

js::Result<js::Value> get_attribute_names(const Element& self, js::Runtime& runtime) {
    const js::Value names = TRY(runtime.new_array());
    const html::Document& document = self.document();
    for (const html::Attribute& attribute : document.attributes(self.node)) {
        TRY(runtime.poll_interrupt());
        TRY(names.push(document.spelling(attribute.name)));
    }
    return names;
}

js::Result<js::Value> get_attribute(const Element& self, js::Runtime& runtime, const std::string& name) {
    if (const auto value = self.document().attribute(self.node, name))
        return runtime.make(*value);
    return runtime.undefined();
}

bool has_attribute(const Element& self, const std::string& name) {
    return self.document().has_attribute(self.node, name);
}

// The value is converted before the tree is touched: its `toString` may change the tree.
js::Result<> set_attribute(const Element& self, js::Runtime& runtime, const std::string& name, const js::Value& value) {
    if (value.is_nullish()) {
        self.document().remove_attribute(self.node, name);
        return attribute_changed(self, runtime, name);
    }
    const std::string text = TRY(value.to_string());
    self.document().set_attribute(self.node, name, text);
    return attribute_changed(self, runtime, name);
}

js::Result<> remove_attribute(const Element& self, js::Runtime& runtime, const std::string& name) {
    self.document().remove_attribute(self.node, name);
    return attribute_changed(self, runtime, name);
}

js::Result<bool> toggle_attribute(const Element& self, js::Runtime& runtime, const std::string& name,
                                  std::optional<bool> force) {
    html::Document& document = self.document();
    const bool present = document.has_attribute(self.node, name);
    const bool wanted = force.value_or(!present);
    if (wanted && !present && document.is_element(self.node)) {
        document.set_attribute(self.node, name, "");
    } else if (!wanted && present) {
        document.remove_attribute(self.node, name);
    }
    TRY(attribute_changed(self, runtime, name));
    return wanted;
}

} // namespace mavo::web::dom
