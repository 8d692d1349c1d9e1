/*
 * Checks the metadata read from a page's lang attribute, its meta and link elements and its
 * JSON-LD scripts, compared after serialising. Members with nothing in them are left out, so a
 * page that declares nothing gives an empty object.
 */
#include "html/parser.h"
#include "page/metadata.h"
#include "page/page_json.h"
#include "support/json.h"

#include <gtest/gtest.h>

namespace mavo::page {
namespace {

Json metadata_of(std::string_view html) {
    return serialize_metadata(extract_metadata(html::parse_document(html)));
}

TEST(Metadata, CollectsWhatAPageSaysAboutItself) {
    // The first value of a key stays. Open Graph keys come from property and Twitter ones from
    // name; prefixes are case-sensitive and names are not trimmed. Icons keep duplicates. The
    // first canonical link decides even when its href is blank, so "/later" is not used. JSON-LD
    // blocks that do not parse are skipped one by one, and here a byte order mark is enough for
    // that, unlike in inline data.
    const struct {
        const char* html;
        const char* metadata;
    } cases[] = {
        {"<p>plain</p>", "{}"},
        {"<html lang=' en '>", R"({"lang": "en"})"},
        {"<html lang=''>", "{}"},
        {"<meta property=og:title content=' Hello '><meta property=og:title content=Second>"
         "<meta property=og: content=empty-key><meta name=og:title content=named>",
         R"({"opengraph": {"title": "Hello", "": "empty-key"}, "meta": {"og:title": "named"}})"},
        {"<meta name=twitter:card content=summary><meta property=twitter:site content=x>"
         "<meta name=Twitter:card content=upper><meta name=' spaced ' content=kept>",
         R"({"twitter": {"card": "summary"}, "meta": {"Twitter:card": "upper", " spaced ": "kept"}})"},
        {"<meta name=description content='  '><meta name=robots><meta name=a content=1><meta name=a content=2>",
         R"({"meta": {"a": "1"}})"},
        {"<link rel='shortcut icon' href=' /a.ico '><link rel=Icon href=/b><link rel=apple-touch-icon-precomposed "
         "href=/c><link rel=apple-touch-icon href=/a.ico><link rel=icon href=''>",
         R"({"icons": ["/a.ico", "/a.ico"]})"},
        {"<link rel=canonical href='  '><link rel=canonical href=/later>", "{}"},
        {"<link rel='canonical me' href=/no><link rel=canonical href=' rel/ative '>", R"({"canonical": "rel/ative"})"},
        {"<script type=application/ld+json>[1, {\"a\": 2}]</script><script type=application/ld+json>{bad}"
         "</script><script type=application/ld+json>  </script><script type=APPLICATION/LD+JSON>{\"b\": 3}</script>"
         "<script type=application/ld+json>\xEF\xBB\xBF{}</script>",
         R"({"jsonld": [[1, {"a": 2}], {"b": 3}]})"},
    };
    for (const auto& [html, metadata] : cases)
        EXPECT_EQ(metadata_of(html), test::json(metadata)) << html;
}

TEST(Metadata, RefusesJsonLdNestedTooDeeply) {
    const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const std::string block = "<script type=application/ld+json>{}</script>";
    // 127 levels are still taken; at 128 the block is dropped, and with no other block the jsonld
    // member goes too.
    EXPECT_EQ(metadata_of("<script type=application/ld+json>" + nested(127) + "</script>").at("jsonld").size(), 1u);
    EXPECT_EQ(metadata_of("<script type=application/ld+json>" + nested(128) + "</script>"), test::json("{}"));
}

} // namespace
} // namespace mavo::page
