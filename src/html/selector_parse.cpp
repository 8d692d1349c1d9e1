/*
 * Compiles selector text into a flat program by recursive descent over tokens that are all read up
 * front. A list splits into complex selectors, those into compounds, and a compound into simple
 * tests; :is, :where, :not and :has go back to the list level, one deeper. The methods share one
 * cursor into the tokens and one growing program, where compounds refer to each other by index, so
 * the compounds of a nested list are stored before the compound that holds it. Faults travel up as
 * error results, while a refusal by the keeper leaves as its exception. Only a forgiving list
 * recovers from a fault.
 */
#include "base/ascii.h"
#include "base/format.h"
#include "html/selector_program.h"
#include "html/selector_tokens.h"

#include <algorithm>
#include <cmath>
#include <optional>

// Selectors Level 4 as `querySelector` reads them, with no namespace declared. The messages name the first fault.
namespace mavo::html {

namespace {

using css::Token;
using css::TokenType;

/// A token as CSS text in double quotes, so that a message shows where it stands.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F)
                out += fmt::format("\\u{{{:x}}}", static_cast<uint8_t>(c));
            else
                out.push_back(c);
        }
    }
    return out + "\"";
}

// The end has no source text to quote, so it has a message of its own. An at-keyword is shown by
// its value, which lacks the @, and other tokens as they were written.
std::unexpected<Error> unexpected(const Token& token) {
    if (token.type == TokenType::End)
        return fail("Unexpected EOL");
    if (token.type == TokenType::AtKeyword)
        return fail("Invalid @-rule {}", quoted(token.value));
    return fail("Token {} was not expected", quoted(token.source));
}

// Converting a double outside the range of int32_t is undefined, so the value is clamped first.
// Both limits are exact as doubles. A position such as 3000000000 becomes 2147483647 and is no
// fault.
int32_t clamp_to_int(double value) {
    return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

bool is_ident(const Token& token, std::string_view name) {
    return token.type == TokenType::Ident && equals_ignoring_ascii_case(token.value, name);
}

// Room is asked for every list as it grows, and for the text and its copies at the start: the preprocessed text, the
// tokens' values (no longer than the text they are read from, and as much again for their growth) and the names and
// values that the tests copy from them.
class Parser {
public:
    // The comma expression asks for the room before text_ is built: members are initialised in the
    // order of their declaration, and budget_ is the first of them.
    Parser(std::string_view text, WorkBudget& budget)
        : budget_((budget.reserve(TEXT_COPIES * text.size()), budget)), text_(css::preprocess(text)),
          tokens_(css::tokenize(text_, budget_)) {}

    Result<SelectorProgram> run() {
        program_.subjects = TRY(parse_list(false, false, 0));
        if (peek().type != TokenType::End)
            return unexpected(peek());
        return std::move(program_);
    }

private:
    // The last token is the End token, so a look beyond it gives End again and callers need not
    // check how far they look ahead.
    const Token& peek(size_t ahead = 0) const { return tokens_[std::min(at_ + ahead, tokens_.size() - 1)]; }

    // The reference stays valid when the cursor moves on, as tokens_ does not change once built;
    // callers read it after later calls. End is never passed, so taking it twice gives it twice.
    const Token& take() {
        budget_.step();
        const Token& token = peek();
        if (token.type != TokenType::End)
            ++at_;
        return token;
    }

    // Tells whether there was any, from which parse_complex knows a descendant combinator. It
    // loops because a comment between two spaces leaves two whitespace tokens in a row.
    bool skip_whitespace() {
        const bool any = peek().type == TokenType::Whitespace;
        while (peek().type == TokenType::Whitespace)
            ++at_;
        return any;
    }

    Result<void> expect(TokenType type) {
        if (peek().type != type)
            return unexpected(peek());
        take();
        return {};
    }

    /// Items up to the end of the text or, nested, up to the closing parenthesis, which is left in place. A forgiving
    /// list drops the items that do not parse.
    Result<std::vector<uint32_t>> parse_list(bool relative, bool forgiving, int depth) {
        std::vector<uint32_t> subjects;
        const TokenType closing = depth == 0 ? TokenType::End : TokenType::RightParen;
        while (true) {
            const size_t start = at_;
            auto subject = parse_item(relative, depth, closing);
            if (subject) {
                budget_.make_room(subjects);
                subjects.push_back(*subject);
            } else if (!forgiving || too_deep_) {
                // A nesting fault passes through forgiving lists too. Otherwise :is() would drop
                // the item that is too deep, and the selector would compile without it.
                return std::unexpected(std::move(subject).error());
            } else {
                // Back to the start of the item, so that skip_item also counts the brackets that
                // the failed parse had taken. In :is(:nth-child(x, y), d) the fault is at x;
                // without the return, the comma after x would seem to end the item. Compounds
                // already added for the item stay in the program, but no subject leads to them.
                at_ = start;
                skip_item();
            }
            // An empty :is() ends here with no subjects. So does a forgiving list that runs into
            // the end of the text, and the caller's expect then reports the missing parenthesis.
            if (peek().type != TokenType::Comma)
                return subjects;
            take();
        }
    }

    Result<uint32_t> parse_item(bool relative, int depth, TokenType closing) {
        skip_whitespace();
        const uint32_t subject = TRY(parse_complex(relative, depth));
        skip_whitespace();
        // parse_complex stops at the first token it cannot use without judging it, so leftovers
        // are refused here. At the top level the closing type is End, which makes a stray ) a
        // fault.
        if (peek().type != TokenType::Comma && peek().type != closing)
            return unexpected(peek());
        return subject;
    }

    /// Passes over the rest of a list item, up to a comma or the closing parenthesis of the list. Blocks within it
    /// are passed over whole, and a closing bracket that closes nothing is one more token of the item.
    void skip_item() {
        // The closing brackets still awaited, innermost last. In "foo(b, c), d" the first comma
        // finds one awaited and is passed over; the second finds none and ends the item.
        std::vector<TokenType> closers;
        for (;; take()) {
            const TokenType type = peek().type;
            budget_.make_room(closers);
            switch (type) {
            case TokenType::End: return;
            case TokenType::Function:
            case TokenType::LeftParen: closers.push_back(TokenType::RightParen); break;
            case TokenType::LeftBracket: closers.push_back(TokenType::RightBracket); break;
            case TokenType::LeftBrace: closers.push_back(TokenType::RightBrace); break;
            case TokenType::Comma:
            case TokenType::RightParen:
                if (closers.empty())
                    return;
                [[fallthrough]];
            default:
                // A comma inside a block arrives here too and matches no closer. A bracket of the
                // wrong kind, such as ] within parentheses, leaves the stack as it is.
                if (!closers.empty() && closers.back() == type)
                    closers.pop_back();
            }
        }
    }

    static std::optional<Combinator> combinator_of(const Token& token) {
        if (token.is_delim('>'))
            return Combinator::Child;
        if (token.is_delim('+'))
            return Combinator::NextSibling;
        if (token.is_delim('~'))
            return Combinator::SubsequentSibling;
        return std::nullopt;
    }

    static bool starts_compound(const Token& token) {
        switch (token.type) {
        case TokenType::Ident:
        case TokenType::Hash:
        case TokenType::LeftBracket:
        case TokenType::Colon: return true;
        default: return token.is_delim('*') || token.is_delim('.') || token.is_delim('|');
        }
    }

    // Gives an index and not a reference, since a later addition may move the elements.
    uint32_t add_compound(Compound compound) {
        budget_.make_room(program_.compounds);
        program_.compounds.push_back(std::move(compound));
        return static_cast<uint32_t>(program_.compounds.size() - 1);
    }

    /// Gives the subject: the rightmost compound, or for a relative selector the anchor's compound.
    Result<uint32_t> parse_complex(bool relative, int depth) {
        uint32_t previous = 0;
        uint32_t anchor = 0;
        Combinator combinator = Combinator::None;
        if (relative) {
            // The anchor is the empty compound that the chain starts from. A leading combinator is
            // optional: :has(a) looks among descendants, :has(> a) among children.
            anchor = previous = add_compound({.rightward = true});
            combinator = combinator_of(peek()).value_or(Combinator::Descendant);
            if (combinator != Combinator::Descendant) {
                take();
                skip_whitespace();
            }
        }
        while (true) {
            Compound parsed = TRY(parse_compound(depth));
            parsed.rightward = relative;
            const uint32_t current = add_compound(std::move(parsed));
            if (combinator != Combinator::None) {
                // Looked up only after add_compound, which may move the elements. For "a > b",
                // compound 1 (b) gets Child with next 0, and 1 is returned. For :has(> a b),
                // anchor 0 links by Child to 1, which links by Descendant to 2, and 0 is returned.
                Compound& linked = program_.compounds[relative ? previous : current];
                linked.combinator = combinator;
                linked.next = relative ? current : previous;
            }
            previous = current;
            const bool spaced = skip_whitespace();
            // An explicit combinator takes precedence over the space before it, so "a > b" is no
            // descendant followed by a stray >. Space before a comma or a closing parenthesis is
            // no combinator at all.
            if (const auto explicit_combinator = combinator_of(peek())) {
                combinator = *explicit_combinator;
                take();
                skip_whitespace();
            } else if (spaced && starts_compound(peek())) {
                combinator = Combinator::Descendant;
            } else {
                return relative ? anchor : previous;
            }
        }
    }

    Result<Compound> parse_compound(int depth) {
        std::vector<SimpleTest> simple;
        std::vector<SimpleTest> nested;
        // Kept apart from the tests, because * is a valid compound but adds none.
        bool any = false;
        if (peek().type == TokenType::Ident || peek().is_delim('*') || peek().is_delim('|')) {
            TRY(parse_type(simple));
            any = true;
        }
        while (true) {
            // Room for one more test in each round. The An+B branch of parse_pseudo_class relies
            // on it when it adds its test.
            budget_.make_room(simple);
            const Token& token = peek();
            if (token.type == TokenType::Hash) {
                // A hash such as #1a is a token, but its name does not start like an identifier,
                // so it is no id selector.
                if (!token.is_id)
                    return unexpected(token);
                simple.push_back({.kind = TestKind::Id, .name = token.value});
                take();
            } else if (token.is_delim('.')) {
                take();
                if (peek().type != TokenType::Ident)
                    return unexpected(peek());
                simple.push_back({.kind = TestKind::Class, .name = take().value});
            } else if (token.type == TokenType::LeftBracket) {
                take();
                simple.push_back(TRY(parse_attribute()));
            } else if (token.type == TokenType::Colon) {
                take();
                TRY(parse_pseudo_class(simple, nested, depth));
            } else {
                break;
            }
            any = true;
        }
        if (!any)
            return unexpected(peek());
        // The cheap tests run first, and a `:has` last of all.
        budget_.make_room(simple, nested.size());
        // The partition may borrow a buffer as long as the list.
        budget_.reserve(nested.size() * sizeof(SimpleTest));
        // Stable, so that the others keep their written order: :has(b):not(c).d is tested as .d,
        // then :not(c), then :has(b).
        std::ranges::stable_partition(nested, [](const SimpleTest& test) { return test.kind != TestKind::Has; });
        simple.insert(simple.end(), std::make_move_iterator(nested.begin()), std::make_move_iterator(nested.end()));
        return Compound{.tests = std::move(simple)};
    }

    /// A name after `ns|`, `*|` or `|`, or alone; `*` for any name.
    Result<std::string> parse_local_name() {
        const Token& token = peek();
        if (token.type != TokenType::Ident && !token.is_delim('*'))
            return unexpected(token);
        take();
        return token.type == TokenType::Ident ? token.value : std::string("*");
    }

    Result<void> parse_type(std::vector<SimpleTest>& tests) {
        NamespaceRule space = NamespaceRule::Any;
        std::string name;
        if (peek().is_delim('|')) {
            take();
            space = NamespaceRule::None;
            name = TRY(parse_local_name());
        } else {
            name = TRY(parse_local_name());
            if (peek().is_delim('|')) {
                take();
                // A prefix other than * is refused, as none is declared, but only once the name
                // after the bar has been read. A fault in that name is thus reported first.
                const bool declared = name == "*";
                name = TRY(parse_local_name());
                if (!declared)
                    return fail("The qualified name was invalid");
            }
        }
        // Both * and *|* admit every element and need no test. |* still adds one, with an empty
        // name, for the sake of its namespace rule.
        if (name == "*" && space == NamespaceRule::Any)
            return {};
        budget_.make_room(tests);
        tests.push_back({.kind = TestKind::Type, .space = space, .name = name == "*" ? std::string() : name});
        return {};
    }

    /// After the opening bracket.
    Result<SimpleTest> parse_attribute() {
        SimpleTest test{.kind = TestKind::Attribute, .space = NamespaceRule::None};
        skip_whitespace();
        // A bar separates a prefix only if a name follows at once. In [lang|=en] an = follows, so
        // the bar is left for the operator below.
        const auto bar_then_name = [&](size_t ahead) {
            return peek(ahead).is_delim('|') && peek(ahead + 1).type == TokenType::Ident;
        };
        if (bar_then_name(0)) {
            take();
        } else if (peek().is_delim('*') && bar_then_name(1)) {
            take();
            take();
            test.space = NamespaceRule::Any;
        } else if (peek().type == TokenType::Ident && bar_then_name(1)) {
            take();
            take();
            take();
            return fail("The qualified name was invalid");
        } else if (peek().type != TokenType::Ident) {
            return unexpected(peek());
        }
        test.name = take().value;
        skip_whitespace();
        const Token& matcher = take();
        if (matcher.type == TokenType::RightBracket)
            return test;
        if (matcher.is_delim('=')) {
            test.op = AttributeOperator::Equals;
        } else if (matcher.type == TokenType::Delim && matcher.value.size() == 1 && peek().is_delim('=')) {
            switch (matcher.value[0]) {
            case '~': test.op = AttributeOperator::Includes; break;
            case '|': test.op = AttributeOperator::DashMatch; break;
            case '^': test.op = AttributeOperator::Prefix; break;
            case '$': test.op = AttributeOperator::Suffix; break;
            case '*': test.op = AttributeOperator::Substring; break;
            default: return unexpected(matcher);
            }
            take();
        } else {
            return unexpected(matcher);
        }
        skip_whitespace();
        // A bare number is neither of these: [a=1] is refused, [a="1"] is accepted.
        if (peek().type != TokenType::Ident && peek().type != TokenType::String)
            return unexpected(peek());
        test.value = take().value;
        skip_whitespace();
        if (peek().type == TokenType::Ident) {
            // The flag s is accepted too, and leaves ignore_case false.
            if (is_ident(peek(), "i"))
                test.ignore_case = true;
            else if (!is_ident(peek(), "s"))
                return unexpected(peek());
            take();
            skip_whitespace();
        }
        TRY(expect(TokenType::RightBracket));
        return test;
    }

    /// After the colon.
    Result<void> parse_pseudo_class(std::vector<SimpleTest>& simple, std::vector<SimpleTest>& nested, int depth) {
        const Token& token = peek();
        if (token.type == TokenType::Colon) {
            take();
            if (peek().type == TokenType::End)
                return unexpected(peek());
            if (peek().type != TokenType::Ident)
                return fail("Expected identity for pseudoelement, got {} instead", quoted(peek().source));
            // No pseudo-element is known.
            return unexpected(peek());
        }
        if (token.type == TokenType::Ident) {
            const std::string name = ascii_lowercase(token.value);
            // Gives 0n+1, which admits position 1 alone. Of three siblings, the first is 1 from
            // the start but 3 from the end, so it fails the second test of :only-child.
            const auto position = [](bool from_end, bool of_type) {
                return SimpleTest{.kind = TestKind::Nth, .from_end = from_end, .of_type = of_type, .b = 1};
            };
            // `:only-*` gives two tests.
            budget_.make_room(simple, 2);
            if (name == "root")
                simple.push_back({.kind = TestKind::Root});
            else if (name == "empty")
                simple.push_back({.kind = TestKind::Empty});
            else if (name == "scope")
                simple.push_back({.kind = TestKind::Scope});
            else if (name == "first-child" || name == "first-of-type")
                simple.push_back(position(false, name == "first-of-type"));
            else if (name == "last-child" || name == "last-of-type")
                simple.push_back(position(true, name == "last-of-type"));
            else if (name == "only-child" || name == "only-of-type")
                simple.insert(simple.end(),
                              {position(false, name == "only-of-type"), position(true, name == "only-of-type")});
            else
                return unexpected(token);
            take();
            return {};
        }
        if (token.type != TokenType::Function)
            return unexpected(token);
        const std::string name = ascii_lowercase(token.value);
        if (name == "is" || name == "where" || name == "not" || name == "has") {
            // The top level has depth 0, so with a limit of 32 the 32nd level is accepted and the
            // 33rd refused. This also bounds the recursion of the parser itself.
            if (depth >= MAX_SELECTOR_NESTING) {
                too_deep_ = true;
                return fail("Unexpected error occurred. Please report this to the developer\n"
                            "the selector nests :is(), :where(), :not() and :has() more than {} deep",
                            MAX_SELECTOR_NESTING);
            }
            take();
            // :where differs from :is only in specificity, which the program does not record, so
            // both become Is.
            const TestKind kind = name == "not" ? TestKind::Not : name == "has" ? TestKind::Has : TestKind::Is;
            // Only :has takes relative selectors, and only :is and :where forgive. One bad item in
            // :not or :has is a fault of the whole pseudo-class.
            const auto subjects = TRY(parse_list(kind == TestKind::Has, kind == TestKind::Is, depth + 1));
            TRY(expect(TokenType::RightParen));
            budget_.make_room(nested);
            budget_.make_room(program_.lists, subjects.size());
            // The start is taken after the nested parse, which may have appended lists of its own;
            // that keeps each range contiguous. In :is(:not(a, b), c) the :not gets first 0 and
            // count 2, then the :is gets first 2 and count 2.
            nested.push_back({.kind = kind,
                              .first = static_cast<uint32_t>(program_.lists.size()),
                              .count = static_cast<uint32_t>(subjects.size())});
            program_.lists.insert(program_.lists.end(), subjects.begin(), subjects.end());
            return {};
        }
        const bool from_end = name == "nth-last-child" || name == "nth-last-of-type";
        const bool of_type = name == "nth-of-type" || name == "nth-last-of-type";
        if (!from_end && !of_type && name != "nth-child")
            return unexpected(token);
        take();
        skip_whitespace();
        // Only An+B is read: in "2n+1 of .x" the word after it is refused by the expect below.
        SimpleTest test{.kind = TestKind::Nth, .from_end = from_end, .of_type = of_type};
        TRY(parse_an_plus_b(test));
        skip_whitespace();
        TRY(expect(TokenType::RightParen));
        simple.push_back(std::move(test));
        return {};
    }

    // For a B whose sign stands apart, so that "2n + +1" is refused. The result is never negative,
    // hence negating it cannot overflow.
    static std::optional<int32_t> signless_integer(const Token& token) {
        if (token.type != TokenType::Number || !token.integer || token.has_sign)
            return std::nullopt;
        return clamp_to_int(token.number);
    }

    /// The An+B notation (CSS Syntax Level 3, section 6), from its tokens.
    Result<void> parse_an_plus_b(SimpleTest& test) {
        const Token& first = peek();
        if (first.type == TokenType::Number && first.integer) {
            test.b = clamp_to_int(take().number);
            return {};
        }
        if (is_ident(first, "odd") || is_ident(first, "even")) {
            test.a = 2;
            test.b = is_ident(take(), "odd") ? 1 : 0;
            return {};
        }
        // What follows the "n" of the A part, which must hold one.
        std::string rest;
        // The unit may hold some or all of B, since a minus and digits belong to names. 2n+1 comes
        // as 2 with unit n, then the number +1; 2n-1 comes as 2 with unit n-1.
        if (first.type == TokenType::Dimension && first.integer) {
            test.a = clamp_to_int(first.number);
            rest = ascii_lowercase(first.value);
        } else if (first.is_delim('+') && peek(1).type == TokenType::Ident) {
            take();
            test.a = 1;
            rest = ascii_lowercase(peek().value);
        } else if (first.type == TokenType::Ident) {
            rest = ascii_lowercase(first.value);
            // -n+3 gives a = -1 and b = 3, which admits positions 3, 2 and 1.
            test.a = rest.starts_with('-') ? -1 : 1;
            if (rest.starts_with('-'))
                rest.erase(0, 1);
        } else {
            return unexpected(first);
        }
        // Kept so that a fault found in its tail, after the cursor has moved on, still names this
        // token.
        const Token& a_part = peek();
        if (!rest.starts_with('n'))
            return unexpected(a_part);
        take();
        rest.erase(0, 1);
        if (rest.empty()) {
            skip_whitespace();
            const Token& next = peek();
            // An unsigned number, as in "2n 1", is not taken here; the caller's expect refuses it.
            if (next.type == TokenType::Number && next.integer && next.has_sign) {
                test.b = clamp_to_int(take().number);
            } else if (next.is_delim('+') || next.is_delim('-')) {
                take();
                skip_whitespace();
                const auto b = signless_integer(peek());
                if (!b)
                    return unexpected(peek());
                take();
                test.b = next.is_delim('-') ? -*b : *b;
            }
            return {};
        }
        // The minus ended up in the unit but the digits did not, as in "2n- 1", which gives b =
        // -1.
        if (rest == "-") {
            skip_whitespace();
            const auto b = signless_integer(peek());
            if (!b)
                return unexpected(peek());
            take();
            test.b = -*b;
            return {};
        }
        // Here the tail is neither empty nor a lone minus, so after a minus there is at least one
        // character to check. n-12 leaves -12 and gives b = -12; n-2x is refused.
        const std::string_view digits = std::string_view(rest).substr(1);
        if (!rest.starts_with('-') || !std::ranges::all_of(digits, is_ascii_digit))
            return unexpected(a_part);
        test.b = -clamp_to_int(std::strtod(std::string(digits).c_str(), nullptr));
        return {};
    }

    static constexpr size_t TEXT_COPIES = 4;

    WorkBudget& budget_;
    // Must be declared before tokens_, which is built from it.
    std::string text_;
    css::Tokens tokens_;
    size_t at_ = 0;
    SelectorProgram program_;
    // Set once and never cleared, so that each enclosing list gives up as well.
    bool too_deep_ = false;
};

} // namespace

// The parser keeps a reference to the budget, which therefore has to outlive it. The program has
// its own strings and indices, and stays valid when the text is gone.
Result<SelectorProgram> compile_selector(std::string_view text, Keeper* keeper) {
    WorkBudget budget(keeper);
    return Parser(text, budget).run();
}

} // namespace mavo::html
