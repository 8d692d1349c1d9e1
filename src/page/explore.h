#pragma once

#include "html/serializer.h"
#include "page/page.h"

#include <cstdint>
#include <vector>

namespace mavo::page {

/// No page contributes more links than this, whatever the cap.
inline constexpr uint64_t MAX_LINK_CAP = 50;

/// The most markup that the linked pages of one exploration are read from together, each as much as the page's own
/// `html::MARKUP_CAP` allows: what their records keep grows with it. The saved pages of real sites take 1 MB at most,
/// so 50 links to such pages fit. A link that finds none left is recorded with an error.
inline constexpr size_t LINKED_MARKUP_CAP = size_t{64} << 20;

struct ExploreLimits {
    /// How many links away from the start page to go.
    uint8_t depth = 0;
    /// How many of each page's links to consider, from the top.
    uint64_t link_cap = 0;
};

/// Fetches the pages of the same origin that `page` links to, many at a time, and theirs in turn. A link is followed
/// once, from the nearest page that has it and the first of those in document order, so the result does not depend on
/// timing. A failure is recorded in the link's own entry. The requests go to the network in every cassette mode.
std::vector<LinkedPage> explore_links(const net::FetchEngine& fetcher, const AnalyzedPage& page, ExploreLimits limits);

/// Where a link leads from `page_url`. None when it has no `href`, or one that is a bare fragment, does not resolve or
/// is a javascript:, mailto:, tel: or data: URL.
std::optional<Url> link_navigation_target(const ActionEntry& link, const Url& page_url);

} // namespace mavo::page
