/*
 * Binds each member name that scripts see to the function that carries it out. An Element is only
 * a tree and a node id, so handlers work on the document directly, while state that scripts set
 * apart from the attributes, such as a typed value, lies in side tables keyed by node. One class
 * serves every kind of node, so form members stand on text nodes too, and their handlers check the
 * kind themselves.
 */
#include "web/dom/element.h"

#include "web/dom/dom_token_list.h"
#include "web/dom/element_members.h"

// The prototype holds exactly these members, in this order: the methods, then the accessors.
namespace mavo::web::dom {

void Element::describe(js::Class<Element>& c) {
    c.method("insertAdjacentHTML", insert_adjacent_html);
    c.method("getAttributeNames", get_attribute_names);
    c.method("getAttribute", get_attribute);
    c.method("hasAttribute", has_attribute);
    // A null or undefined value removes the attribute: `setAttribute("id", null)` acts as
    // `removeAttribute("id")`.
    c.method("setAttribute", set_attribute);
    c.method("removeAttribute", remove_attribute);
    c.method("toggleAttribute", toggle_attribute);
    c.method("matches", matches);
    c.method("closest", closest);
    // Looks up the global `document` at each call, whichever node asks.
    c.method("getRootNode", [](const Element&, js::Runtime& runtime) { return runtime.global().get("document"); });
    c.method("querySelector", query_selector);
    c.method("querySelectorAll", query_selector_all);
    c.method("getElementsByClassName", get_elements_by_class_name);
    // Shares its handler with `querySelectorAll`, so the argument is read as a selector: "div"
    // works as a type selector.
    c.method("getElementsByTagName", query_selector_all);
    c.method("appendChild", append_child);
    c.method("insertBefore", insert_before);
    c.method("removeChild", remove_child);
    c.method("hasChildNodes", has_child_nodes);
    c.method("contains", contains);
    c.method("cloneNode", clone_node);
    c.method("remove", remove);
    c.method("submit", submit);
    c.method("reset", reset);
    c.method("addEventListener", add_event_listener);
    c.method("removeEventListener", remove_event_listener);
    c.method("dispatchEvent", dispatch_event);
    c.method("click", click);
    c.method("attachShadow", attach_shadow);
    c.method("assignedElements", assigned_elements);
    c.method("assignedNodes", assigned_nodes);
    c.method("getBoundingClientRect", bounding_client_rect);
    c.method("getClientRects", client_rects);
    c.method("focus", no_layout);
    c.method("blur", [](const Element&) {});
    c.method("scrollIntoView", no_layout);

    c.getter("isConnected", is_connected);
    c.accessor("scrollTop", zero, discard_scroll);
    c.getter("childElementCount", child_element_count);
    url_part(c, "protocol");
    url_part(c, "hostname");
    // The name passed here must have a row in FORM_ATTRIBUTES, because `form_attribute`
    // dereferences the lookup without testing for a miss.
    form_attribute(c, "enctype");
    c.accessor("href", href, set_href);
    // The list keeps the tree and node but no tokens, so one that a script holds on to still sees
    // later changes of the attribute.
    c.getter("classList", [](const Element& self) { return DomTokenList{self.tree, self.node}; });
    reflect_attribute(c, "name");
    reflect_attribute(c, "placeholder");
    form_attribute(c, "target");
    // Once a script writes this, the stored state wins and the `checked` attribute no longer shows
    // here, until a form reset drops the entry.
    c.accessor("checked", checked, set_checked);
    reflect_attribute(c, "disabled");
    url_part(c, "host");
    c.getter("origin", origin);
    url_part(c, "password");
    c.getter("offsetWidth", zero);
    c.getter("parentElement", parent_element);
    c.getter("previousSibling", previous_sibling);
    c.getter("offsetTop", zero);
    url_part(c, "port");
    c.getter("lastChild", last_child);
    url_part(c, "pathname");
    c.getter("offsetLeft", zero);
    c.getter("nodeType", node_type);
    c.getter("firstElementChild", first_element_child);
    c.getter("scrollHeight", zero);
    c.getter("tagName", tag_name);
    c.getter("nodeName", node_name);
    c.getter("childNodes", child_nodes);
    c.getter("contentWindow", content_window);
    c.getter("clientHeight", zero);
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
    // Counts the same controls that `elements` returns; a node that is not a form gives 0.
    c.getter("length", form_length);
    c.getter("offsetHeight", zero);
    reflect_attribute(c, "readOnly");
    c.getter("children", children);
    url_part(c, "hash");
    c.accessor("content", content, set_content);
    reflect_attribute(c, "id");
    c.accessor("style", style, set_style);
    reflect_attribute(c, "defaultChecked");
    c.getter("scrollWidth", zero);
    c.accessor("textContent", text_content, set_text_content);
    reflect_attribute(c, "defaultValue");
    url_part(c, "username");
    // Reads are normalised, writes are not: " POST " is stored as given and reads "post", while
    // "put" reads "get".
    form_attribute(c, "method");
    c.getter("outerHTML", outer_html);
    url_part(c, "search");
    c.accessor("noValidate", no_validate, set_no_validate);
    c.getter("offsetParent", [](const Element&) { return js::Undefined{}; });
    c.getter("clientWidth", zero);
    c.accessor("scrollLeft", zero, discard_scroll);
    c.accessor("innerHTML", inner_html, set_inner_html);
    c.getter("nextElementSibling", next_element_sibling);
    reflect_attribute(c, "type");
    c.getter("contentDocument", content_document);
    // Shares the attribute of `enctype`, so writing either changes both.
    form_attribute(c, "encoding");
    c.getter("firstChild", first_child);
    c.getter("elements", elements);
    form_attribute(c, "autocomplete");
    c.accessor("selected", selected, set_selected);
    // Writes the attribute, whereas `selected` writes side-table state. The attribute moves an
    // option's selectedness only until a script has set that directly.
    c.accessor("defaultSelected", default_selected, set_default_selected);
}

} // namespace mavo::web::dom
