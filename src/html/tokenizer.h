#pragma once

#include "html/document.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mavo::html {

struct Token {
    enum class Kind : uint8_t { Characters, StartTag, EndTag, Comment, Doctype, EndOfFile };

    Kind kind = Kind::EndOfFile;
    /// Characters, the data of a comment, or the name of a doctype. Characters come in runs of any length, and a NUL
    /// that the data state meets comes alone.
    std::string_view text;
    /// A tag's name, in lower case.
    Name name = Name::None;
    bool self_closing = false;
    /// Without duplicates; the values last until the next token.
    std::span<const Attribute> attributes;
    /// Whether the start tag had attributes past the room that the tree builder left for them, which were left out.
    bool attributes_cut = false;

    // Doctypes only.
    bool force_quirks = false;
    bool has_name = false;
    bool has_public_id = false;
    bool has_system_id = false;
    std::string_view public_id;
    std::string_view system_id;
};

/// The tokenizer: one pass over the input, pulled a token at a time by the tree builder, which switches its
/// state where the tree construction rules say so.
class Tokenizer {
public:
    enum class State : uint8_t {
        Data,
        Rcdata,
        Rawtext,
        ScriptData,
        Plaintext,
        TagOpen,
        EndTagOpen,
        TagName,
        RcdataLessThan,
        RcdataEndTagOpen,
        RcdataEndTagName,
        RawtextLessThan,
        RawtextEndTagOpen,
        RawtextEndTagName,
        ScriptLessThan,
        ScriptEndTagOpen,
        ScriptEndTagName,
        ScriptEscapeStart,
        ScriptEscapeStartDash,
        ScriptEscaped,
        ScriptEscapedDash,
        ScriptEscapedDashDash,
        ScriptEscapedLessThan,
        ScriptEscapedEndTagOpen,
        ScriptEscapedEndTagName,
        ScriptDoubleEscapeStart,
        ScriptDoubleEscaped,
        ScriptDoubleEscapedDash,
        ScriptDoubleEscapedDashDash,
        ScriptDoubleEscapedLessThan,
        ScriptDoubleEscapeEnd,
        BeforeAttributeName,
        AttributeName,
        AfterAttributeName,
        BeforeAttributeValue,
        AttributeValueDoubleQuoted,
        AttributeValueSingleQuoted,
        AttributeValueUnquoted,
        AfterAttributeValueQuoted,
        SelfClosingStartTag,
        BogusComment,
        MarkupDeclarationOpen,
        CommentStart,
        CommentStartDash,
        Comment,
        CommentLessThan,
        CommentLessThanBang,
        CommentLessThanBangDash,
        CommentLessThanBangDashDash,
        CommentEndDash,
        CommentEnd,
        CommentEndBang,
        Doctype,
        BeforeDoctypeName,
        DoctypeName,
        AfterDoctypeName,
        AfterDoctypePublicKeyword,
        BeforeDoctypePublicId,
        DoctypePublicIdDoubleQuoted,
        DoctypePublicIdSingleQuoted,
        AfterDoctypePublicId,
        BetweenDoctypePublicAndSystemIds,
        AfterDoctypeSystemKeyword,
        BeforeDoctypeSystemId,
        DoctypeSystemIdDoubleQuoted,
        DoctypeSystemIdSingleQuoted,
        AfterDoctypeSystemId,
        BogusDoctype,
        CdataSection,
    };

    /// The input must be valid UTF-8 without carriage returns, and outlive the tokenizer.
    Tokenizer(Document& document, std::string_view input) : document_(document), input_(input) {}

    /// Fills `token` with the next token; after the end of the input, always `EndOfFile`.
    void next(Token& token);

    void set_state(State state) { state_ = state; }
    /// Whether a CDATA section is allowed where the tree builder stands: in foreign content.
    void allow_cdata(bool allowed) { cdata_allowed_ = allowed; }
    /// For end tags in text, which close it only when they match the last start tag.
    void set_last_start_tag(Name name) { last_start_tag_ = name; }
    /// The most attributes and new names that the next tag may add to the document. Attributes past it are read over
    /// without being kept or their names interned, and an end tag of a name the document lacks, which can close
    /// nothing, is given `Name::None`, so that one tag costs no more than the room it was given.
    void set_tag_room(size_t room) { tag_room_ = room; }

private:
    enum class TagKind : uint8_t { Start, End };

    bool at_end() const { return position_ >= input_.size(); }
    char peek(size_t ahead = 0) const { return position_ + ahead < input_.size() ? input_[position_ + ahead] : '\0'; }
    bool starts_with_folded(std::string_view word) const;

    void begin_tag(TagKind kind);
    void finish_attribute_name();
    void append_value(std::string_view text) { values_.append(text); }
    void emit_tag(Token& token);
    void emit_comment(Token& token);
    void emit_doctype(Token& token);
    void emit_characters(Token& token, std::string_view text);
    /// Emits the temporary buffer after "</", as text: the end tag was not one that closes the text.
    void emit_end_tag_as_text(Token& token);
    bool is_appropriate_end_tag();

    /// Reads a character reference after "&", and returns the text it stands for, or the characters as they stand
    /// when they are not one.
    std::string_view read_character_reference(bool in_attribute);

    Document& document_;
    std::string_view input_;
    size_t position_ = 0;
    State state_ = State::Data;
    bool cdata_allowed_ = false;
    Name last_start_tag_ = Name::None;

    // The token under construction.
    TagKind tag_kind_ = TagKind::Start;
    bool self_closing_ = false;
    std::string tag_name_;
    std::string attribute_name_;
    size_t value_start_ = 0;
    bool attribute_dropped_ = false;
    size_t tag_room_ = SIZE_MAX;
    /// The document's count of names when the tag began.
    size_t names_before_ = 0;
    bool attributes_cut_ = false;
    std::string values_;
    std::vector<Attribute> attributes_;
    std::vector<size_t> value_offsets_;
    /// By name value: the tag number in which an attribute of that name was last seen, to drop duplicates.
    std::vector<uint32_t> seen_;
    uint32_t tag_number_ = 0;
    std::string text_;
    std::string temporary_;
    std::string reference_;

    bool force_quirks_ = false;
    bool has_public_id_ = false;
    bool has_system_id_ = false;
    bool has_doctype_name_ = false;
    std::string public_id_;
    std::string system_id_;
};

} // namespace mavo::html
