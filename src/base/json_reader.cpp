#include "base/ascii.h"
#include "base/json.h"
#include "base/text.h"

#include <charconv>
#include <cmath>

namespace mavo {

namespace {

/// What is wrong. It becomes a message only for callers who want one: scanning a script fails often.
template <class T = void>
using Parsed = Result<T, const char*>;

constexpr std::unexpected<const char*> END_IN_VALUE("EOF while parsing a value");
constexpr std::unexpected<const char*> END_IN_STRING("EOF while parsing a string");
constexpr std::unexpected<const char*> INVALID_NUMBER("invalid number");

constexpr std::unexpected<const char*> TOO_LARGE("too large");

/// Stands in for the values while a text is only weighed: it keeps nothing.
struct Weighed {
    Weighed() = default;
    template <class T>
    Weighed(T&&) {} // NOLINT(bugprone-forwarding-reference-overload): it is meant to take anything.
    static Weighed array() { return {}; }
    static Weighed object() { return {}; }
};

// What the values of a document hold, as the allocator that the executable links counts it (measured with it, a
// kind of value at a time, in text of some 17 MB). Each value takes its slot in the array or the member that holds it.
// A string takes a block for itself, whatever its length, and one more for its bytes once they are too many to sit in
// it; an array takes a block for itself, and the slots of its elements, which it grows by doubling: each earlier
// block of slots is left behind, and the allocator keeps what it is given back while the parse goes on. An object
// takes a block for itself and a node for each member, its key's bytes apart. Freeing a value costs too: the library
// gathers the parts of an array or an object in a list of slots, which grows by doubling as well, and most for the
// members of one large object. The estimate errs on the side of more.
constexpr size_t SLOT_COST = sizeof(Json);
constexpr size_t FREEING_COST = 2 * SLOT_COST;
constexpr size_t STRING_COST = 32;
constexpr size_t ARRAY_COST = 32;
constexpr size_t OBJECT_COST = 48;
constexpr size_t MEMBER_COST = 96;
constexpr size_t LONGEST_STRING_IN_PLACE = 15;
/// A string's own block holds at least this many bytes, once it needs one.
constexpr size_t SHORTEST_STRING_BLOCK = 31;
/// The allocator's size classes lie a quarter apart, so a block takes up to a quarter more than it asks for; past
/// this much, the rest of a block is never touched, and costs nothing.
constexpr size_t MOST_ROUNDING = 64 << 10;
/// No text costs more than this for each of its bytes: `[{},{},…]` costs the most, 128 bytes for three.
constexpr size_t MOST_COST_PER_BYTE = 48;
/// The same for an outline, whose items are larger than slots: `[0,0,…]` costs the most, 200 bytes for two.
constexpr size_t MOST_OUTLINE_COST_PER_BYTE = 128;

/// The bytes of a string of `capacity` bytes, beside the block of the string itself.
size_t string_bytes_cost(size_t capacity) {
    if (capacity <= LONGEST_STRING_IN_PLACE)
        return 0;
    const size_t block = std::max(capacity + 1, SHORTEST_STRING_BLOCK);
    return block + std::min(block / 4, MOST_ROUNDING);
}

/// What a list of `slot`-byte slots that grows by doubling costs as its `index`th slot is filled: the slot, and at
/// each doubling the block of slots that the new one replaces.
size_t slot_cost(size_t index, size_t slot) {
    const bool grows = index != 0 && (index & (index - 1)) == 0;
    return slot + (grows ? index * slot : 0);
}

template <class Value>
class Reader {
public:
    Reader(std::string_view text, size_t depth_limit, bool refuses_repeats = false,
           size_t memory_limit = NO_JSON_MEMORY_LIMIT)
        : text_(text), depth_left_(depth_limit), refuses_repeats_(refuses_repeats), memory_limit_(memory_limit) {}

    size_t position() const { return position_; }
    /// What the values read so far hold.
    size_t held() const { return held_; }

    Result<Value> read_document() { return finish_document(read_value()); }

    Result<JsonOutline> read_outline() {
        JsonOutline outline;
        size_t count = 0;
        const auto read_item = [&](Text key) -> Parsed<> {
            TRY(charge(FREEING_COST + slot_cost(count++, sizeof(JsonOutline::Item))));
            Value value = TRY(read_value());
            if constexpr (!WEIGHS)
                outline.items.push_back({std::move(key), std::move(value), position_});
            return {};
        };
        const auto read_shell = [&]() -> Parsed<Value> {
            if (!skip_whitespace() || (peek() != '[' && peek() != '{'))
                return read_value();
            const bool is_array = peek() == '[';
            TRY(is_array ? read_elements([&] { return read_item(""); }) : read_members(read_item));
            return is_array ? Value::array() : Value::object();
        };
        Value shell = TRY(finish_document(read_shell()));
        if constexpr (!WEIGHS)
            outline.shell = std::move(shell);
        return outline;
    }

    // Flattened: the calls that reading a value makes, down to moving a string into place, are what reading costs,
    // and left to themselves they are not all inlined.
    [[gnu::flatten]] Parsed<Value> read_value() {
        if (!skip_whitespace())
            return END_IN_VALUE;
        switch (peek()) {
        case 'n': return read_literal("null", nullptr);
        case 't': return read_literal("true", true);
        case 'f': return read_literal("false", false);
        case '"': {
            // Moved into its value straight from the result, which TRY would first move out of.
            auto text = read_string();
            if (!text)
                return std::unexpected(text.error());
            return Value(std::move(*text));
        }
        case '[': return read_array();
        case '{': return read_object();
        default: return peek() == '-' || is_ascii_digit(peek()) ? read_number() : refuse_next("expected value");
        }
    }

private:
    bool at_end() const { return position_ == text_.size(); }
    char peek() const { return at_end() ? '\0' : text_[position_]; }

    bool take(char wanted) {
        const bool found = peek() == wanted;
        position_ += found ? 1 : 0;
        return found;
    }

    /// False at the end of the text.
    bool skip_whitespace() {
        while (take(' ') || take('\n') || take('\t') || take('\r')) {
        }
        return !at_end();
    }

    /// Fails with the position on the next byte, the one at fault.
    std::unexpected<const char*> refuse_next(const char* reason) {
        position_ += at_end() ? 0 : 1;
        return std::unexpected(reason);
    }

    static constexpr bool WEIGHS = std::is_same_v<Value, Weighed>;
    /// What a string is read into: nothing while the text is only weighed.
    using Text = std::conditional_t<WEIGHS, Weighed, std::string>;

    /// Counts what a value holds, and fails once the values pass the limit.
    Parsed<> charge(size_t cost) {
        if (cost > memory_limit_ - std::min(memory_limit_, held_))
            return TOO_LARGE;
        held_ += cost;
        return {};
    }

    Result<Value> finish_document(Parsed<Value> value) {
        if (value && skip_whitespace())
            value = refuse_next("trailing characters");
        if (!value && value.error() == REPEATED_KEY)
            return fail_in_json(fmt::format("duplicate field `{}`", escape_control_characters(repeated_key_)),
                                text_.substr(0, position_));
        if (!value && value.error() == TOO_LARGE.error()) {
            return fail_in_json(fmt::format("too large: its values would take more than {} bytes", memory_limit_),
                                text_.substr(0, position_));
        }
        if (!value)
            return fail_in_json(value.error(), text_.substr(0, position_));
        return std::move(*value);
    }

    Parsed<Value> read_literal(std::string_view word, Value value) {
        for (const char c : word) {
            if (!take(c))
                return at_end() ? END_IN_VALUE : refuse_next("expected ident");
        }
        return value;
    }

    Parsed<> read_digits() {
        if (!is_ascii_digit(peek()))
            return at_end() ? END_IN_VALUE : refuse_next(INVALID_NUMBER.error());
        while (is_ascii_digit(peek()))
            ++position_;
        return {};
    }

    Parsed<Value> read_number() {
        const char* start = text_.data() + position_;
        const bool negative = take('-');
        if (!take('0'))
            TRY(read_digits());
        else if (is_ascii_digit(peek()))
            return refuse_next(INVALID_NUMBER.error());
        const size_t integer_end = position_;
        if (take('.'))
            TRY(read_digits());
        if (take('e') || take('E')) {
            if (!take('+'))
                take('-');
            TRY(read_digits());
        }

        const char* end = text_.data() + position_;
        if (position_ == integer_end) {
            if (uint64_t value = 0; !negative && std::from_chars(start, end, value).ec == std::errc())
                return Value(value);
            // "-0" is left to become a double, which has that value.
            if (int64_t value = 0; std::from_chars(start, end, value).ec == std::errc() && value != 0)
                return Value(value);
        }
        double value = 0;
        // from_chars does not say which way it left the range, and only overflow is an error.
        if (std::from_chars(start, end, value).ec != std::errc())
            value = std::strtod(std::string(start, end).c_str(), nullptr);
        if (std::isinf(value))
            return std::unexpected("number out of range");
        return Value(value);
    }

    Parsed<char32_t> read_code_unit() {
        char32_t unit = 0;
        for (int i = 0; i < 4; ++i, ++position_) {
            if (hex_digit_value(peek()) < 0)
                return at_end() ? END_IN_STRING : refuse_next("invalid escape");
            unit = unit << 4 | hex_digit_value(peek());
        }
        return unit;
    }

    /// Reads what follows a backslash.
    Parsed<char32_t> read_escape() {
        if (const size_t index = std::string_view("\"\\/bfnrt").find(peek()); index != std::string_view::npos) {
            ++position_;
            return U"\"\\/\b\f\n\r\t"[index];
        }
        if (!take('u'))
            return at_end() ? END_IN_STRING : refuse_next("invalid escape");
        const char32_t first = TRY(read_code_unit());
        if (first < 0xD800 || first > 0xDFFF)
            return first;
        if (first < 0xDC00) {
            if (!take('\\') || !take('u'))
                return at_end() ? END_IN_STRING : refuse_next("unexpected end of hex escape");
            if (const char32_t second = TRY(read_code_unit()); second >= 0xDC00 && second <= 0xDFFF)
                return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
        }
        return std::unexpected("lone leading surrogate in hex escape");
    }

    /// The bytes from `from`, inside a string, to its closing quote, or to the end of the text.
    [[gnu::noinline]] size_t rest_of_string(size_t from) const {
        const auto ends_run = [](char c) { return c == '"' || c == '\\'; };
        size_t end = from;
        while (end < text_.size()) {
            end = std::find_if(text_.begin() + end, text_.end(), ends_run) - text_.begin();
            if (end == text_.size() || text_[end] == '"')
                break;
            end += 2;
        }
        return std::min(end, text_.size()) - from;
    }

    /// Nothing while the text is only weighed. A key has no block of its own: it sits in its member's node. A string
    /// with escapes is given room at once for its text, which its value never outgrows, rather than growing by
    /// doubling as it is decoded.
    template <bool IS_KEY = false>
    Parsed<Text> read_string() {
        constexpr size_t own_cost = IS_KEY ? 0 : STRING_COST;
        Text result;
        size_t size = 0;
        bool escaped = false;
        const size_t text_start = ++position_;
        for (;;) {
            const size_t start = position_;
            const auto ends_run = [](char c) { return static_cast<uint8_t>(c) < 0x20 || c == '"' || c == '\\'; };
            position_ = std::find_if(text_.begin() + start, text_.end(), ends_run) - text_.begin();
            const std::string_view run = text_.substr(start, position_ - start);
            // Weighing needs only the length; what is wrong with the text is found as it is read.
            if (!WEIGHS && !is_valid_utf8(run))
                return std::unexpected("invalid unicode code point");
            size += run.size();
            if constexpr (!WEIGHS)
                result += run;
            if (take('"')) {
                TRY(charge(own_cost + string_bytes_cost(escaped ? position_ - 1 - text_start : size)));
                return result;
            }
            if (at_end())
                return END_IN_STRING;
            if (peek() != '\\')
                return refuse_next("control character (\\u0000-\\u001F) found while parsing a string");
            // Only the value itself needs the length of its text before it ends, which is then what it costs.
            if constexpr (!WEIGHS) {
                if (!escaped)
                    result.reserve(size + rest_of_string(position_));
            }
            escaped = true;
            ++position_;
            const char32_t code_point = TRY(read_escape());
            if constexpr (!WEIGHS)
                append_utf8(result, code_point);
        }
    }

    /// Reads from an opening bracket to its `closer`, calling `read_item` at each item.
    template <class ReadItem>
    Parsed<> read_items(char closer, const char* unfinished, const char* unseparated, ReadItem read_item) {
        if (depth_left_ <= 1)
            return refuse_next("recursion limit exceeded");
        --depth_left_;
        ++position_;
        for (bool first = true;; first = false) {
            if (!skip_whitespace())
                return std::unexpected(unfinished);
            if (take(closer))
                break;
            if (!first && !take(','))
                return refuse_next(unseparated);
            if (!skip_whitespace())
                return END_IN_VALUE;
            if (peek() == closer)
                return refuse_next("trailing comma");
            TRY(read_item());
        }
        ++depth_left_;
        return {};
    }

    template <class ReadElement>
    Parsed<> read_elements(ReadElement read_element) {
        return read_items(']', "EOF while parsing a list", "expected `,` or `]`", read_element);
    }

    /// Calls `read_member` with each key, to read the value that follows.
    template <class ReadMember>
    Parsed<> read_members(ReadMember read_member) {
        constexpr const char* UNFINISHED = "EOF while parsing an object";
        return read_items('}', UNFINISHED, "expected `,` or `}`", [&]() -> Parsed<> {
            if (peek() != '"')
                return refuse_next("key must be a string");
            Text key = TRY(read_string<true>());
            if (!skip_whitespace())
                return std::unexpected(UNFINISHED);
            if (!take(':'))
                return refuse_next("expected `:`");
            return read_member(std::move(key));
        });
    }

    Parsed<Value> read_array() {
        TRY(charge(ARRAY_COST));
        Value array = Value::array();
        size_t count = 0;
        TRY(read_elements([&]() -> Parsed<> {
            TRY(charge(FREEING_COST + slot_cost(count++, SLOT_COST)));
            Value element = TRY(read_value());
            if constexpr (!WEIGHS)
                array.push_back(std::move(element));
            return {};
        }));
        return array;
    }

    Parsed<Value> read_object() {
        TRY(charge(OBJECT_COST));
        Value object = Value::object();
        TRY(read_members([&](Text key) -> Parsed<> {
            // The key's own bytes were counted as it was read.
            TRY(charge(FREEING_COST + MEMBER_COST));
            if constexpr (WEIGHS) {
                TRY(read_value());
                return {};
            } else {
                return read_member_value(object, std::move(key));
            }
        }));
        return object;
    }

    Parsed<> read_member_value(Value& object, std::string key) {
        if (refuses_repeats_ && object.contains(key)) {
            repeated_key_ = std::move(key);
            return std::unexpected(REPEATED_KEY);
        }
        Value value = TRY(read_value());
        if constexpr (std::is_same_v<Value, OrderedJson>)
            append_member(object, std::move(key), std::move(value));
        else
            object[std::move(key)] = std::move(value);
        return {};
    }

    /// Stands for "duplicate field" and the key, which only the document's message names.
    static constexpr const char* REPEATED_KEY = "duplicate field";

    std::string_view text_;
    size_t position_ = 0;
    size_t depth_left_;
    bool refuses_repeats_;
    std::string repeated_key_;
    size_t memory_limit_;
    /// The document's own slot, and its share of freeing.
    size_t held_ = SLOT_COST + FREEING_COST;
};

} // namespace

Result<Json> parse_json(std::string_view text, size_t depth_limit) {
    return Reader<Json>(text, depth_limit).read_document();
}

Result<Json> parse_json_with_unique_keys(std::string_view text, size_t depth_limit, size_t memory_limit) {
    // A text that could pass the limit is weighed before anything is made of it, so that a refusal holds nothing.
    if (memory_limit != NO_JSON_MEMORY_LIMIT && text.size() > memory_limit / MOST_COST_PER_BYTE)
        TRY(Reader<Weighed>(text, depth_limit, false, memory_limit).read_document());
    return Reader<Json>(text, depth_limit, true, memory_limit).read_document();
}

Result<OrderedJson> parse_json_as_written(std::string_view text, size_t depth_limit) {
    return Reader<OrderedJson>(text, depth_limit).read_document();
}

Result<JsonOutline> parse_json_outline(std::string_view text, size_t memory_limit) {
    if (memory_limit != NO_JSON_MEMORY_LIMIT && text.size() > memory_limit / MOST_OUTLINE_COST_PER_BYTE)
        TRY(Reader<Weighed>(text, DEFAULT_JSON_DEPTH_LIMIT, false, memory_limit).read_outline());
    return Reader<Json>(text, DEFAULT_JSON_DEPTH_LIMIT, false, memory_limit).read_outline();
}

Result<size_t> weigh_json_outline(std::string_view text, size_t memory_limit) {
    Reader<Weighed> reader(text, DEFAULT_JSON_DEPTH_LIMIT, false, memory_limit);
    TRY(reader.read_outline());
    return reader.held();
}

std::unexpected<Error> fail_in_json(std::string_view reason, std::string_view read) {
    return fail("{} at line {} column {}", reason, 1 + std::count(read.begin(), read.end(), '\n'),
                read.size() - (read.rfind('\n') + 1));
}

std::optional<Json> try_parse_json(std::string_view text) {
    auto value = parse_json(text);
    return value ? std::optional<Json>(std::in_place, std::move(*value)) : std::nullopt;
}

JsonPrefix parse_json_prefix(std::string_view text, size_t depth_limit) {
    Reader<Json> reader(text, depth_limit);
    JsonPrefix prefix;
    if (auto value = reader.read_value())
        prefix.value.emplace(std::move(*value));
    prefix.size = reader.position();
    return prefix;
}

} // namespace mavo
