#include "cli/args.h"

#include "base/number.h"
#include "base/text.h"
#include "cli/output.h"

namespace mavo::cli {

const std::string& ArgReader::next() {
    const std::string& word = rest_.front();
    rest_ = rest_.subspan(1);
    return word;
}

bool ArgReader::take(std::string_view flag) {
    if (done() || peek() != flag)
        return false;
    flag_ = next();
    return true;
}

std::optional<std::string> ArgReader::optional_value() {
    return done() ? std::nullopt : std::optional(next());
}

OrExit<std::string> ArgReader::value(std::string_view complaint) {
    if (done())
        return usage_error("{} {}", flag_, complaint);
    return next();
}

OrExit<> take_single_url(const std::string& word, std::optional<std::string>& url, std::string_view usage) {
    if (word.starts_with("--")) {
        print_error("unknown flag `{}`", escape_control_characters(word));
        return usage_error("{}", usage);
    }
    if (url)
        return usage_error("unexpected extra argument `{}`; pass a single <url>", escape_control_characters(word));
    url = word;
    return {};
}

OrExit<uint64_t> parse_timeout_value(ArgReader& words) {
    const std::string text = TRY(words.value());
    return or_report(parse_duration(text), ExitCode::Usage, fmt::format("{}: ", words.flag()));
}

} // namespace mavo::cli
