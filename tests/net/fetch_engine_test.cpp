#include "net/fetch_engine.h"
#include "peers.h"
#include "support/json.h"

#include <gtest/gtest.h>

namespace mavo::test {
namespace {

using namespace net;

FetchResult<> fetch(const FetchEngine& fetcher, std::string_view url, DataUrls data_urls = DataUrls::Answered) {
    return fetcher.fetch(TRY(parse_fetch_url(url)), data_urls);
}

FetchError error_of(const FetchResult<>& result) {
    return result ? FetchError{.message = "fetched"} : result.error();
}

TEST(FetchEngine, SharesItsJarWithItsCopiesOnly) {
    Site site;
    site.serve("/", {.headers = {{"Set-Cookie", "id=1"}}});
    const FetchEngine fetcher;
    EXPECT_EQ(fetch(fetcher, site.url()).value().set_cookies, (std::vector<ResponseCookie>{{"id", "1"}}));
    ASSERT_TRUE(fetch(fetcher.with_options(fetcher.client().options()), site.url()));
    ASSERT_TRUE(fetch(FetchEngine(), site.url()));

    const auto requests = site.requests();
    EXPECT_EQ(requests.at(0).header("User-Agent"), "mavo/0.3.1");
    EXPECT_EQ(requests.at(1).header("Cookie"), "id=1");
    EXPECT_EQ(requests.at(2).header("Cookie"), "");
}

TEST(FetchEngine, ReplaysWhatItRecordedWithoutTheNetwork) {
    Site site;
    site.serve("/old", redirect(301, "/new"));
    site.serve("/new", {.status = 404, .headers = {{"Set-Cookie", "id=1"}}, .body = "\xFF raw"});
    const FetchEngine recorder({.mode = CassetteMode::Recording});
    const FetchedDocument live = fetch(recorder, site.url("/old")).value();
    site.stop();
    EXPECT_FALSE(fetch(recorder, site.url("/new")));

    const FetchEngine player(
        {.mode = CassetteMode::Replay, .cassette = Cassette::from_json(recorder.cassette()->to_json()).value()});
    const FetchedDocument replayed = fetch(player, site.url("/old")).value();
    EXPECT_EQ(replayed.final_url.href(), site.url("/new"));
    EXPECT_EQ(replayed.status, 404);
    EXPECT_EQ(replayed.headers, live.headers);
    EXPECT_EQ(replayed.body, "\xFF raw");
    EXPECT_TRUE(replayed.set_cookies.empty());
    EXPECT_EQ(error_of(fetch(player, site.url("/new"))).message,
              "cassette miss: GET " + site.url("/new") +
                  " not recorded (cassette has 1 entries); the page may have changed since the cassette was stamped — "
                  "re-stamp to refresh");
}

TEST(FetchEngine, RefusesADamagedRecord) {
    const FetchEngine player({.mode = CassetteMode::Replay,
                              .cassette = std::make_shared<Cassette>(std::vector<Record>{
                                  {.method = "GET", .url = "http://a.test/body", .response_body_b64 = "aGk"},
                                  {.method = "GET", .url = "http://a.test/url", .final_url = "nowhere"},
                              })});
    EXPECT_EQ(error_of(fetch(player, "http://a.test/body")).message,
              "cassette decode error: cassette base64 decode error: Invalid padding");
    EXPECT_EQ(error_of(fetch(player, "http://a.test/url")).message, "URL parse error: relative URL without a base");
}

TEST(FetchEngine, AnswersTextualDataUrlsInEveryMode) {
    const std::string url = "data:TEXT/HTML;charset=UTF-8,hi";
    for (const CassetteMode mode : {CassetteMode::Live, CassetteMode::Recording, CassetteMode::Replay}) {
        const FetchEngine fetcher({.mode = mode});
        const FetchedDocument page = fetch(fetcher, url).value();
        EXPECT_EQ(page.headers, (HeaderPairs{{"content-type", "text/html"}}));
        EXPECT_EQ(page.body, "hi");
        EXPECT_EQ(fetcher.cassette() && fetcher.cassette()->replay({"GET", url}), mode == CassetteMode::Recording);
        EXPECT_EQ(error_of(fetch(fetcher, url, DataUrls::Refused)).message.substr(0, 10),
                  mode == CassetteMode::Replay ? "cassette m" : "HTTP error");
    }

    const FetchError image = error_of(fetch(FetchEngine(), "data:image/png;base64,aGk="));
    EXPECT_EQ(image.message, "data: body is image/png, not a text/HTML document");
    EXPECT_EQ(image.detail, "image/png");
    EXPECT_EQ(error_of(fetch(FetchEngine(), "data:;base64,!")).message,
              "malformed data: URL: `data:;base64,!` has no comma separator or a malformed base64 payload");
}

TEST(FetchEngine, KeepsTheGuardThatItWasBuiltWith) {
    Site site;
    const std::string by_name = fmt::format("http://localhost:{}/", site.port());
    const FetchEngine earlier;
    const ScopedVariable variable("MAVO_BLOCK_PRIVATE_NETWORKS", "1");
    EXPECT_TRUE(fetch(earlier, by_name));
    EXPECT_EQ(error_of(fetch(earlier, site.url())).kind, FetchErrorKind::PrivateNetwork);

    const FetchError refusal = error_of(fetch(FetchEngine(), by_name));
    EXPECT_TRUE(refusal.is_private_network_blocked());
    EXPECT_TRUE(refusal.message.starts_with("HTTP error: private_network_blocked: localhost resolves to "));
}

} // namespace
} // namespace mavo::test
