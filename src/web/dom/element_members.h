#pragma once

#include "base/url.h"
#include "web/dom/element.h"

#include <optional>
#include <string>
#include <vector>

// The bodies of the Element members, by concern; element.cpp puts them in the prototype's order.
namespace mavo::web::dom {

// element_navigation.cpp: what a node is, and its relatives.
int32_t node_type(const Element& self);
std::string node_name(const Element& self);
std::string tag_name(const Element& self);
std::string local_name(const Element& self);
js::Result<js::Value> attributes(const Element& self, js::Runtime& runtime);
js::Result<js::Value> parent_node(const Element& self, js::Runtime& runtime);
js::Result<js::Value> parent_element(const Element& self, js::Runtime& runtime);
js::Result<js::Value> first_child(const Element& self, js::Runtime& runtime);
js::Result<js::Value> last_child(const Element& self, js::Runtime& runtime);
js::Result<js::Value> previous_sibling(const Element& self, js::Runtime& runtime);
js::Result<js::Value> next_sibling(const Element& self, js::Runtime& runtime);
js::Result<js::Value> child_nodes(const Element& self, js::Runtime& runtime);
js::Result<js::Value> first_element_child(const Element& self, js::Runtime& runtime);
js::Result<js::Value> last_element_child(const Element& self, js::Runtime& runtime);
js::Result<js::Value> previous_element_sibling(const Element& self, js::Runtime& runtime);
js::Result<js::Value> next_element_sibling(const Element& self, js::Runtime& runtime);
js::Result<js::Value> children(const Element& self, js::Runtime& runtime);
int32_t child_element_count(const Element& self);
bool is_connected(const Element& self);

// element_tree.cpp: insertion, removal, copies and containment.
/// Whether inserting the node moves its children instead: a fragment, which template contents are too, or a holder
/// (the `content` of a template, or a fragment that the document made).
bool gives_up_children(js::Runtime& runtime, const Element& node);
/// The "HierarchyRequestError" of an insertion that the tree refused.
[[nodiscard]] std::unexpected<js::Thrown> throw_hierarchy_error(js::Runtime& runtime);
js::Result<js::Value> append_child(const Element& self, const Element& child, js::Runtime& runtime);
js::Result<js::Value> insert_before(const Element& self, const Element& node, const Element* reference,
                                    js::Runtime& runtime);
js::Result<js::Value> remove_child(const Element& self, const Element& child, js::Runtime& runtime);
js::Result<> remove(const Element& self, js::Runtime& runtime);
js::Result<js::Value> clone_node(const Element& self, js::IfPassed<js::Value> deep, js::Runtime& runtime);
bool contains(const Element& self, const Element* other);
bool has_child_nodes(const Element& self);

// element_attributes.cpp: the attribute list, by local name.
js::Result<js::Value> get_attribute_names(const Element& self, js::Runtime& runtime);
js::Result<js::Value> get_attribute(const Element& self, js::Runtime& runtime, const std::string& name);
bool has_attribute(const Element& self, const std::string& name);
js::Result<> set_attribute(const Element& self, js::Runtime& runtime, const std::string& name, const js::Value& value);
js::Result<> remove_attribute(const Element& self, js::Runtime& runtime, const std::string& name);
js::Result<bool> toggle_attribute(const Element& self, js::Runtime& runtime, const std::string& name,
                                  std::optional<bool> force);

// element_queries.cpp: selectors over the node's own tree.
js::Result<js::Value> query_selector(const Element& self, js::Runtime& runtime, const std::string& text);
js::Result<js::Value> query_selector_all(const Element& self, js::Runtime& runtime, const std::string& text);
js::Result<js::Value> get_elements_by_class_name(const Element& self, js::Runtime& runtime, const std::string& names);
js::Result<js::Value> closest(const Element& self, js::Runtime& runtime, const std::string& text);
bool matches(const Element& self, js::Runtime& runtime, const std::string& text);

// element_markup.cpp: markup and text.
/// Where a node's children are: a template's are its contents, but a fragment's are its own.
html::NodeId children_of(js::Runtime& runtime, const Element& node);
/// A new fragment of the markup parsed as the contents of the node.
html::NodeId parse_markup_for(js::Runtime& runtime, const Element& self, std::string_view markup);
js::Result<js::Value> inner_html(const Element& self, js::Runtime& runtime);
js::Result<js::Value> outer_html(const Element& self, js::Runtime& runtime);
js::Result<> set_inner_html(const Element& self, js::Runtime& runtime, const js::Coerced<std::string>& markup);
js::Result<js::Value> text_content(const Element& self, js::Runtime& runtime);
void set_text_content(const Element& self, const js::Coerced<std::string>& text);
js::Result<js::Value> content(const Element& self, js::Runtime& runtime);
void set_content(const Element& self, const js::Coerced<std::string>& text);

// element_adjacent.cpp
js::Result<> insert_adjacent_html(const Element& self, js::Runtime& runtime, const std::string& position,
                                  const std::string& markup);

// element_shadow.cpp: shadow roots and what their slots receive.
js::Result<js::Value> attach_shadow(const Element& self, const js::This& receiver, js::Runtime& runtime,
                                    const std::optional<js::Value>& init);
js::Result<js::Value> shadow_root(const Element& self, js::Runtime& runtime);
js::Result<js::Value> assigned_nodes(const Element& self, js::Runtime& runtime,
                                     const std::optional<js::Value>& options);
js::Result<js::Value> assigned_elements(const Element& self, js::Runtime& runtime,
                                        const std::optional<js::Value>& options);

// element_forms.cpp: a form's submission attributes and controls, and the state of each control.
bool is_form_element(const Element& self);
/// An accessor of a form attribute that reads empty and drops writes on other elements.
void form_attribute(js::Class<Element>& c, std::string_view member);
std::string normalized_enctype_of(const Element& self, html::Name attribute);
bool no_validate(const Element& self);
void set_no_validate(const Element& self, js::Coerced<bool> present);
js::Result<std::string> action(const Element& self, js::Runtime& runtime);
void set_action(const Element& self, const js::Coerced<std::string>& value);
js::Result<js::Value> elements(const Element& self, js::Runtime& runtime);
int32_t form_length(const Element& self);
/// The form's form-associated descendants in document order; none for anything but a form.
std::vector<html::NodeId> form_controls(const Element& self);
js::Result<std::string> value(const Element& self, js::Runtime& runtime);
js::Result<> set_value(const Element& self, js::Runtime& runtime, const js::Coerced<std::string>& text);
js::Result<bool> checked(const Element& self, js::Runtime& runtime);
js::Result<> set_checked(const Element& self, js::Runtime& runtime, js::Coerced<bool> state);
/// The selectedness of an option, which its select decides with the others'; elsewhere, what a script set.
js::Result<bool> selected(const Element& self, js::Runtime& runtime);
js::Result<> set_selected(const Element& self, js::Runtime& runtime, js::Coerced<bool> state);
bool default_selected(const Element& self);
js::Result<> set_default_selected(const Element& self, js::Runtime& runtime, js::Coerced<bool> present);
/// What an option does when its `selected` attribute was set or removed: until a script sets its selectedness, it
/// follows the attribute.
js::Result<> selected_attribute_changed(const Element& self, js::Runtime& runtime);
/// The nodes whose state a form's reset forgets: its controls and the options within it.
std::vector<html::NodeId> form_reset_nodes(const Element& self);

// element_links.cpp: the URL of a hyperlink and its parts.
/// The parsed `location.href`, or none when there is none or it does not parse.
js::Result<std::optional<Url>> document_base_url(js::Runtime& runtime);
js::Result<std::string> href(const Element& self, js::Runtime& runtime);
void set_href(const Element& self, const js::Coerced<std::string>& text);
js::Result<std::string> origin(const Element& self, js::Runtime& runtime);
/// An accessor of one part of a hyperlink's URL, which writes the whole URL back to "href".
void url_part(js::Class<Element>& c, std::string_view member);

// element_reflection.cpp: members that stand for one attribute each, from a table.
void reflect_attribute(js::Class<Element>& c, std::string_view member);

// element_events.cpp: listeners in `__nodeListeners`, and dispatch along the node's path.
js::Result<> add_event_listener(const Element& self, const js::This& receiver, js::Runtime& runtime,
                                const std::string& type, const js::Function& callback,
                                const std::optional<js::Value>& options);
js::Result<> remove_event_listener(const Element& self, js::Runtime& runtime, const std::string& type,
                                   const js::Function& callback, const std::optional<js::Value>& options);
js::Result<bool> dispatch_event(const Element& self, js::Runtime& runtime, const js::Value& event);
js::Result<> click(const Element& self, js::Runtime& runtime);
/// A form's controls forget the state that scripts gave them, then "reset" is fired at the form.
js::Result<> reset(const Element& self, js::Runtime& runtime);
/// Hands a form to `__mavoFormSubmitNow`, when there is one. No event is fired.
js::Result<> submit(const Element& self, const js::This& receiver, js::Runtime& runtime);

// element_layout.cpp: there is no layout, so these answer as an empty box would.
js::Result<js::Value> style(const Element& self, js::Runtime& runtime);
js::Result<> set_style(const Element& self, const js::Value& value);
js::Result<js::Value> content_window(const Element& self, js::Runtime& runtime);
js::Result<js::Value> content_document(const Element& self, js::Runtime& runtime);
js::Result<js::Value> bounding_client_rect(const Element& self, js::Runtime& runtime);
js::Result<js::Value> client_rects(const Element& self, js::Runtime& runtime);
/// `focus` and `scrollIntoView`.
void no_layout(const Element& self, const std::optional<js::Value>& options);
int32_t zero(const Element& self);
void discard_scroll(const Element& self, double offset);

} // namespace mavo::web::dom
