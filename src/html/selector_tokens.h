#pragma once

#include "html/work_budget.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

// The tokens of CSS Syntax Level 3 (section 4), as far as a selector can hold them. A `url(` is read as a function.
namespace mavo::html::css {

enum class TokenType : uint8_t {
    Ident,
    Function,
    AtKeyword,
    Hash,
    String,
    BadString,
    Delim,
    Number,
    Percentage,
    Dimension,
    Whitespace,
    Cdo,
    Cdc,
    Colon,
    Semicolon,
    Comma,
    LeftBracket,
    RightBracket,
    LeftParen,
    RightParen,
    LeftBrace,
    RightBrace,
    End,
};

// The flags stand beside the type, where they take no room of their own.
struct Token {
    TokenType type = TokenType::End;
    /// A number written without a fraction or an exponent.
    bool integer = false;
    /// A number written with a leading "+" or "-".
    bool has_sign = false;
    /// A hash whose name could be an identifier, as an id selector needs.
    bool is_id = false;
    /// With escapes resolved: the name of an ident, function, at-keyword or hash, the content of a string, the unit
    /// of a dimension, the character of a delim.
    std::string value;
    /// The token as written, for messages.
    std::string_view source;
    double number = 0;

    bool is_delim(char c) const { return type == TokenType::Delim && value.size() == 1 && value[0] == c; }
};

/// The text with line breaks made line feeds and NUL made U+FFFD, which is what the tokens are read from.
std::string preprocess(std::string_view text);

/// A long selector has a token for every byte or two, all held at once: a deque holds them without the spare room
/// and the copies of a vector that grows.
using Tokens = std::deque<Token>;

/// Never fails but through `budget`. The tokens' sources point into `text`; the last token is an `End`, whose source
/// is empty. The budget is asked for each token as it is added, not for the tokens' values.
Tokens tokenize(std::string_view text, WorkBudget& budget);

} // namespace mavo::html::css
