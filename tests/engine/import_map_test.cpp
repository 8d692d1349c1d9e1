/*
 * Parses import maps and resolves specifiers through them, without an engine or network. Both
 * tests use one helper that reads a map against a fixed page address. The first test expects each
 * malformed map to be refused with a given message, and the second sends a table of specifiers
 * through a single map, where the referrer decides which scopes apply.
 */
#include "engine/import_map.h"

#include <gmock/gmock.h>

namespace mavo::engine {
namespace {

Result<ImportMap> parse(std::string_view text) {
    return ImportMap::parse(text, Url::parse("https://a.test/p/index.html").value());
}

TEST(ImportMap, RefusesWhatHasTheWrongShape) {
    // Both scopes of the last row are wrong and /b/ is written first, yet the message has to name
    // /a/.
    const std::pair<const char*, const char*> cases[] = {
        {"{", "import map is not valid JSON: "},
        {"[]", "import map JSON must be an object"},
        {R"({"imports": null})", "import map 'imports' must be an object"},
        {R"({"scopes": []})", "import map 'scopes' must be an object"},
        {R"({"scopes": {"/b/": 1, "/a/": "x"}})", "import map scope /a/ must be an object"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_THAT(parse(text).error().message, testing::StartsWith(message)) << text;
    EXPECT_TRUE(parse("{}"));
}

TEST(ImportMap, ResolvesThroughScopesThenImportsThenTheReferrer) {
    const ImportMap map = parse(R"({
        "imports": {"app": "./app.js", "lib/": "/js/lib/", "lib/deep/": "/deep/", "flat/": "/flat.js", "react": null,
                    "./old.js": "/new.js", "inline/": "data:text/javascript,a/", "only": "/top.js"},
        "scopes": {"/s/": {"app": "/scoped.js", "only": "/outer.js"}, "/s/m.js": {"app": "/exact.js"},
                   "http://[": {"app": "/dropped.js"}}
    })")
                              .value();
    // "only" from /s/m.js is missing in the exact scope, so the wider scope /s/ answers before the
    // top-level imports. "lib/../../x.js" would join to /x.js, outside /js/lib/, and is refused.
    const struct {
        const char *specifier, *referrer, *expected;
    } cases[] = {
        {"app", "/", "https://a.test/p/app.js"},
        {"lib/x.js", "/", "https://a.test/js/lib/x.js"},
        {"lib/deep/x.js", "/", "https://a.test/deep/x.js"},
        {"/p/old.js", "/", "https://a.test/new.js"},
        {"./a.js", "/q/m.js", "https://a.test/q/a.js"},
        {"app", "/s/other.js", "https://a.test/scoped.js"},
        {"app", "/s/m.js", "https://a.test/exact.js"},
        {"only", "/s/m.js", "https://a.test/outer.js"},
        {"react", "/", "resolution of react blocked by null import map entry"},
        {"flat/x.js", "/", "resolution of flat/ blocked by null import map entry"},
        {"lib/../../x.js", "/", "specifier lib/../../x.js backtracks above its mapped prefix lib/"},
        {"inline/x", "/",
         "could not resolve specifier inline/x: failed to join after-prefix x onto address data:text/javascript,a/"},
        {"vue", "/",
         "unmapped bare specifier vue (referrer https://a.test/); declare it in a <script type=\"importmap\"> block, "
         "or use a relative (./, ../, /) or absolute (https://…) specifier"},
    };
    for (const auto& [specifier, referrer, expected] : cases) {
        const auto url = map.resolve(specifier, Url::parse(std::string("https://a.test") + referrer).value());
        // One column holds either the resolved URL or the error text, so a row that succeeds where
        // it should fail also shows up.
        EXPECT_EQ(url ? url->to_string() : url.error().message, expected) << specifier << " from " << referrer;
    }
}

} // namespace
} // namespace mavo::engine
