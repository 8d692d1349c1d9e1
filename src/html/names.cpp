/*
 * Maps a spelling to its Name through a hash table with linear probing, built at compile time;
 * building and lookup must share the same hash and probing step.
 */
#include "html/names.h"

#include <array>

namespace mavo::html {

namespace {

constexpr size_t SLOT_COUNT = 2048;

/// Looks at three bytes and the length, which is enough to spread the known names.
constexpr size_t first_slot(std::string_view text) {
    const auto byte = [&](size_t index) -> size_t { return static_cast<uint8_t>(text[index]); };
    return (byte(0) * 613 + byte(text.size() / 2) * 131 + byte(text.size() - 1) * 29 + text.size() * 7) % SLOT_COUNT;
}

constexpr auto SLOTS = [] {
    static_assert(KNOWN_NAME_COUNT <= 256);
    std::array<uint8_t, SLOT_COUNT> slots{};
    // Starts at 1 because 0 marks a free slot.
    for (size_t name = 1; name < KNOWN_NAME_COUNT; ++name) {
        size_t slot = first_slot(KNOWN_NAMES[name]);
        while (slots[slot] != 0)
            slot = (slot + 1) % SLOT_COUNT;
        slots[slot] = static_cast<uint8_t>(name);
    }
    return slots;
}();

} // namespace

Name find_known_name(std::string_view text) {
    // The hash reads the first and last bytes, so empty text must stop here.
    if (text.empty())
        return Name::None;
    size_t slot = first_slot(text);
    // At most 255 of the 2048 slots are filled, so a free one ends the probe.
    while (SLOTS[slot] != 0 && KNOWN_NAMES[SLOTS[slot]] != text)
        slot = (slot + 1) % SLOT_COUNT;
    return static_cast<Name>(SLOTS[slot]);
}

} // namespace mavo::html
