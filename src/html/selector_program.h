#pragma once

#include "base/result.h"
#include "html/document.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What a selector compiles to. A complex selector is a chain of compounds, each linked by its combinator to the one
// it must stand beside; the matcher follows the links from the compound of the subject.
namespace mavo::html {

enum class Combinator : uint8_t { None, Descendant, Child, NextSibling, SubsequentSibling };

enum class TestKind : uint8_t {
    Type,
    Id,
    Class,
    Attribute,
    Root,
    Empty,
    Scope,
    /// One of the `:nth-*`, `:first-*`, `:last-*` and `:only-*` family; `:only-*` gives two tests.
    Nth,
    // These hold a list of selectors, whose subjects are compounds of the same program.
    Is,
    Not,
    Has,
};

enum class AttributeOperator : uint8_t { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Substring };

/// Which namespaces a type or attribute selector admits: any (an element's, or for an attribute, `*|name`), or
/// none at all (`|name`, and an attribute name without a prefix).
enum class NamespaceRule : uint8_t { Any, None };

struct SimpleTest {
    TestKind kind = TestKind::Type;
    AttributeOperator op = AttributeOperator::Exists;
    NamespaceRule space = NamespaceRule::Any;
    /// The `i` flag of an attribute selector.
    bool ignore_case = false;
    /// `:nth-last-*`, counting from the last sibling.
    bool from_end = false;
    /// `:nth-*-of-type`, counting only siblings of the element's own name and namespace.
    bool of_type = false;
    /// The positions that `:nth-*` admits are a * n + b for n >= 0, counting from 1.
    int32_t a = 0;
    int32_t b = 0;
    /// The local name of a type (empty for `*`) or an attribute, or the value of an id or class selector.
    std::string name;
    std::string value;
    /// For the kinds with a list: its subjects are `SelectorProgram::lists[first, first + count)`.
    uint32_t first = 0;
    uint32_t count = 0;

    bool holds_list() const { return kind >= TestKind::Is; }
};

struct Compound {
    /// Those without a list come first.
    std::vector<SimpleTest> tests;
    /// How this compound stands to `next`: in an ordinary selector `next` is the compound to its left, in the
    /// relative selector of `:has` the one to its right. `None` ends the chain.
    Combinator combinator = Combinator::None;
    bool rightward = false;
    uint32_t next = 0;
};

struct SelectorProgram {
    std::vector<Compound> compounds;
    /// The subjects of the lists of `:is`, `:not`, `:where` and `:has`. For `:has` a subject is the compound that
    /// stands for the anchor element: it has no tests, and links rightward to the rest.
    std::vector<uint32_t> lists;
    /// The subjects of the selector list itself.
    std::vector<uint32_t> subjects;
};

/// How deep `:is`, `:not`, `:where` and `:has` may nest. Deeper ones make the selector invalid.
inline constexpr int MAX_SELECTOR_NESTING = 32;

/// Asks `keeper`, if any, for room before anything it builds grows, and lets it poll; see `Selector::parse`.
Result<SelectorProgram> compile_selector(std::string_view text, Keeper* keeper = nullptr);

} // namespace mavo::html
