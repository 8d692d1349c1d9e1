/*
 * Keeps the rows of past searches in files and gives them back while they are young enough.
 * Engine, query and page are hashed to a file name; `store` writes the rows there with the time,
 * and `load` reads the same file, checks its shape and then its age. Both ask for the time to live
 * first, and 0 turns both off. No rows are held in memory between calls.
 */
#include "search/cache.h"

#include "base/blake3.h"
#include "base/environment.h"
#include "base/file.h"
#include "base/json.h"
#include "base/number.h"
#include "base/text.h"

#include <array>
#include <span>

namespace mavo::search {

namespace {

constexpr uint64_t DEFAULT_TTL_SECONDS = 300;

/// The fields of a record given as an object by name, or as an array by position. Every field must be there, once.
std::optional<std::vector<const OrderedJson*>> exact_fields(const OrderedJson& value,
                                                            std::span<const std::string_view> names) {
    // One slot for each name, in the order of `names`; null marks a field not found yet. The
    // pointers lead into `value`, which must outlive them.
    std::vector<const OrderedJson*> found(names.size(), nullptr);
    if (value.is_array()) {
        if (value.size() != names.size())
            return std::nullopt;
        for (size_t index = 0; index < names.size(); ++index)
            found[index] = &value[index];
        return found;
    }
    if (!value.is_object())
        return std::nullopt;
    // Members with other names are passed over, but a second member with a wanted name rejects the
    // record.
    for (const auto& [key, member] : value.items()) {
        for (size_t index = 0; index < names.size(); ++index) {
            if (names[index] != key)
                continue;
            if (found[index])
                return std::nullopt;
            found[index] = &member;
        }
    }
    for (const OrderedJson* field : found) {
        if (!field)
            return std::nullopt;
    }
    return found;
}

struct CacheRecord {
    uint64_t stamped_at_unix = 0;
    std::vector<SearchResult> rows;
};

// One row of the wrong shape drops the whole record, so a caller never gets part of a list.
std::optional<CacheRecord> decode_record(std::string_view text, SearchEngine engine) {
    static constexpr std::array<std::string_view, 2> RECORD = {"stamped_at_unix", "rows"};
    static constexpr std::array<std::string_view, 3> ROW = {"title", "url", "snippet"};
    const auto value = parse_json_as_written(text);
    if (!value)
        return std::nullopt;
    const auto fields = exact_fields(*value, RECORD);
    if (!fields)
        return std::nullopt;
    const OrderedJson& stamp = *(*fields)[0];
    const OrderedJson& rows = *(*fields)[1];
    // An integer as written: the reader gives a double for a fraction or an exponent.
    if (!stamp.is_number_unsigned() || !rows.is_array())
        return std::nullopt;
    CacheRecord record{stamp.get<uint64_t>(), {}};
    for (const OrderedJson& row : rows) {
        const auto texts = exact_fields(row, ROW);
        if (!texts)
            return std::nullopt;
        for (const OrderedJson* text_field : *texts) {
            if (!text_field->is_string())
                return std::nullopt;
        }
        // The file does not name the engine. The caller's is right because the engine is part of
        // the key that chose the file.
        record.rows.push_back({(*texts)[0]->get<std::string>(), (*texts)[1]->get<std::string>(),
                               (*texts)[2]->get<std::string>(), engine});
    }
    return record;
}

} // namespace

uint64_t search_cache_ttl() {
    const auto value = environment_variable("MAVO_SEARCH_CACHE_TTL");
    // A value that is not UTF-8 counts as unset and gives 300, while readable text that is no
    // number gives 0.
    if (!value || !is_valid_utf8(*value))
        return DEFAULT_TTL_SECONDS;
    return parse_u64(trim(*value)).value_or(0);
}

std::string SearchCache::path(SearchEngine engine, std::string_view query, uint64_t page) const {
    Blake3 hasher;
    // The length is given because a view made from the literal alone would end at the zero byte
    // and be empty. The separators keep keys apart that would otherwise join to the same bytes,
    // such as query "a" with page 11 and query "a1" with page 1.
    hasher.update(engine_name(engine)).update(std::string_view("\0", 1)).update(query);
    hasher.update(std::string_view("\0", 1)).update(std::to_string(page));
    return folder_ + "/" + hasher.hex() + ".json";
}

std::optional<std::vector<SearchResult>> SearchCache::load(SearchEngine engine, std::string_view query,
                                                           uint64_t page) const {
    const uint64_t ttl = search_cache_ttl();
    if (ttl == 0)
        return std::nullopt;
    const auto text = read_file(path(engine, query, page));
    if (!text)
        return std::nullopt;
    auto record = decode_record(*text, engine);
    if (!record)
        return std::nullopt;
    const int64_t now = clock_->unix_seconds();
    // With a clock set before 1970 no age can be reckoned, and the record counts as fresh.
    if (now >= 0) {
        const uint64_t present = static_cast<uint64_t>(now);
        // A stamp later than the present gives age 0; the unsigned subtraction would otherwise
        // wrap to a huge age.
        const uint64_t age = present > record->stamped_at_unix ? present - record->stamped_at_unix : 0;
        // A record exactly as old as the limit still counts: with 300 seconds, age 300 is a hit
        // and 301 a miss.
        if (age > ttl)
            return std::nullopt;
    }
    return std::move(record->rows);
}

void SearchCache::store(SearchEngine engine, std::string_view query, uint64_t page,
                        const std::vector<SearchResult>& rows) const {
    if (search_cache_ttl() == 0)
        return;
    OrderedJson list = OrderedJson::array();
    for (const SearchResult& row : rows)
        list.push_back({{"title", row.title}, {"url", row.url}, {"snippet", row.snippet}});
    OrderedJson record = OrderedJson::object();
    // A time before 1970 is stored as 0, since `decode_record` takes only an unsigned stamp.
    record["stamped_at_unix"] = static_cast<uint64_t>(std::max<int64_t>(0, clock_->unix_seconds()));
    record["rows"] = std::move(list);

    const std::string file = path(engine, query, page);
    if (!create_parent_directories(file))
        return;
    // Through a temporary file, so that a search running beside this one never reads half a record.
    (void)write_file_atomically(file, to_compact_json(record));
}

} // namespace mavo::search
