/*
 * Turns console messages into JSON for results and counts those logged as errors.
 */
#include "web/console.h"

#include <algorithm>

namespace mavo::web {

Json console_entries_to_json(std::span<const ConsoleMessage> messages) {
    Json entries = Json::array();
    // The level's number indexes the name table, so enum and table must keep the same order.
    for (const ConsoleMessage& message : messages)
        entries.push_back({{"args", message.args}, {"level", CONSOLE_LEVEL_NAMES[std::to_underlying(message.level)]}});
    return entries;
}

uint64_t count_console_errors(std::span<const ConsoleMessage> messages) {
    return std::ranges::count(messages, ConsoleLevel::Error, &ConsoleMessage::level);
}

} // namespace mavo::web
