#pragma once

#include "cli/exit_code.h"
#include "net/fetch_engine.h"

#include <cstdint>
#include <string_view>

// The failure results of the verbs, `{"error": {...}, "ok": false}`, printed pretty on standard output.
namespace mavo::cli {

void emit_code_error(std::string_view code, std::string_view message);

/// The form with "kind" in place of "code", which always comes with status 2.
[[nodiscard]] Exit emit_kind_error(std::string_view kind, std::string_view message);

/// The message on standard error and in an envelope, and status 2.
[[nodiscard]] Exit emit_usage_error(std::string_view code, std::string_view message);

/// `timeout_ms` is 0 when there was no limit.
void emit_timeout_error(std::string_view url, uint64_t timeout_ms, uint64_t elapsed_ms);

void emit_private_network_blocked(std::string_view url);

/// False, with nothing printed, when the failure is not that of a data: URL.
bool emit_data_url_error(std::string_view url, const net::FetchError& error);

} // namespace mavo::cli
