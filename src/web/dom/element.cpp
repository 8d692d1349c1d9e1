#include "web/dom/element.h"

#include "web/dom/dom_token_list.h"
#include "web/dom/element_members.h"

// The prototype holds exactly these members, in this order: the methods, then the accessors.
namespace mavo::web::dom {

namespace {

/// A member whose behaviour this build does not have yet. It keeps its place and its `length`, and throws.
struct Unbuilt {
    std::string_view name;

    js::Result<js::Value> operator()(const Element&, js::Runtime& runtime, js::Rest<js::Value>) const {
        return runtime.throw_error(js::ErrorType::Error, fmt::format("Element.{} is not available", name));
    }
};

struct UnbuiltSetter {
    std::string_view name;

    js::Result<> operator()(const Element&, js::Runtime& runtime, const js::Value&) const {
        return runtime.throw_error(js::ErrorType::Error, fmt::format("Element.{} is not available", name));
    }
};

void unbuilt_method(js::Class<Element>& c, std::string_view name) {
    c.method(name, Unbuilt{name});
}

void unbuilt_getter(js::Class<Element>& c, std::string_view name) {
    c.getter(name, Unbuilt{name});
}

void unbuilt_accessor(js::Class<Element>& c, std::string_view name) {
    c.accessor(name, Unbuilt{name}, UnbuiltSetter{name});
}

} // namespace

void Element::describe(js::Class<Element>& c) {
    c.method("insertAdjacentHTML", insert_adjacent_html);
    c.method("getAttributeNames", get_attribute_names);
    c.method("getAttribute", get_attribute);
    c.method("hasAttribute", has_attribute);
    c.method("setAttribute", set_attribute);
    c.method("removeAttribute", remove_attribute);
    c.method("toggleAttribute", toggle_attribute);
    c.method("matches", matches);
    c.method("closest", closest);
    c.method("getRootNode", [](const Element&, js::Runtime& runtime) { return runtime.global().get("document"); });
    c.method("querySelector", query_selector);
    c.method("querySelectorAll", query_selector_all);
    c.method("getElementsByClassName", get_elements_by_class_name);
    c.method("getElementsByTagName", query_selector_all);
    c.method("appendChild", append_child);
    c.method("insertBefore", insert_before);
    c.method("removeChild", remove_child);
    c.method("hasChildNodes", has_child_nodes);
    c.method("contains", contains);
    c.method("cloneNode", clone_node);
    c.method("remove", remove);
    unbuilt_method(c, "submit");
    unbuilt_method(c, "reset");
    c.method("addEventListener", add_event_listener);
    c.method("removeEventListener", remove_event_listener);
    c.method("dispatchEvent", dispatch_event);
    unbuilt_method(c, "click");
    c.method("attachShadow", attach_shadow);
    c.method("assignedElements", assigned_elements);
    c.method("assignedNodes", assigned_nodes);
    unbuilt_method(c, "getBoundingClientRect");
    unbuilt_method(c, "getClientRects");
    unbuilt_method(c, "focus");
    unbuilt_method(c, "blur");
    unbuilt_method(c, "scrollIntoView");

    c.getter("isConnected", is_connected);
    unbuilt_accessor(c, "scrollTop");
    c.getter("childElementCount", child_element_count);
    url_part(c, "protocol");
    url_part(c, "hostname");
    form_attribute(c, "enctype");
    c.accessor("href", href, set_href);
    c.getter("classList", [](const Element& self) { return DomTokenList{self.tree, self.node}; });
    reflect_attribute(c, "name");
    reflect_attribute(c, "placeholder");
    form_attribute(c, "target");
    c.accessor("checked", checked, set_checked);
    reflect_attribute(c, "disabled");
    url_part(c, "host");
    c.getter("origin", origin);
    url_part(c, "password");
    unbuilt_getter(c, "offsetWidth");
    c.getter("parentElement", parent_element);
    c.getter("previousSibling", previous_sibling);
    unbuilt_getter(c, "offsetTop");
    url_part(c, "port");
    c.getter("lastChild", last_child);
    url_part(c, "pathname");
    unbuilt_getter(c, "offsetLeft");
    c.getter("nodeType", node_type);
    c.getter("firstElementChild", first_element_child);
    unbuilt_getter(c, "scrollHeight");
    c.getter("tagName", tag_name);
    c.getter("nodeName", node_name);
    c.getter("childNodes", child_nodes);
    unbuilt_getter(c, "contentWindow");
    unbuilt_getter(c, "clientHeight");
    reflect_attribute(c, "className");
    c.accessor("action", action, set_action);
    c.getter("nextSibling", next_sibling);
    c.getter("parentNode", parent_node);
    c.getter("attributes", attributes);
    c.getter("shadowRoot", shadow_root);
    c.getter("previousElementSibling", previous_element_sibling);
    c.accessor("value", value, set_value);
    c.getter("localName", local_name);
    reflect_attribute(c, "required");
    c.getter("lastElementChild", last_element_child);
    form_attribute(c, "acceptCharset");
    c.getter("length", form_length);
    unbuilt_getter(c, "offsetHeight");
    reflect_attribute(c, "readOnly");
    c.getter("children", children);
    url_part(c, "hash");
    c.accessor("content", content, set_content);
    reflect_attribute(c, "id");
    unbuilt_accessor(c, "style");
    reflect_attribute(c, "defaultChecked");
    unbuilt_getter(c, "scrollWidth");
    c.accessor("textContent", text_content, set_text_content);
    reflect_attribute(c, "defaultValue");
    url_part(c, "username");
    form_attribute(c, "method");
    c.getter("outerHTML", outer_html);
    url_part(c, "search");
    c.accessor("noValidate", no_validate, set_no_validate);
    unbuilt_getter(c, "offsetParent");
    unbuilt_getter(c, "clientWidth");
    unbuilt_accessor(c, "scrollLeft");
    c.accessor("innerHTML", inner_html, set_inner_html);
    c.getter("nextElementSibling", next_element_sibling);
    reflect_attribute(c, "type");
    unbuilt_getter(c, "contentDocument");
    form_attribute(c, "encoding");
    c.getter("firstChild", first_child);
    c.getter("elements", elements);
    form_attribute(c, "autocomplete");
}

} // namespace mavo::web::dom
