#pragma once

#include "base/json.h"
#include "base/memory_account.h"
#include "cli/batch_options.h"
#include "cli/engines.h"
#include "cli/read_include.h"
#include "net/fetch_engine.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// One URL of a batch, from its text to its row.
namespace mavo::cli {

/// The row of one URL. Exactly one of `page` and `error` is there.
struct BatchRow {
    /// The parsed URL's serialisation, or the text as given when it does not parse.
    std::string url;
    /// A page that is not partial.
    bool ok = false;
    /// Its members are written into the row itself, after "url" and "ok", without a key of their own.
    std::optional<Json> page;
    std::optional<std::string> error;
    /// What the row holds until it is written: the room its page was given, as much as its JSON came to.
    MemoryAccount::Reservation room;
};

/// What every job of a run is given.
struct BatchJob {
    BatchVerb verb = BatchVerb::Open;
    BatchDuration per_url_timeout;
    /// For `Read` alone.
    ReadInclude include;
    bool allow_js_fetch = false;
    /// How many rows may run at once. A `Read` row's engine draws on the process's account as it allocates, up to
    /// its own limit, beside the others and whatever engines whose page code was given up on still hold.
    size_t slots = 1;
    /// Sees each row's engine.
    EngineHook engine_hook;
};

/// Fetches the URL and, for `Read`, runs its scripts under one deadline, and gives its row.
/// Every failure is a row. Runs on a `Thread`, since a read job builds an engine.
BatchRow batch_run_one_url(const net::FetchEngine& fetcher, std::string_view url, const BatchJob& job);

/// The row of a URL whose page code was given up on, not having come back from its deadline.
BatchRow batch_timed_out_row(std::string_view url, const BatchJob& job);

/// The compact line of a row, without its line feed, handed to `sink` as it is written: a row can be several times as
/// long as its page.
void write_batch_row(const BatchRow& row, const JsonSink& sink);

/// In whole minutes, else whole seconds, else milliseconds: "2m", "90s", "1500ms", "0ms".
std::string format_batch_duration(BatchDuration duration);

/// The error text of a failed fetch: a prefix for its kind ("timeout: ", "dns: ", "connection_refused: ", "tls: ",
/// or "fetch: " for every other) and its message, "I/O error: " and the fetch error's own.
std::string classify_fetch_error(const net::FetchError& error);

} // namespace mavo::cli
