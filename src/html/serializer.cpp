/*
 * Turns a document tree, or the part of it below one node, into HTML text. Both entry points hand
 * a walk to written(), which runs it against a Writer once, or twice when the size is measured
 * before the memory is asked for. write_children() drives the walk with its own stack of open
 * elements, while write_start() and write_end() put out what stands before and after a node's
 * children. The Writer keeps the limit, so the walk has only to look at full() to know when to
 * stop.
 */
#include "html/serializer.h"

#include "html/work_budget.h"

#include <string>
#include <vector>

namespace mavo::html {

namespace {

constexpr std::string_view NO_BREAK_SPACE = "\xC2\xA0";

/// The markup as it is written, or only its length, which takes no more than its limit: what would pass it is left
/// out, and the walk stops.
class Writer {
public:
    /// A `growing` keeper is asked for each buffer that the markup moves to.
    Writer(bool counting, size_t limit, Keeper* growing = nullptr)
        : counting_(counting), limit_(limit), budget_(growing) {}

    // size() never passes limit_, so the subtraction cannot wrap. With a limit of 10 and 8 bytes
    // held, a text of 5 bytes gives its first 2 and sets full_; a text that fits exactly does not
    // set it. The cut counts bytes, so it can fall inside a tag or a UTF-8 character.
    Writer& operator+=(std::string_view text) {
        if (const size_t room = limit_ - size(); text.size() > room) {
            full_ = true;
            text = text.substr(0, room);
        }
        if (counting_) {
            size_ += text.size();
        } else {
            budget_.make_room(out_, text.size());
            out_ += text;
        }
        return *this;
    }

    Writer& operator+=(char c) { return *this += std::string_view(&c, 1); }
    void append(std::string_view text) { *this += text; }

    size_t size() const { return counting_ ? size_ : out_.size(); }
    bool full() const { return full_; }
    std::string& out() { return out_; }

private:
    bool counting_;
    size_t limit_;
    WorkBudget budget_;
    bool full_ = false;
    size_t size_ = 0;
    std::string out_;
};

/// What `write` writes. With a keeper the markup is measured first, and asked for whole before it is written, or else
/// asked for as it grows.
template <class Write>
std::string written(Keeper* keeper, size_t limit, Asking asking, Write write) {
    if (keeper && asking == Asking::AsItGrows) {
        Writer out(false, limit, keeper);
        write(out);
        return std::move(out.out());
    }
    Writer out(false, limit);
    if (keeper) {
        // The same walk runs twice here, so `write` must put out the same bytes both times. The
        // keeper is asked for one byte more than the text, as std::string also holds a terminating
        // NUL.
        Writer counter(true, limit);
        write(counter);
        keeper->reserve(counter.size() + 1);
        out.out().reserve(counter.size());
    }
    write(out);
    return std::move(out.out());
}

// Only HTML elements qualify: an element of the same name in another namespace keeps its children
// and its end tag.
bool is_void(const Document& document, NodeId element) {
    if (document.namespace_of(element) != Namespace::Html)
        return false;
    switch (document.name(element)) {
    case Name::Area:
    case Name::Base:
    case Name::Basefont:
    case Name::Bgsound:
    case Name::Br:
    case Name::Col:
    case Name::Embed:
    case Name::Frame:
    case Name::Hr:
    case Name::Img:
    case Name::Input:
    case Name::Keygen:
    case Name::Link:
    case Name::Meta:
    case Name::Param:
    case Name::Source:
    case Name::Track:
    case Name::Wbr: return true;
    default: return false;
    }
}

/// Whether the text children of this node are written as they stand.
bool holds_raw_text(const Document& document, NodeId parent) {
    // Text without a parent is escaped like ordinary text. The test for NO_NODE comes first so
    // that namespace_of() is not asked about it.
    if (parent == NO_NODE || document.namespace_of(parent) != Namespace::Html)
        return false;
    switch (document.name(parent)) {
    case Name::Style:
    case Name::Script:
    case Name::Xmp:
    case Name::Iframe:
    case Name::Noembed:
    case Name::Noframes:
    case Name::Plaintext:
    case Name::Noscript: return true;
    default: return false;
    }
}

// Copies in runs: `start` marks the first byte not yet written, and a run goes out when a byte
// needs replacing. For "a<b" that is "a", then "&lt;", then "b" from the last line.
void escape(std::string_view text, bool in_attribute, Writer& out) {
    size_t start = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        std::string_view replacement;
        switch (text[at]) {
        case '&': replacement = "&amp;"; break;
        case '<': replacement = "&lt;"; break;
        case '>': replacement = "&gt;"; break;
        case '"':
            if (in_attribute)
                replacement = "&quot;";
            break;
        case '\xC2':
            if (text.substr(at, 2) == NO_BREAK_SPACE)
                replacement = "&nbsp;";
            break;
        default: break;
        }
        if (replacement.empty())
            continue;
        out += text.substr(start, at - start);
        out += replacement;
        // A no-break space takes two bytes, so the second is stepped over too; otherwise it would
        // go out alone at the head of the next run.
        at += text[at] == '\xC2' ? 1 : 0;
        start = at + 1;
    }
    out += text.substr(start);
}

/// Where an element's children are, for writing: a template's are its contents.
NodeId children_of(const Document& document, NodeId node) {
    const NodeId content = document.template_content(node);
    return content != NO_NODE ? content : node;
}

/// Writes the node, and tells whether its children and end tag follow.
bool write_start(const Document& document, NodeId node, Writer& out) {
    switch (document.kind(node)) {
    case NodeKind::Element: {
        out += '<';
        out += document.local_name(node);
        for (const Attribute& attribute : document.attributes(node)) {
            out += ' ';
            const std::string_view prefix = attribute.prefix();
            const std::string_view local = document.spelling(attribute.name);
            // The attribute "xmlns" of the Xmlns namespace goes out bare even if it has a prefix,
            // while others there, such as "xmlns:xlink", keep theirs.
            if (!prefix.empty() && (attribute.space != Namespace::Xmlns || local != "xmlns")) {
                out += prefix;
                out += ':';
            }
            out += local;
            out += "=\"";
            escape(attribute.value, true, out);
            out += '"';
        }
        out += '>';
        return !is_void(document, node);
    }
    case NodeKind::Text:
        if (holds_raw_text(document, document.parent(node)))
            out += document.data(node);
        else
            escape(document.data(node), false, out);
        return false;
    case NodeKind::Comment:
        out += "<!--";
        out += document.data(node);
        out += "-->";
        return false;
    case NodeKind::Doctype:
        out += "<!DOCTYPE ";
        out += document.data(node);
        out += '>';
        return false;
    case NodeKind::Document:
    case NodeKind::Fragment: return true;
    }
    return false;
}

void write_end(const Document& document, NodeId node, Writer& out) {
    if (document.kind(node) != NodeKind::Element)
        return;
    out += "</";
    out += document.local_name(node);
    out += '>';
}

/// Writes the children of `parent` and all below them, in a loop: pages choose the depth.
void write_children(const Document& document, NodeId parent, Writer& out) {
    std::vector<NodeId> open;
    NodeId node = document.first_child(children_of(document, parent));
    for (;; document.step(node)) {
        if (out.full())
            return;
        if (node == NO_NODE) {
            if (open.empty())
                return;
            // The children of the innermost open element are done. The stack holds the element
            // itself, not a template's content node, so the walk goes on at the element's own
            // sibling.
            const NodeId element = open.back();
            open.pop_back();
            write_end(document, element, out);
            node = document.next_sibling(element);
            continue;
        }
        if (write_start(document, node, out)) {
            open.push_back(node);
            node = document.first_child(children_of(document, node));
        } else {
            node = document.next_sibling(node);
        }
    }
}

} // namespace

std::string outer_html(const Document& document, NodeId node, Keeper* output, size_t limit, Asking asking) {
    return written(output, limit, asking, [&](Writer& out) {
        // For the document node and fragments write_start() adds nothing but returns true, so
        // their children are still written. Once the limit has cut the text, write_end() finds no
        // room and adds nothing.
        if (write_start(document, node, out)) {
            write_children(document, node, out);
            write_end(document, node, out);
        }
    });
}

std::string inner_html(const Document& document, NodeId node, Keeper* output) {
    return written(output, std::string::npos, Asking::Measured,
                   [&](Writer& out) { write_children(document, node, out); });
}

} // namespace mavo::html
