#include "html/document.h"

#include <gmock/gmock.h>

#include <set>

namespace mavo::html {
namespace {

using testing::ElementsAre;

TEST(Document, StartsWithTheDocumentNodeAlone) {
    const Document document;
    EXPECT_EQ(document.size(), 1u);
    EXPECT_EQ(document.kind(DOCUMENT_NODE), NodeKind::Document);
    EXPECT_EQ(document.document_element(), NO_NODE);
    EXPECT_TRUE(document.is_connected(DOCUMENT_NODE));
}

TEST(Document, InsertsMovesAndDetaches) {
    Document document;
    const NodeId html = document.create_element(Name::Html);
    const NodeId a = document.create_element("a");
    const NodeId b = document.create_text("b");
    const NodeId c = document.create_comment("c");
    document.append_child(DOCUMENT_NODE, html);
    document.append_child(html, a);
    document.append_child(html, c);
    document.insert_before(html, b, c);
    EXPECT_THAT(document.children(html).to_vector(), ElementsAre(a, b, c));
    EXPECT_EQ(document.previous_sibling(c), b);
    EXPECT_EQ(document.last_child(html), c);

    // Moving a node takes it from where it was.
    document.append_child(a, c);
    EXPECT_THAT(document.children(html).to_vector(), ElementsAre(a, b));
    EXPECT_EQ(document.parent(c), a);
    EXPECT_THAT(document.descendants(DOCUMENT_NODE).to_vector(), ElementsAre(html, a, c, b));

    document.detach(a);
    EXPECT_EQ(document.parent(a), NO_NODE);
    EXPECT_EQ(document.first_child(a), c) << "a detached node keeps its subtree";
    EXPECT_THAT(document.children(html).to_vector(), ElementsAre(b));
    EXPECT_EQ(document.root_of(c), a);
    EXPECT_FALSE(document.contains(html, c));
    EXPECT_EQ(document.data(c), "c");

    document.detach_children(html);
    EXPECT_TRUE(document.children(html).empty());
    EXPECT_EQ(document.parent(b), NO_NODE);
}

TEST(Document, RefusesCycles) {
    Document document;
    const NodeId outer = document.create_element(Name::Div);
    const NodeId inner = document.create_element(Name::Template);
    const NodeId deep = document.create_element(Name::P);
    const NodeId text = document.create_text("x");
    document.append_child(outer, inner);
    document.append_child(document.template_content(inner), deep);
    EXPECT_FALSE(document.can_insert(deep, outer)) << "template contents count as within";
    EXPECT_FALSE(document.can_insert(outer, outer));
    EXPECT_FALSE(document.can_insert(text, deep));
    EXPECT_FALSE(document.can_insert(outer, DOCUMENT_NODE));
    EXPECT_TRUE(document.can_insert(outer, deep));
}

TEST(Document, TemplateContentsAreTheNextNode) {
    Document document;
    const NodeId svg_template = document.create_element(Name::Template, Namespace::Svg);
    const NodeId html_template = document.create_element(Name::Template);
    const NodeId content = document.template_content(html_template);
    EXPECT_EQ(content, html_template + 1);
    EXPECT_EQ(document.kind(content), NodeKind::Fragment);
    EXPECT_EQ(document.template_of(content), html_template);
    EXPECT_EQ(document.template_content(svg_template), NO_NODE);
    const NodeId p = document.create_element(Name::P);
    document.append_child(content, p);
    EXPECT_TRUE(document.children(html_template).empty());
    EXPECT_EQ(document.find_first(Name::P, html_template), NO_NODE);
}

TEST(Document, AttributesKeepTheirOrderAndCase) {
    Document document;
    const NodeId element = document.create_element("Foo", Namespace::Svg);
    EXPECT_EQ(document.local_name(element), "Foo");
    EXPECT_EQ(document.find_name("foo"), std::nullopt);
    document.set_attribute(element, "b", "1");
    document.set_attribute(element, "A", "2");
    document.set_attribute(element, Name::Class, " x\ty ");
    document.set_attribute(element, "b", "a much longer value than the first");
    ASSERT_EQ(document.attributes(element).size(), 3u);
    EXPECT_EQ(document.spelling(document.attributes(element)[1].name), "A");
    EXPECT_EQ(document.attribute(element, "b"), "a much longer value than the first");
    EXPECT_EQ(document.attribute(element, "a"), std::nullopt);
    EXPECT_TRUE(document.has_class(element, "y"));
    EXPECT_FALSE(document.has_class(element, "x\ty"));
    EXPECT_FALSE(document.has_class(element, ""));
    document.set_attribute(element, "b", "2");
    EXPECT_EQ(document.attribute(element, "b"), "2");

    for (int index = 0; index < 100; ++index)
        document.set_attribute(element, "n" + std::to_string(index), std::to_string(index));
    EXPECT_EQ(document.attributes(element).size(), 103u);
    EXPECT_EQ(document.attribute(element, "n99"), "99");
    EXPECT_EQ(document.attribute(element, "A"), "2");

    EXPECT_TRUE(document.remove_attribute(element, "A"));
    EXPECT_FALSE(document.remove_attribute(element, "A"));
    EXPECT_FALSE(document.remove_attribute(element, "never used"));
    EXPECT_EQ(document.spelling(document.attributes(element)[1].name), "class");

    const NodeId text = document.create_text("t");
    document.set_attribute(text, "a", "b");
    EXPECT_TRUE(document.attributes(text).empty());
}

TEST(Document, SetDataGrowsAndShrinks) {
    Document document;
    const NodeId text = document.create_text("short");
    document.set_data(text, std::string(1000, 'x'));
    EXPECT_EQ(document.data(text), std::string(1000, 'x'));
    document.set_data(text, "y");
    EXPECT_EQ(document.data(text), "y");
    const NodeId element = document.create_element(Name::P);
    document.set_data(element, "ignored");
    EXPECT_EQ(document.data(element), "");
}

TEST(Document, DeepCloneCopiesTemplateContentsAndLeavesTheOriginal) {
    Document document;
    const NodeId div = document.create_element(Name::Div);
    document.set_attribute(div, Name::Id, "d");
    const NodeId tmpl = document.create_element(Name::Template);
    document.append_child(div, tmpl);
    document.append_child(document.template_content(tmpl), document.create_text("inside"));
    document.append_child(div, document.create_text("after"));

    const NodeId shallow = document.clone(div, false);
    EXPECT_TRUE(document.children(shallow).empty());
    EXPECT_EQ(document.attribute(shallow, Name::Id), "d");

    const NodeId deep = document.clone(div, true);
    EXPECT_EQ(document.parent(deep), NO_NODE);
    const NodeId tmpl_copy = document.first_child(deep);
    ASSERT_NE(tmpl_copy, NO_NODE);
    EXPECT_NE(tmpl_copy, tmpl);
    EXPECT_EQ(document.text_content(document.template_content(tmpl_copy)), "inside");
    EXPECT_EQ(document.text_content(deep), "after") << "template contents are not text of the tree";

    document.set_attribute(div, Name::Id, "changed");
    EXPECT_EQ(document.attribute(deep, Name::Id), "d");
    EXPECT_EQ(document.kind(document.clone(DOCUMENT_NODE, false)), NodeKind::Fragment);
}

TEST(Document, FindsByIdAmongConnectedElementsOnly) {
    Document document;
    const NodeId html = document.create_element(Name::Html);
    document.append_child(DOCUMENT_NODE, html);
    const NodeId first = document.create_element(Name::P);
    const NodeId second = document.create_element(Name::P);
    document.set_attribute(first, Name::Id, "x");
    document.set_attribute(second, Name::Id, "x");
    document.append_child(html, second);
    EXPECT_EQ(document.find_by_id("x"), second);
    document.insert_before(html, first, second);
    EXPECT_EQ(document.find_by_id("x"), first);
    document.detach(first);
    EXPECT_EQ(document.find_by_id("x"), second);
    document.set_attribute(second, Name::Id, "y");
    EXPECT_EQ(document.find_by_id("x"), NO_NODE);
    EXPECT_EQ(document.find_by_id("y"), second);
    document.set_attribute(second, Name::Id, "");
    EXPECT_EQ(document.find_by_id(""), NO_NODE);
}

TEST(Document, ConnectednessFollowsMoves) {
    Document document;
    const NodeId html = document.create_element(Name::Html);
    const NodeId body = document.create_element(Name::Body);
    const NodeId p = document.create_element(Name::P);
    document.append_child(DOCUMENT_NODE, html);
    document.append_child(body, p);
    EXPECT_TRUE(document.is_connected(html));
    EXPECT_FALSE(document.is_connected(p));
    document.append_child(html, body);
    EXPECT_TRUE(document.is_connected(p));
    const NodeId later = document.create_text("later");
    EXPECT_FALSE(document.is_connected(later));
    document.append_child(p, later);
    EXPECT_TRUE(document.is_connected(later));
    document.detach(body);
    EXPECT_FALSE(document.is_connected(later));
    const NodeId tmpl = document.create_element(Name::Template);
    document.append_child(html, tmpl);
    document.append_child(document.template_content(tmpl), body);
    EXPECT_TRUE(document.is_connected(tmpl));
    EXPECT_FALSE(document.is_connected(p)) << "template contents lie outside the document";
}

TEST(Document, InternsEachNewNameOnceThroughManyGrowths) {
    Document document;
    std::vector<Name> names;
    for (int index = 0; index < 5000; ++index)
        names.push_back(document.intern("n" + std::to_string(index)));
    EXPECT_EQ(document.intern("div"), Name::Div) << "a known name keeps its value";
    EXPECT_EQ(document.find_name("n5000"), std::nullopt);
    EXPECT_EQ(document.find_name(""), Name::None);
    for (int index = 0; index < 5000; ++index) {
        const std::string text = "n" + std::to_string(index);
        ASSERT_EQ(document.intern(text), names[index]) << text;
        ASSERT_EQ(document.find_name(text), names[index]) << text;
        ASSERT_EQ(document.spelling(names[index]), text);
    }
    EXPECT_EQ(std::set<Name>(names.begin(), names.end()).size(), names.size());
}

TEST(Document, MemoryUsageGrowsWithContent) {
    Document document;
    const size_t empty = document.memory_usage();
    const NodeId text = document.create_text(std::string(100000, 'x'));
    EXPECT_GE(document.memory_usage(), empty + 100000);
    EXPECT_EQ(document.data(text).size(), 100000u);
}

TEST(Document, MovesKeepNodes) {
    Document document;
    const NodeId p = document.create_element("custom-element");
    Document moved = std::move(document);
    EXPECT_EQ(moved.local_name(p), "custom-element");
    EXPECT_EQ(moved.find_name("custom-element"), moved.name(p));
}

} // namespace
} // namespace mavo::html
