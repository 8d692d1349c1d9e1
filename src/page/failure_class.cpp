/*
 * Sorts a fetched response into a usable page or a short failure label, going by its body, content
 * type and status. The body is searched for known markers and then for a telling title, and a hit
 * there outranks the other two tests, so a challenge served with status 200 is still a failure.
 * The body is scanned as raw text, without parsing it.
 */
#include "page/failure_class.h"

#include "base/ascii.h"
#include "base/text.h"
#include "net/http_message.h"

namespace mavo::page {

namespace {

constexpr std::string_view CHALLENGE_MARKERS[] = {"__cf_chl_opt", "cf_chl_jschl_tk__", "geo.captcha-delivery.com"};

constexpr std::string_view CHALLENGE_TITLES[] = {
    "just a moment",        "attention required",     "access denied",
    "verify you are human", "verify you are a human", "please verify you are a human",
    "are you a robot",      "checking your browser",  "one moment, please",
};

bool has_challenge_title(std::string_view body) {
    constexpr std::string_view START_TAG = "<title>";
    constexpr size_t CHARACTERS_READ = 96;
    const size_t start = body.find(START_TAG);
    if (start == std::string_view::npos)
        return false;
    // The slice may run past a short title into the markup after it. It is lower-cased because the
    // phrases it is compared with are in lower case.
    const std::string title =
        ascii_lowercase(first_code_points(body.substr(start + START_TAG.size()), CHARACTERS_READ));
    return title.contains("please wait for verification") ||
           std::ranges::any_of(CHALLENGE_TITLES, [&](std::string_view words) { return title.starts_with(words); });
}

bool is_document_type(std::string_view content_type) {
    const std::string essence = net::media_type_essence(content_type);
    return essence.starts_with("text/") || essence == "application/xhtml+xml";
}

} // namespace

bool looks_like_bot_challenge(std::string_view body) {
    return std::ranges::any_of(CHALLENGE_MARKERS, [&](std::string_view marker) { return body.contains(marker); }) ||
           has_challenge_title(body);
}

std::optional<std::string> classify_fetch_failure(uint16_t status, std::string_view body,
                                                  std::optional<std::string_view> content_type) {
    if (looks_like_bot_challenge(body))
        return "bot_challenge";
    if (content_type && !is_document_type(*content_type))
        return "non_html_content_type";
    // 404 falls to the default and gives `http_404`, while 503 / 100 is 5 and gives `http_5xx`.
    switch (status / 100) {
    case 2: return std::nullopt;
    case 5: return "http_5xx";
    default: return fmt::format("http_{}", status);
    }
}

} // namespace mavo::page
