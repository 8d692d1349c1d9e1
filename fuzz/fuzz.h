#pragma once

#include "net/fetch_engine.h"
#include "net/transport.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

// What the fuzz targets share. Each one is a libFuzzer entry point over what an outsider controls; nothing that an
// input names ever leaves the process.
namespace mavo::fuzz {

inline std::string_view as_text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

/// Every request fails at once, so that a fuzzed page or request can ask for any URL.
inline net::FetchEngine refusing_fetcher() {
    return net::FetchEngine({.timeout = std::chrono::seconds(1), .transport = net::make_refusing_transport()});
}

/// How long the scripts of one input may run: an endless loop is a hostile page's right, not a finding.
inline constexpr auto SCRIPT_TIME_LIMIT = std::chrono::seconds(2);

/// Reads a structured input from the front, giving zeros once it runs out.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : rest_(as_text(data, size)) {}

    bool done() const { return rest_.empty(); }

    uint8_t byte() {
        if (rest_.empty())
            return 0;
        const auto taken = static_cast<uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return taken;
    }

    /// Up to the next `separator`, which is taken too, or else the rest.
    std::string_view until(char separator) {
        const size_t end = rest_.find(separator);
        const std::string_view taken = rest_.substr(0, end);
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        return taken;
    }

    /// A length byte, then that many bytes or as many as there are.
    std::string_view counted() {
        const std::string_view taken = rest_.substr(0, byte() % 48);
        rest_.remove_prefix(taken.size());
        return taken;
    }

private:
    std::string_view rest_;
};

} // namespace mavo::fuzz
