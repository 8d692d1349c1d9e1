#include "base/ascii.h"
#include "base/text.h"
#include "base/url.h"
#include "web/dom/element_members.h"
#include "web/dom/side_tables.h"

namespace mavo::web::dom {

using html::Name;
using html::NodeId;

namespace {

constexpr std::string_view NO_VALIDATE = "novalidate";

std::string normalized(const Element& self, Name attribute) {
    return ascii_lowercase(trim(self.document().attribute(self.node, attribute).value_or("")));
}

/// A member whose attribute counts only on a form: elsewhere it reads empty, and a write is converted and dropped.
struct FormAttribute {
    std::string_view member;
    Name attribute;
    std::string (*read)(const Element& self, Name attribute);
};

std::string read_as_stored(const Element& self, Name attribute) {
    return std::string(self.document().attribute(self.node, attribute).value_or(""));
}

std::string read_method(const Element& self, Name attribute) {
    const std::string method = normalized(self, attribute);
    return method == "post" || method == "dialog" ? method : "get";
}

std::string read_autocomplete(const Element& self, Name attribute) {
    return std::string(self.document().attribute(self.node, attribute).value_or("on"));
}

constexpr FormAttribute FORM_ATTRIBUTES[] = {
    {"method", Name::Method, read_method},
    {"enctype", Name::Enctype, normalized_enctype_of},
    {"encoding", Name::Enctype, normalized_enctype_of},
    {"acceptCharset", Name::AcceptCharset, read_as_stored},
    {"target", Name::Target, read_as_stored},
    {"autocomplete", Name::Autocomplete, read_autocomplete},
};

bool is_form_associated(const html::Document& document, NodeId node) {
    const std::string name = ascii_lowercase(document.local_name(node));
    return is_one_of(name, {"button", "fieldset", "input", "object", "output", "select", "textarea"});
}

std::vector<NodeId> controls_of(const Element& self) {
    std::vector<NodeId> controls;
    if (!is_form_element(self))
        return controls;
    for (const NodeId node : self.document().descendant_elements(self.node)) {
        if (is_form_associated(self.document(), node))
            controls.push_back(node);
    }
    return controls;
}

js::Result<std::optional<js::Object>> find_idl_state(js::Runtime& runtime, const Element& self) {
    return find_side_table_entry(runtime, NODE_IDL_STATE, node_id_key(self.node));
}

/// The entry of the node, made with its table when missing. There must be a `document` object.
js::Result<js::Object> idl_state_entry(js::Runtime& runtime, const Element& self) {
    TRY(runtime.global().get<js::Object>("document"));
    if (auto found = TRY(find_idl_state(runtime, self)))
        return std::move(*found);
    js::Object entry(TRY(runtime.new_object()));
    TRY(set_side_table_entry(runtime, NODE_IDL_STATE, node_id_key(self.node), entry));
    return entry;
}

/// The stored state when its flag is set; none sends the reader to the attribute.
template <class T>
js::Result<std::optional<T>> dirty_state(js::Runtime& runtime, const Element& self, std::string_view flag,
                                         std::string_view member) {
    const auto entry = TRY(find_idl_state(runtime, self));
    if (!entry || !TRY(entry->get<std::optional<bool>>(flag)).value_or(false))
        return std::nullopt;
    return TRY(entry->get<std::optional<T>>(member)).value_or(T());
}

} // namespace

bool is_form_element(const Element& self) {
    const html::Document& document = self.document();
    return document.is_element(self.node) && equals_ignoring_ascii_case(document.local_name(self.node), "form");
}

std::string normalized_enctype_of(const Element& self, Name attribute) {
    const std::string type = normalized(self, attribute);
    return type == "multipart/form-data" || type == "text/plain" ? type : "application/x-www-form-urlencoded";
}

void form_attribute(js::Class<Element>& c, std::string_view member) {
    const FormAttribute& row = *std::ranges::find(FORM_ATTRIBUTES, member, &FormAttribute::member);
    c.accessor(
        member,
        [&row](const Element& self) { return is_form_element(self) ? row.read(self, row.attribute) : std::string(); },
        [&row](const Element& self, const js::Coerced<std::string>& value) {
            if (is_form_element(self))
                self.document().set_attribute(self.node, row.attribute, value.value);
        });
}

bool no_validate(const Element& self) {
    return is_form_element(self) && self.document().has_attribute(self.node, NO_VALIDATE);
}

void set_no_validate(const Element& self, js::Coerced<bool> present) {
    if (!is_form_element(self))
        return;
    if (present.value)
        self.document().set_attribute(self.node, NO_VALIDATE, "");
    else
        self.document().remove_attribute(self.node, NO_VALIDATE);
}

// An absolute action needs no base; without an action the form goes to the document's own URL.
js::Result<std::string> action(const Element& self, js::Runtime& runtime) {
    if (!is_form_element(self))
        return std::string();
    std::string written = read_as_stored(self, Name::Action);
    if (!written.empty()) {
        if (const auto absolute = Url::parse(written))
            return absolute->to_string();
    }
    const auto base = TRY(document_base_url(runtime));
    if (!base)
        return written;
    if (written.empty())
        return base->to_string();
    const auto resolved = base->join(written);
    return resolved ? resolved->to_string() : written;
}

void set_action(const Element& self, const js::Coerced<std::string>& value) {
    if (is_form_element(self))
        self.document().set_attribute(self.node, Name::Action, value.value);
}

js::Result<js::Value> elements(const Element& self, js::Runtime& runtime) {
    return nodes_to_js_array(runtime, self.tree, controls_of(self));
}

int32_t form_length(const Element& self) {
    return static_cast<int32_t>(controls_of(self).size());
}

std::vector<NodeId> form_controls(const Element& self) {
    return controls_of(self);
}

js::Result<std::string> value(const Element& self, js::Runtime& runtime) {
    if (auto stored = TRY(dirty_state<std::string>(runtime, self, "valueDirty", "value")))
        return std::move(*stored);
    return read_as_stored(self, Name::Value);
}

js::Result<> set_value(const Element& self, js::Runtime& runtime, const js::Coerced<std::string>& text) {
    const js::Object entry = TRY(idl_state_entry(runtime, self));
    TRY(entry.set("value", text.value));
    return entry.set("valueDirty", true);
}

js::Result<bool> checked(const Element& self, js::Runtime& runtime) {
    if (const auto stored = TRY(dirty_state<bool>(runtime, self, "checkedDirty", "checked")))
        return *stored;
    return self.document().has_attribute(self.node, Name::Checked);
}

js::Result<> set_checked(const Element& self, js::Runtime& runtime, js::Coerced<bool> state) {
    const js::Object entry = TRY(idl_state_entry(runtime, self));
    TRY(entry.set("checked", state.value));
    return entry.set("checkedDirty", true);
}

} // namespace mavo::web::dom
