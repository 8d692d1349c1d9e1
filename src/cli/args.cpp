#include "cli/args.h"

#include "base/number.h"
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

OrExit<uint64_t> parse_timeout_value(ArgReader& words) {
    const std::string text = TRY(words.value());
    return or_report(parse_duration(text), ExitCode::Usage, fmt::format("{}: ", words.flag()));
}

} // namespace mavo::cli
