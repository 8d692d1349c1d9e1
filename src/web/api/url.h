#pragma once

#include "base/percent_encoding.h"
#include "base/url.h"
#include "js/class.h"
#include "js/memory_charge.h"

#include <memory>
#include <variant>

// `URL` and `URLSearchParams`. A URL and the parameters taken from its `searchParams` share one record: the
// parameters are read from its query at every call, and every change is written back to it.
namespace mavo::web {

/// A URL that scripts hold, and the charge to the script memory limit for its text, which a page chooses.
struct UrlRecord {
    Url url;
    js::MemoryCharge charge;
};
using SharedUrl = std::shared_ptr<UrlRecord>;

struct UrlObject {
    static constexpr std::string_view CLASS_NAME = "URL";
    static void describe(js::Class<UrlObject>& c);

    SharedUrl url;
};

struct UrlSearchParams {
    static constexpr std::string_view CLASS_NAME = "URLSearchParams";
    static void describe(js::Class<UrlSearchParams>& c);

    /// A list of its own, or the query of a URL.
    std::variant<FormPairs, SharedUrl> source;
    /// What a list of its own takes; the query of a URL is charged with the URL.
    js::MemoryCharge charge;
};

/// Parses `input`, against `base` when there is one, or throws the TypeError that says why not.
js::Result<Url> parse_url_or_throw(js::Runtime& runtime, std::string_view input,
                                   std::optional<std::string_view> base = std::nullopt);

/// `URL.canParse`.
js::Result<bool> url_can_parse(js::Runtime& runtime, std::string_view input, const js::IfPassed<std::string>& base);

} // namespace mavo::web
