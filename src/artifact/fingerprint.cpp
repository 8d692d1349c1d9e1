/*
 * Decodes trace fingerprints and checks them by deriving their hashes again from the URL and the
 * actions. The normalized URL gives the site hash, which seeds a chain that takes in one action
 * hash after another. The last link must equal the trace id.
 */
#include "artifact/fingerprint.h"

#include "artifact/signature.h"
#include "base/base64.h"
#include "base/blake3.h"
#include "base/json_decoder.h"
#include "base/percent_encoding.h"
#include "base/url.h"

namespace mavo::artifact {

namespace {

/// The URL without its fragment, and with its query sorted and encoded anew.
std::string site_string(Url url) {
    url.set_fragment(std::nullopt);
    if (const auto query = url.query()) {
        FormPairs pairs = parse_form_urlencoded(*query);
        // Sorting makes the order of parameters irrelevant: b=2&a=1 and a=1&b=2 both become
        // a=1&b=2.
        std::ranges::sort(pairs);
        // A query without pairs is dropped, so a URL ending in a bare "?" gives the same site as
        // one without it.
        if (pairs.empty())
            url.set_query(std::nullopt);
        else
            url.set_query(serialize_form_urlencoded(pairs));
    }
    return url.to_string();
}

/// The raw digest, which is what the chain feeds on.
std::string tagged_digest(std::string_view purpose, std::string_view data) {
    // The purpose is part of the tag, for instance "mavo-trace-fp/v1/site", so equal data hashed
    // for different purposes gives different digests.
    return Blake3().update(with_domain_tag(fmt::format("{}/{}", FINGERPRINT_ALGORITHM, purpose), data)).digest();
}

} // namespace

Result<> decode_json(const Json& value, TraceFingerprint& fingerprint) {
    return decode_record(value, {"struct TraceFingerprint"},
                         {
                             required_field("algorithm", fingerprint.algorithm),
                             required_field("url", fingerprint.url),
                             required_field("actions", fingerprint.actions),
                             required_field("site_id", fingerprint.site_id),
                             required_field("action_ids", fingerprint.action_ids),
                             required_field("trace_id", fingerprint.trace_id),
                             required_field("canonical", fingerprint.canonical),
                         });
}

FingerprintCheck compute_trace_fingerprint(const TraceFingerprint& fingerprint) {
    if (fingerprint.algorithm != FINGERPRINT_ALGORITHM)
        return FingerprintCheck::WrongAlgorithm;
    const auto url = Url::parse(fingerprint.url);
    if (!url)
        return FingerprintCheck::Malformed;

    const std::string site = site_string(*url);
    const std::string site_hash = tagged_digest("site", site);
    std::string chain = tagged_digest("trace-init", site_hash);
    std::vector<std::string> action_ids;
    // Actions that are not an array add no step, but they still count in the comparison of
    // `canonical` below.
    if (fingerprint.actions.is_array()) {
        for (const Json& action : fingerprint.actions) {
            const std::string action_hash = tagged_digest("action", to_canonical_json(action));
            action_ids.push_back(encode_hex(action_hash));
            // Each link hashes the previous link followed by the action's digest, both as raw
            // bytes and not as hex, so moving, adding or dropping an action changes the links from
            // there on.
            chain = tagged_digest("trace-step", chain.append(action_hash));
        }
    }

    // The stored URL must already be in normalized form: one with unsorted parameters is a
    // mismatch even if the hashes agree.
    const bool agrees = fingerprint.site_id == encode_hex(site_hash) && fingerprint.action_ids == action_ids &&
                        fingerprint.trace_id == encode_hex(chain) && fingerprint.url == site &&
                        fingerprint.canonical == to_canonical_json({{"actions", fingerprint.actions}, {"url", site}});
    return agrees ? FingerprintCheck::Valid : FingerprintCheck::Mismatch;
}

} // namespace mavo::artifact
