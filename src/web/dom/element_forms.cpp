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

js::Result<std::optional<js::Object>> find_idl_state(js::Runtime& runtime, NodeId node) {
    return find_side_table_entry(runtime, NODE_IDL_STATE, node_id_key(node));
}

/// The entry of the node, made with its table when missing. There must be a `document` object.
js::Result<js::Object> idl_state_entry(js::Runtime& runtime, NodeId node) {
    TRY(runtime.global().get<js::Object>("document"));
    if (auto found = TRY(find_idl_state(runtime, node)))
        return std::move(*found);
    js::Object entry(TRY(runtime.new_object(runtime.null())));
    TRY(set_side_table_entry(runtime, NODE_IDL_STATE, node_id_key(node), entry));
    return entry;
}

/// The stored state when its flag is set; none sends the reader to the attribute.
template <class T>
js::Result<std::optional<T>> dirty_state(js::Runtime& runtime, NodeId node, std::string_view flag,
                                         std::string_view member) {
    const auto entry = TRY(find_idl_state(runtime, node));
    if (!entry || !TRY(entry->get<std::optional<bool>>(flag)).value_or(false))
        return std::nullopt;
    return TRY(entry->get<std::optional<T>>(member)).value_or(T());
}

// Options and their select, as the HTML Standard has them (https://html.spec.whatwg.org/#the-select-element). An
// option's entry keeps its selectedness under `selected` once something set it, and `selectedDirty` once a script
// did; until then the `selected` attribute decides. A select's entry keeps `noDefaultOption` while a `value` that no
// option has left it with none selected.

bool has_tag(const html::Document& document, NodeId node, std::string_view tag) {
    return document.is_element(node) && equals_ignoring_ascii_case(document.local_name(node), tag);
}

/// The select that an option stands in, or none.
NodeId select_of(const html::Document& document, NodeId option) {
    for (const NodeId ancestor : document.ancestors(option)) {
        if (has_tag(document, ancestor, "select"))
            return ancestor;
    }
    return html::NO_NODE;
}

std::vector<NodeId> options_of(const html::Document& document, NodeId select) {
    std::vector<NodeId> options;
    for (const NodeId node : document.descendant_elements(select)) {
        if (has_tag(document, node, "option"))
            options.push_back(node);
    }
    return options;
}

bool is_multiple(const html::Document& document, NodeId select) {
    return document.has_attribute(select, Name::Multiple);
}

bool is_disabled_option(const html::Document& document, NodeId option) {
    const NodeId parent = document.parent(option);
    return document.has_attribute(option, Name::Disabled) ||
           (parent != html::NO_NODE && has_tag(document, parent, "optgroup") &&
            document.has_attribute(parent, Name::Disabled));
}

/// The selectedness of the option alone, before its select has its say.
js::Result<bool> own_selectedness(js::Runtime& runtime, const html::Document& document, NodeId option) {
    if (const auto entry = TRY(find_idl_state(runtime, option))) {
        if (const auto stored = TRY(entry->get<std::optional<bool>>("selected")))
            return *stored;
    }
    return document.has_attribute(option, Name::Selected);
}

js::Result<> set_selectedness(js::Runtime& runtime, NodeId option, bool selected, bool dirty) {
    const js::Object entry = TRY(idl_state_entry(runtime, option));
    TRY(entry.set("selected", selected));
    return dirty ? entry.set("selectedDirty", true) : js::Result<>();
}

js::Result<> set_no_default_option(js::Runtime& runtime, NodeId select, bool none) {
    if (none)
        return TRY(idl_state_entry(runtime, select)).set("noDefaultOption", true);
    if (const auto entry = TRY(find_idl_state(runtime, select)))
        return entry->remove("noDefaultOption");
    return {};
}

/// The options of the select that are selected, in tree order. A single select has at most one: of several, the last
/// (as inserting each in turn leaves it); of none, the first that is not disabled.
js::Result<std::vector<NodeId>> selected_options(js::Runtime& runtime, const html::Document& document, NodeId select) {
    std::vector<NodeId> selected;
    const std::vector<NodeId> options = options_of(document, select);
    for (const NodeId option : options) {
        if (TRY(own_selectedness(runtime, document, option)))
            selected.push_back(option);
    }
    if (is_multiple(document, select))
        return selected;
    if (selected.size() > 1)
        return std::vector<NodeId>{selected.back()};
    if (!selected.empty())
        return selected;
    if (const auto entry = TRY(find_idl_state(runtime, select));
        entry && TRY(entry->get<std::optional<bool>>("noDefaultOption")).value_or(false))
        return selected;
    const auto enabled =
        std::ranges::find_if(options, [&](NodeId option) { return !is_disabled_option(document, option); });
    if (enabled != options.end())
        selected.push_back(*enabled);
    return selected;
}

/// Whether the option is the one that its single select gives, as `selected_options` has it, asking the side table
/// no more than it must: an option that is not selected is answered from the first enabled option alone unless it is
/// that one, and a selected one from the options after it, so that reading every option of a select stays linear.
js::Result<bool> is_chosen_in_single(js::Runtime& runtime, const html::Document& document, NodeId select,
                                     NodeId option) {
    const std::vector<NodeId> options = options_of(document, select);
    const auto any_selected = [&](auto begin, auto end) -> js::Result<bool> {
        for (auto at = begin; at != end; ++at) {
            if (TRY(own_selectedness(runtime, document, *at)))
                return true;
        }
        return false;
    };
    if (TRY(own_selectedness(runtime, document, option))) {
        // Of several selected, the last is the one.
        const auto at = std::ranges::find(options, option);
        return at != options.end() && !TRY(any_selected(std::next(at), options.end()));
    }
    const auto enabled =
        std::ranges::find_if(options, [&](NodeId each) { return !is_disabled_option(document, each); });
    if (enabled == options.end() || *enabled != option)
        return false;
    if (const auto entry = TRY(find_idl_state(runtime, select));
        entry && TRY(entry->get<std::optional<bool>>("noDefaultOption")).value_or(false))
        return false;
    return !TRY(any_selected(options.begin(), options.end()));
}

/// Selecting one option of a single select unselects the others.
js::Result<> unselect_others(js::Runtime& runtime, const html::Document& document, NodeId option) {
    const NodeId select = select_of(document, option);
    if (select == html::NO_NODE || is_multiple(document, select))
        return {};
    for (const NodeId other : options_of(document, select)) {
        if (other != option)
            TRY(set_selectedness(runtime, other, false, false));
    }
    return {};
}

/// The text of an option, with ASCII white space stripped and collapsed.
std::string option_text(const html::Document& document, NodeId option) {
    return join(split_ascii_whitespace(document.text_content(option)), " ");
}

std::string option_value(const html::Document& document, NodeId option) {
    if (const auto written = document.attribute(option, Name::Value))
        return std::string(*written);
    return option_text(document, option);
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

std::vector<NodeId> form_reset_nodes(const Element& self) {
    std::vector<NodeId> nodes = controls_of(self);
    if (!nodes.empty()) {
        for (const NodeId node : self.document().descendant_elements(self.node)) {
            if (has_tag(self.document(), node, "option"))
                nodes.push_back(node);
        }
    }
    return nodes;
}

// An option's value is its `value` attribute, else its text; a select's is that of its first selected option.
js::Result<std::string> value(const Element& self, js::Runtime& runtime) {
    const html::Document& document = self.document();
    if (has_tag(document, self.node, "option"))
        return option_value(document, self.node);
    if (has_tag(document, self.node, "select")) {
        const std::vector<NodeId> selected = TRY(selected_options(runtime, document, self.node));
        return selected.empty() ? std::string() : option_value(document, selected.front());
    }
    if (auto stored = TRY(dirty_state<std::string>(runtime, self.node, "valueDirty", "value")))
        return std::move(*stored);
    return read_as_stored(self, Name::Value);
}

js::Result<> set_value(const Element& self, js::Runtime& runtime, const js::Coerced<std::string>& text) {
    html::Document& document = self.document();
    if (has_tag(document, self.node, "option")) {
        document.set_attribute(self.node, Name::Value, text.value);
        return {};
    }
    if (has_tag(document, self.node, "select")) {
        const std::vector<NodeId> options = options_of(document, self.node);
        const auto chosen =
            std::ranges::find_if(options, [&](NodeId option) { return option_value(document, option) == text.value; });
        const NodeId match = chosen == options.end() ? html::NO_NODE : *chosen;
        for (const NodeId option : options)
            TRY(set_selectedness(runtime, option, option == match, option == match));
        return set_no_default_option(runtime, self.node, match == html::NO_NODE);
    }
    const js::Object entry = TRY(idl_state_entry(runtime, self.node));
    TRY(entry.set("value", text.value));
    return entry.set("valueDirty", true);
}

js::Result<bool> checked(const Element& self, js::Runtime& runtime) {
    if (const auto stored = TRY(dirty_state<bool>(runtime, self.node, "checkedDirty", "checked")))
        return *stored;
    return self.document().has_attribute(self.node, Name::Checked);
}

js::Result<> set_checked(const Element& self, js::Runtime& runtime, js::Coerced<bool> state) {
    const js::Object entry = TRY(idl_state_entry(runtime, self.node));
    TRY(entry.set("checked", state.value));
    return entry.set("checkedDirty", true);
}

js::Result<bool> selected(const Element& self, js::Runtime& runtime) {
    const html::Document& document = self.document();
    if (!has_tag(document, self.node, "option"))
        return TRY(dirty_state<bool>(runtime, self.node, "selectedDirty", "selected")).value_or(false);
    const NodeId select = select_of(document, self.node);
    if (select == html::NO_NODE || is_multiple(document, select))
        return own_selectedness(runtime, document, self.node);
    return is_chosen_in_single(runtime, document, select, self.node);
}

js::Result<> set_selected(const Element& self, js::Runtime& runtime, js::Coerced<bool> state) {
    TRY(set_selectedness(runtime, self.node, state.value, true));
    const html::Document& document = self.document();
    if (!has_tag(document, self.node, "option"))
        return {};
    if (const NodeId select = select_of(document, self.node); select != html::NO_NODE)
        TRY(set_no_default_option(runtime, select, false));
    return state.value ? unselect_others(runtime, document, self.node) : js::Result<>();
}

bool default_selected(const Element& self) {
    return self.document().has_attribute(self.node, Name::Selected);
}

js::Result<> set_default_selected(const Element& self, js::Runtime& runtime, js::Coerced<bool> present) {
    if (present.value)
        self.document().set_attribute(self.node, Name::Selected, "");
    else
        self.document().remove_attribute(self.node, Name::Selected);
    return selected_attribute_changed(self, runtime);
}

js::Result<> selected_attribute_changed(const Element& self, js::Runtime& runtime) {
    const html::Document& document = self.document();
    if (!has_tag(document, self.node, "option"))
        return {};
    const auto entry = TRY(find_idl_state(runtime, self.node));
    if (entry && TRY(entry->get<std::optional<bool>>("selectedDirty")).value_or(false))
        return {};
    // A clean option follows its attribute again; one that the attribute selects unselects the others.
    if (entry)
        TRY(entry->remove("selected"));
    if (const NodeId select = select_of(document, self.node); select != html::NO_NODE)
        TRY(set_no_default_option(runtime, select, false));
    return default_selected(self) ? unselect_others(runtime, document, self.node) : js::Result<>();
}

} // namespace mavo::web::dom
