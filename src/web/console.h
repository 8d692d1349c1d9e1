#pragma once

#include "base/json.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mavo::web {

enum class ConsoleLevel : uint8_t { Log, Info, Warn, Error, Debug, Trace };

/// By level: the methods of `console`, and the words for the levels in results.
inline constexpr const char* CONSOLE_LEVEL_NAMES[] = {"log", "info", "warn", "error", "debug", "trace"};

/// What the entries of one console may take, by the engine's count of their size. Past it, later entries are left out,
/// so that no verb holds or prints more: the consoles of real pages take a few kilobytes.
inline constexpr size_t CONSOLE_CAP = size_t{8} << 20;

struct ConsoleMessage {
    std::vector<Json> args;
    ConsoleLevel level = ConsoleLevel::Log;
};

/// `[{"args": [...], "level": "log"}, ...]`
Json console_entries_to_json(std::span<const ConsoleMessage> messages);

uint64_t count_console_errors(std::span<const ConsoleMessage> messages);

} // namespace mavo::web
