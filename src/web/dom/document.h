#pragma once

#include "js/class.h"
#include "web/dom/tree.h"

namespace mavo::web::dom {

/// A page's document: the global `document`, and any other `Document` object over a tree. Its members work on the
/// tree below the document node; nodes that were made and never inserted take no part.
class Document {
public:
    static constexpr std::string_view CLASS_NAME = "Document";
    static void describe(js::Class<Document>& c);

    html::Document& document() const { return *tree; }

    Tree tree;
};

js::Result<js::Value> document_new_instance(js::Runtime& runtime, Tree tree);

/// Views of the pieces of a text split at ASCII white space, in order, without empty ones; they are charged to the
/// script memory limit for as long as they live, since a page chooses how many there are.
struct ClassNames {
    std::vector<std::string_view> pieces;
    js::MemoryCharge charge;
};
js::Result<ClassNames> split_class_names(js::Runtime& runtime, std::string_view names);

/// The elements below `root` that carry every one of `classes`, in document order.
std::vector<html::NodeId> elements_with_classes(const html::Document& document, html::NodeId root,
                                                std::span<const std::string_view> classes);

} // namespace mavo::web::dom
