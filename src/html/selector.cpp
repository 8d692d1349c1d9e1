#include "html/selector.h"

#include "base/ascii.h"
#include "base/text.h"
#include "html/selector_program.h"
#include "html/work_budget.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>

// Matching runs as a machine over goals such as "this node matches compound 3 and stands where its combinator wants
// it" or "one of this node's ancestors does", each answered at most once a query and remembered. A descendant or
// sibling combinator that fails at one ancestor is not tried there again for the next descendant, so a query costs
// the number of nodes times the number of compounds at worst, and `:has` is answered by the same goals looking down
// and right. The goals wait on each other in a stack of our own, never on the C++ stack.
namespace mavo::html {

namespace {

enum class Goal : uint8_t {
    /// The node matches the compound and stands to the next one as its combinator wants.
    Match,
    /// The node or one of its ancestors satisfies `Match`.
    Ancestors,
    /// The node or one of its preceding element siblings does.
    Preceding,
    /// The node or one of its following element siblings does.
    Following,
    /// The node, one of its following element siblings, or a descendant of one of these does.
    Subtree,
};

/// The answers found so far in one query, by goal, compound and node. A slot is a goal and a compound; its answers
/// lie in pages of consecutive nodes, made when first needed, so that a query that looks at a few nodes of a large
/// document costs little, and one that looks at all of them finds neighbours side by side.
class AnswerTable {
public:
    AnswerTable(size_t node_count, WorkBudget& budget) : page_count_((node_count >> PAGE_BITS) + 1), budget_(budget) {}

    std::optional<bool> find(Goal goal, NodeId node, uint32_t compound) const {
        if (slot(goal, compound) >= slots_.size())
            return std::nullopt;
        const std::vector<Page>& pages = slots_[slot(goal, compound)];
        if (pages.empty() || !pages[node >> PAGE_BITS])
            return std::nullopt;
        const uint8_t value = pages[node >> PAGE_BITS][node & (PAGE_SIZE - 1)];
        return value == UNKNOWN ? std::nullopt : std::optional(value == YES);
    }

    void insert(Goal goal, NodeId node, uint32_t compound, bool answer) {
        // Only as many slots as the compounds asked about so far, which a very long selector list may not all be.
        if (slot(goal, compound) >= slots_.size()) {
            budget_.make_room(slots_, slot(goal, compound) + 1 - slots_.size());
            slots_.resize(slot(goal, compound) + 1);
        }
        std::vector<Page>& pages = slots_[slot(goal, compound)];
        if (pages.empty()) {
            budget_.reserve(page_count_ * sizeof(Page));
            pages.resize(page_count_);
        }
        Page& page = pages[node >> PAGE_BITS];
        if (!page) {
            budget_.reserve(PAGE_SIZE);
            page = std::make_unique<uint8_t[]>(PAGE_SIZE);
        }
        page[node & (PAGE_SIZE - 1)] = answer ? YES : NO;
    }

private:
    using Page = std::unique_ptr<uint8_t[]>;
    static constexpr size_t GOAL_COUNT = 5;
    static constexpr int PAGE_BITS = 12;
    static constexpr size_t PAGE_SIZE = size_t{1} << PAGE_BITS;
    static constexpr uint8_t UNKNOWN = 0;
    static constexpr uint8_t NO = 1;
    static constexpr uint8_t YES = 2;

    static size_t slot(Goal goal, uint32_t compound) { return compound * GOAL_COUNT + static_cast<size_t>(goal); }

    size_t page_count_;
    WorkBudget& budget_;
    std::vector<std::vector<Page>> slots_;
};

bool equals(std::string_view a, std::string_view b, bool ignore_case) {
    return ignore_case ? equals_ignoring_ascii_case(a, b) : a == b;
}

bool contains(std::string_view text, std::string_view part, bool ignore_case) {
    if (!ignore_case)
        return text.find(part) != std::string_view::npos;
    for (size_t at = 0; at + part.size() <= text.size(); ++at) {
        if (equals_ignoring_ascii_case(text.substr(at, part.size()), part))
            return true;
    }
    return false;
}

bool value_matches(const SimpleTest& test, std::string_view value) {
    const std::string_view wanted = test.value;
    const bool fold = test.ignore_case;
    switch (test.op) {
    case AttributeOperator::Exists: return true;
    case AttributeOperator::Equals: return equals(value, wanted, fold);
    case AttributeOperator::Includes: {
        if (wanted.empty() || std::ranges::any_of(wanted, is_ascii_whitespace))
            return false;
        size_t at = 0;
        while (at < value.size()) {
            while (at < value.size() && is_ascii_whitespace(value[at]))
                ++at;
            size_t end = at;
            while (end < value.size() && !is_ascii_whitespace(value[end]))
                ++end;
            if (end > at && equals(value.substr(at, end - at), wanted, fold))
                return true;
            at = end;
        }
        return false;
    }
    case AttributeOperator::DashMatch:
        return equals(value, wanted, fold) || (value.size() > wanted.size() && value[wanted.size()] == '-' &&
                                               equals(value.substr(0, wanted.size()), wanted, fold));
    case AttributeOperator::Prefix:
        return !wanted.empty() && value.size() >= wanted.size() && equals(value.substr(0, wanted.size()), wanted, fold);
    case AttributeOperator::Suffix:
        return !wanted.empty() && value.size() >= wanted.size() &&
               equals(value.substr(value.size() - wanted.size()), wanted, fold);
    case AttributeOperator::Substring: return !wanted.empty() && contains(value, wanted, fold);
    }
    return false;
}

/// A position among element siblings, counting from 1.
struct Position {
    uint32_t index = 1;
    uint32_t from_end = 1;
    uint32_t type_index = 1;
    uint32_t type_from_end = 1;
};

bool nth_admits(const SimpleTest& test, uint32_t index) {
    const int64_t offset = static_cast<int64_t>(index) - test.b;
    if (test.a == 0)
        return offset == 0;
    return offset % test.a == 0 && offset / test.a >= 0;
}

/// One query: a scope, and what it has found out, for which it asks its budget before it grows.
class Matcher {
public:
    Matcher(const SelectorProgram& program, const Document& document, NodeId scope, Keeper* scratch)
        : program_(program), document_(document), scope_(scope), budget_(scratch), answers_(document.size(), budget_) {}

    /// Whether an element matches the selector list.
    bool matches(NodeId element) {
        for (const uint32_t subject : program_.subjects) {
            document_.step(element);
            if (solve(element, subject))
                return true;
        }
        return false;
    }

private:
    struct Frame {
        NodeId node;
        uint32_t compound;
        Goal goal;
        /// Whether the answer is for the table: not that of the goal that a query starts with.
        bool remembered = true;
        /// For `Match`, the next test; for the other goals, the next question.
        uint32_t step = 0;
        /// For a test with a list, the next subject to ask about.
        uint32_t item = 0;
    };

    bool solve(NodeId element, uint32_t subject) {
        // A compound alone, without lists, needs no machine: such are most selectors.
        const Compound& compound = program_.compounds[subject];
        if (compound.combinator == Combinator::None && (compound.tests.empty() || !compound.tests.back().holds_list()))
            return std::ranges::all_of(compound.tests, [&](const SimpleTest& test) { return passes(test, element); });
        budget_.make_room(frames_);
        frames_.push_back({element, subject, Goal::Match, false});
        std::optional<bool> answer;
        while (true) {
            document_.step(element);
            answer = advance(answer);
            if (!answer)
                continue;
            const Frame done = frames_.back();
            frames_.pop_back();
            if (done.remembered)
                answers_.insert(done.goal, done.node, done.compound, *answer);
            if (frames_.empty())
                return *answer;
        }
    }

    /// The answer when it is known now. Otherwise the goal is pushed, to be worked on next.
    std::optional<bool> ask(Goal goal, NodeId node, uint32_t compound) {
        if (node == NO_NODE)
            return false;
        if (goal == Goal::Match && !document_.is_element(node) && !is_scope_root(node, compound))
            return false;
        if (const auto known = answers_.find(goal, node, compound))
            return known;
        budget_.make_room(frames_);
        frames_.push_back({node, compound, goal});
        return std::nullopt;
    }

    /// Takes the top goal on, given the answer to the question that it last asked. Gives its own answer, or none
    /// when it has asked another question.
    std::optional<bool> advance(std::optional<bool> answer) {
        Frame& frame = frames_.back();
        return frame.goal == Goal::Match ? advance_match(frame, answer) : advance_search(frame, answer);
    }

    std::optional<bool> advance_match(Frame& frame, std::optional<bool> answer) {
        const Compound& compound = program_.compounds[frame.compound];
        for (; frame.step < compound.tests.size(); ++frame.step, frame.item = 0) {
            const SimpleTest& test = compound.tests[frame.step];
            if (!test.holds_list()) {
                if (!passes(test, frame.node))
                    return false;
                continue;
            }
            bool found = answer.value_or(false);
            if (answer && !found)
                ++frame.item;
            answer.reset();
            while (!found && frame.item < test.count) {
                const uint32_t subject = program_.lists[test.first + frame.item];
                const auto known = ask(Goal::Match, frame.node, subject);
                if (!known)
                    return std::nullopt;
                found = *known;
                if (!found)
                    ++frame.item;
            }
            if (found == (test.kind == TestKind::Not))
                return false;
        }
        if (compound.combinator == Combinator::None)
            return true;
        if (answer)
            return answer;
        const NodeId node = frame.node;
        switch (compound.combinator) {
        case Combinator::Descendant:
            return compound.rightward ? ask(Goal::Subtree, document_.first_element_child(node), compound.next)
                                      : ask(Goal::Ancestors, document_.parent(node), compound.next);
        case Combinator::Child:
            return compound.rightward ? ask(Goal::Following, document_.first_element_child(node), compound.next)
                                      : ask(Goal::Match, document_.parent(node), compound.next);
        case Combinator::NextSibling:
            return compound.rightward ? ask(Goal::Match, document_.next_element_sibling(node), compound.next)
                                      : ask(Goal::Match, document_.previous_element_sibling(node), compound.next);
        case Combinator::SubsequentSibling:
            return compound.rightward ? ask(Goal::Following, document_.next_element_sibling(node), compound.next)
                                      : ask(Goal::Preceding, document_.previous_element_sibling(node), compound.next);
        case Combinator::None: break;
        }
        return true;
    }

    /// The goals other than `Match` ask whether one of a few nodes satisfies a goal, and stop at the first yes.
    std::optional<bool> advance_search(Frame& frame, std::optional<bool> answer) {
        if (answer.value_or(false))
            return true;
        while (true) {
            const uint32_t step = frame.step++;
            const NodeId node = frame.node;
            std::optional<bool> known;
            if (step == 0) {
                known = ask(Goal::Match, node, frame.compound);
            } else if (step == 1) {
                switch (frame.goal) {
                case Goal::Ancestors: known = ask(frame.goal, document_.parent(node), frame.compound); break;
                case Goal::Preceding:
                    known = ask(frame.goal, document_.previous_element_sibling(node), frame.compound);
                    break;
                case Goal::Following:
                    known = ask(frame.goal, document_.next_element_sibling(node), frame.compound);
                    break;
                case Goal::Subtree: known = ask(frame.goal, document_.first_element_child(node), frame.compound); break;
                case Goal::Match: break;
                }
            } else if (step == 2 && frame.goal == Goal::Subtree) {
                known = ask(frame.goal, document_.next_element_sibling(node), frame.compound);
            } else {
                return false;
            }
            // A question that waits for its answer has moved the frames, and `frame` with them.
            if (!known || *known)
                return known;
        }
    }

    /// `:scope` is a fragment or other root that is not an element, and the compound is `:scope` alone. Such a root
    /// can still stand at the left of a combinator, as in `:scope > p`.
    bool is_scope_root(NodeId node, uint32_t compound) const {
        const auto& tests = program_.compounds[compound].tests;
        return node == scope_ && scope_ != DOCUMENT_NODE && !tests.empty() &&
               std::ranges::all_of(tests, [](const SimpleTest& test) { return test.kind == TestKind::Scope; });
    }

    bool is_root(NodeId node) const { return document_.parent(node) == DOCUMENT_NODE && document_.is_element(node); }

    bool passes(const SimpleTest& test, NodeId node) {
        const Document& document = document_;
        const bool html = document.namespace_of(node) == Namespace::Html;
        switch (test.kind) {
        case TestKind::Type:
            if (test.space == NamespaceRule::None && document.namespace_of(node) != Namespace::None)
                return false;
            return test.name.empty() || equals(document.local_name(node), test.name, html);
        case TestKind::Id: return document.attribute(node, Name::Id) == std::string_view(test.name);
        case TestKind::Class: return document.has_class(node, test.name);
        case TestKind::Attribute:
            for (const Attribute& attribute : document.attributes(node)) {
                if (test.space == NamespaceRule::None && attribute.space != Namespace::None)
                    continue;
                if (equals(document.spelling(attribute.name), test.name, html) && value_matches(test, attribute.value))
                    return true;
            }
            return false;
        case TestKind::Root: return is_root(node);
        case TestKind::Empty:
            for (const NodeId child : document.children(node)) {
                if (document.is_element(child) || (document.is_text(child) && !document.data(child).empty()))
                    return false;
            }
            return true;
        case TestKind::Scope: return scope_ == DOCUMENT_NODE ? is_root(node) : node == scope_;
        case TestKind::Nth: return passes_nth(test, node);
        case TestKind::Is:
        case TestKind::Not:
        case TestKind::Has: break;
        }
        return false;
    }

    bool passes_nth(const SimpleTest& test, NodeId node) {
        if (test.a == 0 && test.b == 1 && !test.of_type) {
            return (test.from_end ? document_.next_element_sibling(node) : document_.previous_element_sibling(node)) ==
                   NO_NODE;
        }
        const Position& position = position_of(node);
        const uint32_t index = test.of_type ? (test.from_end ? position.type_from_end : position.type_index)
                                            : (test.from_end ? position.from_end : position.index);
        return nth_admits(test, index);
    }

    /// Counts the siblings once for all the children of a parent.
    const Position& position_of(NodeId node) {
        if (const auto known = positions_.find(node); known != positions_.end())
            return known->second;
        const NodeId parent = document_.parent(node);
        if (parent == NO_NODE)
            return positions_[node];
        const auto type = [&](NodeId element) {
            return (static_cast<uint64_t>(document_.name(element)) << 8) |
                   static_cast<uint64_t>(document_.namespace_of(element));
        };
        // An entry of each map: the key and value, with the node's link and hash, and a bucket.
        constexpr size_t ENTRY_BYTES = sizeof(std::pair<NodeId, Position>) + sizeof(uint64_t) + 3 * sizeof(void*);
        size_t children = 0;
        for (const NodeId child : document_.child_elements(parent)) {
            static_cast<void>(child);
            ++children;
        }
        budget_.reserve(2 * children * ENTRY_BYTES);
        std::unordered_map<uint64_t, uint32_t> per_type;
        uint32_t count = 0;
        for (const NodeId child : document_.child_elements(parent)) {
            Position& position = positions_[child];
            position.index = ++count;
            position.type_index = ++per_type[type(child)];
        }
        for (const NodeId child : document_.child_elements(parent)) {
            Position& position = positions_[child];
            position.from_end = count - position.index + 1;
            position.type_from_end = per_type[type(child)] - position.type_index + 1;
        }
        return positions_[node];
    }

    const SelectorProgram& program_;
    const Document& document_;
    const NodeId scope_;
    WorkBudget budget_;
    std::vector<Frame> frames_;
    AnswerTable answers_;
    std::unordered_map<NodeId, Position> positions_;
};

} // namespace

Result<Selector> Selector::parse(std::string_view text, Keeper* keeper) {
    auto program = TRY(compile_selector(text, keeper));
    return Selector(std::make_shared<const SelectorProgram>(std::move(program)));
}

size_t Selector::memory_usage() const {
    const SelectorProgram& program = *program_;
    size_t bytes = sizeof(SelectorProgram) + program.compounds.capacity() * sizeof(Compound) +
                   (program.lists.capacity() + program.subjects.capacity()) * sizeof(uint32_t);
    for (const Compound& compound : program.compounds) {
        bytes += compound.tests.capacity() * sizeof(SimpleTest);
        for (const SimpleTest& test : compound.tests)
            bytes += heap_bytes(test.name) + heap_bytes(test.value);
    }
    return bytes;
}

bool Selector::matches(const Document& document, NodeId node, Keeper* scratch) const {
    return document.is_element(node) && Matcher(*program_, document, node, scratch).matches(node);
}

NodeId Selector::closest(const Document& document, NodeId node, Keeper* scratch) const {
    Matcher matcher(*program_, document, node, scratch);
    for (NodeId at = node; at != NO_NODE; at = document.step(document.parent(at))) {
        if (document.is_element(at) && matcher.matches(at))
            return at;
    }
    return NO_NODE;
}

NodeId Selector::first(const Document& document, NodeId root, Keeper* scratch) const {
    Matcher matcher(*program_, document, root, scratch);
    for (const NodeId element : document.descendant_elements(root)) {
        if (matcher.matches(element))
            return element;
    }
    return NO_NODE;
}

std::vector<NodeId> Selector::all(const Document& document, NodeId root, Keeper* scratch) const {
    Matcher matcher(*program_, document, root, scratch);
    WorkBudget budget(scratch);
    std::vector<NodeId> found;
    for (const NodeId element : document.descendant_elements(root)) {
        if (matcher.matches(element)) {
            budget.make_room(found);
            found.push_back(element);
        }
    }
    return found;
}

} // namespace mavo::html
