/*
 * Splits HTML text into tags, text runs, comments and doctypes, following the state machine of the
 * HTML Standard. Each call of next() resumes at state_ and position_, gathers names, values and
 * text in member buffers, and returns as soon as one token is filled. begin_tag(),
 * finish_attribute_name() and emit_tag() build a tag between them and must run in that order.
 * Names are interned in the document, which is also told of a step for each attribute and each
 * character reference. Nothing in next() goes from ordinary data to the raw text states, so they
 * have to be set from outside after a start tag.
 */
#include "html/tokenizer.h"

#include "html/character_references.h"

#include <algorithm>
#include <cstring>

namespace mavo::html {

namespace {

// U+FFFD in UTF-8, put in place of a NUL in names, values, comments, doctypes and raw text.
// Ordinary data hands the NUL on instead.
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// A carriage return is not in the set: one still in the input would become part of a name or
// value, so line breaks are expected as line feeds.
bool is_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f';
}

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_alphanumeric(char c) {
    return is_alpha(c) || is_digit(c);
}

bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Folds ASCII letters only ('A' is 65, 'a' is 97). Bytes of 0x80 and above pass unchanged, so
// UTF-8 characters stay whole and the result does not hang on the locale.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

/// Appends text in lower case, with each NUL as U+FFFD.
void append_folded(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (c == '\0')
            out += REPLACEMENT;
        else
            out += lower(c);
    }
}

// Writes one to four bytes by the size of the code point. U+20AC takes the third branch: 0xE0 | 2,
// 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC. Surrogates and values above 0x10FFFF are not checked
// here; read_character_reference() replaces them before it calls.
void append_utf8(std::string& out, uint32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

/// What a numeric reference to a C1 control stands for: the windows-1252 character of that byte, where it has one.
constexpr uint16_t C1_REPLACEMENTS[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178,
};

/// A set of bytes at which a run of input ends.
struct Stops {
    // One entry for each byte value, so a test is a single lookup whatever the number of stops.
    bool contains[256] = {};

    // The cast to uint8_t keeps bytes of 0x80 and above from becoming negative indexes where char
    // is signed. scan() casts in the same way.
    constexpr explicit Stops(std::string_view bytes) {
        for (const char c : bytes)
            contains[static_cast<uint8_t>(c)] = true;
    }
};

// NUL is not among the stops for names, as append_folded() replaces it while copying. The slash
// ends a tag or attribute name, but neither a doctype name nor an unquoted value.
constexpr Stops TAG_NAME_END(std::string_view("\t\n\f />"));
constexpr Stops ATTRIBUTE_NAME_END(std::string_view("\t\n\f />="));
// The length is given because the literal holds a NUL, at which a string_view made from the bare
// pointer would end. "&" and NUL stop the run since both are replaced in a value.
constexpr Stops UNQUOTED_VALUE_END(std::string_view("\t\n\f &>\0", 7));
constexpr Stops DOCTYPE_NAME_END(std::string_view("\t\n\f >"));

/// The end of the run that starts at `from` and holds none of the bytes of `stops`.
size_t scan(std::string_view input, size_t from, const Stops& stops) {
    // Returns the input's size when no stop byte follows, so callers test at_end() before they
    // read the byte at the result.
    const char* data = input.data();
    const size_t size = input.size();
    while (from < size && !stops.contains[static_cast<uint8_t>(data[from])])
        ++from;
    return from;
}

/// The same for up to three stop bytes known in advance, the most common case, without the table.
template <char... Stops>
size_t scan_for(std::string_view input, size_t from) {
    // In this template `Stops` names the pack of bytes and hides the struct above. The fold
    // compares the byte with each of them, and the input's size is returned if none turns up.
    const char* data = input.data();
    const size_t size = input.size();
    while (from < size) {
        const char c = data[from];
        if (((c == Stops) || ...))
            return from;
        ++from;
    }
    return size;
}

} // namespace

// The word must be given in lower case, as only the input is folded: "DocType" in the input
// matches "doctype". position_ must not lie past the end of the input, or the subtraction would
// wrap.
bool Tokenizer::starts_with_folded(std::string_view word) const {
    if (input_.size() - position_ < word.size())
        return false;
    for (size_t index = 0; index < word.size(); ++index) {
        if (lower(input_[position_ + index]) != word[index])
            return false;
    }
    return true;
}

// Clears what the last tag gathered, for start and end tags alike. Raising tag_number_ makes every
// mark in seen_ stale at once, so that table need not be cleared for each tag. names_before_ is
// kept so that the names this tag adds to the document can be counted.
void Tokenizer::begin_tag(TagKind kind) {
    tag_kind_ = kind;
    self_closing_ = false;
    tag_name_.clear();
    values_.clear();
    attributes_.clear();
    value_offsets_.clear();
    attributes_cut_ = false;
    names_before_ = document_.name_count();
    ++tag_number_;
}

void Tokenizer::finish_attribute_name() {
    // A tag is one token however many attributes it has, so each of them is a step of the parse as well.
    document_.step(NO_NODE);
    value_start_ = values_.size();
    // Room is used up by the attributes kept and by the names new to the document, so an attribute
    // with a new name counts twice. With a room of 4, two such attributes fill it (2 + 2) and a
    // third is dropped.
    if (attributes_.size() + (document_.name_count() - names_before_) >= tag_room_) {
        // Past the room, only a name that the tag already has is no loss.
        const std::optional<Name> known = document_.find_name(attribute_name_);
        // find_name() is used in place of intern(), so that a name past the room does not enlarge
        // the document. SIZE_MAX stands for an unknown name and fails the bounds test below.
        // attributes_cut_ stays true once set, and is set only if a name the tag does not have yet
        // is lost.
        const auto index = known ? static_cast<size_t>(*known) : SIZE_MAX;
        attribute_dropped_ = true;
        attributes_cut_ = attributes_cut_ || index >= seen_.size() || seen_[index] != tag_number_;
        return;
    }
    // A name that the tag already has drops the whole attribute, its value included.
    const Name name = document_.intern(attribute_name_);
    // seen_ is indexed by name and holds the number of the last tag that had it, which finds a
    // duplicate without a search through the attributes. It at least doubles when it grows, so
    // rising name numbers do not cause a resize each.
    const auto index = static_cast<size_t>(name);
    if (index >= seen_.size())
        seen_.resize(std::max(index + 1, seen_.size() * 2), 0);
    // The first of two equal names wins: "a=1 a=2" keeps 1. The flag stays set while the value is
    // read, so that its bytes are not appended to values_.
    attribute_dropped_ = seen_[index] == tag_number_;
    if (!attribute_dropped_) {
        seen_[index] = tag_number_;
        // The value is not known yet. Only its offset is noted, because values_ may move as it
        // grows and a view taken now could dangle. attributes_ and value_offsets_ gain their
        // entries together and share an index.
        attributes_.push_back(Attribute{.name = name});
        value_offsets_.push_back(values_.size());
    }
}

// Hands over the finished tag and goes back to Data. Attributes are passed on for start tags only;
// those of an end tag are read and left behind.
void Tokenizer::emit_tag(Token& token) {
    token = Token();
    token.kind = tag_kind_ == TagKind::Start ? Token::Kind::StartTag : Token::Kind::EndTag;
    // With no room at all, the name of an end tag is looked up and not added, and an unknown one
    // becomes Name::None. Start tags intern their names whatever the room.
    token.name = tag_kind_ == TagKind::End && tag_room_ == 0 ? document_.find_name(tag_name_).value_or(Name::None)
                                                             : document_.intern(tag_name_);
    token.self_closing = self_closing_;
    if (tag_kind_ == TagKind::Start) {
        // Remembered for is_appropriate_end_tag(), which decides whether an end tag closes the raw
        // text that follows this start tag.
        last_start_tag_ = token.name;
        // Values were appended one after another; each ends where the next begins.
        for (size_t index = 0; index < attributes_.size(); ++index) {
            // For "a=12 b=345" values_ is "12345" and the offsets are 0 and 2, so the values are 2
            // bytes from 0 and 3 bytes from 2. This holds because a dropped attribute adds nothing
            // to values_.
            const size_t end = index + 1 < attributes_.size() ? value_offsets_[index + 1] : values_.size();
            attributes_[index].value =
                std::string_view(values_).substr(value_offsets_[index], end - value_offsets_[index]);
        }
        token.attributes = attributes_;
        token.attributes_cut = attributes_cut_;
    }
    state_ = State::Data;
}

// Leaves state_ alone, unlike emit_tag() and emit_doctype(), so each caller sets Data itself,
// before or after the call.
void Tokenizer::emit_comment(Token& token) {
    token = Token();
    token.kind = Token::Kind::Comment;
    token.text = text_;
}

// The flags tell a missing name or identifier from one that is there, so an empty quoted
// identifier is not taken for an absent one.
void Tokenizer::emit_doctype(Token& token) {
    token = Token();
    token.kind = Token::Kind::Doctype;
    token.text = text_;
    token.has_name = has_doctype_name_;
    token.force_quirks = force_quirks_;
    token.has_public_id = has_public_id_;
    token.has_system_id = has_system_id_;
    token.public_id = public_id_;
    token.system_id = system_id_;
    state_ = State::Data;
}

void Tokenizer::emit_characters(Token& token, std::string_view text) {
    token = Token();
    token.kind = Token::Kind::Characters;
    token.text = text;
}

// Gives back an end tag that turned out to be text, spelled as in the input: temporary_ holds the
// letters unfolded, while tag_name_ is in lower case. The text is built in reference_, a member,
// so it outlives the call, until the next reference or failed end tag overwrites it.
void Tokenizer::emit_end_tag_as_text(Token& token) {
    reference_ = "</";
    reference_ += temporary_;
    emit_characters(token, reference_);
}

// Raw text is closed only by the end tag that matches the last start tag. Without a start tag none
// matches. The name is looked up and not interned, so end tags that are mere text add no names.
bool Tokenizer::is_appropriate_end_tag() {
    return last_start_tag_ != Name::None && document_.find_name(tag_name_) == last_start_tag_;
}

// Returns the text that the reference stands for and moves position_ past what was used. When
// nothing matches it returns "&" and leaves position_, so the following characters are read as
// usual. The result may point into reference_ and must be used before that buffer is written
// again.
std::string_view Tokenizer::read_character_reference(bool in_attribute) {
    // An attribute's value is one token however many references it holds, so each is a step of the parse too.
    document_.step(NO_NODE);
    // On entry the "&" has been consumed.
    reference_ = "&";
    const char first = peek();
    if (first == '#') {
        size_t at = position_ + 1;
        const bool hex = at < input_.size() && (input_[at] == 'x' || input_[at] == 'X');
        if (hex)
            ++at;
        // Kept to tell "no digits" from the number zero: "&#;" stays as text, while "&#0;" becomes
        // U+FFFD.
        const size_t digits_start = at;
        uint32_t value = 0;
        while (at < input_.size() && (hex ? is_hex_digit(input_[at]) : is_digit(input_[at]))) {
            const char c = input_[at];
            const uint32_t digit = is_digit(c) ? c - '0' : lower(c) - 'a' + 10;
            // The value is held at 0x110000, one past the last code point. From there the next
            // step gives at most 0x110000 * 16 + 15, which fits 32 bits, so a number of any length
            // cannot wrap round to a valid character.
            value = std::min<uint32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
            ++at;
        }
        if (at == digits_start) {
            // "&#" or "&#x" with no digit stands for itself.
            reference_.append(input_.substr(position_, at - position_));
            position_ = at;
            return reference_;
        }
        // The semicolon is optional: "&#65;" and "&#65" both give "A".
        if (at < input_.size() && input_[at] == ';')
            ++at;
        position_ = at;
        // Zero, surrogates and values past Unicode become U+FFFD. From 0x80 to 0x9F the table
        // above is used: "&#128;" is 0x80, entry 0, and gives U+20AC, the euro sign.
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            value = 0xFFFD;
        else if (value >= 0x80 && value <= 0x9F)
            value = C1_REPLACEMENTS[value - 0x80];
        reference_.clear();
        append_utf8(reference_, value);
        return reference_;
    }
    if (!is_alphanumeric(first))
        return reference_;

    // The longest name in the table that the input starts with. Names that share a prefix are adjacent.
    const CharacterReference* low = std::begin(CHARACTER_REFERENCES);
    // [low, high) is the range of names that begin with the characters read so far. Each turn
    // narrows it by one more character with two binary searches, which works only if the table is
    // sorted by name.
    const CharacterReference* high = std::end(CHARACTER_REFERENCES);
    const CharacterReference* match = nullptr;
    for (size_t depth = 0; position_ + depth < input_.size() && low < high; ++depth) {
        const char c = input_[position_ + depth];
        // A name no longer than `depth` has no character there and sorts before its longer
        // neighbours, so it counts as smaller and is left out. After this step every name in the
        // range is longer than `depth`, so the search below can index it.
        low = std::lower_bound(low, high, c, [depth](const CharacterReference& entry, char wanted) {
            return entry.name().size() <= depth || entry.name()[depth] < wanted;
        });
        high = std::upper_bound(low, high, c, [depth](char wanted, const CharacterReference& entry) {
            return wanted < entry.name()[depth];
        });
        // The name that equals the input so far would be the first in the range. A later match
        // replaces a shorter one, and a failed longer try leaves the last match: if "not" and
        // "notin;" are in the table, "&notit;" gives the character of "not", followed by "it;".
        if (low < high && low->name().size() == depth + 1)
            match = low;
        if (c == ';')
            break;
    }
    if (match == nullptr) {
        // Not a reference: the "&" stands for itself, and what follows is read as usual.
        return reference_;
    }
    const std::string_view name = match->name();
    const size_t after = position_ + name.size();
    if (in_attribute && name.back() != ';' && after < input_.size() &&
        (input_[after] == '=' || is_alphanumeric(input_[after]))) {
        reference_.append(input_.substr(position_, name.size()));
        position_ = after;
        return reference_;
    }
    // Only the matched name is consumed, even if the search looked further ahead.
    position_ = after;
    return match->text();
}

// Runs the state machine until one token is complete. A case either fills the token and returns,
// or changes state_ and position_ and breaks, which leads round the loop into the next state. At
// the end of the input a default Token is returned, and later calls give it again, since position_
// stays at the end.
void Tokenizer::next(Token& token) {
    for (;;) {
        switch (state_) {
        case State::Data: {
            if (at_end()) {
                token = Token();
                return;
            }
            // Plain text goes out as a slice of the input, up to the next byte that has a meaning.
            // One stretch of text can thus arrive as several tokens: "a&amp;b" gives three.
            const size_t end = scan_for<'<', '&', '\0'>(input_, position_);
            if (end > position_) {
                emit_characters(token, input_.substr(position_, end - position_));
                position_ = end;
                return;
            }
            const char c = input_[position_++];
            if (c == '<') {
                state_ = State::TagOpen;
            } else if (c == '&') {
                emit_characters(token, read_character_reference(false));
                return;
            } else {
                // The NUL is passed on as a token of its own and not replaced, so the receiver can
                // decide by context. The length is explicit because the literal would otherwise
                // read as empty.
                emit_characters(token, std::string_view("\0", 1));
                return;
            }
            break;
        }
        case State::Rcdata:
        case State::Rawtext:
        case State::ScriptData:
        case State::Plaintext: {
            if (at_end()) {
                token = Token();
                return;
            }
            // Only Rcdata decodes references; in the other three "&" is ordinary text. Plaintext
            // does not stop at "<" either, so no tag ends it and it runs to the end of the input.
            const bool references = state_ == State::Rcdata;
            const size_t end = state_ == State::Plaintext ? scan_for<'\0'>(input_, position_)
                               : references               ? scan_for<'<', '&', '\0'>(input_, position_)
                                                          : scan_for<'<', '\0'>(input_, position_);
            if (end > position_) {
                emit_characters(token, input_.substr(position_, end - position_));
                position_ = end;
                return;
            }
            const char c = input_[position_++];
            if (c == '\0') {
                emit_characters(token, REPLACEMENT);
                return;
            }
            if (c == '&') {
                emit_characters(token, read_character_reference(false));
                return;
            }
            // Plaintext does not get here, as its scan stops at NUL alone. The "<" is consumed but
            // not yet put out; the next state either makes a tag of it or gives it back as text.
            state_ = state_ == State::Rcdata    ? State::RcdataLessThan
                     : state_ == State::Rawtext ? State::RawtextLessThan
                                                : State::ScriptLessThan;
            break;
        }
        // The "<" has been read, and the character after it decides. A letter or "?" is left in
        // place, to be read as part of the name or comment: "<?xml?>" becomes a comment with the
        // text "?xml?".
        case State::TagOpen: {
            const char c = peek();
            if (c == '!') {
                ++position_;
                state_ = State::MarkupDeclarationOpen;
            } else if (c == '/') {
                ++position_;
                state_ = State::EndTagOpen;
            } else if (is_alpha(c)) {
                begin_tag(TagKind::Start);
                state_ = State::TagName;
            } else if (c == '?') {
                text_.clear();
                state_ = State::BogusComment;
            } else {
                // Not a tag after all: the "<" is text and the next character is read again in
                // Data. "a < b" comes out as "a ", "<" and " b".
                state_ = State::Data;
                emit_characters(token, "<");
                return;
            }
            break;
        }
        case State::EndTagOpen: {
            const char c = peek();
            if (is_alpha(c)) {
                begin_tag(TagKind::End);
                state_ = State::TagName;
            } else if (c == '>') {
                // "</>" vanishes without a token.
                ++position_;
                state_ = State::Data;
            } else if (at_end()) {
                state_ = State::Data;
                emit_characters(token, "</");
                return;
            } else {
                // The offending character is not consumed, so it becomes the start of the comment:
                // "</3>" gives a comment "3".
                text_.clear();
                state_ = State::BogusComment;
            }
            break;
        }
        case State::TagName: {
            const size_t end = scan(input_, position_, TAG_NAME_END);
            append_folded(tag_name_, input_.substr(position_, end - position_));
            position_ = end;
            // A tag cut off by the end of the input is dropped whole; neither the tag nor its text
            // comes out. The attribute states do the same.
            if (at_end()) {
                token = Token();
                return;
            }
            const char c = input_[position_++];
            if (c == '/') {
                state_ = State::SelfClosingStartTag;
            } else if (c == '>') {
                emit_tag(token);
                return;
            } else {
                state_ = State::BeforeAttributeName;
            }
            break;
        }
        // In Rcdata and Rawtext only "</" can begin a tag, so any other "<" is text. temporary_ is
        // cleared here to gather the letters of a possible end tag.
        case State::RcdataLessThan:
        case State::RawtextLessThan: {
            const bool rcdata = state_ == State::RcdataLessThan;
            if (peek() == '/') {
                ++position_;
                temporary_.clear();
                state_ = rcdata ? State::RcdataEndTagOpen : State::RawtextEndTagOpen;
            } else {
                state_ = rcdata ? State::Rcdata : State::Rawtext;
                emit_characters(token, "<");
                return;
            }
            break;
        }
        case State::RcdataEndTagOpen:
        case State::RawtextEndTagOpen:
        case State::ScriptEndTagOpen:
        case State::ScriptEscapedEndTagOpen: {
            // The state to fall back to if this is no end tag. Four kinds of raw text share the
            // code and differ in this alone.
            const State text_state = state_ == State::RcdataEndTagOpen    ? State::Rcdata
                                     : state_ == State::RawtextEndTagOpen ? State::Rawtext
                                     : state_ == State::ScriptEndTagOpen  ? State::ScriptData
                                                                          : State::ScriptEscaped;
            if (is_alpha(peek())) {
                begin_tag(TagKind::End);
                state_ = text_state == State::Rcdata       ? State::RcdataEndTagName
                         : text_state == State::Rawtext    ? State::RawtextEndTagName
                         : text_state == State::ScriptData ? State::ScriptEndTagName
                                                           : State::ScriptEscapedEndTagName;
            } else {
                state_ = text_state;
                // The character after "</" has not been consumed and is read again as text.
                emit_characters(token, "</");
                return;
            }
            break;
        }
        case State::RcdataEndTagName:
        case State::RawtextEndTagName:
        case State::ScriptEndTagName:
        case State::ScriptEscapedEndTagName: {
            const State text_state = state_ == State::RcdataEndTagName    ? State::Rcdata
                                     : state_ == State::RawtextEndTagName ? State::Rawtext
                                     : state_ == State::ScriptEndTagName  ? State::ScriptData
                                                                          : State::ScriptEscaped;
            while (is_alpha(peek())) {
                // The letters are kept twice: as written, in case they must be given back as text,
                // and folded, to be compared with the start tag.
                temporary_ += input_[position_];
                tag_name_ += lower(input_[position_]);
                ++position_;
            }
            const char c = peek();
            // All three conditions are needed: a delimiter after the name, not the end of the
            // input, and a name that matches the last start tag. After a title start tag,
            // "</TITLE>" closes it, while "</b>" comes out as the text "</b" and then ">".
            if (!at_end() && (is_whitespace(c) || c == '/' || c == '>') && is_appropriate_end_tag()) {
                ++position_;
                if (c == '>') {
                    emit_tag(token);
                    return;
                }
                // An end tag may carry attributes or a slash too. They go through the same states
                // as a start tag's and are dropped in emit_tag().
                state_ = c == '/' ? State::SelfClosingStartTag : State::BeforeAttributeName;
                break;
            }
            state_ = text_state;
            emit_end_tag_as_text(token);
            return;
        }
        // In a script "<!" may open an escaped section. It is put out at once, since it is script
        // text whatever follows.
        case State::ScriptLessThan: {
            const char c = peek();
            if (c == '/') {
                ++position_;
                temporary_.clear();
                state_ = State::ScriptEndTagOpen;
            } else if (c == '!') {
                ++position_;
                state_ = State::ScriptEscapeStart;
                emit_characters(token, "<!");
                return;
            } else {
                state_ = State::ScriptData;
                emit_characters(token, "<");
                return;
            }
            break;
        }
        // Two dashes after "<!" are needed to enter the escaped text; with fewer the script goes
        // on as before and nothing is lost. The second dash leads to ScriptEscapedDashDash and not
        // to ScriptEscaped, so that "<!-->" can close the section with the very dashes that opened
        // it.
        case State::ScriptEscapeStart:
        case State::ScriptEscapeStartDash: {
            if (peek() == '-') {
                ++position_;
                state_ =
                    state_ == State::ScriptEscapeStart ? State::ScriptEscapeStartDash : State::ScriptEscapedDashDash;
                emit_characters(token, "-");
                return;
            }
            state_ = State::ScriptData;
            break;
        }
        case State::ScriptEscaped:
        case State::ScriptDoubleEscaped: {
            if (at_end()) {
                token = Token();
                return;
            }
            // Doubly escaped text is what follows a script start tag inside an escaped section.
            // There an end tag for script does not end the element but leads back to the singly
            // escaped text.
            const bool doubled = state_ == State::ScriptDoubleEscaped;
            const size_t end = scan_for<'-', '<', '\0'>(input_, position_);
            if (end > position_) {
                emit_characters(token, input_.substr(position_, end - position_));
                position_ = end;
                return;
            }
            const char c = input_[position_++];
            if (c == '-') {
                state_ = doubled ? State::ScriptDoubleEscapedDash : State::ScriptEscapedDash;
                emit_characters(token, "-");
            } else if (c == '<') {
                // Doubly escaped, the "<" can only be text and goes out now. Singly escaped, it is
                // held back, because "</script" may follow and end the element.
                if (doubled) {
                    state_ = State::ScriptDoubleEscapedLessThan;
                    emit_characters(token, "<");
                } else {
                    state_ = State::ScriptEscapedLessThan;
                    break;
                }
            } else {
                emit_characters(token, REPLACEMENT);
            }
            return;
        }
        case State::ScriptEscapedDash:
        case State::ScriptEscapedDashDash:
        case State::ScriptDoubleEscapedDash:
        case State::ScriptDoubleEscapedDashDash: {
            if (at_end()) {
                token = Token();
                return;
            }
            const bool doubled =
                state_ == State::ScriptDoubleEscapedDash || state_ == State::ScriptDoubleEscapedDashDash;
            // Only two or more dashes before ">" close the section. After a single dash, ">" is
            // plain text and the state returns to the escaped one; further dashes keep dash_dash
            // true, so "--->" closes as well.
            const bool dash_dash =
                state_ == State::ScriptEscapedDashDash || state_ == State::ScriptDoubleEscapedDashDash;
            const char c = input_[position_++];
            const State escaped = doubled ? State::ScriptDoubleEscaped : State::ScriptEscaped;
            if (c == '-') {
                state_ = doubled ? State::ScriptDoubleEscapedDashDash : State::ScriptEscapedDashDash;
                emit_characters(token, "-");
            } else if (c == '<') {
                if (doubled) {
                    state_ = State::ScriptDoubleEscapedLessThan;
                    emit_characters(token, "<");
                } else {
                    state_ = State::ScriptEscapedLessThan;
                    break;
                }
            } else if (c == '>' && dash_dash) {
                // Leads to plain ScriptData from the doubly escaped text too, not just one level
                // up.
                state_ = State::ScriptData;
                emit_characters(token, ">");
            } else if (c == '\0') {
                state_ = escaped;
                emit_characters(token, REPLACEMENT);
            } else {
                state_ = escaped;
                emit_characters(token, input_.substr(position_ - 1, 1));
            }
            return;
        }
        // A slash may begin the real end tag, so nothing is put out yet. Otherwise the "<" is
        // text; if a letter follows, it stays unread for ScriptDoubleEscapeStart, which checks
        // whether the word is "script".
        case State::ScriptEscapedLessThan: {
            const char c = peek();
            if (c == '/') {
                ++position_;
                temporary_.clear();
                state_ = State::ScriptEscapedEndTagOpen;
                break;
            }
            if (is_alpha(c)) {
                temporary_.clear();
                state_ = State::ScriptDoubleEscapeStart;
            } else {
                state_ = State::ScriptEscaped;
            }
            emit_characters(token, "<");
            return;
        }
        // Reads the word after "<" or "</" and puts out its letters one by one, since they are
        // script text in either case. Only the exact word "script", in any case, followed by
        // whitespace, "/" or ">" changes the level of escaping.
        case State::ScriptDoubleEscapeStart:
        case State::ScriptDoubleEscapeEnd: {
            const bool starting = state_ == State::ScriptDoubleEscapeStart;
            const char c = peek();
            if (!at_end() && (is_whitespace(c) || c == '/' || c == '>')) {
                ++position_;
                const bool script = temporary_ == "script";
                // "<script>" enters the doubly escaped text and "</script>" leaves it for the
                // singly escaped text. With any other word the level stays as it was.
                state_ = starting ? (script ? State::ScriptDoubleEscaped : State::ScriptEscaped)
                                  : (script ? State::ScriptEscaped : State::ScriptDoubleEscaped);
                emit_characters(token, input_.substr(position_ - 1, 1));
                return;
            }
            if (is_alpha(c)) {
                temporary_ += lower(c);
                ++position_;
                emit_characters(token, input_.substr(position_ - 1, 1));
                return;
            }
            // Another character, such as the 1 of "<script1", or the end of the input breaks off
            // the word. It is not consumed, and the text state reads it again.
            state_ = starting ? State::ScriptEscaped : State::ScriptDoubleEscaped;
            break;
        }
        // The "<" was put out by the state before, so only the slash goes out here. The word after
        // it is then gathered afresh in temporary_.
        case State::ScriptDoubleEscapedLessThan: {
            if (peek() == '/') {
                ++position_;
                temporary_.clear();
                state_ = State::ScriptDoubleEscapeEnd;
                emit_characters(token, "/");
                return;
            }
            state_ = State::ScriptDoubleEscaped;
            break;
        }
        case State::BeforeAttributeName: {
            while (!at_end() && is_whitespace(input_[position_]))
                ++position_;
            const char c = peek();
            // "/", ">" and the end of the input are left unread for AfterAttributeName, so that
            // they are handled in one place.
            if (at_end() || c == '/' || c == '>') {
                state_ = State::AfterAttributeName;
                break;
            }
            attribute_name_.clear();
            // An "=" where a name should begin is the first character of that name: "<a =x>" has
            // an attribute "=x". It must be taken here, because the name scan stops at "=" and
            // would find an empty name.
            if (c == '=') {
                attribute_name_ += '=';
                ++position_;
            }
            state_ = State::AttributeName;
            break;
        }
        case State::AttributeName: {
            const size_t end = scan(input_, position_, ATTRIBUTE_NAME_END);
            append_folded(attribute_name_, input_.substr(position_, end - position_));
            position_ = end;
            // The name is complete at this point, so duplicates and the room are settled before
            // the value is read, and the value states only look at attribute_dropped_.
            finish_attribute_name();
            if (peek() == '=' && !at_end()) {
                ++position_;
                state_ = State::BeforeAttributeValue;
            } else {
                state_ = State::AfterAttributeName;
            }
            break;
        }
        // Whitespace may stand between a name and its "=", as in "b = c". The "=" then belongs to
        // the name just finished, whose attribute_dropped_ still holds. Any other character begins
        // a new name and leaves the last attribute with an empty value.
        case State::AfterAttributeName: {
            while (!at_end() && is_whitespace(input_[position_]))
                ++position_;
            if (at_end()) {
                token = Token();
                return;
            }
            const char c = input_[position_];
            if (c == '/') {
                ++position_;
                state_ = State::SelfClosingStartTag;
            } else if (c == '=') {
                ++position_;
                state_ = State::BeforeAttributeValue;
            } else if (c == '>') {
                ++position_;
                emit_tag(token);
                return;
            } else {
                attribute_name_.clear();
                state_ = State::AttributeName;
            }
            break;
        }
        case State::BeforeAttributeValue: {
            while (!at_end() && is_whitespace(input_[position_]))
                ++position_;
            const char c = peek();
            if (c == '"' && !at_end()) {
                ++position_;
                state_ = State::AttributeValueDoubleQuoted;
            } else if (c == '\'') {
                ++position_;
                // A ">" straight after the "=" ends the tag, and the value stays empty: "<a b=>".
                state_ = State::AttributeValueSingleQuoted;
            } else if (c == '>') {
                ++position_;
                emit_tag(token);
                return;
            } else {
                // The first character is part of the value, so it is not consumed.
                state_ = State::AttributeValueUnquoted;
            }
            break;
        }
        case State::AttributeValueDoubleQuoted:
        case State::AttributeValueSingleQuoted:
        case State::AttributeValueUnquoted: {
            const bool unquoted = state_ == State::AttributeValueUnquoted;
            // An unquoted value does not stop at a slash or a quote: in "<a href=x/>" the value is
            // "x/" and the tag is not self-closing.
            const size_t end = state_ == State::AttributeValueDoubleQuoted ? scan_for<'"', '&', '\0'>(input_, position_)
                               : state_ == State::AttributeValueSingleQuoted
                                   ? scan_for<'\'', '&', '\0'>(input_, position_)
                                   : scan(input_, position_, UNQUOTED_VALUE_END);
            // The value of a dropped attribute is still scanned to its end, so that the rest of
            // the tag is read correctly.
            if (!attribute_dropped_)
                append_value(input_.substr(position_, end - position_));
            position_ = end;
            if (at_end()) {
                token = Token();
                return;
            }
            const char c = input_[position_++];
            // After a reference or a NUL the state is unchanged, so the loop comes back for the
            // rest of the value. The text of the reference is appended at once, before reference_
            // can be reused.
            if (c == '&') {
                const std::string_view text = read_character_reference(true);
                if (!attribute_dropped_)
                    append_value(text);
            } else if (c == '\0') {
                if (!attribute_dropped_)
                    append_value(REPLACEMENT);
            } else if (!unquoted) {
                state_ = State::AfterAttributeValueQuoted;
            } else if (c == '>') {
                emit_tag(token);
                return;
            } else {
                state_ = State::BeforeAttributeName;
            }
            break;
        }
        case State::AfterAttributeValueQuoted: {
            const char c = peek();
            if (at_end()) {
                token = Token();
                return;
            }
            if (is_whitespace(c)) {
                ++position_;
                state_ = State::BeforeAttributeName;
            } else if (c == '/') {
                ++position_;
                state_ = State::SelfClosingStartTag;
            } else if (c == '>') {
                ++position_;
                emit_tag(token);
                return;
            } else {
                // A missing space between attributes is tolerated: in the tag text a="1"b="2" the
                // b is not consumed here and begins the next name.
                state_ = State::BeforeAttributeName;
            }
            break;
        }
        case State::SelfClosingStartTag: {
            if (at_end()) {
                token = Token();
                return;
            }
            // The slash counts only directly before ">". Elsewhere it merely separates, so "<a/b>"
            // has an attribute b and is not self-closing.
            if (peek() == '>') {
                ++position_;
                self_closing_ = true;
                emit_tag(token);
                return;
            }
            state_ = State::BeforeAttributeName;
            break;
        }
        // Runs to the next ">" whatever stands between. text_ is not cleared here, as it may
        // already hold "[CDATA[" from the state before.
        case State::BogusComment: {
            const size_t end = scan_for<'>', '\0'>(input_, position_);
            text_.append(input_.substr(position_, end - position_));
            position_ = end;
            // Consumes the ">" or the NUL that ended the scan. A NUL is replaced and the state
            // kept, so the loop goes on with the same comment; at the end of the input nothing is
            // consumed.
            if (!at_end() && input_[position_++] == '\0') {
                text_ += REPLACEMENT;
                break;
            }
            state_ = State::Data;
            emit_comment(token);
            return;
        }
        case State::MarkupDeclarationOpen: {
            text_.clear();
            // substr() shortens near the end of the input, so the comparison just fails there.
            // "doctype" is matched in any case, "[CDATA[" only as written.
            if (input_.substr(position_, 2) == "--") {
                position_ += 2;
                state_ = State::CommentStart;
            } else if (starts_with_folded("doctype")) {
                position_ += 7;
                state_ = State::Doctype;
            } else if (input_.substr(position_, 7) == "[CDATA[") {
                position_ += 7;
                if (cdata_allowed_) {
                    state_ = State::CdataSection;
                } else {
                    // Where CDATA is not allowed, the marker is kept as comment text:
                    // "<![CDATA[x]]>" gives a comment "[CDATA[x]]".
                    text_ = "[CDATA[";
                    state_ = State::BogusComment;
                }
            } else {
                // Nothing is consumed, so "<!foo>" becomes a comment "foo".
                state_ = State::BogusComment;
            }
            break;
        }
        // Only here and in the next state can ">" close a comment without two more dashes: "<!-->"
        // and "<!--->" are both empty comments.
        case State::CommentStart: {
            const char c = peek();
            if (c == '-' && !at_end()) {
                ++position_;
                state_ = State::CommentStartDash;
            } else if (c == '>' && !at_end()) {
                ++position_;
                state_ = State::Data;
                emit_comment(token);
                return;
            } else {
                state_ = State::Comment;
            }
            break;
        }
        case State::CommentStartDash: {
            // Unlike a tag, a comment cut off by the end of the input is still put out, with the
            // text so far. The dash just read is not added.
            if (at_end()) {
                emit_comment(token);
                state_ = State::Data;
                return;
            }
            const char c = input_[position_];
            if (c == '-') {
                ++position_;
                state_ = State::CommentEnd;
            } else if (c == '>') {
                ++position_;
                state_ = State::Data;
                emit_comment(token);
                return;
            } else {
                // The dash was held back because it could have been part of the closing; now it is
                // known to be text. The current character is read again in Comment.
                text_ += '-';
                state_ = State::Comment;
            }
            break;
        }
        case State::Comment: {
            const size_t end = scan_for<'<', '-', '\0'>(input_, position_);
            text_.append(input_.substr(position_, end - position_));
            position_ = end;
            if (at_end()) {
                state_ = State::Data;
                emit_comment(token);
                return;
            }
            const char c = input_[position_++];
            if (c == '<') {
                text_ += '<';
                state_ = State::CommentLessThan;
            } else if (c == '-') {
                // The dash is not added to text_ yet. CommentEndDash holds one dash back in this
                // way and CommentEnd two, and they add them only once the comment is seen to go
                // on.
                state_ = State::CommentEndDash;
            } else {
                text_ += REPLACEMENT;
            }
            break;
        }
        // This state and the three after it spot "<!--" inside a comment. The "<" and "!" are
        // added at once, the dashes held back: in "a<!-->" the comment closes with the text "a<!".
        case State::CommentLessThan: {
            const char c = peek();
            if (c == '!' && !at_end()) {
                ++position_;
                text_ += '!';
                state_ = State::CommentLessThanBang;
            } else if (c == '<' && !at_end()) {
                ++position_;
                text_ += '<';
            } else {
                state_ = State::Comment;
            }
            break;
        }
        case State::CommentLessThanBang: {
            if (peek() == '-' && !at_end()) {
                ++position_;
                state_ = State::CommentLessThanBangDash;
            } else {
                state_ = State::Comment;
            }
            break;
        }
        case State::CommentLessThanBangDash: {
            if (peek() == '-' && !at_end()) {
                ++position_;
                state_ = State::CommentLessThanBangDashDash;
            } else {
                // One dash has been read and is still owed, which is just what CommentEndDash
                // stands for.
                state_ = State::CommentEndDash;
            }
            break;
        }
        case State::CommentLessThanBangDashDash: {
            // Whatever follows, "<!--" inside a comment does not nest; the end states take it from here.
            state_ = State::CommentEnd;
            break;
        }
        case State::CommentEndDash: {
            if (at_end()) {
                state_ = State::Data;
                emit_comment(token);
                return;
            }
            if (input_[position_] == '-') {
                ++position_;
                state_ = State::CommentEnd;
            } else {
                // Pays back the single dash and leaves the current character for Comment.
                text_ += '-';
                state_ = State::Comment;
            }
            break;
        }
        case State::CommentEnd: {
            if (at_end()) {
                state_ = State::Data;
                emit_comment(token);
                return;
            }
            const char c = input_[position_];
            if (c == '>') {
                ++position_;
                state_ = State::Data;
                emit_comment(token);
                return;
            }
            if (c == '!') {
                ++position_;
                state_ = State::CommentEndBang;
            } else if (c == '-') {
                ++position_;
                // With a third dash the first is surely text, and two are still held back:
                // "<!--a--->" gives "a-".
                text_ += '-';
            } else {
                // For "a--b" both dashes turn out to be text and are added before b is read.
                text_ += "--";
                state_ = State::Comment;
            }
            break;
        }
        // "--!>" closes a comment as "-->" does. If something else follows, the three held
        // characters go into the text first, and a dash there may begin a new closing.
        case State::CommentEndBang: {
            if (at_end()) {
                state_ = State::Data;
                emit_comment(token);
                return;
            }
            const char c = input_[position_];
            if (c == '-') {
                ++position_;
                text_ += "--!";
                state_ = State::CommentEndDash;
            } else if (c == '>') {
                ++position_;
                state_ = State::Data;
                emit_comment(token);
                return;
            } else {
                text_ += "--!";
                state_ = State::Comment;
            }
            break;
        }
        case State::Doctype: {
            // Everything that emit_doctype() hands over is reset here, so nothing of an earlier
            // doctype remains.
            text_.clear();
            public_id_.clear();
            system_id_.clear();
            force_quirks_ = has_public_id_ = has_system_id_ = has_doctype_name_ = false;
            if (at_end()) {
                force_quirks_ = true;
                emit_doctype(token);
                return;
            }
            // The space after the keyword may be missing: "<!DOCTYPEhtml>" still gives the name
            // "html".
            if (is_whitespace(input_[position_]))
                ++position_;
            state_ = State::BeforeDoctypeName;
            break;
        }
        case State::BeforeDoctypeName: {
            while (!at_end() && is_whitespace(input_[position_]))
                ++position_;
            if (at_end()) {
                force_quirks_ = true;
                emit_doctype(token);
                return;
            }
            // "<!DOCTYPE>" has no name: has_doctype_name_ stays false and the quirks flag is set.
            if (input_[position_] == '>') {
                ++position_;
                force_quirks_ = true;
                emit_doctype(token);
                return;
            }
            has_doctype_name_ = true;
            state_ = State::DoctypeName;
            break;
        }
        case State::DoctypeName: {
            const size_t end = scan(input_, position_, DOCTYPE_NAME_END);
            append_folded(text_, input_.substr(position_, end - position_));
            position_ = end;
            if (at_end()) {
                force_quirks_ = true;
                emit_doctype(token);
                return;
            }
            // Consumes the stop byte. A ">" here is the plain "<!DOCTYPE html>", put out without
            // the quirks flag.
            if (input_[position_++] == '>') {
                emit_doctype(token);
                return;
            }
            state_ = State::AfterDoctypeName;
            break;
        }
        case State::AfterDoctypeName: {
            while (!at_end() && is_whitespace(input_[position_]))
                ++position_;
            if (at_end()) {
                force_quirks_ = true;
                emit_doctype(token);
                return;
            }
            if (input_[position_] == '>') {
                ++position_;
                emit_doctype(token);
                return;
            }
            // Both keywords have six letters and match in any case. Any other word sets the quirks
            // flag, and the rest is skipped up to ">".
            if (starts_with_folded("public")) {
                position_ += 6;
                state_ = State::AfterDoctypePublicKeyword;
            } else if (starts_with_folded("system")) {
                position_ += 6;
                state_ = State::AfterDoctypeSystemKeyword;
            } else {
                force_quirks_ = true;
                state_ = State::BogusDoctype;
            }
            break;
        }
        case State::AfterDoctypePublicKeyword:
        case State::AfterDoctypeSystemKeyword:
        case State::BeforeDoctypePublicId:
        case State::BeforeDoctypeSystemId: {
            // The public and system sides differ only in which identifier they fill. Whitespace is
            // skipped here, so the quote may follow the keyword directly or after spaces.
            const bool is_public = state_ == State::AfterDoctypePublicKeyword || state_ == State::BeforeDoctypePublicId;
            while (!at_end() && is_whitespace(input_[position_]))
                ++position_;
            if (at_end()) {
                force_quirks_ = true;
                emit_doctype(token);
                return;
            }
            const char c = input_[position_];
            if (c == '"' || c == '\'') {
                ++position_;
                if (is_public) {
                    // Set at the opening quote, so that an empty identifier counts as present.
                    has_public_id_ = true;
                    state_ = c == '"' ? State::DoctypePublicIdDoubleQuoted : State::DoctypePublicIdSingleQuoted;
                } else {
                    has_system_id_ = true;
                    state_ = c == '"' ? State::DoctypeSystemIdDoubleQuoted : State::DoctypeSystemIdSingleQuoted;
                }
            } else if (c == '>') {
                ++position_;
                force_quirks_ = true;
                emit_doctype(token);
                return;
            } else {
                force_quirks_ = true;
                state_ = State::BogusDoctype;
            }
            break;
        }
        case State::DoctypePublicIdDoubleQuoted:
        case State::DoctypePublicIdSingleQuoted:
        case State::DoctypeSystemIdDoubleQuoted:
        case State::DoctypeSystemIdSingleQuoted: {
            const bool is_public =
                state_ == State::DoctypePublicIdDoubleQuoted || state_ == State::DoctypePublicIdSingleQuoted;
            const char quote =
                state_ == State::DoctypePublicIdDoubleQuoted || state_ == State::DoctypeSystemIdDoubleQuoted ? '"'
                                                                                                             : '\'';
            // One loop serves both identifiers and both quotes. Their case is kept, unlike the
            // name's, and a NUL is replaced.
            std::string& id = is_public ? public_id_ : system_id_;
            while (!at_end()) {
                const char c = input_[position_++];
                if (c == quote) {
                    state_ = is_public ? State::AfterDoctypePublicId : State::AfterDoctypeSystemId;
                    // Leaves only the inner loop; the outer one then goes on in the state just
                    // set.
                    break;
                }
                // A ">" ends the doctype even inside the quotes. The identifier read so far is
                // kept, with the quirks flag set.
                if (c == '>') {
                    force_quirks_ = true;
                    emit_doctype(token);
                    return;
                }
                if (c == '\0')
                    id += REPLACEMENT;
                else
                    id += c;
            }
            // The loop also ends when the closing quote is the last byte of the input. state_ has
            // moved on by then, and the state after the identifier deals with the end.
            if (at_end() && state_ != State::AfterDoctypePublicId && state_ != State::AfterDoctypeSystemId) {
                force_quirks_ = true;
                emit_doctype(token);
                return;
            }
            break;
        }
        case State::AfterDoctypePublicId:
        case State::BetweenDoctypePublicAndSystemIds: {
            while (!at_end() && is_whitespace(input_[position_]))
                ++position_;
            if (at_end()) {
                force_quirks_ = true;
                emit_doctype(token);
                return;
            }
            const char c = input_[position_];
            // A public identifier alone is enough here: the system identifier may be missing
            // without setting the quirks flag.
            if (c == '>') {
                ++position_;
                emit_doctype(token);
                return;
            }
            // The system identifier follows without a keyword of its own, and the whitespace
            // before it is optional.
            if (c == '"' || c == '\'') {
                ++position_;
                has_system_id_ = true;
                state_ = c == '"' ? State::DoctypeSystemIdDoubleQuoted : State::DoctypeSystemIdSingleQuoted;
            } else {
                force_quirks_ = true;
                state_ = State::BogusDoctype;
            }
            break;
        }
        case State::AfterDoctypeSystemId: {
            while (!at_end() && is_whitespace(input_[position_]))
                ++position_;
            if (at_end()) {
                force_quirks_ = true;
                emit_doctype(token);
                return;
            }
            if (input_[position_] == '>') {
                ++position_;
                emit_doctype(token);
                return;
            }
            // Anything else is ignored, but does not make the document quirky.
            state_ = State::BogusDoctype;
            break;
        }
        // Skips to just past the next ">", or to the end of the input, and then puts out what was
        // gathered. The quirks flag is left as the state before set it.
        case State::BogusDoctype: {
            const size_t end = scan_for<'>'>(input_, position_);
            position_ = end < input_.size() ? end + 1 : end;
            emit_doctype(token);
            return;
        }
        case State::CdataSection: {
            // The content goes out as it stands, with no references decoded and no NUL replaced.
            // The next call finds "]]>" at position_ itself, steps over its three bytes and
            // returns to Data. An empty section gives no token, and one without an end runs to the
            // end of the input.
            const size_t end = input_.find("]]>", position_);
            const size_t stop = end == std::string_view::npos ? input_.size() : end;
            if (stop > position_) {
                emit_characters(token, input_.substr(position_, stop - position_));
                position_ = stop;
                return;
            }
            if (at_end()) {
                token = Token();
                return;
            }
            position_ += 3;
            state_ = State::Data;
            break;
        }
        }
    }
}

} // namespace mavo::html
