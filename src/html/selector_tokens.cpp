/*
 * Normalises CSS text and cuts it into tokens in one pass, closed by a single End token.
 * preprocess has to run first, since the scanner knows no line break but \n. For each token, run
 * skips comments, notes where the token starts, has next choose a reader by the first byte, and
 * records the source passed over. The readers share the cursor at_ and look ahead with peek.
 * Malformed text does not stop the pass: it becomes a token such as Delim or BadString, or ends
 * with the text, and judging it is left to the parser.
 */
#include "html/selector_tokens.h"

#include "base/ascii.h"
#include "base/text.h"

#include <charconv>

namespace mavo::html::css {

namespace {

// Outside the range of a byte, so that no byte of the text can be taken for the end.
constexpr int END = -1;

// Each byte from 0x80 up counts as part of a name, so a multi-byte character is read whole, byte
// by byte. The check for c >= 0 keeps END from being cast to a character.
bool is_name_start(int c) {
    return c >= 0x80 || c == '_' || (c >= 0 && is_ascii_alpha(static_cast<char>(c)));
}

bool is_name(int c) {
    return is_name_start(c) || c == '-' || (c >= 0 && is_ascii_digit(static_cast<char>(c)));
}

bool is_digit(int c) {
    return c >= 0 && is_ascii_digit(static_cast<char>(c));
}

// Carriage returns and form feeds are absent here, because preprocess turns them into \n.
bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n';
}

/// The length of the UTF-8 sequence that a byte starts; 1 for a stray byte, which is then copied alone.
size_t sequence_length(int lead) {
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

class Tokenizer {
public:
    Tokenizer(std::string_view text, WorkBudget& budget) : text_(text), budget_(budget) {}

    Tokens run() {
        Tokens tokens;
        while (true) {
            budget_.step();
            // With a share of the deque's map of blocks.
            budget_.reserve(sizeof(Token) + sizeof(void*));
            skip_comments();
            const size_t start = at_;
            Token token = next();
            token.source = text_.substr(start, at_ - start);
            const bool end = token.type == TokenType::End;
            tokens.push_back(std::move(token));
            if (end)
                return tokens;
        }
    }

private:
    int peek(size_t ahead = 0) const {
        return at_ + ahead < text_.size() ? static_cast<uint8_t>(text_[at_ + ahead]) : END;
    }

    // A backslash at the very end counts as an escape, which read_escape turns into the
    // replacement character. One before a line break does not.
    bool is_valid_escape(size_t ahead) const { return peek(ahead) == '\\' && peek(ahead + 1) != '\n'; }

    bool starts_identifier(size_t ahead) const {
        const int c = peek(ahead);
        if (c == '-')
            return is_name_start(peek(ahead + 1)) || peek(ahead + 1) == '-' || is_valid_escape(ahead + 1);
        return is_name_start(c) || is_valid_escape(ahead);
    }

    // Accepts 5, -3, .5 and +.5, but not a sign or a dot alone.
    bool starts_number(size_t ahead) const {
        int c = peek(ahead);
        if (c == '+' || c == '-')
            c = peek(++ahead);
        return is_digit(c) || (c == '.' && is_digit(peek(ahead + 1)));
    }

    void skip_comments() {
        while (peek() == '/' && peek(1) == '*') {
            const size_t close = text_.find("*/", at_ + 2);
            at_ = close == std::string_view::npos ? text_.size() : close + 2;
        }
    }

    /// After the backslash.
    void read_escape(std::string& out) {
        if (peek() == END) {
            append_utf8(out, REPLACEMENT_CHARACTER);
            return;
        }
        if (hex_digit_value(static_cast<char>(peek())) >= 0 && peek() < 0x80) {
            uint32_t code_point = 0;
            // At most six digits, so the value cannot overflow.
            for (int digits = 0; digits < 6 && peek() >= 0 && peek() < 0x80; ++digits) {
                const int value = hex_digit_value(static_cast<char>(peek()));
                if (value < 0)
                    break;
                code_point = code_point * 16 + static_cast<uint32_t>(value);
                ++at_;
            }
            // One whitespace character after the digits belongs to the escape. "\31 23" is thus
            // the name 123; otherwise the space would end the name after its first character.
            if (is_space(peek()))
                ++at_;
            const bool valid =
                code_point != 0 && code_point <= 0x10FFFF && (code_point < 0xD800 || code_point > 0xDFFF);
            append_utf8(out, valid ? code_point : REPLACEMENT_CHARACTER);
            return;
        }
        // The character stands for itself and is copied whole. The limit keeps a sequence cut
        // short by the end of the text from moving the cursor past it.
        const size_t length = std::min(sequence_length(peek()), text_.size() - at_);
        out.append(text_.substr(at_, length));
        at_ += length;
    }

    std::string read_name() {
        std::string name;
        while (true) {
            if (is_name(peek())) {
                name.push_back(text_[at_++]);
            } else if (is_valid_escape(0)) {
                ++at_;
                read_escape(name);
            } else {
                return name;
            }
        }
    }

    Token read_number() {
        Token token{.type = TokenType::Number, .integer = true};
        const size_t start = at_;
        token.has_sign = peek() == '+' || peek() == '-';
        if (token.has_sign)
            ++at_;
        const auto skip_digits = [&] {
            while (is_digit(peek()))
                ++at_;
        };
        skip_digits();
        if (peek() == '.' && is_digit(peek(1))) {
            at_ += 1;
            skip_digits();
            token.integer = false;
        }
        // An e counts as an exponent only with a digit after it or after its sign. Otherwise it
        // starts a unit, as in 2em. A number with an exponent is no integer, even 1e3.
        if ((peek() == 'e' || peek() == 'E') &&
            (is_digit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && is_digit(peek(2))))) {
            at_ += 2;
            skip_digits();
            token.integer = false;
        }
        std::string_view digits = text_.substr(start, at_ - start);
        // from_chars accepts a leading minus but no plus.
        if (digits.starts_with('+'))
            digits.remove_prefix(1);
        std::from_chars(digits.data(), digits.data() + digits.size(), token.number);
        if (starts_identifier(0)) {
            token.type = TokenType::Dimension;
            token.value = read_name();
        } else if (peek() == '%') {
            ++at_;
            token.type = TokenType::Percentage;
        }
        return token;
    }

    Token read_identifier_like() {
        Token token{.type = TokenType::Ident, .value = read_name()};
        // The parenthesis is part of the Function token, so no LeftParen follows. Code that
        // matches brackets must count Function as an opening one.
        if (peek() == '(') {
            ++at_;
            token.type = TokenType::Function;
        }
        return token;
    }

    Token read_string(int quote) {
        Token token{.type = TokenType::String};
        while (true) {
            const int c = peek();
            // A string left open at the end of the text is accepted as it stands.
            if (c == END)
                return token;
            // The line break is not consumed and becomes whitespace in the next token.
            if (c == '\n')
                return Token{.type = TokenType::BadString};
            ++at_;
            if (c == quote)
                return token;
            if (c != '\\') {
                // A backslash before a line break continues the string and adds nothing; one at
                // the end of the text is dropped.
                token.value.push_back(static_cast<char>(c));
            } else if (peek() == '\n') {
                ++at_;
            } else if (peek() != END) {
                read_escape(token.value);
            }
        }
    }

    Token single(TokenType type) {
        ++at_;
        return Token{.type = type};
    }

    Token delim() {
        const size_t length = std::min(sequence_length(peek()), text_.size() - at_);
        Token token{.type = TokenType::Delim, .value = std::string(text_.substr(at_, length))};
        at_ += length;
        return token;
    }

    // Every branch but End consumes at least one byte, which is why run ends.
    Token next() {
        const int c = peek();
        switch (c) {
        case END: return Token{.type = TokenType::End};
        case ' ':
        case '\t':
        case '\n':
            while (is_space(peek()))
                ++at_;
            return Token{.type = TokenType::Whitespace};
        case '"':
        case '\'': ++at_; return read_string(c);
        case '#':
            if (is_name(peek(1)) || is_valid_escape(1)) {
                // Looked up while the cursor is still on the #, as the offset of 1 assumes. #1a
                // gives a Hash that is no id.
                const bool is_id = starts_identifier(1);
                ++at_;
                return Token{.type = TokenType::Hash, .is_id = is_id, .value = read_name()};
            }
            return delim();
        case '(': return single(TokenType::LeftParen);
        case ')': return single(TokenType::RightParen);
        case '[': return single(TokenType::LeftBracket);
        case ']': return single(TokenType::RightBracket);
        case '{': return single(TokenType::LeftBrace);
        case '}': return single(TokenType::RightBrace);
        case ',': return single(TokenType::Comma);
        case ':': return single(TokenType::Colon);
        case ';': return single(TokenType::Semicolon);
        case '+':
        case '.': return starts_number(0) ? read_number() : delim();
        case '-':
            if (starts_number(0))
                return read_number();
            // Must come before the identifier check, because two dashes start a name and would
            // take the first part of -->.
            if (peek(1) == '-' && peek(2) == '>') {
                at_ += 3;
                return Token{.type = TokenType::Cdc};
            }
            return starts_identifier(0) ? read_identifier_like() : delim();
        case '<':
            if (text_.substr(at_).starts_with("<!--")) {
                at_ += 4;
                return Token{.type = TokenType::Cdo};
            }
            return delim();
        case '@':
            if (starts_identifier(1)) {
                ++at_;
                return Token{.type = TokenType::AtKeyword, .value = read_name()};
            }
            return delim();
        case '\\': return is_valid_escape(0) ? read_identifier_like() : delim();
        default:
            if (is_digit(c))
                return read_number();
            if (is_name_start(c))
                return read_identifier_like();
            return delim();
        }
    }

    std::string_view text_;
    WorkBudget& budget_;
    size_t at_ = 0;
};

} // namespace

std::string preprocess(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out.push_back('\n');
            // The pair \r\n gives one line break, not two.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\f') {
            out.push_back('\n');
        } else if (c == '\0') {
            append_utf8(out, REPLACEMENT_CHARACTER);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

Tokens tokenize(std::string_view text, WorkBudget& budget) {
    return Tokenizer(text, budget).run();
}

} // namespace mavo::html::css
