/*
 * Defines a fixed vocabulary of element and attribute names as an enum and a matching table of
 * spellings. Two macro lists feed both: each expansion applies a different X to the same entries
 * in the same order, so the number of an enumerator is also the index of its text. Text becomes a
 * number through find_known_name, and a number becomes text again by indexing KNOWN_NAMES, for
 * which is_known is the bounds check. The order of the entries therefore carries meaning.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// A name that serves both an element and an attribute, such as "title", is listed once, as an element's.
// clang-format off
#define MAVO_ELEMENT_NAMES(X) \
    X(A, "a") X(Abbr, "abbr") X(Address, "address") X(AnnotationXml, "annotation-xml") X(Applet, "applet") \
    X(Area, "area") X(Article, "article") X(Aside, "aside") X(Audio, "audio") X(B, "b") X(Base, "base") \
    X(Basefont, "basefont") X(Bdi, "bdi") X(Bdo, "bdo") X(Bgsound, "bgsound") X(Big, "big") \
    X(Blockquote, "blockquote") X(Body, "body") X(Br, "br") X(Button, "button") X(Canvas, "canvas") \
    X(Caption, "caption") X(Center, "center") X(Cite, "cite") X(Code, "code") X(Col, "col") X(Colgroup, "colgroup") \
    X(Data, "data") X(Datalist, "datalist") X(Dd, "dd") X(Del, "del") X(Desc, "desc") X(Details, "details") \
    X(Dfn, "dfn") X(Dialog, "dialog") X(Dir, "dir") X(Div, "div") X(Dl, "dl") X(Dt, "dt") X(Em, "em") \
    X(Embed, "embed") X(Fieldset, "fieldset") X(Figcaption, "figcaption") X(Figure, "figure") X(Font, "font") \
    X(Footer, "footer") X(ForeignObject, "foreignObject") X(Form, "form") X(Frame, "frame") X(Frameset, "frameset") \
    X(G, "g") X(H1, "h1") X(H2, "h2") X(H3, "h3") X(H4, "h4") X(H5, "h5") X(H6, "h6") X(Head, "head") \
    X(Header, "header") X(Hgroup, "hgroup") X(Hr, "hr") X(Html, "html") X(I, "i") X(Iframe, "iframe") \
    X(Image, "image") X(Img, "img") X(Input, "input") X(Ins, "ins") X(Kbd, "kbd") X(Keygen, "keygen") \
    X(Label, "label") X(Legend, "legend") X(Li, "li") X(Link, "link") X(Listing, "listing") X(Main, "main") \
    X(Malignmark, "malignmark") X(Map, "map") X(Mark, "mark") X(Marquee, "marquee") X(Math, "math") X(Menu, "menu") \
    X(Meta, "meta") X(Meter, "meter") X(Mglyph, "mglyph") X(Mi, "mi") X(Mn, "mn") X(Mo, "mo") X(Ms, "ms") \
    X(Mtext, "mtext") X(Nav, "nav") X(Nobr, "nobr") X(Noembed, "noembed") X(Noframes, "noframes") \
    X(Noscript, "noscript") X(Object, "object") X(Ol, "ol") X(Optgroup, "optgroup") X(Option, "option") \
    X(Output, "output") X(P, "p") X(Param, "param") X(Path, "path") X(Picture, "picture") X(Plaintext, "plaintext") \
    X(Pre, "pre") X(Progress, "progress") X(Q, "q") X(Rb, "rb") X(Rp, "rp") X(Rt, "rt") X(Rtc, "rtc") \
    X(Ruby, "ruby") X(S, "s") X(Samp, "samp") X(Script, "script") X(Search, "search") X(Section, "section") \
    X(Select, "select") X(Selectedcontent, "selectedcontent") X(Slot, "slot") X(Small, "small") X(Source, "source") \
    X(Span, "span") X(Strike, "strike") X(Strong, "strong") X(Style, "style") X(Sub, "sub") X(Summary, "summary") \
    X(Sup, "sup") X(Svg, "svg") X(Table, "table") X(Tbody, "tbody") X(Td, "td") X(Template, "template") \
    X(Textarea, "textarea") X(Tfoot, "tfoot") X(Th, "th") X(Thead, "thead") X(Time, "time") X(Title, "title") \
    X(Tr, "tr") X(Track, "track") X(Tt, "tt") X(U, "u") X(Ul, "ul") X(Use, "use") X(Var, "var") X(Video, "video") \
    X(Wbr, "wbr") X(Xmp, "xmp")

#define MAVO_ATTRIBUTE_NAMES(X) \
    X(Accept, "accept") X(AcceptCharset, "accept-charset") X(Action, "action") X(Align, "align") X(Alt, "alt") \
    X(AriaHidden, "aria-hidden") X(AriaLabel, "aria-label") X(AriaLabelledby, "aria-labelledby") X(Async, "async") \
    X(Autocomplete, "autocomplete") X(Charset, "charset") X(Checked, "checked") X(Class, "class") X(Color, "color") \
    X(Cols, "cols") X(Colspan, "colspan") X(Content, "content") X(Contenteditable, "contenteditable") \
    X(Crossorigin, "crossorigin") X(D, "d") X(Defer, "defer") X(Disabled, "disabled") X(Download, "download") \
    X(Encoding, "encoding") X(Enctype, "enctype") X(Face, "face") X(Fill, "fill") X(For, "for") \
    X(Formaction, "formaction") X(Formenctype, "formenctype") X(Formmethod, "formmethod") X(Height, "height") \
    X(Hidden, "hidden") X(Href, "href") X(Hreflang, "hreflang") X(HttpEquiv, "http-equiv") X(Id, "id") \
    X(Integrity, "integrity") X(Is, "is") X(Itemprop, "itemprop") X(Lang, "lang") X(Loading, "loading") \
    X(Max, "max") X(Maxlength, "maxlength") X(Media, "media") X(Method, "method") X(Min, "min") \
    X(Minlength, "minlength") X(Multiple, "multiple") X(Name, "name") X(Nomodule, "nomodule") X(Onclick, "onclick") \
    X(Open, "open") X(Pattern, "pattern") X(Placeholder, "placeholder") X(Property, "property") \
    X(Readonly, "readonly") X(Rel, "rel") X(Required, "required") X(Role, "role") X(Rows, "rows") \
    X(Rowspan, "rowspan") X(Selected, "selected") X(Size, "size") X(Sizes, "sizes") X(Src, "src") \
    X(Srcset, "srcset") X(Step, "step") X(Tabindex, "tabindex") X(Target, "target") X(Type, "type") \
    X(Value, "value") X(Width, "width") X(Xmlns, "xmlns")
// clang-format on

namespace mavo::html {

/// The local name of an element or an attribute, interned: within a document, equal spellings have equal values, and
/// letter case counts. The enumerators hold in every document; other names get their values from the one they are in.
enum class Name : uint32_t {
    /// The empty name, which is also that of every node but an element.
    None,
// The trailing comma lets the second list follow the first with nothing between them.
#define MAVO_ENUMERATOR(identifier, text) identifier,
    // None is 0, so numbering goes on with A = 1 and Abbr = 2. Elements must come before
    // attributes here just as in KNOWN_NAMES, or values and spellings would no longer match.
    MAVO_ELEMENT_NAMES(MAVO_ENUMERATOR) MAVO_ATTRIBUTE_NAMES(MAVO_ENUMERATOR)
#undef MAVO_ENUMERATOR
};

// Indexed by the value of a Name: entry 1 is "a", the text of Name::A. The leading empty string
// stands for None; without it every name would get the spelling of the one after it. The views
// point at string literals, so they stay good for the whole run of the program.
inline constexpr std::string_view KNOWN_NAMES[] = {"",
#define MAVO_SPELLING(identifier, text) text,
                                                   MAVO_ELEMENT_NAMES(MAVO_SPELLING) MAVO_ATTRIBUTE_NAMES(MAVO_SPELLING)
#undef MAVO_SPELLING
};

// Includes the empty entry, so the highest known value is one less than this.
inline constexpr size_t KNOWN_NAME_COUNT = std::size(KNOWN_NAMES);

// Tells whether the value may index KNOWN_NAMES. Name::None passes too, since 0 is below the
// count, so a caller that needs a name with text must test for None itself.
constexpr bool is_known(Name name) {
    return static_cast<size_t>(name) < KNOWN_NAME_COUNT;
}

/// The enumerator spelled `text`, or `Name::None`.
Name find_known_name(std::string_view text);

/// True of h1 to h6.
constexpr bool is_heading(Name name) {
    // Relies on H1 to H6 standing together in the element list; an entry put between them would
    // count as a heading. H3 passes, while G, just before them, and Head, just after, do not. The
    // namespace is not looked at.
    return name >= Name::H1 && name <= Name::H6;
}

} // namespace mavo::html
