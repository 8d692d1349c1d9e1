/*
 * Checks the cache that keeps search results on disk: where a record goes, its exact bytes, which
 * records load accepts and for how long. The file name is a digest of engine, query and a number,
 * so a test can plant a file where load will look. Time comes from a fake clock and the lifetime
 * from an environment variable, which TtlSetting controls. Records that cannot be used and stores
 * that fail both end as a miss.
 */
#include "base/blake3.h"
#include "search/cache.h"
#include "stand_ins.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace mavo::search {
namespace {

using test::FakeClock;

/// Sets MAVO_SEARCH_CACHE_TTL for one test.
class TtlSetting {
public:
    // The environment belongs to the whole process, so the object has to live as long as the calls
    // that read the lifetime. setenv copies the text, so value need not outlive the constructor.
    explicit TtlSetting(std::optional<std::string> value) {
        if (value)
            setenv("MAVO_SEARCH_CACHE_TTL", value->c_str(), 1);
        else
            unsetenv("MAVO_SEARCH_CACHE_TTL");
    }
    // Leaves the variable unset, whatever it held before.
    ~TtlSetting() { unsetenv("MAVO_SEARCH_CACHE_TTL"); }
};

// Members are built in the order declared, and cache takes files and clock, so it must come after
// them. Destruction runs the other way, so the cache goes before its folder.
struct CacheFixture {
    test::TempDir files;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    SearchCache cache{files.path("cache"), clock};
    const std::vector<SearchResult> rows = {
        {"A \"quoted\"\ttitle\x01", "https://a.example/", "é\\", SearchEngine::Mojeek},
        {"B", "https://b.example/", "", SearchEngine::Mojeek}};

    // Puts a raw body where load looks for Mojeek, "abc" and 0, without going through store. fopen
    // makes no folders, so they are created first.
    std::string write(std::string_view body) const {
        const std::string path = cache.path(SearchEngine::Mojeek, "abc", 0);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        FILE* file = fopen(path.c_str(), "w");
        fwrite(body.data(), 1, body.size(), file);
        fclose(file);
        return path;
    }
};

TEST(SearchCacheTtl, AnythingButAPlainNumberTurnsTheCacheOff) {
    // White space around the number, one plus sign and leading zeros are allowed. Other text gives
    // 0, and so does 2^64, which is not clamped to the largest value. The last row, which is not
    // UTF-8, gives 300 as if the variable were unset.
    const std::pair<std::optional<std::string>, uint64_t> cases[] = {
        {std::nullopt, 300},
        {"600", 600},
        {" +600 ", 600},
        {"007", 7},
        {"0", 0},
        {"", 0},
        {"   ", 0},
        {"5m", 0},
        {"1.5", 0},
        {"-1", 0},
        {"+", 0},
        {"abc", 0},
        {"18446744073709551616", 0},
        {"18446744073709551615", UINT64_MAX},
        {"\xff", 300},
    };
    for (const auto& [value, ttl] : cases) {
        const TtlSetting setting(value);
        EXPECT_EQ(search_cache_ttl(), ttl) << value.value_or("(unset)");
    }
}

TEST(SearchCache, NamesFilesByTheDigestOfTheKey) {
    const CacheFixture fixture;
    const std::string path = fixture.cache.path(SearchEngine::Mojeek, "abc", 0);
    // The key is 6 + 1 + 3 + 1 + 1 = 12 bytes with its two nulls. The length is given because a
    // string_view made from a bare literal stops at the first null. The literal is split because
    // \0 followed by 0 would be read as one escape.
    EXPECT_EQ(path, fixture.files.path("cache") + "/" +
                        blake3_hex(std::string_view("mojeek\0abc\0"
                                                    "0",
                                                    12)) +
                        ".json");
    EXPECT_NE(path, fixture.cache.path(SearchEngine::Mojeek, "abc", 1));
    EXPECT_NE(path, fixture.cache.path(SearchEngine::Mojeek, "ABC", 0));
    EXPECT_NE(path, fixture.cache.path(SearchEngine::Brave, "abc", 0));
}

TEST(SearchCache, StoresCompactRecordsAndReadsThemBack) {
    const TtlSetting setting(std::nullopt);
    const CacheFixture fixture;
    EXPECT_EQ(fixture.cache.load(SearchEngine::Mojeek, "abc", 0), std::nullopt);
    fixture.cache.store(SearchEngine::Mojeek, "abc", 0, fixture.rows);
    // The bytes are compared exactly, so member order and spacing count. The control character is
    // escaped, "é" stays as UTF-8, and no source is written.
    EXPECT_EQ(
        test::contents_of(fixture.cache.path(SearchEngine::Mojeek, "abc", 0)),
        R"({"stamped_at_unix":1700000000,"rows":[{"title":"A \"quoted\"\ttitle\u0001","url":"https://a.example/",)"
        R"("snippet":"é\\"},{"title":"B","url":"https://b.example/","snippet":""}]})");
    EXPECT_EQ(fixture.cache.load(SearchEngine::Mojeek, "abc", 0), fixture.rows);
    // The source comes from the key.
    const auto as_brave = SearchCache(fixture.files.path("cache"), fixture.clock).load(SearchEngine::Mojeek, "abc", 0);
    EXPECT_EQ(as_brave->at(0).source, SearchEngine::Mojeek);
    EXPECT_EQ(fixture.cache.load(SearchEngine::Mojeek, "abc", 1), std::nullopt);
}

TEST(SearchCache, ReadsOnlyWholeRecordsOfTheRightShape) {
    const TtlSetting setting(std::nullopt);
    const CacheFixture fixture;
    // Records and rows may be objects, with members in any order and extra ones ignored, or arrays
    // in a fixed order. The stamp must be a whole number, not negative and without an exponent. A
    // missing, null or repeated member, a second document or a cut-off end refuses the whole
    // record.
    const std::pair<std::string_view, std::optional<size_t>> cases[] = {
        {R"({"stamped_at_unix":1700000000,"rows":[]})", 0},
        {R"({"rows":[["t","u","s"]],"extra":{"a":[1]},"stamped_at_unix":1700000000})", 1},
        {R"([1700000000,[{"title":"t","url":"u","snippet":"s"}]])", 1},
        {R"({"rows":[]})", std::nullopt},
        {R"({"stamped_at_unix":-1,"rows":[]})", std::nullopt},
        {R"({"stamped_at_unix":1.5,"rows":[]})", std::nullopt},
        {R"({"stamped_at_unix":17e8,"rows":[]})", std::nullopt},
        {R"({"stamped_at_unix":1700000000,"stamped_at_unix":1700000000,"rows":[]})", std::nullopt},
        {R"({"stamped_at_unix":1700000000,"rows":[{"title":"t","url":"u"}]})", std::nullopt},
        {R"({"stamped_at_unix":1700000000,"rows":[{"title":null,"url":"u","snippet":""}]})", std::nullopt},
        {R"({"stamped_at_unix":1700000000,"rows":[["t","u"]]})", std::nullopt},
        {R"([1700000000])", std::nullopt},
        {R"({"stamped_at_unix":1700000000,"rows":[]} {"stamped_at_unix":1700000000,"rows":[]})", std::nullopt},
        {R"({"stamped_at_unix":1700000000,"rows":[{"title":"t","url")", std::nullopt},
    };
    for (const auto& [body, count] : cases) {
        const std::string path = fixture.write(body);
        const auto rows = fixture.cache.load(SearchEngine::Mojeek, "abc", 0);
        EXPECT_EQ(rows ? std::optional(rows->size()) : std::nullopt, count) << body;
        // load leaves the file in place even when it refuses the record.
        EXPECT_TRUE(std::filesystem::exists(path));
    }
}

TEST(SearchCache, RecordsAreFreshForOneLifetime) {
    const CacheFixture fixture;
    // Plants a record that is age seconds old and tells whether it loads; a negative age lies in
    // the future. Doubled braces are how fmt writes a single one.
    const auto stamped = [&](int64_t age) {
        fixture.write(fmt::format(R"({{"stamped_at_unix":{},"rows":[]}})", FakeClock::START_UNIX - age));
        return fixture.cache.load(SearchEngine::Mojeek, "abc", 0).has_value();
    };
    {
        const TtlSetting setting(std::nullopt);
        // An age equal to the lifetime is still fresh, so 300 loads and 301 does not. A stamp
        // ahead of the clock counts as fresh too.
        EXPECT_TRUE(stamped(300));
        EXPECT_FALSE(stamped(301));
        EXPECT_TRUE(stamped(-1000));
    }
    // The same cache object follows the new value, so the lifetime is not fixed when the cache is
    // built.
    const TtlSetting raised("1000");
    EXPECT_TRUE(stamped(301));
}

TEST(SearchCache, ATtlOfZeroReadsAndWritesNothing) {
    for (auto value : {"0", "  ", "abc"}) {
        const TtlSetting setting(value);
        const CacheFixture fixture;
        fixture.cache.store(SearchEngine::Mojeek, "abc", 0, fixture.rows);
        // With the cache off, store does not even create the folder.
        EXPECT_FALSE(std::filesystem::exists(fixture.files.path("cache"))) << value;
        // This record would load under the default lifetime, so the miss that follows comes from
        // the setting and not from an absent file.
        fixture.write(R"({"stamped_at_unix":1700000000,"rows":[]})");
        EXPECT_EQ(fixture.cache.load(SearchEngine::Mojeek, "abc", 0), std::nullopt) << value;
    }
}

TEST(SearchCache, ConcurrentStoresNeverLeaveATornFile) {
    const TtlSetting setting(std::nullopt);
    const CacheFixture fixture;
    // 2000 rows make the record long, which gives a reader more chance to meet a write that is
    // half done.
    std::vector<SearchResult> many(2000, fixture.rows[0]);
    std::atomic<bool> torn = false;
    std::vector<std::thread> threads;
    for (int writer = 0; writer < 4; ++writer) {
        threads.emplace_back([&] {
            for (int round = 0; round < 20; ++round)
                fixture.cache.store(SearchEngine::Mojeek, "abc", 0, many);
        });
    }
    threads.emplace_back([&] {
        for (int round = 0; round < 200; ++round) {
            // Looked at first: a file that a writer finishes after the load has no bearing on it.
            const bool stored = std::filesystem::exists(fixture.cache.path(SearchEngine::Mojeek, "abc", 0));
            const auto rows = fixture.cache.load(SearchEngine::Mojeek, "abc", 0);
            // Rows that load must be complete, and a miss counts as torn only if the file was
            // there beforehand.
            if (rows ? rows->size() != many.size() : stored)
                torn = true;
        }
    });
    // The threads use locals by reference, so they must end before those go. Destroying a
    // std::thread that is still joinable would also end the program.
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(torn);
    EXPECT_EQ(fixture.cache.load(SearchEngine::Mojeek, "abc", 0)->size(), many.size());
}

TEST(SearchCache, AStoreThatCannotBeWrittenIsPassedOver) {
    const TtlSetting setting(std::nullopt);
    test::TempDir files;
    // "cache" is a plain file here, so no folder can be made beneath it.
    const std::string blocker = files.write("cache", "a file where the folder should be");
    const SearchCache cache(blocker + "/inner", std::make_shared<FakeClock>());
    cache.store(SearchEngine::Mojeek, "abc", 0, {});
    // A stored empty list would load as zero rows, so nullopt shows that no record was written.
    EXPECT_EQ(cache.load(SearchEngine::Mojeek, "abc", 0), std::nullopt);
}

} // namespace
} // namespace mavo::search
