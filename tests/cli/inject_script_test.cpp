/*
 * Checks load_inject_script directly, without a process: a value is the script itself unless it
 * starts with @, which makes the rest the path of a file to read.
 */
#include "cli/inject_script.h"
#include "support/paths.h"

#include <gtest/gtest.h>

namespace mavo::cli {
namespace {

TEST(InjectScript, IsTheValueOrTheFileThatItNames) {
    const test::TempDir files;
    const std::string script = files.write("script.js", "window.x = 1;");
    const std::string not_utf8 = files.write("bytes.js", "\xFF");
    const struct {
        std::string value;
        std::string result;
    } cases[] = {
        {"", ""},
        {"document.title", "document.title"},
        {"@" + script, "window.x = 1;"},
        {"@", "--inject-script: empty @path"},
        {"@" + files.path("missing.js"), "--inject-script: failed to read `" + files.path("missing.js") + "`: "},
        {"@" + not_utf8, "--inject-script: failed to read `" + not_utf8 + "`: "},
    };
    for (const auto& [value, result] : cases) {
        const auto loaded = load_inject_script(value);
        const std::string text = loaded ? *loaded : loaded.error().message;
        // Only the start is compared, since the reason for a failed read follows it.
        EXPECT_TRUE(text.starts_with(result)) << value << ": " << text;
        // The expected text also tells whether loading should succeed.
        EXPECT_EQ(loaded.has_value(), !result.starts_with("--inject-script")) << value;
    }
}

} // namespace
} // namespace mavo::cli
