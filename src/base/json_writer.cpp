#include "base/blake3.h"
#include "base/json.h"
#include "base/text.h"

#include <charconv>
#include <cmath>

namespace mavo {

namespace {

enum class Style { Compact, Pretty, Canonical };

/// The order of RFC 8785, section 3.2.3. It differs from that of the bytes in one way: characters above U+FFFF (lead
/// bytes F0 to F4) come before U+E000 to U+FFFF (lead bytes EE and EF).
bool precedes_in_utf16(std::string_view a, std::string_view b) {
    const auto rank = [](uint8_t byte) { return byte == 0xEE || byte == 0xEF ? byte + 0x100 : byte; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return rank(x) < rank(y); });
}

class Writer {
public:
    /// With a sink, the output goes there piece by piece. Without one, it goes on from `out`.
    explicit Writer(Style style, const JsonSink* sink = nullptr, std::string out = {})
        : style_(style), sink_(sink), out_(std::move(out)) {}

    template <class Value>
    std::string write_document(const Value& value, JsonKeys skipped = {}) {
        write(value, skipped);
        if (sink_ && !out_.empty())
            hand_over_piece();
        return std::move(out_);
    }

private:
    /// Large enough for a hasher to use its widest vectors, and for a write to cost little beside it.
    static constexpr size_t PIECE_SIZE = 48 * 1024;
    /// What a piece is written into once it is that long, with room for what a value adds past it before it is handed
    /// over: no more than a block of the allocator's medium pages, since under a limit on the address space it maps a
    /// page of 4 MiB for the first block of each larger size. Short output grows only as far as it needs.
    static constexpr size_t BUFFER_SIZE = 56 * 1024;

    // Recursive, because every value is bounded in depth by whatever read or built it.
    template <class Value>
    void write(const Value& value, JsonKeys skipped = {}) {
        if (value.is_string())
            write_string(value.template get_ref<const std::string&>());
        else if (value.is_object())
            write_object(value.template get_ref<const typename Value::object_t&>(), skipped);
        else if (value.is_array())
            write_items('[', ']', value, [&](const Value& item) { write(item); });
        else if (value.is_boolean())
            out_ += value.template get<bool>() ? "true" : "false";
        else if (!value.is_number())
            out_ += "null";
        else if (value.is_number_float() || style_ == Style::Canonical)
            write_double(value.template get<double>());
        else if (value.is_number_unsigned())
            out_ += std::to_string(value.template get<uint64_t>());
        else
            out_ += std::to_string(value.template get<int64_t>());

        if (sink_ && out_.size() >= PIECE_SIZE)
            hand_over_piece();
    }

    void hand_over_piece() {
        (*sink_)(out_);
        out_.clear();
    }

    static constexpr size_t LONG_PIECE = 1 << 20;

    /// A string goes to the sink a piece at a time too, however long it is.
    void append(std::string_view text) {
        while (sink_ && out_.size() + text.size() >= PIECE_SIZE) {
            if (out_.capacity() < BUFFER_SIZE)
                out_.reserve(BUFFER_SIZE);
            const size_t room = PIECE_SIZE - std::min(out_.size(), PIECE_SIZE);
            out_.append(text.substr(0, room));
            text.remove_prefix(room);
            hand_over_piece();
        }
        // A long piece that does not fit is given room for a quarter more, so that what follows it does not double the
        // output, copy and all, which for a string of hundreds of megabytes is as much again.
        if (text.size() > LONG_PIECE && out_.size() + text.size() > out_.capacity())
            out_.reserve(out_.size() + text.size() + text.size() / 4);
        out_.append(text);
    }

    template <class Object>
    void write_object(const Object& object, JsonKeys skipped) {
        const auto write_member = [&](const auto& member) {
            write_string(member.first);
            out_ += style_ == Style::Pretty ? ": " : ":";
            write(member.second);
        };
        if (style_ != Style::Canonical)
            return write_items('{', '}', object, write_member);

        std::vector<const typename Object::value_type*> members;
        members.reserve(object.size());
        for (const auto& member : object) {
            if (!is_one_of(member.first, skipped))
                members.push_back(&member);
        }
        const auto in_order = [](const auto* a, const auto* b) { return precedes_in_utf16(a->first, b->first); };
        if (!std::is_sorted(members.begin(), members.end(), in_order))
            std::sort(members.begin(), members.end(), in_order);
        write_items('{', '}', members, [&](const auto* member) { write_member(*member); });
    }

    template <class Items, class WriteItem>
    void write_items(char opener, char closer, const Items& items, WriteItem write_item) {
        out_ += opener;
        ++depth_;
        bool first = true;
        for (const auto& item : items) {
            if (!std::exchange(first, false))
                out_ += ',';
            break_line();
            write_item(item);
        }
        --depth_;
        if (!first)
            break_line();
        out_ += closer;
    }

    void break_line() {
        if (style_ == Style::Pretty)
            out_.append(1, '\n').append(depth_ * 2, ' ');
    }

    void write_string(std::string_view text) {
        out_ += '"';
        while (true) {
            const auto* special =
                std::find_if(text.begin(), text.end(), [](uint8_t c) { return c < 0x20 || c == '"' || c == '\\'; });
            append({text.begin(), special});
            if (special == text.end())
                break;
            if (const size_t index = std::string_view("\"\\\b\f\n\r\t").find(*special); index != std::string_view::npos)
                out_.append(1, '\\').append(1, "\"\\bfnrt"[index]);
            else
                out_ += fmt::format("\\u{:04x}", static_cast<int>(*special));
            if (sink_ && out_.size() >= PIECE_SIZE)
                hand_over_piece();
            text = {special + 1, text.end()};
        }
        out_ += '"';
    }

    /// Writes the shortest digits that read back as `value`. The canonical style lays them out as ECMAScript does.
    void write_double(double value) {
        const bool canonical = style_ == Style::Canonical;
        if (!std::isfinite(value)) {
            out_ += "null";
            return;
        }
        if (std::signbit(value) && (!canonical || value != 0))
            out_ += '-';

        char buffer[32];
        const char* end = std::to_chars(buffer, std::end(buffer), std::abs(value), std::chars_format::scientific).ptr;
        const auto [mantissa, exponent_text] = *split_once({buffer, end}, 'e');
        const std::string digits = replace_all(mantissa, ".", "");
        const int exponent = std::stoi(std::string(exponent_text));
        const int count = static_cast<int>(digits.size());
        const int point = exponent + 1;

        if (point > (canonical ? 21 : 16) || point <= (canonical ? -6 : -5))
            out_ += fmt::format("{}e{}{}", mantissa, canonical && exponent > 0 ? "+" : "", exponent);
        else if (point <= 0)
            out_.append("0.").append(-point, '0').append(digits);
        else if (point < count)
            out_.append(digits, 0, point).append(".").append(digits, point);
        else
            out_.append(digits).append(point - count, '0').append(canonical ? "" : ".0");
    }

    Style style_;
    const JsonSink* sink_;
    std::string out_;
    size_t depth_ = 0;
};

} // namespace

std::string to_compact_json(const Json& value) {
    return Writer(Style::Compact).write_document(value);
}

std::string to_compact_json(const OrderedJson& value) {
    return Writer(Style::Compact).write_document(value);
}

void write_compact_json(const Json& value, const JsonSink& sink) {
    Writer(Style::Compact, &sink).write_document(value);
}

void append_compact_json(std::string& out, const Json& value) {
    out = Writer(Style::Compact, nullptr, std::move(out)).write_document(value);
}

std::string to_pretty_json(const Json& value) {
    return Writer(Style::Pretty).write_document(value);
}

void write_pretty_json(const Json& value, const JsonSink& sink) {
    Writer(Style::Pretty, &sink).write_document(value);
}

std::string to_pretty_json(const OrderedJson& value) {
    return Writer(Style::Pretty).write_document(value);
}

void write_pretty_json(const OrderedJson& value, const JsonSink& sink) {
    Writer(Style::Pretty, &sink).write_document(value);
}

std::string to_canonical_json(const Json& value, JsonKeys skipped) {
    return Writer(Style::Canonical).write_document(value, skipped);
}

void hash_canonical_json(Blake3& hasher, const Json& value, JsonKeys skipped) {
    const JsonSink sink = [&hasher](std::string_view piece) { hasher.update(piece); };
    Writer(Style::Canonical, &sink).write_document(value, skipped);
}

} // namespace mavo
