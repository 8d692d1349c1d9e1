/*
 * Turns HTML markup into a document tree. The input is first made valid UTF-8 with plain line
 * feeds, then run() pulls tokens one at a time, and process() hands each to the method of the
 * current insertion mode or to the rules for SVG and MathML content. A mode method that returns
 * true has changed the state and wants the same token processed again. The modes share the stack
 * of open elements, whose side indexes must change in step with it, and the list of active
 * formatting elements. Whole documents are parsed under a node cap, while fragments are parsed
 * beneath a detached html root whose children are moved out at the end.
 */
#include "html/parser.h"

#include "base/process_memory.h"
#include "base/text.h"
#include "html/node_factory.h"
#include "html/tokenizer.h"
#include "html/work_budget.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace mavo::html {

namespace {

using Kind = Token::Kind;

// The five characters are compared directly, so the answer does not depend on the locale. A
// vertical tab or a no-break space counts as content.
bool is_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Callers compare the result with the size of the text to ask whether it is white space
// throughout. An empty text gives 0, which equals its size, and so counts as white space too.
size_t leading_whitespace(std::string_view text) {
    size_t count = 0;
    while (count < text.size() && is_whitespace(text[count]))
        ++count;
    return count;
}

// Folds ASCII letters only, so bytes of multi-byte characters must match exactly. The sizes are
// compared first because std::equal is given no end for b and would otherwise read past it.
bool equals_folded(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

// The size is tested before the cut, so a text shorter than the prefix is a plain mismatch.
bool starts_with_folded(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_folded(text.substr(0, prefix.size()), prefix);
}

// What the tree builder needs to know of the HTML elements with known names, as bits.
enum Trait : uint16_t {
    // Read through is_special(). Such an element stops a stray end tag from closing what lies
    // below it, and is what the adoption agency looks for as its furthest block.
    Special = 1 << 0,
    /// Ends "in scope" searches.
    ScopeBoundary = 1 << 1,
    // Popped by generate_implied_end_tags(), before most end tags of blocks take effect.
    ImpliedEnd = 1 << 2,
    // Popped by generate_all_implied_end_tags(), which runs when a template closes.
    ImpliedEndThorough = 1 << 3,
    Formatting = 1 << 4,
    /// Where "reset the insertion mode" can stop.
    ModeSetting = 1 << 5,
};

// Built at compile time and indexed by the numeric value of a Name. The bits of several lists add
// up: Table is Special, ScopeBoundary and ModeSetting, which makes 1 + 2 + 32 = 35.
constexpr auto TRAITS = [] {
    std::array<uint16_t, KNOWN_NAME_COUNT> traits{};
    const auto mark = [&](std::initializer_list<Name> names, uint16_t trait) {
        for (const Name name : names)
            traits[static_cast<size_t>(name)] |= trait;
    };
    using enum Name;
    mark({Address,   Applet,   Area,     Article,  Aside,      Base,     Basefont, Bgsound, Blockquote, Body,
          Br,        Button,   Caption,  Center,   Col,        Colgroup, Dd,       Details, Dir,        Div,
          Dl,        Dt,       Embed,    Fieldset, Figcaption, Figure,   Footer,   Form,    Frame,      Frameset,
          H1,        H2,       H3,       H4,       H5,         H6,       Head,     Header,  Hgroup,     Hr,
          Html,      Iframe,   Img,      Input,    Keygen,     Li,       Link,     Listing, Main,       Marquee,
          Menu,      Meta,     Nav,      Noembed,  Noframes,   Noscript, Object,   Ol,      P,          Param,
          Plaintext, Pre,      Script,   Search,   Section,    Source,   Style,    Summary, Table,      Tbody,
          Td,        Template, Textarea, Tfoot,    Th,         Thead,    Title,    Tr,      Track,      Ul,
          Wbr,       Xmp},
         Special);
    // These are the HTML boundaries alone. The MathML and SVG elements that end a scope search
    // have no entry here, and chains_of() adds them.
    mark({Applet, Caption, Html, Table, Td, Th, Marquee, Object, Template}, ScopeBoundary);
    mark({Dd, Dt, Li, Optgroup, Option, P, Rb, Rp, Rt, Rtc}, ImpliedEnd | ImpliedEndThorough);
    // Table parts are left out of the ordinary set, so that generate_implied_end_tags() stops at
    // an open cell or row, which the table modes close themselves.
    mark({Caption, Colgroup, Tbody, Td, Tfoot, Th, Thead, Tr}, ImpliedEndThorough);
    mark({A, B, Big, Code, Em, Font, I, Nobr, S, Small, Strike, Strong, Tt, U}, Formatting);
    // This must list each name that reset_insertion_mode() has a case for. That method visits only
    // the entries that carry this trait, so a case without a mark here would not be reached.
    mark({Td, Th, Tr, Tbody, Thead, Tfoot, Caption, Colgroup, Table, Template, Head, Body, Frameset, Html},
         ModeSetting);
    return traits;
}();

// Compared as prefixes, so whatever language code follows the last slashes makes no difference.
// The comparison folds both sides, and the lower case here is a matter of form.
constexpr std::string_view QUIRKY_PUBLIC_PREFIXES[] = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//",
    "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//",
    "-//ietf//dtd html 2.0 strict//",
    "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//",
    "-//ietf//dtd html 3.0//",
    "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//",
    "-//ietf//dtd html 3//",
    "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//",
    "-//ietf//dtd html level 2//",
    "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//",
    "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//",
    "-//ietf//dtd html strict level 3//",
    "-//ietf//dtd html strict//",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//",
    "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//",
    "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//",
    "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//",
    "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//",
    "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//",
};

// The answer lands in quirks_, where it decides whether a table start tag closes an open
// paragraph, and in the document's own doctype information.
bool is_quirky_doctype(const Token& token) {
    if (token.force_quirks || token.text != "html")
        return true;
    const std::string_view public_id = token.public_id;
    // These identifiers count only when they match as a whole, unlike the prefixes below: a public
    // identifier that merely starts with HTML is not caught here.
    if (equals_folded(public_id, "-//W3O//DTD W3 HTML Strict 3.0//EN//") ||
        equals_folded(public_id, "-/W3C/DTD HTML 4.0 Transitional/EN") || equals_folded(public_id, "HTML") ||
        equals_folded(token.system_id, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd"))
        return true;
    for (const std::string_view prefix : QUIRKY_PUBLIC_PREFIXES) {
        if (starts_with_folded(public_id, prefix))
            return true;
    }
    // For these two families the system identifier decides. HTML 4.01 Transitional without one is
    // quirky, while the same public identifier with one passes this test.
    return !token.has_system_id && (starts_with_folded(public_id, "-//W3C//DTD HTML 4.01 Frameset//") ||
                                    starts_with_folded(public_id, "-//W3C//DTD HTML 4.01 Transitional//"));
}

// Maps the lower-case spelling to the mixed-case one that SVG uses. adjust_foreign() interns the
// pairs at the first foreign element, and a name that is not listed keeps the spelling of its
// token.
constexpr std::pair<std::string_view, std::string_view> SVG_TAG_NAMES[] = {
    {"altglyph", "altGlyph"},
    {"altglyphdef", "altGlyphDef"},
    {"altglyphitem", "altGlyphItem"},
    {"animatecolor", "animateColor"},
    {"animatemotion", "animateMotion"},
    {"animatetransform", "animateTransform"},
    {"clippath", "clipPath"},
    {"feblend", "feBlend"},
    {"fecolormatrix", "feColorMatrix"},
    {"fecomponenttransfer", "feComponentTransfer"},
    {"fecomposite", "feComposite"},
    {"feconvolvematrix", "feConvolveMatrix"},
    {"fediffuselighting", "feDiffuseLighting"},
    {"fedisplacementmap", "feDisplacementMap"},
    {"fedistantlight", "feDistantLight"},
    {"fedropshadow", "feDropShadow"},
    {"feflood", "feFlood"},
    {"fefunca", "feFuncA"},
    {"fefuncb", "feFuncB"},
    {"fefuncg", "feFuncG"},
    {"fefuncr", "feFuncR"},
    {"fegaussianblur", "feGaussianBlur"},
    {"feimage", "feImage"},
    {"femerge", "feMerge"},
    {"femergenode", "feMergeNode"},
    {"femorphology", "feMorphology"},
    {"feoffset", "feOffset"},
    {"fepointlight", "fePointLight"},
    {"fespecularlighting", "feSpecularLighting"},
    {"fespotlight", "feSpotLight"},
    {"fetile", "feTile"},
    {"feturbulence", "feTurbulence"},
    {"foreignobject", "foreignObject"},
    {"glyphref", "glyphRef"},
    {"lineargradient", "linearGradient"},
    {"radialgradient", "radialGradient"},
    {"textpath", "textPath"},
};

// Applies to attributes of SVG elements alone. The one MathML attribute that needs the same
// treatment, definitionurl, is handled by itself in adjust_foreign().
constexpr std::pair<std::string_view, std::string_view> SVG_ATTRIBUTE_NAMES[] = {
    {"attributename", "attributeName"},
    {"attributetype", "attributeType"},
    {"basefrequency", "baseFrequency"},
    {"baseprofile", "baseProfile"},
    {"calcmode", "calcMode"},
    {"clippathunits", "clipPathUnits"},
    {"diffuseconstant", "diffuseConstant"},
    {"edgemode", "edgeMode"},
    {"filterunits", "filterUnits"},
    {"glyphref", "glyphRef"},
    {"gradienttransform", "gradientTransform"},
    {"gradientunits", "gradientUnits"},
    {"kernelmatrix", "kernelMatrix"},
    {"kernelunitlength", "kernelUnitLength"},
    {"keypoints", "keyPoints"},
    {"keysplines", "keySplines"},
    {"keytimes", "keyTimes"},
    {"lengthadjust", "lengthAdjust"},
    {"limitingconeangle", "limitingConeAngle"},
    {"markerheight", "markerHeight"},
    {"markerunits", "markerUnits"},
    {"markerwidth", "markerWidth"},
    {"maskcontentunits", "maskContentUnits"},
    {"maskunits", "maskUnits"},
    {"numoctaves", "numOctaves"},
    {"pathlength", "pathLength"},
    {"patterncontentunits", "patternContentUnits"},
    {"patterntransform", "patternTransform"},
    {"patternunits", "patternUnits"},
    {"pointsatx", "pointsAtX"},
    {"pointsaty", "pointsAtY"},
    {"pointsatz", "pointsAtZ"},
    {"preservealpha", "preserveAlpha"},
    {"preserveaspectratio", "preserveAspectRatio"},
    {"primitiveunits", "primitiveUnits"},
    {"refx", "refX"},
    {"refy", "refY"},
    {"repeatcount", "repeatCount"},
    {"repeatdur", "repeatDur"},
    {"requiredextensions", "requiredExtensions"},
    {"requiredfeatures", "requiredFeatures"},
    {"specularconstant", "specularConstant"},
    {"specularexponent", "specularExponent"},
    {"spreadmethod", "spreadMethod"},
    {"startoffset", "startOffset"},
    {"stddeviation", "stdDeviation"},
    {"stitchtiles", "stitchTiles"},
    {"surfacescale", "surfaceScale"},
    {"systemlanguage", "systemLanguage"},
    {"tablevalues", "tableValues"},
    {"targetx", "targetX"},
    {"targety", "targetY"},
    {"textlength", "textLength"},
    {"viewbox", "viewBox"},
    {"viewtarget", "viewTarget"},
    {"xchannelselector", "xChannelSelector"},
    {"ychannelselector", "yChannelSelector"},
    {"zoomandpan", "zoomAndPan"},
};

// Describes how one prefixed attribute name splits into a local name and a namespace.
struct ForeignAttribute {
    std::string_view qualified;
    std::string_view local;
    Namespace space;
};

// The match is on the full name. A prefixed attribute that is not listed, such as xlink:foo, keeps
// its whole spelling as its local name and gets no namespace from here.
constexpr ForeignAttribute FOREIGN_ATTRIBUTES[] = {
    {"xlink:actuate", "actuate", Namespace::XLink}, {"xlink:arcrole", "arcrole", Namespace::XLink},
    {"xlink:href", "href", Namespace::XLink},       {"xlink:role", "role", Namespace::XLink},
    {"xlink:show", "show", Namespace::XLink},       {"xlink:title", "title", Namespace::XLink},
    {"xlink:type", "type", Namespace::XLink},       {"xml:lang", "lang", Namespace::Xml},
    {"xml:space", "space", Namespace::Xml},         {"xmlns", "xmlns", Namespace::Xmlns},
    {"xmlns:xlink", "xlink", Namespace::Xmlns},
};

/// Start tags that leave foreign content.
bool breaks_out_of_foreign_content(const Token& token) {
    using enum Name;
    // A match makes foreign_content() pop the open SVG or MathML elements, down to HTML or an
    // integration point, before the tag is handled as HTML.
    switch (token.name) {
    case B:
    case Big:
    case Blockquote:
    case Body:
    case Br:
    case Center:
    case Code:
    case Dd:
    case Div:
    case Dl:
    case Dt:
    case Em:
    case Embed:
    case H1:
    case H2:
    case H3:
    case H4:
    case H5:
    case H6:
    case Head:
    case Hr:
    case I:
    case Img:
    case Li:
    case Listing:
    case Menu:
    case Meta:
    case Nobr:
    case Ol:
    case P:
    case Pre:
    case Ruby:
    case S:
    case Small:
    case Span:
    case Strong:
    case Strike:
    case Sub:
    case Sup:
    case Table:
    case Tt:
    case U:
    case Ul:
    case Var: return true;
    // A font tag leaves foreign content only if it has a color, face or size attribute. One with
    // just an id, say, becomes an SVG or MathML element.
    case Font:
        return std::ranges::any_of(token.attributes, [](const Attribute& attribute) {
            return attribute.name == Color || attribute.name == Face || attribute.name == Size;
        });
    default: return false;
    }
}

// The insertion modes, which dispatch() maps to their methods. Text and InTableText are
// interludes: the mode to return to waits in original_mode_.
enum class Mode : uint8_t {
    Initial,
    BeforeHtml,
    BeforeHead,
    InHead,
    AfterHead,
    InBody,
    Text,
    InTable,
    InTableText,
    InCaption,
    InColumnGroup,
    InTableBody,
    InRow,
    InCell,
    InTemplate,
    AfterBody,
    InFrameset,
    AfterFrameset,
    AfterAfterBody,
    AfterAfterFrameset,
};

/// The kinds of element that the stack of open elements keeps a chain of, so that each question about the stack is
/// answered without walking it.
enum Chain : uint8_t {
    // Each value serves as an index into top_ and below_ and as a bit position in the byte that
    // chains_of() returns. With seven chains one bit of that byte is left.
    DefaultScope,
    ListItemScope,
    ButtonScope,
    TableScope,
    // Lets any_other_end_tag() see with one comparison whether a special element lies above the
    // one to close.
    SpecialChain,
    // Holds the entries that reset_insertion_mode() has to look at.
    ModeChain,
    /// Special elements other than address, div and p, which end the search for a list item to close.
    ListStopper,
    // Must stay last, since it counts the chains. The initializer of top_ spells out one NONE for
    // each, so a new chain needs one more there: without it the array would start that chain at 0,
    // which reads as an entry at the bottom of the stack.
    CHAIN_COUNT
};

// Lies below every stack index, so a comparison such as at >= top_[chain] holds when the chain is
// empty. The searched position has to be tested for NONE by itself, because NONE >= NONE would
// hold as well.
constexpr int32_t NONE = -1;

// One instance carries out one parse. The members top_same_, top_, below_, chains_, open_ and
// foreign_open_ all mirror stack_, which is why the stack changes only in push(), pop() and
// rewrite_stack(). A direct change would leave scope questions answered from stale positions.
class TreeBuilder {
public:
    /// A `keeper`, when given, is asked for what the stack of open elements takes.
    TreeBuilder(Document& document, std::string_view input, NodeId context, Keeper* keeper = nullptr)
        : document_(document), factory_(document), tokenizer_(document, input), context_(context), budget_(keeper) {}

    /// Ends the parse, as at the end of the input, at the first token that would make a node once the document holds
    /// `count` nodes and attributes, or at a tag with more attributes than are left. End tags and the rest of a text go
    /// on being read: a text is whole or absent, and a page whose last node is the last one allowed is whole. So does
    /// what makes only the nodes that the end of the input would make in its place, which a parse cut there has as
    /// well.
    void stop_at_nodes(NodeId count) { node_cap_ = count; }
    /// Whether input that would have made a node was left unread because of that.
    bool cut() const { return cut_; }

    void run();
    void start_fragment(NodeId root);

private:
    /// Ends the parse in place of `token`.
    void cut_at(Token& token);
    /// Whether `token` may be read with no room for a node: an end tag, which closes what is open, a text, which may
    /// continue a text, and a doctype, which only the start of a document keeps.
    bool read_without_room(const Token& token) const {
        return token.kind == Kind::EndTag || token.kind == Kind::Characters ||
               (token.kind == Kind::Doctype && mode_ != Mode::Initial);
    }
    /// Whether `token` makes only the element that the end of the input would make in its place: an `html`, `head` or
    /// `body` without attributes where the end of the input would imply one.
    bool made_at_the_end_too(const Token& token) const;
    /// Whether the token being processed may make no node, in which case the parse ends after it.
    bool refuse_node() {
        // The flag outlives the call. It makes insert_characters() drop the text that was to
        // follow a refused reconstruction, and run() finds it set before it would read another
        // token.
        refused_ = refused_ || no_room_;
        return no_room_;
    }
    /// What the node cap counts: the nodes, the attributes that elements were given, and the names that the page
    /// interned, each of which costs about as much as a node.
    size_t held() const { return document_.size() + attributes_held_ + document_.name_count() - table_names_; }
    // The links make a list per name through the stack. With html, div, p, div open, the entry at
    // 3 has previous_same 1, the entry at 1 has NONE, and top_same_ holds 3 for div.
    struct Open {
        NodeId node;
        /// The entry below with the same HTML name, or NONE.
        int32_t previous_same;
        // The chains the entry is on are kept apart, in `chains_`, and so is the entry below on each, in `below_`,
        // since most entries are on none or one: an open element costs a fourth of its node, however deep the page
        // nests.
    };

    // An entry in the list of active formatting elements. It can outlast its element's place on
    // the stack, and such an entry is what reconstruct_formatting() reopens.
    struct Formatting {
        /// NO_NODE for a marker.
        NodeId node;
        // The hash from formatting_key(), kept so that erase_formatting() can lower the right
        // count without reading the attributes again. Markers hold 0 and are not counted.
        uint64_t key;
    };

    // Reading nodes.
    Name name_of(NodeId node) const { return document_.name(node); }
    bool is_html(NodeId node) const { return document_.namespace_of(node) == Namespace::Html; }
    bool is_html(NodeId node, Name name) const { return document_.is_html(node, name); }
    // An SVG or MathML element gets 0 even if its name is in the table, and so does an element
    // whose name lies beyond the known ones, which would index past the table's end.
    uint16_t traits(NodeId node) const {
        const auto value = static_cast<size_t>(name_of(node));
        return is_html(node) && value < KNOWN_NAME_COUNT ? TRAITS[value] : 0;
    }
    bool is_special(NodeId node) const;
    uint8_t chains_of(NodeId node) const;
    bool is_mathml_text_integration_point(NodeId node) const;
    bool is_html_integration_point(NodeId node) const;

    // The stack of open elements.
    NodeId current() const { return stack_.empty() ? NO_NODE : stack_.back().node; }
    // In a fragment parse the bottom entry is a plain html root that takes the place of the
    // context element. While nothing else is open, the context answers instead, so that a fragment
    // parsed inside an svg element starts out as foreign content.
    NodeId adjusted_current() const { return context_ != NO_NODE && stack_.size() == 1 ? context_ : current(); }
    void push(NodeId node);
    void pop();
    void pop_until(Name name);
    void pop_until_node(NodeId node);
    /// Replaces the entries from `index` on.
    void rewrite_stack(size_t index, const std::vector<NodeId>& nodes);
    /// Takes an element out of the stack, wherever it is, without the popping steps.
    void remove_from_stack(NodeId node);
    int32_t position_of(NodeId node) const;
    // A name whose value lies beyond the vector has not been pushed yet, and so is not open.
    int32_t top_of(Name name) const {
        const auto value = static_cast<size_t>(name);
        return value < top_same_.size() ? top_same_[value] : NONE;
    }
    // Answers by the node's id without a walk. The size test covers nodes newer than the last
    // growth of open_.
    bool in_stack(NodeId node) const { return node < open_.size() && open_[node] != 0; }
    // Compares two positions instead of walking. With html, body, p, button at 0 to 3, p is at 2:
    // the default boundary is html at 0, so p is in scope, but the button boundary is 3, so it is
    // not in button scope. Equality counts, since an element that is itself a boundary, such as a
    // table, is in its own scope.
    bool has_in_scope(Name name, Chain chain = DefaultScope) const {
        const int32_t at = top_of(name);
        return at != NONE && at >= top_[chain];
    }
    // Asks about one particular element, since another of the same name may lie above it. The form
    // end tag needs this for the form it remembers.
    bool has_node_in_scope(NodeId node) const {
        const int32_t at = position_of(node);
        return at != NONE && at >= top_[DefaultScope];
    }
    bool has_heading_in_scope() const;
    void generate_implied_end_tags(Name except = Name::None);
    void generate_all_implied_end_tags();
    void close_p_element();
    void clear_stack_back_to(std::initializer_list<Name> names);

    // Active formatting elements.
    uint64_t formatting_key(NodeId node) const;
    void push_formatting(NodeId node);
    // Keeps the formatting elements before it from being reopened or matched by later tags, until
    // clear_formatting_to_marker() takes it off. It leaves the counts in formatting_keys_ and
    // formatting_names_ alone, as erase_formatting() does for markers.
    void push_marker() { formatting_.push_back({NO_NODE, 0}); }
    void erase_formatting(size_t index);
    int32_t formatting_index(NodeId node) const;
    void reconstruct_formatting();
    void clear_formatting_to_marker();
    /// The last element of that name after the last marker, as an index into the list, or NONE.
    int32_t formatting_after_marker(Name name) const;
    /// False when the end tag is to be treated as any other end tag.
    bool adoption_agency(Name subject);

    // Inserting nodes.
    std::pair<NodeId, NodeId> insertion_place(NodeId override_target = NO_NODE) const;
    void insert_at(NodeId node, std::pair<NodeId, NodeId> place);
    NodeId create_element(const Token& token, Namespace space);
    NodeId create_element(Name name, Namespace space, std::span<const Attribute> attributes);
    NodeId insert_element(const Token& token, Namespace space = Namespace::Html);
    NodeId insert_element(Name name);
    NodeId insert_foreign(Token& token, Namespace space);
    void insert_characters(std::string_view text);
    /// Inserts the white space that starts `text` and leaves the rest, which the mode then handles.
    void insert_leading_whitespace(std::string_view& text);
    void insert_comment(std::string_view text, NodeId parent = NO_NODE);
    void adjust_foreign(Token& token, Namespace space);

    void reset_insertion_mode();
    void parse_text(const Token& token, Tokenizer::State state);
    void stop_parsing();
    void option_popped(NodeId option);
    void element_inserted(NodeId element);

    // The modes: each answers whether the token must be processed again, in the mode that it chose.
    bool process(Token& token);
    bool foreign_content(Token& token);
    bool dispatch(Mode mode, Token& token);
    bool initial(Token& token);
    bool before_html(Token& token);
    bool before_head(Token& token);
    bool in_head(Token& token);
    bool after_head(Token& token);
    bool in_body(Token& token);
    bool in_body_start_tag(Token& token);
    bool in_body_end_tag(Token& token);
    void any_other_end_tag(Name name);
    bool text(Token& token);
    bool in_table(Token& token);
    bool in_table_anything_else(Token& token);
    bool in_table_text(Token& token);
    bool in_caption(Token& token);
    bool in_column_group(Token& token);
    bool in_table_body(Token& token);
    bool in_row(Token& token);
    bool in_cell(Token& token);
    bool in_template(Token& token);
    bool after_body(Token& token);
    bool in_frameset(Token& token);
    bool after_frameset(Token& token);
    bool after_after_body(Token& token);
    bool after_after_frameset(Token& token);
    void insert_whitespace_only(std::string_view text);

    Document& document_;
    NodeFactory factory_;
    Tokenizer tokenizer_;
    // The element that a fragment is parsed for, or NO_NODE for a whole document. It is not on the
    // stack itself.
    NodeId context_;
    WorkBudget budget_;

    Mode mode_ = Mode::Initial;
    // One slot is enough for both interludes, because in_table_text() goes back to the saved mode
    // before the token that ended the text is handled and could start another.
    Mode original_mode_ = Mode::Initial;
    // Holds one mode for each open template, innermost last, and one more at the bottom if a
    // fragment's context is a template. Opening and closing a template must push and pop it in
    // balance.
    std::vector<Mode> template_modes_;
    std::vector<Open> stack_;
    // Indexed by the value of a Name: the position of the topmost HTML element of that name, or
    // NONE. Foreign elements are left out.
    std::vector<int32_t> top_same_;
    std::array<int32_t, CHAIN_COUNT> top_{NONE, NONE, NONE, NONE, NONE, NONE, NONE};
    /// For each chain, the entry below each entry on it, from the bottom.
    std::array<std::vector<int32_t>, CHAIN_COUNT> below_;
    /// For each entry of the stack, the chains it is on.
    std::vector<uint8_t> chains_;
    // Indexed by node id: 1 while the node is on the stack, else 0.
    std::vector<uint8_t> open_;
    std::vector<Formatting> formatting_;
    // How many entries of the formatting list share a key, over the whole list and across its
    // markers.
    std::unordered_map<uint64_t, uint32_t> formatting_keys_;
    // How many entries of the formatting list have each name, so that an end tag with no match is
    // answered without a walk.
    std::vector<uint32_t> formatting_names_;

    // Stays set after the head has been closed. after_head() opens the element again for late
    // metadata, and reset_insertion_mode() reads from it whether a head has been made.
    NodeId head_ = NO_NODE;
    // The form that is open outside any template. While it is set, further form start tags there
    // are ignored.
    NodeId form_ = NO_NODE;
    // Whether a frameset start tag may still replace the body. Content other than white space, and
    // a number of start tags, clear it for good.
    bool frameset_ok_ = true;
    // Set only for the length of one call in in_table_anything_else(). insertion_place() reads it
    // to move misplaced content out of a table.
    bool foster_parenting_ = false;
    // Set after pre, listing and textarea start tags, and cleared by the next token whatever that
    // is.
    bool skip_newline_ = false;
    bool quirks_ = false;
    bool done_ = false;
    // The initial value is the largest node id, which serves as no cap for parses that do not call
    // stop_at_nodes().
    NodeId node_cap_ = NO_NODE;
    bool cut_ = false;
    // Past the cap, a run of text may only grow the text it continues, and an end tag only close what is open:
    // `no_room_` is set while such a token is processed, and `refused_` once it would have made a node. `over_` tells
    // that an end tag made nodes past the cap all the same, which only the later rounds of the adoption agency do, so
    // that whatever comes next, but the end of the input, is dropped.
    bool no_room_ = false;
    /// The attributes given to elements so far, which the cap counts with the nodes.
    size_t attributes_held_ = 0;
    bool refused_ = false;
    bool over_ = false;
    /// What was made that the end of the input would have made in place of the token that made it, which the cap lets
    /// past: the implied `html`, `head` and `body`, and one table text of white space, which stays where it was when
    /// the tree's markup is parsed again (one, so that the cap still bounds what a page of tables makes). A text with
    /// more goes before its table, where that parse meets it before the table, past the cap.
    size_t spared_ = 0;
    bool table_text_spared_ = false;
    // Gathers the text met directly in a table over several tokens, since where it goes depends on
    // the whole run.
    std::string table_text_;
    bool table_text_has_content_ = false;

    // The keys of these maps are the values of interned lower-case names. All are empty until the
    // first foreign element, and foreign_attributes_ being empty is the sign that they still have
    // to be filled.
    std::unordered_map<uint32_t, Name> svg_tags_;
    std::unordered_map<uint32_t, Name> svg_attributes_;
    std::unordered_map<uint32_t, std::pair<Name, Namespace>> foreign_attributes_;
    /// The names of the tables above that the page had not interned before: the parser's, not the page's.
    size_t table_names_ = 0;
    Name definition_url_lower_ = Name::None;
    Name definition_url_ = Name::None;
    // A member so that its buffer is used again from one foreign element to the next.
    std::vector<Attribute> adjusted_;
    /// Foreign elements on the stack, by their name in lower case, so that an end tag that none of them has does not
    /// walk the stack.
    std::unordered_map<uint32_t, uint32_t> foreign_open_;
    // Remembers the results of lower_name(), keyed by the name as spelled on the node.
    std::unordered_map<uint32_t, Name> lower_names_;
    Name lower_name(NodeId node);
    void count_foreign(NodeId node, int change);
    /// Selects with a selectedcontent element, which the selected option is copied into.
    std::unordered_map<NodeId, NodeId> selected_content_;
};

// The same name can answer differently by namespace: an SVG title is special through its own case
// here, while a p that ended up in SVG is not.
bool TreeBuilder::is_special(NodeId node) const {
    switch (document_.namespace_of(node)) {
    case Namespace::Html: return (traits(node) & Special) != 0;
    case Namespace::MathMl: {
        const Name name = name_of(node);
        return name == Name::Mi || name == Name::Mo || name == Name::Mn || name == Name::Ms || name == Name::Mtext ||
               name == Name::AnnotationXml;
    }
    case Namespace::Svg: {
        const Name name = name_of(node);
        return name == Name::ForeignObject || name == Name::Desc || name == Name::Title;
    }
    default: return false;
    }
}

// Depends on the node's name and namespace alone, so push() can store the result for pop() to
// undo. An HTML td is on the three scope chains (7), the special chain (16), the mode chain (32)
// and the list stopper chain (64), which makes 119. Table scope is missing because a td does not
// end it.
uint8_t TreeBuilder::chains_of(NodeId node) const {
    uint8_t chains = 0;
    const Name name = name_of(node);
    if (is_html(node)) {
        const uint16_t bits = traits(node);
        if (bits & ScopeBoundary)
            chains |= 1 << DefaultScope | 1 << ListItemScope | 1 << ButtonScope;
        if (name == Name::Ol || name == Name::Ul)
            chains |= 1 << ListItemScope;
        if (name == Name::Button)
            chains |= 1 << ButtonScope;
        if (name == Name::Html || name == Name::Table || name == Name::Template)
            chains |= 1 << TableScope;
        if (bits & ModeSetting)
            chains |= 1 << ModeChain;
    } else if (is_special(node)) {
        // The foreign elements that end a scope search are exactly those that is_special() names,
        // so one test serves for both. They do not end table scope.
        chains |= 1 << DefaultScope | 1 << ListItemScope | 1 << ButtonScope;
    }
    if (is_special(node)) {
        chains |= 1 << SpecialChain;
        // Special elements of SVG and MathML stop the search for a list item whatever their name,
        // while the three HTML names here are passed over.
        if (!is_html(node) || (name != Name::Address && name != Name::Div && name != Name::P))
            chains |= 1 << ListStopper;
    }
    return chains;
}

// Leaves out annotation-xml, which is_html_integration_point() judges by its attribute.
bool TreeBuilder::is_mathml_text_integration_point(NodeId node) const {
    if (document_.namespace_of(node) != Namespace::MathMl)
        return false;
    const Name name = name_of(node);
    return name == Name::Mi || name == Name::Mo || name == Name::Mn || name == Name::Ms || name == Name::Mtext;
}

bool TreeBuilder::is_html_integration_point(NodeId node) const {
    const Namespace space = document_.namespace_of(node);
    const Name name = name_of(node);
    if (space == Namespace::Svg)
        return name == Name::ForeignObject || name == Name::Desc || name == Name::Title;
    if (space != Namespace::MathMl || name != Name::AnnotationXml)
        return false;
    // An annotation-xml element without this attribute, or with another value in it, is not an
    // integration point, so a start tag within it other than svg goes by the foreign rules.
    const auto encoding = document_.attribute(node, Name::Encoding);
    return encoding && (equals_folded(*encoding, "text/html") || equals_folded(*encoding, "application/xhtml+xml"));
}

// Lets an end tag in lower case find an element in mixed case: foreignObject and foreignobject
// lead to the same interned name. The result is remembered, so each spelling is folded once.
Name TreeBuilder::lower_name(NodeId node) {
    const Name name = name_of(node);
    const auto found = lower_names_.find(static_cast<uint32_t>(name));
    if (found != lower_names_.end())
        return found->second;
    std::string lower(document_.spelling(name));
    for (char& c : lower)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    const Name interned = document_.intern(lower);
    lower_names_.emplace(static_cast<uint32_t>(name), interned);
    return interned;
}

// The counts are unsigned and the change may be -1, which works because unsigned addition wraps
// round to one less. Each +1 from push() must be met by one -1 for the same node, or end tags
// would search for elements that are gone.
void TreeBuilder::count_foreign(NodeId node, int change) {
    if (!is_html(node))
        foreign_open_[static_cast<uint32_t>(lower_name(node))] += change;
}

// Puts a node on the stack and brings all the indexes into line with it. pop() and rewrite_stack()
// undo these steps, so a new index has to be handled in all three places.
void TreeBuilder::push(NodeId node) {
    // The position that the entry is about to take. The links below are written with it before the
    // entry itself is added at the end.
    const auto at = static_cast<int32_t>(stack_.size());
    Open entry{node, NONE};
    const uint8_t chains = chains_of(node);
    // Elements may nest as deep as the page likes: the stack's buffers are asked for as they move, which is seldom.
    if (stack_.size() == stack_.capacity()) [[unlikely]] {
        budget_.make_room(stack_);
        budget_.make_room(chains_);
    }
    chains_.push_back(chains);
    if (is_html(node)) {
        const auto value = static_cast<size_t>(name_of(node));
        // Grows at least to twice the size, so that a page with many new names does not cause a
        // resize for each of them. New places start as NONE, meaning that no such element is open.
        if (value >= top_same_.size())
            top_same_.resize(std::max(value + 1, top_same_.size() * 2), NONE);
        entry.previous_same = top_same_[value];
        top_same_[value] = at;
    }
    for (int chain = 0; chain < CHAIN_COUNT; ++chain) {
        if (chains & (1 << chain)) {
            if (below_[chain].size() == below_[chain].capacity()) [[unlikely]]
                budget_.make_room(below_[chain]);
            // The old top is saved before it is replaced, and that is what pop() restores. For the
            // first entry on a chain the saved value is NONE.
            below_[chain].push_back(top_[chain]);
            top_[chain] = at;
        }
    }
    if (node >= open_.size()) {
        // The size follows from the highest node id pushed, not from the depth of the stack, so
        // this asks for room up to that id. The resize may go further, to twice the old size.
        budget_.make_room(open_, node + 1 - open_.size());
        open_.resize(std::max<size_t>(node + 1, open_.size() * 2), 0);
    }
    open_[node] = 1;
    count_foreign(node, 1);
    stack_.push_back(entry);
}

// Undoes push() from the values saved there, so entries must come off strictly from the top. The
// stack must not be empty.
void TreeBuilder::pop() {
    const Open entry = stack_.back();
    stack_.pop_back();
    if (is_html(entry.node))
        top_same_[static_cast<size_t>(name_of(entry.node))] = entry.previous_same;
    const uint8_t chains = chains_.back();
    chains_.pop_back();
    for (int chain = 0; chain < CHAIN_COUNT; ++chain) {
        if (chains & (1 << chain)) {
            top_[chain] = below_[chain].back();
            below_[chain].pop_back();
        }
    }
    open_[entry.node] = 0;
    count_foreign(entry.node, -1);
    // Comes last, when the option is complete and off the stack. The test for an empty map spares
    // pages without a selectedcontent element the name check on each pop.
    if (!selected_content_.empty() && is_html(entry.node, Name::Option))
        option_popped(entry.node);
}

// Pops the nearest element of that name as well. If there is none, the whole stack goes, so
// callers first make sure that one is open.
void TreeBuilder::pop_until(Name name) {
    while (!stack_.empty()) {
        const bool found = is_html(current(), name);
        pop();
        if (found)
            return;
    }
}

// Like pop_until(), but for one particular node, which must be on the stack or everything is
// popped.
void TreeBuilder::pop_until_node(NodeId node) {
    while (!stack_.empty()) {
        const bool found = current() == node;
        pop();
        if (found)
            return;
    }
}

void TreeBuilder::rewrite_stack(size_t index, const std::vector<NodeId>& nodes) {
    // Entries are taken off without the popping steps: they are put back, or were removed on purpose.
    while (stack_.size() > index) {
        // The same steps as in pop() apart from the one for options. Running that one here would
        // copy an option's contents while it is still open.
        const Open entry = stack_.back();
        stack_.pop_back();
        if (is_html(entry.node))
            top_same_[static_cast<size_t>(name_of(entry.node))] = entry.previous_same;
        const uint8_t chains = chains_.back();
        chains_.pop_back();
        for (int chain = 0; chain < CHAIN_COUNT; ++chain) {
            if (chains & (1 << chain)) {
                top_[chain] = below_[chain].back();
                below_[chain].pop_back();
            }
        }
        open_[entry.node] = 0;
        count_foreign(entry.node, -1);
    }
    // The nodes are given from the bottom up. Pushing them again computes their links anew, which
    // is needed because their positions may have changed.
    for (const NodeId node : nodes)
        push(node);
}

// A node that is not on the stack is left alone. With html, body, form, div open, taking out form
// at 2 saves div, cuts the stack back to two entries and pushes div again, now at 2.
void TreeBuilder::remove_from_stack(NodeId node) {
    const int32_t at = position_of(node);
    if (at == NONE)
        return;
    std::vector<NodeId> above;
    for (auto index = static_cast<size_t>(at) + 1; index < stack_.size(); ++index)
        above.push_back(stack_[index].node);
    rewrite_stack(static_cast<size_t>(at), above);
}

// An HTML node is looked for along the entries of the same name, whereas a foreign one takes a
// walk over the stack. The test in front answers for nodes that are not open without either.
int32_t TreeBuilder::position_of(NodeId node) const {
    if (!in_stack(node))
        return NONE;
    if (is_html(node)) {
        for (int32_t at = top_of(name_of(node)); at != NONE; at = stack_[at].previous_same) {
            if (stack_[at].node == node)
                return at;
        }
        return NONE;
    }
    for (auto at = static_cast<int32_t>(stack_.size()) - 1; at >= 0; --at) {
        if (stack_[at].node == node)
            return at;
    }
    return NONE;
}

// Six lookups without a walk. Any level will do, so an h2 end tag finds an open h1.
bool TreeBuilder::has_heading_in_scope() const {
    for (const Name heading : {Name::H1, Name::H2, Name::H3, Name::H4, Name::H5, Name::H6}) {
        if (has_in_scope(heading))
            return true;
    }
    return false;
}

// Stops at the first element that does not end by implication or that has the excepted name.
// Callers pass the name that they are about to close: with li and p open and Li excepted, p is
// popped and li stays for pop_until().
void TreeBuilder::generate_implied_end_tags(Name except) {
    while (!stack_.empty() && (traits(current()) & ImpliedEnd) && name_of(current()) != except)
        pop();
}

// Also goes through table parts, so that a template can close over an unfinished row or cell.
void TreeBuilder::generate_all_implied_end_tags() {
    while (!stack_.empty() && (traits(current()) & ImpliedEndThorough))
        pop();
}

// A p must be open when this is called, since pop_until() would otherwise empty the stack. Start
// tags check button scope first, and the p end tag inserts a p if it has to.
void TreeBuilder::close_p_element() {
    generate_implied_end_tags(Name::P);
    pop_until(Name::P);
}

// Leaves the element that it finds open. The lists passed in all contain Html, so the root at the
// bottom ends the loop at the latest.
void TreeBuilder::clear_stack_back_to(std::initializer_list<Name> names) {
    while (!stack_.empty()) {
        const NodeId node = current();
        if (is_html(node) && std::ranges::find(names, name_of(node)) != names.end())
            return;
        pop();
    }
}

uint64_t TreeBuilder::formatting_key(NodeId node) const {
    // Equal for elements with the same name and the same attributes in any order.
    uint64_t key = static_cast<uint64_t>(name_of(node)) * 0x9E3779B97F4A7C15ull;
    for (const Attribute& attribute : document_.attributes(node)) {
        // Within one attribute the hash depends on the order of the characters, and it starts from
        // the name and the namespace, so the same value under another name counts as different.
        uint64_t hash =
            static_cast<uint64_t>(attribute.name) * 0xC2B2AE3D27D4EB4Full + static_cast<uint8_t>(attribute.space);
        for (const char c : attribute.value)
            hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
        // The hashes are added up, and since addition does not depend on order, the same
        // attributes written in another order give the same key. Different elements may still
        // share a key by chance, so push_formatting() compares the elements themselves.
        key += hash * 0x165667B19E3779F9ull;
    }
    return key;
}

// Records an element that has just been opened, so that it can be reopened if a block closes over
// it. The limit below keeps a page that repeats one unclosed tag from having ever more copies
// reopened in each paragraph.
void TreeBuilder::push_formatting(NodeId node) {
    // The count for this key spans the whole list, including entries before the last marker and
    // chance matches. A count of three therefore only prompts the exact comparison below, and a
    // smaller one rules the limit out.
    const uint64_t key = formatting_key(node);
    // At most three equal elements after the last marker: the earliest goes.
    if (formatting_keys_[key] >= 3) {
        const auto attributes = document_.attributes(node);
        int equal = 0;
        int32_t earliest = NONE;
        // Goes from the end back to the last marker, so the last match that is noted in earliest
        // has the lowest index.
        for (auto at = static_cast<int32_t>(formatting_.size()) - 1; at >= 0 && formatting_[at].node != NO_NODE; --at) {
            const NodeId other = formatting_[at].node;
            if (formatting_[at].key != key || name_of(other) != name_of(node) ||
                document_.namespace_of(other) != document_.namespace_of(node))
                continue;
            const auto other_attributes = document_.attributes(other);
            // With equal counts, finding each of this element's attributes on the other one is
            // enough to call them equal, provided that no attribute is listed twice. Without this
            // test an element with an extra attribute would pass too.
            if (other_attributes.size() != attributes.size())
                continue;
            const auto equal_attribute = [](const Attribute& mine, const Attribute& theirs) {
                return theirs.name == mine.name && theirs.space == mine.space && theirs.value == mine.value;
            };
            // Copies of one tag list their attributes in the same order, which one pass tells.
            const bool same = std::ranges::equal(attributes, other_attributes, equal_attribute) ||
                              std::ranges::all_of(attributes, [&](const Attribute& mine) {
                                  return std::ranges::any_of(other_attributes, [&](const Attribute& theirs) {
                                      return equal_attribute(mine, theirs);
                                  });
                              });
            if (same) {
                ++equal;
                earliest = at;
            }
        }
        // Takes the entry off the list but leaves the element open. With three equal b elements
        // listed, a fourth pushes out the first, so three remain after the lines below.
        if (equal >= 3)
            erase_formatting(static_cast<size_t>(earliest));
    }
    // The entry and its two counts belong together. adoption_agency() puts an entry in by hand and
    // repeats the same bookkeeping.
    formatting_.push_back({node, key});
    ++formatting_keys_[key];
    const auto value = static_cast<size_t>(name_of(node));
    if (value >= formatting_names_.size())
        formatting_names_.resize(value + 1, 0);
    ++formatting_names_[value];
}

// Leaves the stack of open elements alone. Later entries move down by one, so indexes into the
// list that were taken before the call may no longer fit.
void TreeBuilder::erase_formatting(size_t index) {
    const Formatting entry = formatting_[index];
    if (entry.node != NO_NODE) {
        // A key that falls to zero is removed, which keeps the map as small as the list instead of
        // holding every tag that the page ever used.
        if (--formatting_keys_[entry.key] == 0)
            formatting_keys_.erase(entry.key);
        --formatting_names_[static_cast<size_t>(name_of(entry.node))];
    }
    formatting_.erase(formatting_.begin() + static_cast<ptrdiff_t>(index));
}

// Looks through the whole list and past its markers, unlike formatting_after_marker(). A marker
// cannot match, since it holds NO_NODE.
int32_t TreeBuilder::formatting_index(NodeId node) const {
    for (auto at = static_cast<int32_t>(formatting_.size()) - 1; at >= 0; --at) {
        if (formatting_[at].node == node)
            return at;
    }
    return NONE;
}

int32_t TreeBuilder::formatting_after_marker(Name name) const {
    const auto value = static_cast<size_t>(name);
    // No entry with this name anywhere means no walk. A count above zero promises nothing, as the
    // entry may lie before the last marker.
    if (value >= formatting_names_.size() || formatting_names_[value] == 0)
        return NONE;
    for (auto at = static_cast<int32_t>(formatting_.size()) - 1; at >= 0 && formatting_[at].node != NO_NODE; --at) {
        if (name_of(formatting_[at].node) == name)
            return at;
    }
    return NONE;
}

// Reopens formatting that was closed by the end of a block rather than by its own end tag. If a
// paragraph closes over an open b, the b leaves the stack but stays listed, and text that follows
// gets a new b with the same attributes. Callers run this before they insert.
void TreeBuilder::reconstruct_formatting() {
    if (formatting_.empty())
        return;
    // If the last entry is a marker or is still open, there is nothing to reopen. This is the
    // usual case and costs no walk.
    const NodeId last = formatting_.back().node;
    if (last == NO_NODE || in_stack(last))
        return;
    // Asked before the first copy is made, so a refusal leaves the list and the stack as they
    // were.
    if (refuse_node())
        return;
    size_t at = formatting_.size() - 1;
    // Steps back to the entry just after the nearest marker or open element. The loop below then
    // goes forward, so outer elements are reopened before the ones inside them.
    while (at > 0 && formatting_[at - 1].node != NO_NODE && !in_stack(formatting_[at - 1].node))
        --at;
    for (; at < formatting_.size(); ++at) {
        const NodeId old = formatting_[at].node;
        const NodeId element = create_element(name_of(old), document_.namespace_of(old), document_.attributes(old));
        insert_at(element, insertion_place());
        // Uses push() rather than push_formatting(), because the element already has its entry in
        // the list.
        push(element);
        // The entry keeps its place and its key, as the copy has the same name and attributes. It
        // must name the copy from now on, or the next text would open one more.
        formatting_[at].node = element;
    }
}

// Removes the marker as well. If the list holds none, it is emptied.
void TreeBuilder::clear_formatting_to_marker() {
    while (!formatting_.empty()) {
        const bool marker = formatting_.back().node == NO_NODE;
        erase_formatting(formatting_.size() - 1);
        if (marker)
            return;
    }
}

// Handles the end tag of a formatting element that may hold blocks. Take an open b with the text 1
// and a p with the text 2 when the end tag for b comes. Round one moves p out behind b and wraps 2
// in a copy of b inside p. Round two finds nothing special above the copy and pops it, so text
// that follows lands in p without the b.
bool TreeBuilder::adoption_agency(Name subject) {
    const NodeId node_now = current();
    // The element is open but no longer listed, for example because the limit in push_formatting()
    // dropped it, so closing it is all there is to do.
    if (is_html(node_now, subject) && formatting_index(node_now) == NONE) {
        pop();
        return true;
    }
    // Each round goes one block deeper, and the limit bounds the nodes that one end tag can make.
    for (int outer = 0; outer < 8; ++outer) {
        const int32_t formatting_at = formatting_after_marker(subject);
        if (formatting_at == NONE)
            return false;
        const NodeId formatting = formatting_[formatting_at].node;
        const int32_t formatting_position = position_of(formatting);
        // The element is listed but was closed already, so the end tag just stops it from being
        // reopened.
        if (formatting_position == NONE) {
            erase_formatting(static_cast<size_t>(formatting_at));
            return true;
        }
        // A scope boundary lies above the element, such as a cell that was opened inside it. The
        // tag is ignored, and the entry stays in the list.
        if (formatting_position < top_[DefaultScope])
            return true;
        // The search goes upward from the formatting element, so it finds the special element
        // nearest to it, and whatever is deeper is moved along inside that one.
        int32_t furthest_position = NONE;
        for (auto at = static_cast<size_t>(formatting_position) + 1; at < stack_.size(); ++at) {
            if (is_special(stack_[at].node)) {
                furthest_position = static_cast<int32_t>(at);
                break;
            }
        }
        // The simple case with no block inside: everything down to and including the formatting
        // element is popped, and its entry goes.
        if (furthest_position == NONE) {
            while (static_cast<int32_t>(stack_.size()) > formatting_position)
                pop();
            erase_formatting(static_cast<size_t>(formatting_at));
            return true;
        }
        // From here each round makes a copy of the formatting element; the first has touched nothing yet.
        if (outer == 0 && refuse_node())
            return true;
        const NodeId furthest_block = stack_[furthest_position].node;
        // The entry below exists, because the bottom of the stack is the html element, which is
        // not a formatting element.
        const NodeId common_ancestor = stack_[formatting_position - 1].node;
        // Where the copy of the formatting element goes in the list: after this node, or in its own place.
        NodeId bookmark = NO_NODE;
        NodeId last_node = furthest_block;
        // The entries between the formatting element and the furthest block that stay, replaced by their copies.
        std::vector<NodeId> kept;
        int inner = 0;
        // Walks down from the furthest block to the formatting element. The stack itself does not
        // change until the end of the round, so the positions stay valid, and an entry that is not
        // put in kept falls out when the stack is rewritten.
        for (int32_t at = furthest_position - 1; at > formatting_position; --at) {
            ++inner;
            NodeId node = stack_[at].node;
            int32_t node_formatting = formatting_index(node);
            // From the fourth entry on, a formatting element is dropped from the list instead of
            // being copied, which bounds the copies made in one round to three from this loop.
            if (inner > 3 && node_formatting != NONE) {
                erase_formatting(static_cast<size_t>(node_formatting));
                node_formatting = NONE;
            }
            // An entry that is not listed as formatting gets no copy. It stays where it is in the
            // tree but leaves the stack.
            if (node_formatting == NONE)
                continue;
            const NodeId copy = create_element(name_of(node), document_.namespace_of(node), document_.attributes(node));
            // The copy takes over the entry of the original, whose name and attributes it shares,
            // so the stored key still fits.
            formatting_[node_formatting].node = copy;
            node = copy;
            kept.push_back(copy);
            // Holds for the first copy alone, the one nearest to the furthest block. The new copy
            // of the formatting element is to follow it in the list.
            if (last_node == furthest_block)
                bookmark = copy;
            // What has been built so far moves into the new copy, so the chain of wrappers grows
            // from the inside out.
            factory_.detach(last_node);
            factory_.append(node, last_node);
            last_node = node;
        }
        // The place is worked out for the common ancestor, not for the current node. If foster
        // parenting is on and the ancestor is a table or row, the chain goes before the table.
        factory_.detach(last_node);
        insert_at(last_node, insertion_place(common_ancestor));
        const NodeId copy =
            create_element(name_of(formatting), document_.namespace_of(formatting), document_.attributes(formatting));
        // Taking the first child and appending it each time keeps the children in order. The copy
        // is appended to the block after the loop, since it would otherwise be moved into itself.
        while (document_.first_child(furthest_block) != NO_NODE) {
            const NodeId child = document_.first_child(furthest_block);
            factory_.detach(child);
            factory_.append(copy, child);
        }
        factory_.append(furthest_block, copy);

        // Looked up again, because the loop above may have erased entries and so shifted the index
        // found at the start of the round.
        const auto formatting_now = static_cast<size_t>(formatting_index(formatting));
        const uint64_t key = formatting_[formatting_now].key;
        erase_formatting(formatting_now);
        // The bookmark is looked up after the erasure, so its index already allows for the gap.
        // Without a bookmark the copy takes the place that the original had.
        const size_t place = bookmark == NO_NODE ? formatting_now : static_cast<size_t>(formatting_index(bookmark)) + 1;
        formatting_.insert(formatting_.begin() + static_cast<ptrdiff_t>(place), {copy, key});
        // erase_formatting() lowered these counts for the original, and they are raised again for
        // the copy that replaces it.
        ++formatting_keys_[key];
        ++formatting_names_[static_cast<size_t>(name_of(copy))];

        // The copies were collected from the top down and are turned round here. A stack that
        // ended in b, i, p, x, with i copied, now ends in the copy of i, p, the copy of b, x. The
        // original b is not in the list and so leaves the stack.
        std::vector<NodeId> rest(kept.rbegin(), kept.rend());
        rest.push_back(furthest_block);
        rest.push_back(copy);
        for (size_t at = static_cast<size_t>(furthest_position) + 1; at < stack_.size(); ++at)
            rest.push_back(stack_[at].node);
        rewrite_stack(static_cast<size_t>(formatting_position), rest);
    }
    return true;
}

// Answers with a parent and the child to insert before, where NO_NODE as the second stands for the
// end of the parent's children.
std::pair<NodeId, NodeId> TreeBuilder::insertion_place(NodeId override_target) const {
    const NodeId target = override_target != NO_NODE ? override_target : current();
    std::pair<NodeId, NodeId> place{target, NO_NODE};
    // Content is moved out only if it would land directly in a table, section or row. Inside a
    // cell or caption the target is another element, and the ordinary place is used.
    if (foster_parenting_ && is_html(target)) {
        const Name name = name_of(target);
        if (name == Name::Table || name == Name::Tbody || name == Name::Tfoot || name == Name::Thead ||
            name == Name::Tr) {
            const int32_t last_template = top_of(Name::Template);
            const int32_t last_table = top_of(Name::Table);
            // A template opened inside the table holds its content itself, so it goes before the
            // table when it is the higher of the two on the stack.
            if (last_template != NONE && (last_table == NONE || last_template > last_table)) {
                place = {stack_[last_template].node, NO_NODE};
            } else if (last_table == NONE) {
                // No table is open, which a fragment parsed for a table part can bring about. The
                // root at the bottom takes the content.
                place = {stack_[0].node, NO_NODE};
            } else {
                const NodeId table = stack_[last_table].node;
                const NodeId parent = document_.parent(table);
                // Normally the content goes right before the table. A table with no parent offers
                // no such place, so the entry below it on the stack takes the content at its end.
                place = parent != NO_NODE ? std::pair{parent, table} : std::pair{stack_[last_table - 1].node, NO_NODE};
            }
        }
    }
    // Done last, so that it also covers a template reached by the choices above. The children of a
    // template belong in its separate content, not under the element.
    if (is_html(place.first, Name::Template))
        place = {document_.template_content(place.first), NO_NODE};
    return place;
}

// Passes NO_NODE on as the reference when the node belongs at the end.
void TreeBuilder::insert_at(NodeId node, std::pair<NodeId, NodeId> place) {
    factory_.insert_before(place.first, node, place.second);
}

NodeId TreeBuilder::create_element(Name name, Namespace space, std::span<const Attribute> attributes) {
    // The elements that the builder makes all pass through here, which keeps the attribute count
    // for the cap complete. Attributes merged into an existing html or body element are added
    // where that happens.
    attributes_held_ += attributes.size();
    const NodeId element = factory_.element(name, space, attributes);
    return element;
}

NodeId TreeBuilder::create_element(const Token& token, Namespace space) {
    return create_element(token.name, space, token.attributes);
}

// The place is worked out before the push, since afterwards the new element would itself be the
// current node.
NodeId TreeBuilder::insert_element(const Token& token, Namespace space) {
    const NodeId element = create_element(token, space);
    insert_at(element, insertion_place());
    push(element);
    // Runs when the element is linked into the tree, because element_inserted() climbs from it to
    // its select.
    if (token.name == Name::Selectedcontent && space == Namespace::Html)
        element_inserted(element);
    return element;
}

// For elements that the markup implies without a tag, such as a missing tbody. They have no
// attributes.
NodeId TreeBuilder::insert_element(Name name) {
    const NodeId element = create_element(name, Namespace::Html, {});
    insert_at(element, insertion_place());
    push(element);
    return element;
}

void TreeBuilder::adjust_foreign(Token& token, Namespace space) {
    if (foreign_attributes_.empty()) {
        // The tables are interned at the first foreign element, so that a page without any does
        // not pay for it. The growth in names is measured, for held() to subtract.
        const size_t names_before = document_.name_count();
        for (const auto& [lower, camel] : SVG_ATTRIBUTE_NAMES)
            svg_attributes_.emplace(static_cast<uint32_t>(document_.intern(lower)), document_.intern(camel));
        for (const auto& [lower, camel] : SVG_TAG_NAMES)
            svg_tags_.emplace(static_cast<uint32_t>(document_.intern(lower)), document_.intern(camel));
        for (const ForeignAttribute& foreign : FOREIGN_ATTRIBUTES)
            foreign_attributes_.emplace(static_cast<uint32_t>(document_.intern(foreign.qualified)),
                                        std::pair{document_.intern(foreign.local), foreign.space});
        definition_url_lower_ = document_.intern("definitionurl");
        definition_url_ = document_.intern("definitionURL");
        table_names_ = document_.name_count() - names_before;
    }
    if (space == Namespace::Svg) {
        if (const auto found = svg_tags_.find(static_cast<uint32_t>(token.name)); found != svg_tags_.end())
            token.name = found->second;
    }
    adjusted_.assign(token.attributes.begin(), token.attributes.end());
    for (Attribute& attribute : adjusted_) {
        // Read before the name is changed below, so both lookups go by the name that the token
        // came with.
        const auto value = static_cast<uint32_t>(attribute.name);
        if (space == Namespace::Svg) {
            if (const auto found = svg_attributes_.find(value); found != svg_attributes_.end())
                attribute.name = found->second;
        } else if (space == Namespace::MathMl && attribute.name == definition_url_lower_) {
            attribute.name = definition_url_;
        }
        // Applies to SVG and MathML alike. An attribute xlink:href becomes the local name href in
        // the XLink namespace.
        if (const auto found = foreign_attributes_.find(value); found != foreign_attributes_.end()) {
            attribute.name = found->second.first;
            attribute.space = found->second.second;
        }
    }
    // From here on the token carries the adjusted name and attributes, which insert_element() then
    // uses.
    token.attributes = adjusted_;
}

// This is where a self-closing slash has an effect: the element is popped at once and gets no
// children. For an HTML tag the builder does not look at the slash.
NodeId TreeBuilder::insert_foreign(Token& token, Namespace space) {
    adjust_foreign(token, space);
    const NodeId element = insert_element(token, space);
    if (token.self_closing)
        pop();
    return element;
}

void TreeBuilder::insert_characters(std::string_view text) {
    // Empty text would make an empty node. After a refusal the text is dropped, as the formatting
    // around it was not reopened.
    if (text.empty() || refused_)
        return;
    const auto [parent, before] = insertion_place();
    // The document itself cannot hold text.
    if (document_.kind(parent) == NodeKind::Document)
        return;
    // Looks for the node that would come right before the text. For text moved out of a table that
    // is the table's previous sibling, so successive pieces join there as well.
    const NodeId previous = before == NO_NODE ? document_.last_child(parent) : document_.previous_sibling(before);
    if (previous != NO_NODE && document_.is_text(previous)) {
        // Growing an existing text makes no node, so it comes before the question of room. That is
        // how a text that was begun is read to its end past the cap.
        factory_.append_text(previous, text);
        return;
    }
    if (refuse_node())
        return;
    factory_.insert_before(parent, factory_.text(text), before);
}

// For a text of two spaces and an x, the spaces are inserted and the x is left in the view.
// Callers pass the token's own text, so a token processed again no longer has the spaces.
void TreeBuilder::insert_leading_whitespace(std::string_view& text) {
    const size_t spaces = leading_whitespace(text);
    insert_characters(text.substr(0, spaces));
    text.remove_prefix(spaces);
}

// A parent is given for comments that belong to the document or the html element, whatever is
// open. Otherwise the comment goes to the current place, foster parenting included.
void TreeBuilder::insert_comment(std::string_view text, NodeId parent) {
    const NodeId comment = factory_.comment(text);
    if (parent != NO_NODE)
        factory_.append(parent, comment);
    else
        insert_at(comment, insertion_place());
}

// Picks the white space out of mixed text: from a, space, b, space, c two spaces remain. If
// nothing remains, insert_characters() does nothing.
void TreeBuilder::insert_whitespace_only(std::string_view text) {
    std::string whitespace;
    for (const char c : text) {
        if (is_whitespace(c))
            whitespace += c;
    }
    insert_characters(whitespace);
}

// Finds the nearest select above the element. An entry that exists already is kept, so the first
// selectedcontent of a select is the one that gets filled.
void TreeBuilder::element_inserted(NodeId element) {
    for (NodeId up = document_.parent(element); up != NO_NODE; up = document_.parent(up)) {
        if (is_html(up, Name::Select)) {
            selected_content_.try_emplace(up, element);
            return;
        }
    }
}

void TreeBuilder::option_popped(NodeId option) {
    // Climbs the tree rather than the stack, as the option has just left the stack and the select
    // may have too.
    NodeId select = document_.parent(option);
    while (select != NO_NODE && !is_html(select, Name::Select))
        select = document_.parent(select);
    const auto found = selected_content_.find(select);
    if (select == NO_NODE || found == selected_content_.end())
        return;
    // The selected option is the last with a `selected` attribute, or else the first that is not disabled.
    NodeId chosen = NO_NODE;
    NodeId first = NO_NODE;
    // Looks at the options that exist by now. Later ones may change the answer, so the question is
    // asked again when each of them closes.
    for (const NodeId node : document_.descendant_elements(select)) {
        if (!is_html(node, Name::Option))
            continue;
        if (document_.has_attribute(node, Name::Selected))
            chosen = node;
        if (first == NO_NODE && !document_.has_attribute(node, Name::Disabled))
            first = node;
    }
    // The copy is made only when the option that just closed is the chosen one. A first option is
    // copied when it ends, and a later one with a selected attribute then replaces that copy.
    if ((chosen != NO_NODE ? chosen : first) != option)
        return;
    const NodeId content = found->second;
    // Removes what an option copied earlier has left, or what the page itself put there.
    while (document_.first_child(content) != NO_NODE)
        factory_.detach(document_.first_child(content));
    // Runs over a list made beforehand, since cloning adds nodes to the document during the loop.
    for (const NodeId child : document_.children(option).to_vector())
        factory_.append(content, document_.clone(child, true));
}

// Works out the mode from what is open, after a table or template has closed and at the start of a
// fragment.
void TreeBuilder::reset_insertion_mode() {
    // Only elements on the mode chain can decide, and the first entry, always an html element, is on it.
    const std::vector<int32_t>& below = below_[ModeChain];
    size_t next = below.size();
    // Follows the chain from the top entry down. With chain entries at 0, 1 and 4, the top is 4
    // and the saved values are NONE, 0, 1, so the walk visits 4, 1 and 0 and then ends.
    for (int32_t at = top_[ModeChain]; at != NONE; at = next > 0 ? below[--next] : NONE) {
        const bool last = at == 0;
        NodeId node = stack_[at].node;
        // At the bottom of a fragment's stack the context element decides, not the html root that
        // holds its place.
        if (last && context_ != NO_NODE)
            node = context_;
        if (is_html(node)) {
            switch (name_of(node)) {
            case Name::Td:
            case Name::Th:
                // A cell that is merely the context is not on the stack, so InCell would have no
                // cell to close. Such a fragment is parsed as body content.
                if (!last) {
                    mode_ = Mode::InCell;
                    return;
                }
                break;
            case Name::Tr: mode_ = Mode::InRow; return;
            case Name::Tbody:
            case Name::Thead:
            case Name::Tfoot: mode_ = Mode::InTableBody; return;
            case Name::Caption: mode_ = Mode::InCaption; return;
            case Name::Colgroup: mode_ = Mode::InColumnGroup; return;
            case Name::Table: mode_ = Mode::InTable; return;
            // The innermost open template's mode. The closing code must pop its own mode before it
            // calls this, or the closed template's mode would come back.
            case Name::Template: mode_ = template_modes_.empty() ? Mode::InBody : template_modes_.back(); return;
            case Name::Head:
                if (!last) {
                    mode_ = Mode::InHead;
                    return;
                }
                break;
            case Name::Body: mode_ = Mode::InBody; return;
            case Name::Frameset: mode_ = Mode::InFrameset; return;
            case Name::Html: mode_ = head_ == NO_NODE ? Mode::BeforeHead : Mode::AfterHead; return;
            default: break;
            }
        }
        // Reached for a context with no case of its own, such as a div.
        if (last) {
            mode_ = Mode::InBody;
            return;
        }
    }
    mode_ = Mode::InBody;
}

// Starts an element whose content is plain text to the tree. The tokenizer must be switched before
// the next token is read, since it would otherwise find tags in the content.
void TreeBuilder::parse_text(const Token& token, Tokenizer::State state) {
    insert_element(token);
    tokenizer_.set_state(state);
    // Saves mode_, which need not be the mode whose method is running: a script after the head is
    // handled by in_head(), yet the parse returns to AfterHead.
    original_mode_ = mode_;
    mode_ = Mode::Text;
}

void TreeBuilder::stop_parsing() {
    // Nor is an SVG script whose end tag never came, since it runs at its end tag.
    const auto scripts = foreign_open_.find(static_cast<uint32_t>(Name::Script));
    // The count lets the usual page skip the walk over the stack.
    if (scripts != foreign_open_.end() && scripts->second > 0) {
        for (const Open& entry : stack_) {
            if (name_of(entry.node) == Name::Script)
                factory_.mark_already_started(entry.node);
        }
    }
    // Pops one by one instead of clearing, so that an option still open at the end is copied into
    // its selectedcontent element.
    while (!stack_.empty())
        pop();
    done_ = true;
}

// The main loop. Each round settles whether the next token may still be handled under the cap,
// then feeds it to process() until a mode is done with it.
void TreeBuilder::run() {
    Token token;
    while (!done_) {
        // Each token is a step, as each node of a walk is: the keeper of a document that a page fills hears of a long
        // parse. No token costs more than a pass over its own text or over the open elements.
        document_.step(NO_NODE);
        // Taken before the token is read, so that what the token adds can be told afterwards.
        const size_t before = held();
        bool full = false;
        if (refused_) {
            // The last text would have made a node: the parse ends in its place.
            no_room_ = false;
            cut_at(token);
        } else {
            const NodeId adjusted = adjusted_current();
            // Set anew for each token, because the stack decides it: CDATA sections are allowed
            // only while the adjusted current node is foreign.
            tokenizer_.allow_cdata(adjusted != NO_NODE && !is_html(adjusted));
            // The number of attributes that one tag may still bring. With a cap of 1000 and 990
            // held it is 10, and past the cap it is 0 rather than a wrapped difference.
            tokenizer_.set_tag_room(before < node_cap_ ? node_cap_ - before : 0);
            tokenizer_.next(token);
            // Only whole tokens are dropped, and the end of the input closes what is open, so the tree stays sound.
            // Past the cap, what may make no node is still read; one that would make a node makes none, and the parse
            // ends after it.
            full = before >= node_cap_ && token.kind != Kind::EndOfFile;
            if (token.attributes_cut || (full && (over_ || (!read_without_room(token) && !made_at_the_end_too(token)))))
                cut_at(token);
            // Worked out after a possible cut. The token that cut_at() leaves behind is not of a
            // kind that read_without_room() admits, so the closing steps may still make the
            // elements they imply.
            no_room_ = full && read_without_room(token);
            // Drops a single line feed right after the start tag, so pre followed by two line
            // feeds keeps one. A token that held nothing else is skipped.
            if (skip_newline_) {
                skip_newline_ = false;
                if (token.kind == Kind::Characters && !token.text.empty() && token.text[0] == '\n') {
                    token.text.remove_prefix(1);
                    if (token.text.empty())
                        continue;
                }
            }
        }
        const size_t spared = spared_;
        while (process(token)) {
        }
        // Elements that the end of the input would have made anyway are taken off first. If the
        // token added three and one of them was spared, two count, and everything but the end of
        // the input is dropped from then on.
        if (full && held() - (spared_ - spared) > before)
            over_ = true;
    }
    // The end of the input found no room for a table text that it put in.
    cut_ = cut_ || refused_;
}

// The implied elements have no attributes, so a tag that brings some adds more than the end of the
// input would.
bool TreeBuilder::made_at_the_end_too(const Token& token) const {
    if (token.kind != Kind::StartTag || !token.attributes.empty())
        return false;
    // Each mode is paired with the one element that it implies when the input ends there.
    switch (mode_) {
    case Mode::Initial:
    case Mode::BeforeHtml: return token.name == Name::Html;
    case Mode::BeforeHead: return token.name == Name::Head;
    case Mode::AfterHead: return token.name == Name::Body;
    default: return false;
    }
}

void TreeBuilder::cut_at(Token& token) {
    cut_ = true;
    // Must be cleared here, because insert_characters() ignores text for as long as it is set, and
    // the closing steps may still have table text to put in.
    refused_ = false;
    token = Token();
    // A script that the cap cut short is not run: it leaves the tree with the text it lacks.
    if (mode_ == Mode::Text && is_html(current(), Name::Script))
        factory_.detach(current());
}

// Foreign rules are chosen by the adjusted current node and not by the mode, so mode_ keeps its
// value while an svg or math element is open and is right again when that closes.
bool TreeBuilder::process(Token& token) {
    const NodeId adjusted = adjusted_current();
    if (adjusted == NO_NODE || is_html(adjusted) || token.kind == Kind::EndOfFile)
        return dispatch(mode_, token);
    const bool start = token.kind == Kind::StartTag;
    const bool characters = token.kind == Kind::Characters;
    // In the MathML elements that hold text, content is read as HTML, apart from the two start
    // tags named here, which stay MathML.
    if (is_mathml_text_integration_point(adjusted) &&
        ((start && token.name != Name::Mglyph && token.name != Name::Malignmark) || characters))
        return dispatch(mode_, token);
    // Lets an svg start tag directly inside annotation-xml begin SVG content through the HTML
    // rules, whatever the encoding attribute says.
    if (document_.namespace_of(adjusted) == Namespace::MathMl && name_of(adjusted) == Name::AnnotationXml && start &&
        token.name == Name::Svg)
        return dispatch(mode_, token);
    if (is_html_integration_point(adjusted) && (start || characters))
        return dispatch(mode_, token);
    return foreign_content(token);
}

bool TreeBuilder::foreign_content(Token& token) {
    switch (token.kind) {
    case Kind::Characters: {
        // Content other than white space rules a frameset out. A text that is a lone NUL does not
        // count.
        if (leading_whitespace(token.text) != token.text.size() && token.text != std::string_view("\0", 1))
            frameset_ok_ = false;
        // The usual text has no NUL and is inserted without a copy.
        if (token.text.find('\0') == std::string_view::npos) {
            insert_characters(token.text);
            return false;
        }
        // Here a NUL turns into the replacement character U+FFFD, whereas in_body() drops a text
        // that is one NUL.
        std::string replaced;
        for (const char c : token.text) {
            if (c == '\0')
                replaced += "\xEF\xBF\xBD";
            else
                replaced += c;
        }
        insert_characters(replaced);
        return false;
    }
    case Kind::Comment: insert_comment(token.text); return false;
    case Kind::Doctype: return false;
    case Kind::StartTag: {
        if (breaks_out_of_foreign_content(token)) {
            // With svg and g open, a p tag pops both. The loop ends at an integration point or an
            // HTML element, at the latest at the html root.
            while (!is_mathml_text_integration_point(current()) && !is_html_integration_point(current()) &&
                   !is_html(current()))
                pop();
            // Goes straight to the mode's method instead of returning true. In a fragment with a
            // foreign context and just the root open, process() would find the context again and
            // send the token back here without end.
            return dispatch(mode_, token);
        }
        // The element inherits its namespace, so a g inside an svg is SVG. The adjusted node
        // supplies it when nothing but the root of a fragment is open.
        insert_foreign(token, document_.namespace_of(adjusted_current()));
        return false;
    }
    case Kind::EndTag: {
        // These two end tags make an element even where none is open, so they leave foreign
        // content as the matching start tags do.
        if (token.name == Name::Br || token.name == Name::P) {
            while (!is_mathml_text_integration_point(current()) && !is_html_integration_point(current()) &&
                   !is_html(current()))
                pop();
            return dispatch(mode_, token);
        }
        if (const auto found = foreign_open_.find(static_cast<uint32_t>(token.name));
            found == foreign_open_.end() || found->second == 0) {
            // No foreign element matches: the walk would end at the first HTML element below.
            return stack_.size() > 1 ? dispatch(mode_, token) : false;
        }
        const std::string_view wanted = document_.spelling(token.name);
        for (auto at = static_cast<int32_t>(stack_.size()) - 1; at > 0; --at) {
            const NodeId node = stack_[at].node;
            // The comparison folds case, since the node may be spelled foreignObject while the tag
            // says foreignobject.
            if (equals_folded(document_.local_name(node), wanted)) {
                pop_until_node(node);
                return false;
            }
            // Once the next entry down is HTML, the foreign part of the stack has been searched,
            // and the mode's own rules decide about the tag. The loop stops above 0, so the entry
            // below exists.
            if (is_html(stack_[at - 1].node))
                return dispatch(mode_, token);
        }
        return false;
    }
    case Kind::EndOfFile: return dispatch(mode_, token);
    }
    return false;
}

// Called with mode_ throughout. A mode that borrows the rules of another calls that method
// directly, which leaves mode_ alone unless the borrowed rules set it.
bool TreeBuilder::dispatch(Mode mode, Token& token) {
    switch (mode) {
    case Mode::Initial: return initial(token);
    case Mode::BeforeHtml: return before_html(token);
    case Mode::BeforeHead: return before_head(token);
    case Mode::InHead: return in_head(token);
    case Mode::AfterHead: return after_head(token);
    case Mode::InBody: return in_body(token);
    case Mode::Text: return text(token);
    case Mode::InTable: return in_table(token);
    case Mode::InTableText: return in_table_text(token);
    case Mode::InCaption: return in_caption(token);
    case Mode::InColumnGroup: return in_column_group(token);
    case Mode::InTableBody: return in_table_body(token);
    case Mode::InRow: return in_row(token);
    case Mode::InCell: return in_cell(token);
    case Mode::InTemplate: return in_template(token);
    case Mode::AfterBody: return after_body(token);
    case Mode::InFrameset: return in_frameset(token);
    case Mode::AfterFrameset: return after_frameset(token);
    case Mode::AfterAfterBody: return after_after_body(token);
    case Mode::AfterAfterFrameset: return after_after_frameset(token);
    }
    return false;
}

bool TreeBuilder::initial(Token& token) {
    if (token.kind == Kind::Characters) {
        // White space before the doctype is dropped. Any other text means that there is no
        // doctype, and goes on to the next mode without the leading spaces.
        token.text.remove_prefix(leading_whitespace(token.text));
        if (token.text.empty())
            return false;
    } else if (token.kind == Kind::Comment) {
        insert_comment(token.text, DOCUMENT_NODE);
        return false;
    } else if (token.kind == Kind::Doctype) {
        // Decided once here for the whole parse. A later doctype token is ignored by the other
        // modes and changes nothing.
        quirks_ = is_quirky_doctype(token);
        factory_.append(DOCUMENT_NODE, factory_.doctype(token.text));
        factory_.set_doctype_info(token.public_id, token.system_id, quirks_);
        mode_ = Mode::BeforeHtml;
        return false;
    }
    // Anything else in this place means the doctype is missing, which puts the document in quirks
    // mode. The token is then processed again as the first one after it.
    quirks_ = true;
    factory_.set_doctype_info({}, {}, true);
    mode_ = Mode::BeforeHtml;
    return true;
}

bool TreeBuilder::before_html(Token& token) {
    switch (token.kind) {
    case Kind::Doctype: return false;
    case Kind::Comment: insert_comment(token.text, DOCUMENT_NODE); return false;
    case Kind::Characters:
        token.text.remove_prefix(leading_whitespace(token.text));
        if (token.text.empty())
            return false;
        break;
    case Kind::StartTag:
        if (token.name == Name::Html) {
            // Appended to the document directly, because the stack is still empty and
            // insertion_place() would have no current node to work from.
            const NodeId html = create_element(token, Namespace::Html);
            factory_.append(DOCUMENT_NODE, html);
            push(html);
            // Counted as spared for a tag and for the implied element alike, because the end of
            // the input would have made an html element here too.
            ++spared_;
            mode_ = Mode::BeforeHead;
            return false;
        }
        break;
    case Kind::EndTag:
        // These four end tags imply the elements before them. Others are ignored and make nothing.
        if (token.name != Name::Head && token.name != Name::Body && token.name != Name::Html && token.name != Name::Br)
            return false;
        break;
    case Kind::EndOfFile: break;
    }
    const NodeId html = create_element(Name::Html, Namespace::Html, {});
    factory_.append(DOCUMENT_NODE, html);
    push(html);
    ++spared_;
    mode_ = Mode::BeforeHead;
    return true;
}

bool TreeBuilder::before_head(Token& token) {
    switch (token.kind) {
    case Kind::Characters:
        token.text.remove_prefix(leading_whitespace(token.text));
        if (token.text.empty())
            return false;
        break;
    case Kind::Comment: insert_comment(token.text); return false;
    case Kind::Doctype: return false;
    case Kind::StartTag:
        // The html element exists already, so in_body() only merges the attributes that it lacks.
        if (token.name == Name::Html)
            return in_body(token);
        if (token.name == Name::Head) {
            // Remembered, because the element is needed again after it has left the stack.
            head_ = insert_element(token);
            ++spared_;
            mode_ = Mode::InHead;
            return false;
        }
        break;
    case Kind::EndTag:
        if (token.name != Name::Head && token.name != Name::Body && token.name != Name::Html && token.name != Name::Br)
            return false;
        break;
    case Kind::EndOfFile: break;
    }
    // Whatever comes here without a head tag gets an empty head first, and is then tried in
    // InHead.
    head_ = insert_element(Name::Head);
    ++spared_;
    mode_ = Mode::InHead;
    return true;
}

bool TreeBuilder::in_head(Token& token) {
    switch (token.kind) {
    case Kind::Characters:
        // White space stays inside the head. The rest of the text, if there is any, closes the
        // head and goes on.
        insert_leading_whitespace(token.text);
        if (token.text.empty())
            return false;
        break;
    case Kind::Comment: insert_comment(token.text); return false;
    case Kind::Doctype: return false;
    case Kind::StartTag:
        switch (token.name) {
        case Name::Html: return in_body(token);
        case Name::Base:
        case Name::Basefont:
        case Name::Bgsound:
        case Name::Link:
        case Name::Meta:
            // These elements have no content, so they are popped at once and nothing can be nested
            // in them.
            insert_element(token);
            pop();
            return false;
        case Name::Title: parse_text(token, Tokenizer::State::Rcdata); return false;
        // The content of noscript is taken as raw text, so tags within it make no elements.
        case Name::Noscript:
        case Name::Noframes:
        case Name::Style: parse_text(token, Tokenizer::State::Rawtext); return false;
        case Name::Script: parse_text(token, Tokenizer::State::ScriptData); return false;
        case Name::Template:
            // Opening a template pushes three things, the element, a marker and a mode, and both
            // places that close one take all three off again.
            insert_element(token);
            push_marker();
            frameset_ok_ = false;
            mode_ = Mode::InTemplate;
            template_modes_.push_back(Mode::InTemplate);
            return false;
        case Name::Head: return false;
        default: break;
        }
        break;
    case Kind::EndTag:
        switch (token.name) {
        case Name::Head:
            pop();
            mode_ = Mode::AfterHead;
            return false;
        case Name::Body:
        case Name::Html:
        case Name::Br: break;
        case Name::Template:
            // Without an open template there would be nothing to pop, and pop_until() would empty
            // the stack.
            if (top_of(Name::Template) == NONE)
                return false;
            generate_all_implied_end_tags();
            pop_until(Name::Template);
            clear_formatting_to_marker();
            // Before the reset, which reads the last entry as the mode of the enclosing template.
            template_modes_.pop_back();
            reset_insertion_mode();
            return false;
        default: return false;
        }
        break;
    case Kind::EndOfFile: break;
    }
    // Anything else ends the head. The element is popped and the token is tried again as content
    // after it.
    pop();
    mode_ = Mode::AfterHead;
    return true;
}

bool TreeBuilder::after_head(Token& token) {
    switch (token.kind) {
    case Kind::Characters:
        insert_leading_whitespace(token.text);
        if (token.text.empty())
            return false;
        break;
    case Kind::Comment: insert_comment(token.text); return false;
    case Kind::Doctype: return false;
    case Kind::StartTag:
        switch (token.name) {
        case Name::Html: return in_body(token);
        case Name::Body:
            insert_element(token);
            ++spared_;
            frameset_ok_ = false;
            mode_ = Mode::InBody;
            return false;
        case Name::Frameset:
            insert_element(token);
            mode_ = Mode::InFrameset;
            return false;
        case Name::Base:
        case Name::Basefont:
        case Name::Bgsound:
        case Name::Link:
        case Name::Meta:
        case Name::Noframes:
        case Name::Script:
        case Name::Style:
        case Name::Template:
        case Name::Title: {
            // Late metadata still belongs in the head, so the head is opened again for this one
            // tag.
            push(head_);
            const bool again = in_head(token);
            // Taken out by node and not by pop(), because in_head() may have left a script or a
            // template open above it. That element stays on the stack and goes on receiving its
            // content.
            remove_from_stack(head_);
            return again;
        }
        case Name::Head: return false;
        default: break;
        }
        break;
    case Kind::EndTag:
        if (token.name == Name::Template)
            return in_head(token);
        if (token.name != Name::Body && token.name != Name::Html && token.name != Name::Br)
            return false;
        break;
    case Kind::EndOfFile: break;
    }
    // Other content implies the body. frameset_ok_ is left as it is here, so a frameset may still
    // replace a body that was only implied, while a body tag clears it.
    insert_element(Name::Body);
    ++spared_;
    mode_ = Mode::InBody;
    return true;
}

bool TreeBuilder::in_body(Token& token) {
    switch (token.kind) {
    case Kind::Characters: {
        if (token.text.size() == 1 && token.text[0] == '\0')
            return false;
        // Comes before the text goes in, so that the text lands inside the reopened formatting.
        reconstruct_formatting();
        insert_characters(token.text);
        // White space alone does not rule out a frameset later on.
        if (leading_whitespace(token.text) != token.text.size())
            frameset_ok_ = false;
        return false;
    }
    case Kind::Comment: insert_comment(token.text); return false;
    case Kind::Doctype: return false;
    case Kind::StartTag: return in_body_start_tag(token);
    case Kind::EndTag: return in_body_end_tag(token);
    case Kind::EndOfFile:
        // At the end of the input, open templates are closed one at a time by in_template() before
        // the parse stops.
        if (!template_modes_.empty())
            return in_template(token);
        stop_parsing();
        return false;
    }
    return false;
}

bool TreeBuilder::in_body_start_tag(Token& token) {
    using enum Name;
    switch (token.name) {
    case Html:
        if (top_of(Template) == NONE) {
            // Counts all the attributes of the tag, though the element may have some of them
            // already. The count that the cap sees can be too high by this, but not too low.
            attributes_held_ += token.attributes.size();
            factory_.add_missing_attributes(stack_[0].node, token.attributes);
        }
        return false;
    case Base:
    case Basefont:
    case Bgsound:
    case Link:
    case Meta:
    case Noframes:
    case Script:
    case Style:
    case Template:
    case Title: return in_head(token);
    case Body:
        // The second entry is the body if there is one. In a fragment it can be any other element,
        // and the tag is then ignored.
        if (stack_.size() < 2 || !is_html(stack_[1].node, Body) || top_of(Template) != NONE)
            return false;
        frameset_ok_ = false;
        attributes_held_ += token.attributes.size();
        factory_.add_missing_attributes(stack_[1].node, token.attributes);
        return false;
    case Frameset:
        // A frameset can take the place of the body only while nothing has been found that counts
        // as content.
        if (stack_.size() < 2 || !is_html(stack_[1].node, Body) || !frameset_ok_)
            return false;
        // The body goes out of the tree first. The stack is then cut back to the html element,
        // which the frameset is inserted into.
        factory_.detach(stack_[1].node);
        while (stack_.size() > 1)
            pop();
        insert_element(token);
        mode_ = Mode::InFrameset;
        return false;
    case Address:
    case Article:
    case Aside:
    case Blockquote:
    case Center:
    case Details:
    case Dialog:
    case Dir:
    case Div:
    case Dl:
    case Fieldset:
    case Figcaption:
    case Figure:
    case Footer:
    case Header:
    case Hgroup:
    case Main:
    case Menu:
    case Nav:
    case Ol:
    case P:
    case Search:
    case Section:
    case Summary:
    case Ul:
        // A block start tag ends an open paragraph. The search stops at a button, so a block
        // inside a button leaves a paragraph around that button open.
        if (has_in_scope(P, ButtonScope))
            close_p_element();
        insert_element(token);
        return false;
    case H1:
    case H2:
    case H3:
    case H4:
    case H5:
    case H6:
        if (has_in_scope(P, ButtonScope))
            close_p_element();
        // Headings do not nest directly: an h2 tag closes an h1 that is the current node. A
        // heading further down the stack is left open.
        if (is_html(current()) && is_heading(name_of(current())))
            pop();
        insert_element(token);
        return false;
    case Pre:
    case Listing:
        if (has_in_scope(P, ButtonScope))
            close_p_element();
        insert_element(token);
        skip_newline_ = true;
        frameset_ok_ = false;
        return false;
    case Form:
        // A form inside a form is ignored. Templates are exempt, since their content is separate
        // and does not use form_.
        if (form_ != NO_NODE && top_of(Template) == NONE)
            return false;
        if (has_in_scope(P, ButtonScope))
            close_p_element();
        {
            const NodeId form = insert_element(token);
            if (top_of(Template) == NONE)
                form_ = form;
        }
        return false;
    case Li:
    case Dd:
    case Dt: {
        frameset_ok_ = false;
        // The search down the stack passes over address, div, p and elements that are not special, and ends at the
        // first other element, which closes if it is a list item of the same kind.
        if (const int32_t at = top_[ListStopper]; at != NONE) {
            const NodeId node = stack_[at].node;
            const html::Name name = name_of(node);
            // An li closes only an li, while dd and dt close each other. With ul, li and div open,
            // a new li finds the old one past the div. With li and ul open, the ul is found first,
            // and the new item nests.
            const bool same_group = token.name == Li ? name == Li : (name == Dd || name == Dt);
            if (is_html(node) && same_group) {
                generate_implied_end_tags(name);
                pop_until(name);
            }
        }
        if (has_in_scope(P, ButtonScope))
            close_p_element();
        insert_element(token);
        return false;
    }
    case Plaintext:
        if (has_in_scope(P, ButtonScope))
            close_p_element();
        insert_element(token);
        tokenizer_.set_state(Tokenizer::State::Plaintext);
        return false;
    case Button:
        // Buttons do not nest, so a new one first closes the one that is in scope.
        if (has_in_scope(Button)) {
            generate_implied_end_tags();
            pop_until(Button);
        }
        reconstruct_formatting();
        insert_element(token);
        frameset_ok_ = false;
        return false;
    case A: {
        // Links do not nest either. A link still listed since the last marker is closed as if its
        // end tag had come.
        if (const int32_t at = formatting_after_marker(A); at != NONE) {
            const NodeId element = formatting_[at].node;
            if (!adoption_agency(A))
                any_other_end_tag(A);
            // The adoption agency may have removed the list entry, the stack entry, both or
            // neither, for example when a scope boundary made it do nothing. Both are looked up
            // again and cleared, so the old link cannot be reopened around the new one.
            if (const int32_t still = formatting_index(element); still != NONE)
                erase_formatting(static_cast<size_t>(still));
            remove_from_stack(element);
        }
        reconstruct_formatting();
        push_formatting(insert_element(token));
        return false;
    }
    case B:
    case Big:
    case Code:
    case Em:
    case Font:
    case I:
    case S:
    case Small:
    case Strike:
    case Strong:
    case Tt:
    case U:
        reconstruct_formatting();
        push_formatting(insert_element(token));
        return false;
    case Nobr:
        reconstruct_formatting();
        // Checked after the first reconstruction, which may itself have reopened a nobr. Closing
        // that one changes the list, hence the second reconstruction.
        if (has_in_scope(Nobr)) {
            if (!adoption_agency(Nobr))
                any_other_end_tag(Nobr);
            reconstruct_formatting();
        }
        push_formatting(insert_element(token));
        return false;
    case Applet:
    case Marquee:
    case Object:
        reconstruct_formatting();
        insert_element(token);
        // Formatting from outside must not be reopened inside these elements. Their end tag clears
        // the list back to this marker.
        push_marker();
        frameset_ok_ = false;
        return false;
    case Table:
        // In quirks mode a table may stay inside a paragraph. Otherwise it closes the paragraph,
        // as other blocks do.
        if (!quirks_ && has_in_scope(P, ButtonScope))
            close_p_element();
        insert_element(token);
        frameset_ok_ = false;
        mode_ = Mode::InTable;
        return false;
    case Area:
    case Br:
    case Embed:
    case Img:
    case Keygen:
    case Wbr:
        reconstruct_formatting();
        insert_element(token);
        // These elements are without content, so they leave the stack right after they are
        // inserted.
        pop();
        frameset_ok_ = false;
        return false;
    case Input: {
        // A fragment parsed for a select has no select on its stack, so the context is asked. In a
        // whole document an input closes the open select instead.
        if (context_ != NO_NODE && is_html(context_, Select))
            return false;
        if (has_in_scope(Select))
            pop_until(Select);
        reconstruct_formatting();
        insert_element(token);
        pop();
        // A hidden input shows nothing, and so leaves a frameset possible.
        const auto type = std::ranges::find(token.attributes, Type, &Attribute::name);
        if (type == token.attributes.end() || !equals_folded(type->value, "hidden"))
            frameset_ok_ = false;
        return false;
    }
    case Param:
    case Source:
    case Track:
        insert_element(token);
        pop();
        return false;
    case Hr:
        if (has_in_scope(P, ButtonScope))
            close_p_element();
        // Inside a select, a rule also ends an open option and optgroup, so that it ends up
        // between them.
        if (has_in_scope(Select)) {
            generate_implied_end_tags();
        }
        insert_element(token);
        pop();
        frameset_ok_ = false;
        return false;
    // The tag is renamed and processed again, so it follows the path for img.
    case Image: token.name = Img; return true;
    case Textarea:
        insert_element(token);
        // Does the work of parse_text() and also drops a line feed right after the tag.
        skip_newline_ = true;
        tokenizer_.set_state(Tokenizer::State::Rcdata);
        original_mode_ = mode_;
        frameset_ok_ = false;
        mode_ = Mode::Text;
        return false;
    case Xmp:
        if (has_in_scope(P, ButtonScope))
            close_p_element();
        reconstruct_formatting();
        frameset_ok_ = false;
        parse_text(token, Tokenizer::State::Rawtext);
        return false;
    case Iframe:
        frameset_ok_ = false;
        parse_text(token, Tokenizer::State::Rawtext);
        return false;
    case Noembed:
    case Noscript: parse_text(token, Tokenizer::State::Rawtext); return false;
    case Select:
        if (context_ != NO_NODE && is_html(context_, Select))
            return false;
        // A select start tag inside a select acts as its end tag and makes no element.
        if (has_in_scope(Select)) {
            pop_until(Select);
            return false;
        }
        reconstruct_formatting();
        insert_element(token);
        frameset_ok_ = false;
        return false;
    case Option:
        // Inside a select, an option tag ends the option before it but leaves an optgroup open, so
        // the new option stays in the group. Elsewhere only an option that is the current node is
        // closed.
        if (has_in_scope(Select)) {
            generate_implied_end_tags(Optgroup);
        } else if (is_html(current(), Option)) {
            pop();
        }
        reconstruct_formatting();
        insert_element(token);
        return false;
    case Optgroup:
        // Unlike an option tag, this one also closes an open optgroup, so groups do not nest in a
        // select.
        if (has_in_scope(Select)) {
            generate_implied_end_tags();
        } else if (is_html(current(), Option)) {
            pop();
        }
        reconstruct_formatting();
        insert_element(token);
        return false;
    case Rb:
    case Rtc:
        // In a ruby element these close whatever ruby part is open, rtc included.
        if (has_in_scope(Ruby))
            generate_implied_end_tags();
        insert_element(token);
        return false;
    case Rp:
    case Rt:
        // An open rtc is kept here, since it may contain rt and rp elements.
        if (has_in_scope(Ruby))
            generate_implied_end_tags(Rtc);
        insert_element(token);
        return false;
    case Math:
        reconstruct_formatting();
        insert_foreign(token, Namespace::MathMl);
        return false;
    case Svg:
        reconstruct_formatting();
        insert_foreign(token, Namespace::Svg);
        return false;
    // Parts of a table or frameset with no such thing around them make no element. Their content
    // is still parsed.
    case Caption:
    case Col:
    case Colgroup:
    case Frame:
    case Head:
    case Tbody:
    case Td:
    case Tfoot:
    case Th:
    case Thead:
    case Tr: return false;
    // Ordinary elements, with names unknown to the parser among them.
    default:
        reconstruct_formatting();
        insert_element(token);
        return false;
    }
}

bool TreeBuilder::in_body_end_tag(Token& token) {
    using enum Name;
    switch (token.name) {
    case Template: return in_head(token);
    case Body:
        if (!has_in_scope(Body))
            return false;
        // The body stays on the stack, so that content after its end tag can still be added to it.
        mode_ = Mode::AfterBody;
        return false;
    case Html:
        if (!has_in_scope(Body))
            return false;
        mode_ = Mode::AfterBody;
        // Works as a body end tag first. The token is then handled once more by after_body(),
        // which sees the html end tag itself.
        return true;
    case Address:
    case Article:
    case Aside:
    case Blockquote:
    case Button:
    case Center:
    case Details:
    case Dialog:
    case Dir:
    case Div:
    case Dl:
    case Fieldset:
    case Figcaption:
    case Figure:
    case Footer:
    case Header:
    case Hgroup:
    case Listing:
    case Main:
    case Menu:
    case Nav:
    case Ol:
    case Pre:
    case Search:
    case Section:
    case Select:
    case Summary:
    case Ul:
        // Without a match in scope the tag is ignored. This check is also what lets pop_until()
        // find its element.
        if (!has_in_scope(token.name))
            return false;
        generate_implied_end_tags();
        pop_until(token.name);
        return false;
    case Form:
        if (top_of(Template) == NONE) {
            const NodeId form = form_;
            // Cleared even if the form is no longer in scope, so that a new form may start after
            // this tag.
            form_ = NO_NODE;
            if (form == NO_NODE || !has_node_in_scope(form))
                return false;
            generate_implied_end_tags();
            // Takes only the form off the stack. A div that was opened inside it and not closed
            // stays open and receives what follows.
            remove_from_stack(form);
        } else {
            if (!has_in_scope(Form))
                return false;
            generate_implied_end_tags();
            pop_until(Form);
        }
        return false;
    case P:
        // A p end tag without an open paragraph makes an empty one. The element is inserted first,
        // so that closing it below works the same in both cases. Past the cap this would be a new
        // node and is refused.
        if (!has_in_scope(P, ButtonScope)) {
            if (refuse_node())
                return false;
            insert_element(P);
        }
        close_p_element();
        return false;
    case Li:
        // List item scope ends at ul and ol, so the tag does not reach through a nested list to an
        // item outside it.
        if (!has_in_scope(Li, ListItemScope))
            return false;
        generate_implied_end_tags(Li);
        pop_until(Li);
        return false;
    case Dd:
    case Dt:
        if (!has_in_scope(token.name))
            return false;
        generate_implied_end_tags(token.name);
        pop_until(token.name);
        return false;
    case H1:
    case H2:
    case H3:
    case H4:
    case H5:
    case H6:
        // The level does not matter: an h3 end tag closes an open h1, and the loop below pops up
        // to the nearest heading.
        if (!has_heading_in_scope())
            return false;
        generate_implied_end_tags();
        while (!stack_.empty()) {
            const bool heading = is_html(current()) && is_heading(name_of(current()));
            pop();
            if (heading)
                break;
        }
        return false;
    case A:
    case B:
    case Big:
    case Code:
    case Em:
    case Font:
    case I:
    case Nobr:
    case S:
    case Small:
    case Strike:
    case Strong:
    case Tt:
    case U:
        if (!adoption_agency(token.name))
            any_other_end_tag(token.name);
        return false;
    case Applet:
    case Marquee:
    case Object:
        if (!has_in_scope(token.name))
            return false;
        generate_implied_end_tags();
        pop_until(token.name);
        // Removes the marker set by the start tag, and the formatting that was left open inside
        // the element.
        clear_formatting_to_marker();
        return false;
    case Br: {
        // This end tag acts as a br start tag and so makes a node. A fresh token is used, so
        // attributes written on the end tag are not carried over.
        if (refuse_node())
            return false;
        Token start;
        start.kind = Kind::StartTag;
        start.name = Br;
        return in_body_start_tag(start);
    }
    default: any_other_end_tag(token.name); return false;
    }
}

void TreeBuilder::any_other_end_tag(Name name) {
    // The walk down the stack stops at the first element of that name, unless a special element comes first.
    const int32_t at = top_of(name);
    // With span at 2 and div at 3, a span end tag is ignored, since the special div lies above.
    // Equality passes, because an element that is itself special may be closed by its own end tag.
    if (at == NONE || at < top_[SpecialChain])
        return;
    const NodeId node = stack_[at].node;
    generate_implied_end_tags(name);
    // The position was found before the implied end tags ran, so the pop goes by node and closes
    // the very element that was chosen.
    pop_until_node(node);
}

bool TreeBuilder::text(Token& token) {
    switch (token.kind) {
    // Goes in as it is, without reopening formatting, because the element must hold nothing but
    // text.
    case Kind::Characters: insert_characters(token.text); return false;
    case Kind::EndOfFile:
        // A script whose end tag never came is never run, as in browsers: what came of it may be any part of it.
        if (is_html(current(), Name::Script))
            factory_.mark_already_started(current());
        pop();
        mode_ = original_mode_;
        // The end of the input is handled again in the mode that the text interrupted, where the
        // rest of the stack gets closed.
        return true;
    case Kind::EndTag:
        // The name of the end tag is not compared with the open element: in this mode any end tag
        // that arrives closes it.
        pop();
        mode_ = original_mode_;
        return false;
    default: return false;
    }
}

bool TreeBuilder::in_table(Token& token) {
    using enum Name;
    switch (token.kind) {
    case Kind::Characters: {
        const NodeId node = current();
        // Text directly in a table part is held back until the run is complete. The saved mode may
        // also be InTableBody or InRow, as both pass their other tokens on to this method.
        if (is_html(node) && (name_of(node) == Table || name_of(node) == Tbody || name_of(node) == Template ||
                              name_of(node) == Tfoot || name_of(node) == Thead || name_of(node) == Tr)) {
            table_text_.clear();
            table_text_has_content_ = false;
            original_mode_ = mode_;
            mode_ = Mode::InTableText;
            return true;
        }
        return in_table_anything_else(token);
    }
    case Kind::Comment: insert_comment(token.text); return false;
    case Kind::Doctype: return false;
    case Kind::StartTag:
        switch (token.name) {
        case Caption:
            clear_stack_back_to({Table, Template, Html});
            // The marker goes in before the caption, so formatting from outside the table is not
            // reopened inside it.
            push_marker();
            insert_element(token);
            mode_ = Mode::InCaption;
            return false;
        case Colgroup:
            clear_stack_back_to({Table, Template, Html});
            insert_element(token);
            mode_ = Mode::InColumnGroup;
            return false;
        case Col:
            clear_stack_back_to({Table, Template, Html});
            // A col without a colgroup gets one implied, and the col itself is then handled in the
            // new mode.
            insert_element(Colgroup);
            mode_ = Mode::InColumnGroup;
            return true;
        case Tbody:
        case Tfoot:
        case Thead:
            clear_stack_back_to({Table, Template, Html});
            insert_element(token);
            mode_ = Mode::InTableBody;
            return false;
        case Td:
        case Th:
        case Tr:
            clear_stack_back_to({Table, Template, Html});
            // A cell directly in a table takes three rounds: this one implies tbody,
            // in_table_body() implies tr, and in_row() inserts the cell.
            insert_element(Tbody);
            mode_ = Mode::InTableBody;
            return true;
        case Table:
            // A table tag directly inside a table closes the first one, and the tag is then tried
            // again in the mode that results.
            if (!has_in_scope(Table, TableScope))
                return false;
            pop_until(Table);
            reset_insertion_mode();
            return true;
        case Style:
        case Script:
        case Template: return in_head(token);
        case Input: {
            // A hidden input may stay inside the table. Other inputs are moved out of it like any
            // misplaced element.
            const auto type = std::ranges::find(token.attributes, Type, &Attribute::name);
            if (type == token.attributes.end() || !equals_folded(type->value, "hidden"))
                return in_table_anything_else(token);
            insert_element(token);
            pop();
            return false;
        }
        case Form:
            if (top_of(Template) != NONE || form_ != NO_NODE)
                return false;
            // The form is popped at once and holds no content, but form_ still points to it until
            // its end tag, so further forms are ignored in the meantime.
            form_ = insert_element(token);
            pop();
            return false;
        default: return in_table_anything_else(token);
        }
    case Kind::EndTag:
        switch (token.name) {
        case Table:
            if (!has_in_scope(Table, TableScope))
                return false;
            pop_until(Table);
            reset_insertion_mode();
            return false;
        case Body:
        case Caption:
        case Col:
        case Colgroup:
        case Html:
        case Tbody:
        case Td:
        case Tfoot:
        case Th:
        case Thead:
        case Tr: return false;
        case Template: return in_head(token);
        default: return in_table_anything_else(token);
        }
    case Kind::EndOfFile: return in_body(token);
    }
    return false;
}

bool TreeBuilder::in_table_anything_else(Token& token) {
    // Applies the body rules while insertion_place() redirects what would land directly in the
    // table. The flag must be off again afterwards, or later content of the table would be moved
    // out as well.
    foster_parenting_ = true;
    const bool again = in_body(token);
    foster_parenting_ = false;
    return again;
}

bool TreeBuilder::in_table_text(Token& token) {
    if (token.kind == Kind::Characters) {
        if (token.text.size() == 1 && token.text[0] == '\0')
            return false;
        // Only gathered here, since a run can come in several tokens and its last part may decide
        // where all of it goes.
        table_text_.append(token.text);
        if (leading_whitespace(token.text) != token.text.size())
            table_text_has_content_ = true;
        return false;
    }
    // One character that is not white space sends the whole run, its spaces included, before the
    // table. A run of white space alone stays in the table.
    if (table_text_has_content_) {
        Token characters;
        characters.kind = Kind::Characters;
        characters.text = table_text_;
        // Past the cap it makes no node, at the end of the input either: it goes before its table, where a parse of
        // the tree's markup meets it before the table, with no room left for it.
        const bool no_room = std::exchange(no_room_, no_room_ || held() >= node_cap_);
        in_table_anything_else(characters);
        // Put back, because the token that ended the text has yet to be processed under its own
        // terms.
        no_room_ = no_room;
    } else if (no_room_ && !table_text_spared_) {
        // As the end of the input would put it in, in place of this token.
        table_text_spared_ = true;
        const size_t before = held();
        no_room_ = false;
        insert_characters(table_text_);
        no_room_ = true;
        spared_ += held() - before;
    } else {
        insert_characters(table_text_);
    }
    table_text_.clear();
    mode_ = original_mode_;
    // The token that ended the run has not been used, and goes to the mode in which the text
    // began.
    return true;
}

bool TreeBuilder::in_caption(Token& token) {
    using enum Name;
    const bool start = token.kind == Kind::StartTag;
    const bool end = token.kind == Kind::EndTag;
    if (end && token.name == Caption) {
        if (!has_in_scope(Caption, TableScope))
            return false;
        generate_implied_end_tags();
        pop_until(Caption);
        clear_formatting_to_marker();
        mode_ = Mode::InTable;
        return false;
    }
    if ((start &&
         (token.name == Caption || token.name == Col || token.name == Colgroup || token.name == Tbody ||
          token.name == Td || token.name == Tfoot || token.name == Th || token.name == Thead || token.name == Tr)) ||
        (end && token.name == Table)) {
        // Fails when a fragment is parsed for a caption, which is then the context and not on the
        // stack. There is nothing to close, and the tag is ignored.
        if (!has_in_scope(Caption, TableScope))
            return false;
        generate_implied_end_tags();
        pop_until(Caption);
        clear_formatting_to_marker();
        mode_ = Mode::InTable;
        // The caption was closed by implication, so the tag that did it still has to be handled by
        // the table.
        return true;
    }
    if (end && (token.name == Body || token.name == Col || token.name == Colgroup || token.name == Html ||
                token.name == Tbody || token.name == Td || token.name == Tfoot || token.name == Th ||
                token.name == Thead || token.name == Tr))
        return false;
    return in_body(token);
}

bool TreeBuilder::in_column_group(Token& token) {
    using enum Name;
    switch (token.kind) {
    case Kind::Characters:
        insert_leading_whitespace(token.text);
        if (token.text.empty())
            return false;
        break;
    case Kind::Comment: insert_comment(token.text); return false;
    case Kind::Doctype: return false;
    case Kind::StartTag:
        if (token.name == Html)
            return in_body(token);
        if (token.name == Col) {
            insert_element(token);
            pop();
            return false;
        }
        if (token.name == Template)
            return in_head(token);
        break;
    case Kind::EndTag:
        if (token.name == Colgroup) {
            // The current node can be a template instead, whose content is parsed in this mode
            // when it starts with a col. There is no colgroup to close then.
            if (!is_html(current(), Colgroup))
                return false;
            pop();
            mode_ = Mode::InTable;
            return false;
        }
        if (token.name == Col)
            return false;
        if (token.name == Template)
            return in_head(token);
        break;
    case Kind::EndOfFile: return in_body(token);
    }
    // Anything else closes the colgroup and is tried again in the table. If none is open, the
    // token is dropped, which also keeps pop() from taking a template.
    if (!is_html(current(), Colgroup))
        return false;
    pop();
    mode_ = Mode::InTable;
    return true;
}

bool TreeBuilder::in_table_body(Token& token) {
    using enum Name;
    const bool start = token.kind == Kind::StartTag;
    const bool end = token.kind == Kind::EndTag;
    if (start && token.name == Tr) {
        clear_stack_back_to({Tbody, Tfoot, Thead, Template, Html});
        insert_element(token);
        mode_ = Mode::InRow;
        return false;
    }
    if (start && (token.name == Th || token.name == Td)) {
        clear_stack_back_to({Tbody, Tfoot, Thead, Template, Html});
        // A cell without a row gets one implied, and is tried again in that row.
        insert_element(Tr);
        mode_ = Mode::InRow;
        return true;
    }
    if (end && (token.name == Tbody || token.name == Tfoot || token.name == Thead)) {
        if (!has_in_scope(token.name, TableScope))
            return false;
        // Leaves the section as the current node, whatever was open inside it, so that the next
        // line closes the section itself.
        clear_stack_back_to({Tbody, Tfoot, Thead, Template, Html});
        pop();
        mode_ = Mode::InTable;
        return false;
    }
    if ((start && (token.name == Caption || token.name == Col || token.name == Colgroup || token.name == Tbody ||
                   token.name == Tfoot || token.name == Thead)) ||
        (end && token.name == Table)) {
        // No section may be open in a fragment or a template. The tag is then ignored, as popping
        // would take the wrong element.
        if (!has_in_scope(Tbody, TableScope) && !has_in_scope(Thead, TableScope) && !has_in_scope(Tfoot, TableScope))
            return false;
        clear_stack_back_to({Tbody, Tfoot, Thead, Template, Html});
        pop();
        mode_ = Mode::InTable;
        return true;
    }
    if (end && (token.name == Body || token.name == Caption || token.name == Col || token.name == Colgroup ||
                token.name == Html || token.name == Td || token.name == Th || token.name == Tr))
        return false;
    return in_table(token);
}

bool TreeBuilder::in_row(Token& token) {
    using enum Name;
    const bool start = token.kind == Kind::StartTag;
    const bool end = token.kind == Kind::EndTag;
    if (start && (token.name == Th || token.name == Td)) {
        clear_stack_back_to({Tr, Template, Html});
        insert_element(token);
        mode_ = Mode::InCell;
        // Formatting that is open around the table stays out of the cell. The marker goes when the
        // cell closes.
        push_marker();
        return false;
    }
    if (end && token.name == Tr) {
        if (!has_in_scope(Tr, TableScope))
            return false;
        clear_stack_back_to({Tr, Template, Html});
        pop();
        mode_ = Mode::InTableBody;
        return false;
    }
    if ((start && (token.name == Caption || token.name == Col || token.name == Colgroup || token.name == Tbody ||
                   token.name == Tfoot || token.name == Thead || token.name == Tr)) ||
        (end && token.name == Table)) {
        // Without a row in scope there is nothing to leave, as in a fragment parsed for a tr.
        if (!has_in_scope(Tr, TableScope))
            return false;
        clear_stack_back_to({Tr, Template, Html});
        pop();
        mode_ = Mode::InTableBody;
        return true;
    }
    if (end && (token.name == Tbody || token.name == Tfoot || token.name == Thead)) {
        // Both must be open: the section that the tag names and the row to close first. The tag is
        // then handled again by in_table_body(), which closes the section.
        if (!has_in_scope(token.name, TableScope) || !has_in_scope(Tr, TableScope))
            return false;
        clear_stack_back_to({Tr, Template, Html});
        pop();
        mode_ = Mode::InTableBody;
        return true;
    }
    if (end && (token.name == Body || token.name == Caption || token.name == Col || token.name == Colgroup ||
                token.name == Html || token.name == Td || token.name == Th))
        return false;
    return in_table(token);
}

bool TreeBuilder::in_cell(Token& token) {
    using enum Name;
    const bool start = token.kind == Kind::StartTag;
    const bool end = token.kind == Kind::EndTag;
    // Closes whichever kind of cell is open, for the tags that end a cell without naming it. The
    // scope checks at the callers ensure that the pops stay within the table.
    const auto close_cell = [&] {
        generate_implied_end_tags();
        while (!stack_.empty()) {
            const bool cell = is_html(current(), Td) || is_html(current(), Th);
            pop();
            if (cell)
                break;
        }
        clear_formatting_to_marker();
        mode_ = Mode::InRow;
    };
    if (end && (token.name == Td || token.name == Th)) {
        if (!has_in_scope(token.name, TableScope))
            return false;
        generate_implied_end_tags();
        pop_until(token.name);
        clear_formatting_to_marker();
        mode_ = Mode::InRow;
        return false;
    }
    if (start &&
        (token.name == Caption || token.name == Col || token.name == Colgroup || token.name == Tbody ||
         token.name == Td || token.name == Tfoot || token.name == Th || token.name == Thead || token.name == Tr)) {
        if (!has_in_scope(Td, TableScope) && !has_in_scope(Th, TableScope))
            return false;
        close_cell();
        return true;
    }
    if (end && (token.name == Body || token.name == Caption || token.name == Col || token.name == Colgroup ||
                token.name == Html))
        return false;
    if (end && (token.name == Table || token.name == Tbody || token.name == Tfoot || token.name == Thead ||
                token.name == Tr)) {
        // A tag such as a tfoot end tag counts only if that element is open in this table.
        // Otherwise it is ignored and the cell stays open.
        if (!has_in_scope(token.name, TableScope))
            return false;
        close_cell();
        return true;
    }
    return in_body(token);
}

bool TreeBuilder::in_template(Token& token) {
    using enum Name;
    switch (token.kind) {
    case Kind::Characters:
    case Kind::Comment:
    case Kind::Doctype: return in_body(token);
    case Kind::StartTag: {
        // The first start tag that is not metadata decides how the template's content is read. A
        // tr, for instance, selects InTableBody, so that it can stand without a table around it.
        Mode next = Mode::InBody;
        switch (token.name) {
        case Base:
        case Basefont:
        case Bgsound:
        case Link:
        case Meta:
        case Noframes:
        case Script:
        case Style:
        case Template:
        case Title: return in_head(token);
        case Caption:
        case Colgroup:
        case Tbody:
        case Tfoot:
        case Thead: next = Mode::InTable; break;
        case Col: next = Mode::InColumnGroup; break;
        case Tr: next = Mode::InTableBody; break;
        case Td:
        case Th: next = Mode::InRow; break;
        default: break;
        }
        // Replaces the template's mode rather than adding one, which keeps one entry for each open
        // template. Later resets inside the template then come back to the new mode.
        template_modes_.back() = next;
        mode_ = next;
        return true;
    }
    case Kind::EndTag:
        if (token.name == Template)
            return in_head(token);
        return false;
    case Kind::EndOfFile:
        // Without a template on the stack the parse is over. This covers a fragment whose context
        // is a template, which has a mode in the list but no entry on the stack.
        if (top_of(Template) == NONE) {
            stop_parsing();
            return false;
        }
        pop_until(Template);
        clear_formatting_to_marker();
        template_modes_.pop_back();
        reset_insertion_mode();
        // The end of the input is processed again, so nested templates close one per round until
        // none is left.
        return true;
    }
    return false;
}

bool TreeBuilder::after_body(Token& token) {
    switch (token.kind) {
    case Kind::Characters:
        // Trailing white space is still added to the body, without a change of mode.
        if (leading_whitespace(token.text) == token.text.size())
            return in_body(token);
        break;
    // The comment goes to the html element at the bottom of the stack, behind the body, though the
    // body is still the current node.
    case Kind::Comment: insert_comment(token.text, stack_[0].node); return false;
    case Kind::Doctype: return false;
    case Kind::StartTag:
        if (token.name == Name::Html)
            return in_body(token);
        break;
    case Kind::EndTag:
        if (token.name == Name::Html) {
            // A fragment stays in AfterBody, as it has no document level for comments to follow
            // on.
            if (context_ == NO_NODE)
                mode_ = Mode::AfterAfterBody;
            return false;
        }
        break;
    case Kind::EndOfFile: stop_parsing(); return false;
    }
    // Content after the body's end goes back into the body, which is still open.
    mode_ = Mode::InBody;
    return true;
}

bool TreeBuilder::in_frameset(Token& token) {
    switch (token.kind) {
    case Kind::Characters: insert_whitespace_only(token.text); return false;
    case Kind::Comment: insert_comment(token.text); return false;
    case Kind::Doctype: return false;
    case Kind::StartTag:
        switch (token.name) {
        case Name::Html: return in_body(token);
        case Name::Frameset: insert_element(token); return false;
        case Name::Frame:
            insert_element(token);
            pop();
            return false;
        case Name::Noframes: return in_head(token);
        default: return false;
        }
    case Kind::EndTag:
        if (token.name == Name::Frameset) {
            // Only the root is left, as in a fragment parsed for a frameset, so there is no
            // frameset to close.
            if (stack_.size() == 1)
                return false;
            pop();
            // After the outermost frameset the mode changes. While the current node is still a
            // frameset, the parse stays inside it.
            if (context_ == NO_NODE && !is_html(current(), Name::Frameset))
                mode_ = Mode::AfterFrameset;
        }
        return false;
    case Kind::EndOfFile: stop_parsing(); return false;
    }
    return false;
}

bool TreeBuilder::after_frameset(Token& token) {
    switch (token.kind) {
    case Kind::Characters: insert_whitespace_only(token.text); return false;
    case Kind::Comment: insert_comment(token.text); return false;
    case Kind::Doctype: return false;
    case Kind::StartTag:
        if (token.name == Name::Html)
            return in_body(token);
        if (token.name == Name::Noframes)
            return in_head(token);
        return false;
    case Kind::EndTag:
        if (token.name == Name::Html)
            mode_ = Mode::AfterAfterFrameset;
        return false;
    case Kind::EndOfFile: stop_parsing(); return false;
    }
    return false;
}

bool TreeBuilder::after_after_body(Token& token) {
    switch (token.kind) {
    // After the html end tag, comments become children of the document itself.
    case Kind::Comment: insert_comment(token.text, DOCUMENT_NODE); return false;
    case Kind::Doctype: return in_body(token);
    case Kind::Characters:
        if (leading_whitespace(token.text) == token.text.size())
            return in_body(token);
        break;
    case Kind::StartTag:
        if (token.name == Name::Html)
            return in_body(token);
        break;
    case Kind::EndTag: break;
    case Kind::EndOfFile: stop_parsing(); return false;
    }
    // As in after_body(), stray content reopens the body.
    mode_ = Mode::InBody;
    return true;
}

bool TreeBuilder::after_after_frameset(Token& token) {
    switch (token.kind) {
    case Kind::Comment: insert_comment(token.text, DOCUMENT_NODE); return false;
    case Kind::Doctype: return in_body(token);
    case Kind::Characters:
        if (leading_whitespace(token.text) == token.text.size())
            return in_body(token);
        return false;
    case Kind::StartTag:
        if (token.name == Name::Html)
            return in_body(token);
        if (token.name == Name::Noframes)
            return in_head(token);
        return false;
    case Kind::EndTag: return false;
    case Kind::EndOfFile: stop_parsing(); return false;
    }
    return false;
}

// Prepares the builder for a fragment and must run before run(). The order counts: the root and
// the template mode have to be in place when reset_insertion_mode() reads them.
void TreeBuilder::start_fragment(NodeId root) {
    // There is no doctype to read in a fragment, so the document's own setting applies.
    quirks_ = document_.doctype_info().quirks_mode;
    if (is_html(context_)) {
        // Inside such an element the text is read as its own content would be: a b tag in a
        // fragment for a textarea stays text.
        switch (name_of(context_)) {
        case Name::Title:
        case Name::Textarea: tokenizer_.set_state(Tokenizer::State::Rcdata); break;
        case Name::Style:
        case Name::Xmp:
        case Name::Iframe:
        case Name::Noembed:
        case Name::Noframes:
        case Name::Noscript: tokenizer_.set_state(Tokenizer::State::Rawtext); break;
        case Name::Script: tokenizer_.set_state(Tokenizer::State::ScriptData); break;
        case Name::Plaintext: tokenizer_.set_state(Tokenizer::State::Plaintext); break;
        default: break;
        }
    }
    push(root);
    if (is_html(context_, Name::Template))
        template_modes_.push_back(Mode::InTemplate);
    reset_insertion_mode();
    // The nearest form around the context, or the context itself, counts as open. A form tag in
    // the fragment is then ignored, just as it would be in that place.
    for (NodeId node = context_; node != NO_NODE; node = document_.parent(node)) {
        if (is_html(node, Name::Form)) {
            form_ = node;
            break;
        }
    }
}

/// Input as the tokenizer wants it: valid UTF-8, with every CR LF and CR as LF.
std::string_view prepare(std::string_view markup, std::string& storage, Keeper* keeper = nullptr) {
    // A byte order mark is no part of the text and would otherwise count as content ahead of the
    // doctype.
    if (markup.starts_with("\xEF\xBB\xBF"))
        markup.remove_prefix(3);
    const bool valid = is_valid_utf8(markup);
    const bool has_cr = markup.find('\r') != std::string_view::npos;
    // Input that is fine as it stands is returned as a view of the caller's bytes, without a copy.
    // The result therefore points into either the markup or the storage, and both have to outlive
    // the parse.
    if (valid && !has_cr)
        return markup;
    if (keeper)
        keeper->reserve(markup.size());
    storage = valid ? std::string(markup) : decode_utf8_lossy(markup);
    // A replacement character takes three bytes where the byte that it stands for took one.
    if (keeper && storage.capacity() > markup.size())
        keeper->reserve(storage.capacity() - markup.size());
    // Rewrites the text in place. The write position never passes the read position, as each step
    // writes one byte for the one or two that it reads: a, CR, LF, b, CR, c shrinks from six bytes
    // to a, LF, b, LF, c.
    if (has_cr) {
        size_t out = 0;
        for (size_t at = 0; at < storage.size(); ++at) {
            if (storage[at] == '\r') {
                storage[out++] = '\n';
                if (at + 1 < storage.size() && storage[at + 1] == '\n')
                    ++at;
            } else {
                storage[out++] = storage[at];
            }
        }
        storage.resize(out);
    }
    return storage;
}

} // namespace

/// From this size of markup on, the process's work is large.
constexpr size_t LARGE_DOCUMENT_BYTES = 4 << 20;

namespace {

/// A page makes some three nodes for every two tags, or fewer. Room made at once spares the arena the copies of
/// growing, which would hold its old nodes beside the new ones; what goes unused is never touched, and is given back
/// when it is much, as for markup whose scripts are full of "<".
size_t nodes_made_room_for(std::string_view markup) {
    size_t tags = 0;
    for (size_t at = markup.find('<'); at != std::string_view::npos; at = markup.find('<', at + 1))
        ++tags;
    // The division comes first, so 100 tags give 50 * 3 + 16 = 166 and a single tag gives 16. The
    // upper bound keeps markup full of angle brackets from asking for more than the cap could ever
    // use, plus a margin.
    return std::min<size_t>(tags / 2 * 3 + 16, NODE_CAP + 1024);
}

} // namespace

// Uses the same estimate as the reservation in parse_document(), so it tells in advance about how
// much that will take for the markup.
size_t node_block_bytes(std::string_view markup) {
    return Document::bytes_of_nodes(nodes_made_room_for(markup));
}

// The flag behind cut is only ever set to true, so the caller initializes it. Both pointers may be
// null.
Document parse_document(std::string_view markup, bool* cut, Keeper* keeper) {
    // The tree of a document this large, and the page made of it, take hundreds of megabytes, which huge pages give
    // for a fraction of the faults: the tree of a 20 MB page took nearly twice as long without them.
    if (markup.size() >= LARGE_DOCUMENT_BYTES)
        allow_huge_pages(true);
    Document document;
    // Set before the first large reservation, so that the keeper already knows of the parse when
    // the nodes are made room for.
    document.set_keeper(keeper);
    // Declared before the builder, because the input may point into it for as long as the parse
    // runs.
    std::string storage;
    const std::string_view input = prepare(markup, storage, keeper);
    NodeFactory(document).reserve_nodes(nodes_made_room_for(input));
    TreeBuilder builder(document, input, NO_NODE, keeper);
    builder.stop_at_nodes(NODE_CAP);
    builder.run();
    // Runs after the parse, when the real number of nodes is known.
    NodeFactory(document).release_unused_nodes();
    if (cut && builder.cut())
        *cut = true;
    return document;
}

NodeId parse_fragment(Document& document, std::string_view markup, NodeId context) {
    // Without an element as context, the overload that takes a name makes a body for the purpose.
    // It calls back with a real element, so the two do not go round in circles.
    if (context == NO_NODE || !document.is_element(context))
        return parse_fragment(document, markup, Name::Body);
    std::string storage;
    const std::string_view input = prepare(markup, storage);
    NodeId root = NO_NODE;
    {
        NodeFactory factory(document);
        // The root is not linked into the document. It only collects the parsed nodes.
        root = factory.element(Name::Html, Namespace::Html, {});
    }
    TreeBuilder builder(document, input, context);
    builder.start_fragment(root);
    // No cap is set for fragments, so the whole markup is read.
    builder.run();
    NodeFactory factory(document);
    const NodeId fragment = factory.fragment();
    // Moves the children out in order. The emptied root keeps its place in the arena, as ids are
    // not reused.
    while (document.first_child(root) != NO_NODE) {
        const NodeId child = document.first_child(root);
        factory.detach(child);
        factory.append(fragment, child);
    }
    return fragment;
}

NodeId parse_fragment(Document& document, std::string_view markup, Name context) {
    // The new context element is detached, so the search for a form around it finds none unless it
    // is one itself.
    return parse_fragment(document, markup, document.create_element(context));
}

} // namespace mavo::html
