/*
 * Runs the tree construction cases of the html5lib data files against the parser. `read_cases`
 * splits a file into cases, `run` parses the input of one as a document or as a fragment, and
 * `dump` writes the resulting tree in the notation of the files. The two texts are then compared
 * as they are, so `dump` must match that notation to the last space. A mismatch is reported with
 * its file and line, and the run goes on.
 */
#include "html/parser.h"
#include "support/paths.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace mavo::html {
namespace {

struct TreeCase {
    std::string file;
    // Counted from 1, the line of the "#data" heading, so that a failure can be found in the file.
    size_t line = 0;
    std::string data;
    // Empty for a whole document. Otherwise the name of the element around the fragment, with "svg
    // " or "math " before it for those namespaces.
    std::string context;
    bool script_off = false;
    std::string expected;
};

std::vector<TreeCase> read_cases(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(test::contents_of(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::vector<TreeCase> cases;
    size_t at = 0;
    while (at < lines.size()) {
        if (lines[at] != "#data") {
            ++at;
            continue;
        }
        TreeCase test{.file = path.filename().string(), .line = at + 1};
        std::string section = "#data";
        std::vector<std::string> data;
        std::vector<std::string> document;
        for (++at; at < lines.size(); ++at) {
            const std::string& line = lines[at];
            // A test ends at a blank line before the next "#data", or at the end of the file.
            if (section == "#document" && line.empty() && (at + 1 == lines.size() || lines[at + 1] == "#data"))
                break;
            // Input and tree lines may begin with "#" themselves, so headings are not looked for
            // in those two sections. Elsewhere a lone "#" or a line with a space in it is not a
            // heading either.
            if (line.starts_with("#") && section != "#data" && section != "#document" && line.size() > 1 &&
                line.find(' ') == std::string::npos) {
                section = line;
                test.script_off = test.script_off || line == "#script-off";
                continue;
            }
            // Only "#errors" ends the input, so any other line that begins with "#" stays part of
            // it.
            if (section == "#data" && line == "#errors") {
                section = line;
                continue;
            }
            if (section == "#data")
                data.push_back(line);
            else if (section == "#document-fragment")
                test.context = line;
            else if (section == "#document")
                document.push_back(line);
        }
        // Newlines go between the lines and not after the last: "a" and "b" give "a\nb", and "a"
        // followed by an empty line gives "a\n".
        for (size_t index = 0; index < data.size(); ++index)
            test.data += (index > 0 ? "\n" : "") + data[index];
        for (size_t index = 0; index < document.size(); ++index)
            test.expected += (index > 0 ? "\n" : "") + document[index];
        cases.push_back(std::move(test));
    }
    return cases;
}

std::string attribute_name(const Document& document, const Attribute& attribute) {
    const std::string_view prefix = attribute.prefix();
    // A prefixed attribute is written with a space, so the prefix `xlink` and the name `href` give
    // "xlink href".
    return prefix.empty() ? std::string(document.spelling(attribute.name))
                          : std::string(prefix) + " " + std::string(document.spelling(attribute.name));
}

/// The tree in the format of the test files, without recursion.
std::string dump(const Document& document, NodeId root) {
    std::string out;
    const auto line = [&](size_t depth, std::string_view text) {
        // The newline goes before each line but the first, so the result has none at its end, just
        // like the expected text.
        if (!out.empty())
            out += '\n';
        out += "| ";
        out.append(depth * 2, ' ');
        out += text;
    };
    // A stack of nodes still to be written, with their depths. Children are pushed from last to
    // first, so that the first is popped first and the lines come in document order.
    std::vector<std::pair<NodeId, size_t>> pending;
    for (NodeId child = document.last_child(root); child != NO_NODE; child = document.previous_sibling(child))
        pending.emplace_back(child, 0);
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        switch (document.kind(node)) {
        case NodeKind::Element: {
            const Namespace space = document.namespace_of(node);
            const std::string prefix = space == Namespace::Svg ? "svg " : space == Namespace::MathMl ? "math " : "";
            line(depth, "<" + prefix + std::string(document.local_name(node)) + ">");
            std::vector<std::string> attributes;
            for (const Attribute& attribute : document.attributes(node))
                attributes.push_back(attribute_name(document, attribute) + "=\"" + std::string(attribute.value) + "\"");
            // The notation lists attributes in sorted order and not in the order of the markup.
            std::ranges::sort(attributes);
            for (const std::string& attribute : attributes)
                line(depth + 1, attribute);
            const NodeId content = document.template_content(node);
            const NodeId children = content != NO_NODE ? content : node;
            // The contents get a line of their own one level below the template, so their children
            // go two levels below it: for a template at depth 0, "content" is at 1 and its
            // children at 2.
            const size_t child_depth = content != NO_NODE ? depth + 2 : depth + 1;
            for (NodeId child = document.last_child(children); child != NO_NODE;
                 child = document.previous_sibling(child))
                pending.emplace_back(child, child_depth);
            // Pushed after its children, so that its line is popped and written before theirs.
            if (content != NO_NODE)
                pending.emplace_back(content, depth + 1);
            break;
        }
        case NodeKind::Fragment: line(depth, "content"); break;
        case NodeKind::Text: line(depth, "\"" + std::string(document.data(node)) + "\""); break;
        case NodeKind::Comment: line(depth, "<!-- " + std::string(document.data(node)) + " -->"); break;
        case NodeKind::Doctype: {
            const auto& info = document.doctype_info();
            std::string text = "<!DOCTYPE " + std::string(document.data(node));
            // When either id is given, both are written, the missing one as an empty pair of
            // quotes.
            if (!info.public_id.empty() || !info.system_id.empty())
                text += " \"" + std::string(info.public_id) + "\" \"" + std::string(info.system_id) + "\"";
            line(depth, text + ">");
            break;
        }
        case NodeKind::Document: break;
        }
    }
    return out;
}

std::string run(const TreeCase& test) {
    if (test.context.empty()) {
        const Document document = parse_document(test.data);
        return dump(document, DOCUMENT_NODE);
    }
    Document document;
    Namespace space = Namespace::Html;
    std::string_view name = test.context;
    if (name.starts_with("svg ")) {
        space = Namespace::Svg;
        name.remove_prefix(4);
    } else if (name.starts_with("math ")) {
        space = Namespace::MathMl;
        name.remove_prefix(5);
    }
    const NodeId context = document.create_element(name, space);
    // The root handed to `dump` gets no line itself; only what lies below the fragment is written.
    return dump(document, parse_fragment(document, test.data, context));
}

TEST(Html5lib, EveryTreeConstructionCaseWithScriptingOnPasses) {
    SHARED_DATA_OR_SKIP(folder, "html5lib");
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".dat")
            files.push_back(entry.path());
    }
    // A directory is listed in no particular order; sorting makes failures come in the same order
    // in each run.
    std::ranges::sort(files);
    size_t passed = 0;
    size_t failed = 0;
    for (const auto& file : files) {
        for (const TreeCase& test : read_cases(file)) {
            // These cases expect the tree of a parser with scripting off, so they count neither as
            // passed nor as failed.
            if (test.script_off)
                continue;
            const std::string actual = run(test);
            if (actual == test.expected) {
                ++passed;
                continue;
            }
            ++failed;
            ADD_FAILURE() << test.file << ":" << test.line << (test.context.empty() ? "" : " in " + test.context)
                          << "\n#data\n"
                          << test.data << "\n#expected\n"
                          << test.expected << "\n#actual\n"
                          << actual;
        }
    }
    // Without a lower bound, a folder that yields no cases would pass with no failures.
    EXPECT_GT(passed, 1500u);
    EXPECT_EQ(failed, 0u);
}

} // namespace
} // namespace mavo::html
