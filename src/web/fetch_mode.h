#pragma once

#include "net/fetch_engine.h"

#include <memory>
#include <optional>

namespace mavo::web {

/// Where the requests of a page's scripts go. An engine without one has no network objects at all.
struct FetchMode {
    enum class Kind {
        Live,
        /// Every request fails.
        DeterministicNoCassette,
        /// As `Live`, and each exchange is appended to the cassette.
        Recording,
        /// Requests are answered from the cassette.
        Replay,
    };

    static FetchMode live(net::HttpClient client) { return {Kind::Live, std::move(client), nullptr}; }
    static FetchMode deterministic_no_cassette() { return {Kind::DeterministicNoCassette, std::nullopt, nullptr}; }

    /// Live, recording or replaying, as the page fetcher is.
    static FetchMode of(const net::FetchEngine& fetcher) {
        if (fetcher.mode() == net::CassetteMode::Replay)
            return {Kind::Replay, std::nullopt, fetcher.cassette()};
        if (fetcher.mode() == net::CassetteMode::Recording)
            return {Kind::Recording, fetcher.client(), fetcher.cassette()};
        return live(fetcher.client());
    }

    Kind kind = Kind::DeterministicNoCassette;
    /// Present when `Live` or `Recording`.
    std::optional<net::HttpClient> client;
    /// Present when `Recording` or `Replay`.
    std::shared_ptr<net::Cassette> cassette;
};

} // namespace mavo::web
