/*
 * Checks the node tree that a `Document` keeps: how nodes are created, linked, moved, copied and
 * found, and what each change leaves behind. Nodes are ids handed out by one document, so a test
 * holds on to the ids and asks the same document about them after each step; the steps within a
 * test build on one another. Where a call must be refused, the serialized markup from before is
 * compared with the markup after. The later tests attach a `CountingKeeper`, which is asked for
 * bytes before the document grows and polled during long walks, and which throws to refuse either.
 */
#include "html/document.h"
#include "html/parser.h"
#include "html/selector.h"
#include "html/serializer.h"
#include "html/walk.h"
#include "support/text.h"

#include <gmock/gmock.h>

#include <functional>
#include <set>

namespace mavo::html {
namespace {

using testing::ElementsAre;

TEST(Document, StartsWithTheDocumentNodeAlone) {
    const Document document;
    // The document node counts towards `size()`, so a document without content has size 1.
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
    // The list is a, c at this point. Naming c as the reference puts b between them, which an
    // append could not do.
    document.insert_before(html, b, c);
    EXPECT_THAT(document.children(html).to_vector(), ElementsAre(a, b, c));
    EXPECT_EQ(document.previous_sibling(c), b);
    EXPECT_EQ(document.last_child(html), c);

    // Moving a node takes it from where it was.
    document.append_child(a, c);
    EXPECT_THAT(document.children(html).to_vector(), ElementsAre(a, b));
    EXPECT_EQ(document.parent(c), a);
    // Each node comes before its own children and the node asked about is left out. Since c now
    // lies below a, it is listed ahead of b, although b is nearer to the top.
    EXPECT_THAT(document.descendants(DOCUMENT_NODE).to_vector(), ElementsAre(html, a, c, b));

    document.detach(a);
    EXPECT_EQ(document.parent(a), NO_NODE);
    EXPECT_EQ(document.first_child(a), c) << "a detached node keeps its subtree";
    EXPECT_THAT(document.children(html).to_vector(), ElementsAre(b));
    // Once detached, a has no parent and is the root of its own small tree, so climbing from c
    // stops there and no longer reaches the document node.
    EXPECT_EQ(document.root_of(c), a);
    EXPECT_FALSE(document.contains(html, c));
    EXPECT_EQ(document.data(c), "c");

    document.detach_children(html);
    EXPECT_TRUE(document.children(html).empty());
    // Emptying a parent only cuts the links: b is still a valid id that can be asked about or
    // inserted again.
    EXPECT_EQ(document.parent(b), NO_NODE);
}

TEST(Document, RefusesCycles) {
    Document document;
    const NodeId outer = document.create_element(Name::Div);
    const NodeId inner = document.create_element(Name::Template);
    const NodeId deep = document.create_element(Name::P);
    const NodeId text = document.create_text("x");
    document.append_child(outer, inner);
    // The only way from `deep` up to `outer` leads through the template's contents, which are not
    // among the template's children. A cycle check therefore has to step from the contents to
    // their template and go on from there.
    document.append_child(document.template_content(inner), deep);
    EXPECT_FALSE(document.can_insert(deep, outer)) << "template contents count as within";
    EXPECT_FALSE(document.can_insert(outer, outer));
    // The parent is the first argument and the node to go in the second. A text can hold no
    // children, and in the next line the document node can go below nothing.
    EXPECT_FALSE(document.can_insert(text, deep));
    EXPECT_FALSE(document.can_insert(outer, DOCUMENT_NODE));
    // Moving a node that already lies deeper up to its ancestor makes no cycle, so this direction
    // stays allowed.
    EXPECT_TRUE(document.can_insert(outer, deep));
}

TEST(Document, RefusesEveryInsertionThatWouldBreakTheTreeAndChangesNothing) {
    Document document;
    const NodeId body = document.create_element(Name::Body);
    document.append_child(DOCUMENT_NODE, body);
    const NodeId host = document.create_element(Name::Div);
    document.append_child(body, host);
    const NodeId shadow = document.create_shadow_root(host);
    const NodeId inside = document.create_element(Name::P);
    document.append_child(shadow, inside);
    const NodeId tmpl = document.create_element(Name::Template);
    const NodeId own = document.create_element(Name::B);
    // A template can have children of its own beside its contents. `own` and `content_child`
    // therefore stand in two separate lists of the same template, which the rows below mix up on
    // purpose.
    document.append_child(tmpl, own);
    const NodeId content_child = document.create_element(Name::I);
    document.append_child(document.template_content(tmpl), content_child);
    const NodeId fragment = document.create_fragment();
    const NodeId loose = document.create_text("loose");
    EXPECT_EQ(document.host_of(shadow), host);
    EXPECT_EQ(document.host_of(fragment), NO_NODE);

    // The template is not attached to the document node, so its markup is taken separately.
    // Otherwise a change inside it would go unnoticed.
    const std::string before = outer_html(document, DOCUMENT_NODE) + outer_html(document, tmpl);
    // The ids stand in the order in which `insert_before` takes them: parent, node, reference.
    // With `NO_NODE` as the reference the node would be appended, so those rows can fail only
    // because of the parent or the node.
    const std::vector<std::tuple<const char*, NodeId, NodeId, NodeId>> refused = {
        {"the host into its own shadow tree", inside, host, NO_NODE},
        {"an ancestor of the host into its shadow tree", inside, body, NO_NODE},
        {"a reference from the template's own children into its contents", document.template_content(tmpl), loose, own},
        {"a reference from the contents into the template's own children", tmpl, loose, content_child},
        {"a reference that is no child at all", body, loose, inside},
        {"a fragment, which is a root", body, fragment, NO_NODE},
        {"a shadow root, which is a root", body, shadow, NO_NODE},
        {"the document", body, DOCUMENT_NODE, NO_NODE},
    };
    for (const auto& [label, parent, node, reference] : refused)
        EXPECT_FALSE(document.insert_before(parent, node, reference)) << label;
    // The only child of `shadow` is `inside`, so this call would put `inside` into itself.
    EXPECT_FALSE(document.move_children(shadow, inside)) << "a fragment's children into one of them";
    // `inside` is a child of `shadow` and not of `body`. The fragment is empty, so the reference
    // is checked even when there is nothing to move.
    EXPECT_FALSE(document.move_children(fragment, body, inside)) << "before a node of another list";
    EXPECT_FALSE(document.move_children(fragment, loose)) << "into a text";
    EXPECT_EQ(outer_html(document, DOCUMENT_NODE) + outer_html(document, tmpl), before);
    EXPECT_EQ(document.parent(inside), shadow);
    // The loose text belongs to neither of the serialized trees, so a half-done insertion of it
    // has to be looked for directly.
    EXPECT_EQ(document.parent(loose), NO_NODE);

    EXPECT_TRUE(document.insert_before(body, host, host)) << "before itself, it stays";
    // The same text and the same reference were refused above with the contents as the parent.
    // Here the parent is the one that really holds `own`, so the insertion goes through.
    EXPECT_TRUE(document.insert_before(tmpl, loose, own));
    EXPECT_THAT(document.children(tmpl).to_vector(), ElementsAre(loose, own));
}

TEST(Document, TemplateContentsAreTheNextNode) {
    Document document;
    const NodeId svg_template = document.create_element(Name::Template, Namespace::Svg);
    const NodeId html_template = document.create_element(Name::Template);
    const NodeId content = document.template_content(html_template);
    // Creating an HTML template takes two ids at once, the element and then its contents. Code
    // that counts nodes or predicts ids must allow for both; a template in the SVG namespace gets
    // no contents.
    EXPECT_EQ(content, html_template + 1);
    EXPECT_EQ(document.kind(content), NodeKind::Fragment);
    EXPECT_EQ(document.template_of(content), html_template);
    EXPECT_EQ(document.template_content(svg_template), NO_NODE);
    const NodeId p = document.create_element(Name::P);
    document.append_child(content, p);
    EXPECT_TRUE(document.children(html_template).empty());
    // A search below the template does not enter its contents, although the paragraph is there. To
    // find it, the search has to start at the contents node.
    EXPECT_EQ(document.find_first(Name::P, html_template), NO_NODE);
}

TEST(Document, AttributesKeepTheirOrderAndCase) {
    Document document;
    const NodeId element = document.create_element("Foo", Namespace::Svg);
    EXPECT_EQ(document.local_name(element), "Foo");
    // Looking a name up is case-sensitive and does not add it: "Foo" is known from the element,
    // "foo" is not.
    EXPECT_EQ(document.find_name("foo"), std::nullopt);
    document.set_attribute(element, "b", "1");
    document.set_attribute(element, "A", "2");
    document.set_attribute(element, Name::Class, " x\ty ");
    // Setting an attribute that exists replaces its value in its place. The count stays at 3 and b
    // stays first, even though the new value needs more room than the old one.
    document.set_attribute(element, "b", "a much longer value than the first");
    ASSERT_EQ(document.attributes(element).size(), 3u);
    EXPECT_EQ(document.spelling(document.attributes(element)[1].name), "A");
    EXPECT_EQ(document.attribute(element, "b"), "a much longer value than the first");
    EXPECT_EQ(document.attribute(element, "a"), std::nullopt);
    EXPECT_TRUE(document.has_class(element, "y"));
    EXPECT_FALSE(document.has_class(element, "x\ty"));
    EXPECT_FALSE(document.has_class(element, ""));
    // Going from a long value to a short one must not leave the tail of the old value behind.
    document.set_attribute(element, "b", "2");
    EXPECT_EQ(document.attribute(element, "b"), "2");

    for (int index = 0; index < 100; ++index)
        document.set_attribute(element, "n" + std::to_string(index), std::to_string(index));
    // Three attributes from above and a hundred new ones. Lookups have to give the same answers in
    // a long list as in a short one, for names at either end.
    EXPECT_EQ(document.attributes(element).size(), 103u);
    EXPECT_EQ(document.attribute(element, "n99"), "99");
    EXPECT_EQ(document.attribute(element, "A"), "2");

    EXPECT_TRUE(document.remove_attribute(element, "A"));
    EXPECT_FALSE(document.remove_attribute(element, "A"));
    EXPECT_FALSE(document.remove_attribute(element, "never used"));
    // Before the removal the order was b, A, class and then the numbered names. The rest moves up
    // without being reordered, so `class` goes from index 2 to index 1.
    EXPECT_EQ(document.spelling(document.attributes(element)[1].name), "class");

    const NodeId text = document.create_text("t");
    // Only elements carry attributes; on a text the call is ignored without an error.
    document.set_attribute(text, "a", "b");
    EXPECT_TRUE(document.attributes(text).empty());
}

TEST(Document, SetDataGrowsAndShrinks) {
    Document document;
    const NodeId text = document.create_text("short");
    // The text goes from 5 characters to 1000 and then to 1, so both the larger room and the
    // shorter length have to be taken over.
    document.set_data(text, std::string(1000, 'x'));
    EXPECT_EQ(document.data(text), std::string(1000, 'x'));
    document.set_data(text, "y");
    EXPECT_EQ(document.data(text), "y");
    const NodeId element = document.create_element(Name::P);
    // An element has no data of its own: setting it does nothing, and reading it gives an empty
    // string.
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

    // A shallow copy takes the attributes along but none of the children.
    const NodeId shallow = document.clone(div, false);
    EXPECT_TRUE(document.children(shallow).empty());
    EXPECT_EQ(document.attribute(shallow, Name::Id), "d");

    const NodeId deep = document.clone(div, true);
    EXPECT_EQ(document.parent(deep), NO_NODE);
    const NodeId tmpl_copy = document.first_child(deep);
    ASSERT_NE(tmpl_copy, NO_NODE);
    EXPECT_NE(tmpl_copy, tmpl);
    // The contents of a template hang beside the tree and not in it, so a deep copy has to follow
    // them on purpose. The copied template gets a contents node with its own copy of the text.
    EXPECT_EQ(document.text_content(document.template_content(tmpl_copy)), "inside");
    EXPECT_EQ(document.text_content(deep), "after") << "template contents are not text of the tree";

    // The original is changed after the copy was made, which shows that the two do not share the
    // value.
    document.set_attribute(div, Name::Id, "changed");
    EXPECT_EQ(document.attribute(deep, Name::Id), "d");
    EXPECT_EQ(document.kind(document.clone(DOCUMENT_NODE, false)), NodeKind::Fragment);
}

// Each lookup follows a change to the tree or to an id, so an answer remembered from an earlier
// lookup must not outlive that change. Of two connected elements with the same id, the first in
// tree order wins, whichever was created or connected earlier.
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
    // The paragraph goes into a body that is still loose. Attaching the body later must make the
    // paragraph connected too, although nothing was done to the paragraph itself.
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
    // The template is connected, but moving the body into its contents takes the body and all
    // below it out of the document.
    document.append_child(document.template_content(tmpl), body);
    EXPECT_TRUE(document.is_connected(tmpl));
    EXPECT_FALSE(document.is_connected(p)) << "template contents lie outside the document";
}

TEST(Document, InternsEachNewNameOnceThroughManyGrowths) {
    Document document;
    std::vector<Name> names;
    // Enough names to make the table grow many times. Values handed out early must still stand for
    // the same spelling at the end.
    for (int index = 0; index < 5000; ++index)
        names.push_back(document.intern("n" + std::to_string(index)));
    EXPECT_EQ(document.intern("div"), Name::Div) << "a known name keeps its value";
    EXPECT_EQ(document.find_name("n5000"), std::nullopt);
    // The empty string is a known name with the value `Name::None`, unlike an unknown name, which
    // gives no value at all.
    EXPECT_EQ(document.find_name(""), Name::None);
    for (int index = 0; index < 5000; ++index) {
        const std::string text = "n" + std::to_string(index);
        ASSERT_EQ(document.intern(text), names[index]) << text;
        ASSERT_EQ(document.find_name(text), names[index]) << text;
        ASSERT_EQ(document.spelling(names[index]), text);
    }
    // A set drops duplicates, so equal sizes mean that no two spellings share a value.
    EXPECT_EQ(std::set<Name>(names.begin(), names.end()).size(), names.size());
}

TEST(Document, MemoryUsageGrowsWithContent) {
    Document document;
    const size_t empty = document.memory_usage();
    const NodeId text = document.create_text(std::string(100000, 'x'));
    // A lower bound only, since the document may need room beyond the characters themselves.
    EXPECT_GE(document.memory_usage(), empty + 100000);
    EXPECT_EQ(document.data(text).size(), 100000u);
}

/// Grants what it is asked for until a budget is spent, and counts what it granted and how often it was polled; a
/// poll throws once `polls_allowed` have passed.
class CountingKeeper final : public Keeper {
public:
    void reserve(size_t bytes) override {
        // Comparing with what is left avoids the sum `granted + bytes`, which could overflow. With
        // a budget of 100 and 70 granted, a request for 30 passes and one for 31 throws and grants
        // nothing. The budget must not be set below `granted`, or the subtraction wraps round.
        if (bytes > budget - granted)
            throw std::bad_alloc();
        granted += bytes;
    }
    void poll() override {
        // The poll is counted before it is compared, so with `polls_allowed` at 0 the very first
        // one throws.
        if (++polls > polls_allowed)
            throw std::runtime_error("stopped");
    }

    size_t budget = SIZE_MAX;
    size_t granted = 0;
    size_t polls = 0;
    size_t polls_allowed = SIZE_MAX;
};

TEST(Document, AsksItsKeeperForEveryByteBeforeItGrows) {
    Document document = parse_document("<html><body><p id=a>x</p></body></html>");
    CountingKeeper keeper;
    document.set_keeper(&keeper);
    // Memory held before the keeper came is not part of `granted`, so it is the base for the
    // comparisons below.
    const size_t start = document.memory_usage();
    const NodeId body = document.find_first(Name::Body);
    for (int index = 0; index < 2000; ++index) {
        // The element names repeat after 300 rounds while the `data-` names are new in each round,
        // so both known and new names are used. The lengths of the ids, values and texts vary as
        // well.
        const NodeId element = document.create_element("e" + std::to_string(index % 300));
        document.set_attribute(element, Name::Id, std::string(index % 97, 'i') + std::to_string(index));
        document.set_attribute(element, "data-" + std::to_string(index), std::string(index, 'v'));
        document.append_child(body, element);
        document.append_child(element, document.create_text(std::string(index % 50, 't')));
        // Twenty of the rounds also look up an id, add a shadow root, copy the body and move
        // parsed nodes in. The copy is deep in every second of these, when the index divides by
        // 200.
        if (index % 100 == 0) {
            EXPECT_EQ(document.find_by_id(std::string(index % 97, 'i') + std::to_string(index)), element);
            EXPECT_TRUE(document.is_connected(element));
            document.create_shadow_root(element);
            document.clone(body, index % 200 == 0);
            document.move_children(parse_fragment(document, "<b>1</b><template>2</template>", Name::Body), body);
        }
        // Equality holds in both directions: nothing may grow without being asked for, and nothing
        // may be asked for without showing in the usage.
        ASSERT_EQ(document.memory_usage(), start + keeper.granted) << index;
    }
}

TEST(Document, ARefusalOfItsKeeperLeavesItAsItWas) {
    Document document = parse_document("<p>x</p>");
    CountingKeeper keeper;
    document.set_keeper(&keeper);
    const size_t start = document.memory_usage();
    const NodeId p = document.find_first(Name::P);
    // Shared by the growths, so that each attempt needs something new: a name not used before, or
    // a class one character longer than the last.
    int count = 0;
    // Whether a refused call leaves the node count too: a copy may have made some of its nodes.
    const std::vector<std::tuple<const char*, bool, std::function<void()>>> growths = {
        {"an element", true, [&] { document.create_element(Name::Template); }},
        {"a text", true, [&] { document.create_text(std::string(1000, 'x')); }},
        {"an attribute", true, [&] { document.set_attribute(p, "a" + std::to_string(++count), "value"); }},
        {"a longer attribute", true, [&] { document.set_attribute(p, Name::Class, std::string(++count, 'c')); }},
        {"a name", true, [&] { document.intern("n" + std::to_string(++count)); }},
        {"a copy", false, [&] { document.clone(DOCUMENT_NODE, true); }},
    };
    for (const auto& [label, keeps_size, grow] : growths) {
        // `granted` never falls, so the budget is set anew for each row, 100000 bytes above what
        // has been granted so far.
        keeper.budget = keeper.granted + 100000;
        // A single call need not ask the keeper for anything, so the growth is repeated until one
        // is refused. The limit on the attempts ends a row whose growth is never refused.
        for (int attempt = 0;; ++attempt) {
            ASSERT_LT(attempt, 1000000) << label;
            // Taken before each attempt, because it is not known beforehand which one will be
            // refused.
            const NodeId size = document.size();
            const std::string before = outer_html(document, DOCUMENT_NODE);
            try {
                grow();
            } catch (const std::bad_alloc&) {
                // The size counts only where the row says so. Nodes of an unfinished copy may
                // remain, but they must not show in the document's markup, which is compared next.
                EXPECT_TRUE(!keeps_size || document.size() == size) << label;
                EXPECT_EQ(outer_html(document, DOCUMENT_NODE), before) << label;
                break;
            }
        }
        EXPECT_EQ(document.memory_usage(), start + keeper.granted) << label;
    }
    EXPECT_EQ(document.text_content(DOCUMENT_NODE), "x");
}

TEST(Document, EveryWalkPollsItsKeeper) {
    Document document;
    // A deep chain and a long list: pages choose both.
    NodeId at = document.create_element(Name::Div);
    document.append_child(DOCUMENT_NODE, at);
    const NodeId top = at;
    // Each round makes the chain one level deeper and adds one text to the list of `top`. At the
    // end `bottom` lies 20000 levels below `top`, and `top` has 20001 children: the first `div` of
    // the chain and the texts.
    for (int index = 0; index < 20000; ++index) {
        const NodeId next = document.create_element(Name::Div);
        document.append_child(at, next);
        document.append_child(top, document.create_text("t"));
        at = next;
    }
    const NodeId bottom = at;
    // Enough kilobytes for a poll, even where no character of it is the token's first.
    const NodeId classed = document.create_element(Name::P);
    document.set_attribute(classed, Name::Class, test::repeated("a ", 10 << 20));
    const Selector selector = Selector::parse("div div > div, p").value();
    const std::vector<std::pair<const char*, std::function<void()>>> walks = {
        {"descendants", [&] { document.descendants(top).to_vector(); }},
        {"children", [&] { document.children(top).to_vector(); }},
        {"ancestors", [&] { document.ancestors(bottom).to_vector(); }},
        {"text", [&] { document.text_content(top); }},
        {"markup", [&] { outer_html(document, top); }},
        {"a walk",
         [&] {
             for (Walk walk(document, top); walk.next();) {
             }
         }},
        {"a query", [&] { selector.all(document, DOCUMENT_NODE); }},
        {"the nearest match", [&] { Selector::parse("p").value().closest(document, bottom); }},
        {"containment", [&] { document.contains(DOCUMENT_NODE, bottom); }},
        {"a root", [&] { document.root_of(bottom); }},
        {"a cycle check", [&] { document.can_insert(bottom, top); }},
        {"a copy", [&] { document.clone(top, true); }},
        {"an index", [&] { document.find_by_id("none"); }},
        {"emptying", [&] { document.detach_children(top); }},
        {"a long class list", [&] { document.has_class(classed, "b"); }},
        {"a parse", [&] { parse_fragment(document, test::repeated("<b>x</b>", 5000), Name::Body); }},
        {"a tag of many attributes", [&] { parse_fragment(document, "<i" + test::repeated(" a", 10000) + ">", top); }},
        {"a value of many references",
         [&] { parse_fragment(document, "<i a=\"" + test::repeated("&am", 10000) + "\">", top); }},
    };
    CountingKeeper keeper;
    document.set_keeper(&keeper);
    for (const auto& [label, walk] : walks) {
        // With no polls allowed, the first one throws. A row therefore passes exactly when its
        // walk polls at least once before it ends.
        keeper.polls = 0;
        keeper.polls_allowed = 0;
        EXPECT_THROW(walk(), std::runtime_error) << label;
        keeper.polls_allowed = SIZE_MAX;
    }
    keeper.polls = 0;
    // Without a keeper the same kind of walk runs to its end, and the count of the old keeper
    // stays at 0.
    document.set_keeper(nullptr);
    document.text_content(top);
    EXPECT_EQ(keeper.polls, 0u);
}

TEST(Document, HasAClassOnlyAsAWholeRunBetweenWhiteSpace) {
    Document document;
    const NodeId element = document.create_element(Name::Div);
    // Each row gives the class attribute, the token and whether it is there. In "aa a" only the
    // second run matches, so a search must go on after a partial match; in "a b" the token "a b"
    // is no single run and never matches.
    const std::tuple<const char*, const char*, bool> rows[] = {
        {"a", "a", true},           {"a b c", "a", true},   {"a b c", "b", true},   {"a b c", "c", true},
        {"\t\na\f\rb ", "b", true}, {"ab", "a", false},     {"ab", "b", false},     {"ba ab", "a", false},
        {"aa a", "a", true},        {"a-b a", "a-b", true}, {"a", "ab", false},     {"a b", "a b", false},
        {"a\tb", "a\tb", false},    {"a", " a", false},     {"a", "", false},       {"", "a", false},
        {"   ", " ", false},        {"xyz xy", "xy", true}, {"xyzxy", "xy", false},
    };
    for (const auto& [classes, token, present] : rows) {
        document.set_attribute(element, Name::Class, classes);
        EXPECT_EQ(document.has_class(element, token), present) << '"' << classes << "\" has \"" << token << '"';
    }
    document.remove_attribute(element, Name::Class);
    EXPECT_FALSE(document.has_class(element, "a"));
    document.set_attribute(element, Name::Class, test::repeated("a ", 100000) + "b");
    EXPECT_TRUE(document.has_class(element, "b"));
    // The characters "a b" do occur at the end of this value, but they span two runs.
    EXPECT_FALSE(document.has_class(element, "a b"));
}

TEST(Document, MovesKeepNodes) {
    Document document;
    const NodeId p = document.create_element("custom-element");
    Document moved = std::move(document);
    // The ids and names handed out before the move stay valid, but they must now be used with
    // `moved`.
    EXPECT_EQ(moved.local_name(p), "custom-element");
    EXPECT_EQ(moved.find_name("custom-element"), moved.name(p));
}

} // namespace
} // namespace mavo::html
