/*
 * Gives page scripts a `console` object whose calls are stored as JSON descriptions in the engine
 * state. Each method passes its arguments to write_entry, which describes them, charges their
 * estimated size to the console's memory account and appends one message. Once an entry would pass
 * CONSOLE_CAP, it is dropped and console_cut shuts out later ones until the console is emptied.
 */
#include "engine/console_object.h"

#include "engine/describe_value.h"
#include "js/function.h"

namespace mavo::engine {

namespace {

/// Roughly the bytes that a value holds. Its depth is bounded by the JSON reader's.
size_t footprint(const Json& value) {
    // Added for object members, on top of the key's length and the value's own footprint. Array
    // items have no key and go without it: `["ab"]` counts two Json values, one std::string and 2
    // bytes.
    constexpr size_t BYTES_PER_MEMBER = 80;
    size_t bytes = sizeof(Json);
    if (value.is_string())
        return bytes + sizeof(std::string) + value.get_ref<const std::string&>().size();
    if (value.is_structured()) {
        for (auto member = value.begin(); member != value.end(); ++member)
            bytes += footprint(*member) + (value.is_object() ? BYTES_PER_MEMBER + member.key().size() : 0);
    }
    return bytes;
}

js::Result<> write_entry(EngineState& state, web::ConsoleLevel level, std::span<const js::Value> arguments) {
    // Past the cap, an entry is not even described.
    if (state.console_cut)
        return {};
    web::ConsoleMessage message{.level = level};
    size_t bytes = 2 * sizeof message;
    TRY(state.console_memory.grow(bytes));
    for (const js::Value& argument : arguments) {
        auto description = describe_js_value(state, argument);
        // An argument that cannot be described is logged as null, so that logging it does not
        // throw into the page. An interrupt is the exception: polling passes it on, so the script
        // still stops.
        if (!description)
            TRY(state.runtime.poll_interrupt());
        message.args.push_back(description ? std::move(*description) : Json());
        const size_t more = footprint(message.args.back());
        // `bytes` holds just what has been charged so far, without `more`, so the shrink gives
        // back exactly this entry's share. The whole entry goes, not only the argument that did
        // not fit.
        if (state.console_recorded + bytes + more > web::CONSOLE_CAP) {
            state.console_memory.shrink(bytes);
            state.console_cut = true;
            return {};
        }
        TRY(state.console_memory.grow(more));
        bytes += more;
    }
    state.console_recorded += bytes;
    state.console.push_back(std::move(message));
    return {};
}

} // namespace

js::Result<> install_console(EngineState& state) {
    const js::Value console = TRY(state.runtime.new_object());
    for (size_t index = 0; index < std::size(web::CONSOLE_LEVEL_NAMES); ++index) {
        // The index doubles as the enum value, so the names must stay in the order of
        // ConsoleLevel.
        const auto level = static_cast<web::ConsoleLevel>(index);
        TRY(console.set(web::CONSOLE_LEVEL_NAMES[index], [level](EngineState& caller, js::Rest<js::Value> arguments) {
            return write_entry(caller, level, arguments);
        }));
    }
    return state.runtime.global().set("console", console);
}

} // namespace mavo::engine
