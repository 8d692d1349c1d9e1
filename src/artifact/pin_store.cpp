/*
 * Stores one pinned signer per lineage in a JSON object on disk. Lookups read and check the whole
 * store. Pinning takes a lock, reads the store again, changes one entry and replaces the file, so
 * the lock must span everything from the read to the write.
 */
#include "artifact/pin_store.h"

#include "artifact/artifact.h"
#include "base/file.h"
#include "base/json.h"
#include "base/text.h"

#include <fcntl.h>
#include <sys/file.h>

#include <ctime>

namespace mavo::artifact {

namespace {

// Exactly these three members, each a string. pinned_fingerprint relies on this when it
// dereferences the fingerprint without a check.
bool is_pin(const Json& pin) {
    return pin.size() == 3 && find_string(pin, "fingerprint") && find_string(pin, "first_seen") &&
           find_string(pin, "public_key");
}

Result<Json> read_pins(const std::string& store) {
    const auto text = read_text_file(store);
    // Only a missing file counts as empty. Any other read failure is returned, as otherwise
    // pin_signer would replace a store it could not read with one that holds a single pin.
    if (!text && text.error().kind == std::errc::no_such_file_or_directory)
        return Json::object();
    if (!text)
        return fail("failed to read known-signers file `{}`: {}", escape_control_characters(store),
                    text.error().message);
    const std::string malformed =
        fmt::format("known-signers file `{}` is malformed: ", escape_control_characters(store));
    // A lineage listed twice is an error, because it would be unclear which pin holds.
    Json pins = TRY(
        with_prefix(malformed + "not valid JSON: ",
                    parse_json_with_unique_keys(*text, DEFAULT_JSON_DEPTH_LIMIT, artifact_memory_limit(text->size()))));
    if (!pins.is_object() || !std::all_of(pins.begin(), pins.end(), is_pin))
        return fail("{}expected an object that gives each lineage a `fingerprint`, `first_seen` and `public_key`",
                    malformed);
    return pins;
}

std::optional<std::string> pinned_fingerprint(const Json& pins, const std::string& lineage) {
    const Json* pin = find_member(pins, lineage);
    return pin ? std::optional(*find_string(*pin, "fingerprint")) : std::nullopt;
}

/// The lock lasts as long as the descriptor. It is on a file of its own, because the store is replaced by a rename.
IoResult<FileDescriptor> lock_store(const std::string& store) {
    TRY(create_parent_directories(store));
    auto lock = TRY(FileDescriptor::open(store + ".lock", O_RDONLY | O_CREAT));
    while (flock(lock.get(), LOCK_EX) != 0) {
        // A signal can interrupt the wait for the lock, which is then simply tried again.
        if (errno != EINTR)
            return last_io_error();
    }
    return lock;
}

/// In the form of RFC 3339.
std::string current_utc_time() {
    const std::time_t now = std::time(nullptr);
    std::tm fields{};
    char text[32];
    // A time such as 2001-02-03T04:05:06Z takes 20 characters, so the buffer has room to spare.
    return {text, std::strftime(text, sizeof text, "%FT%TZ", gmtime_r(&now, &fields))};
}

} // namespace

// Takes no lock: the store is replaced in one step, so a reader sees either the old pins or the
// new.
Result<std::optional<std::string>> find_pin(const std::string& store, const std::string& lineage) {
    return pinned_fingerprint(TRY(read_pins(store)), lineage);
}

Result<std::string> pin_signer(const std::string& store, const std::string& lineage, const Signer& signer,
                               ExistingPin existing) {
    const std::string cannot_write =
        fmt::format("failed to write known-signers file `{}`: ", escape_control_characters(store));
    const FileDescriptor lock = TRY(with_prefix(cannot_write, lock_store(store)));
    Json pins = TRY(read_pins(store));
    if (auto pinned = pinned_fingerprint(pins, lineage); pinned && existing == ExistingPin::Keep)
        return std::move(*pinned);
    // Replacing a pin also starts `first_seen` afresh, with the time of the replacement.
    pins[lineage] = {
        {"fingerprint", signer.fingerprint}, {"first_seen", current_utc_time()}, {"public_key", signer.public_key}};
    TRY(with_prefix(cannot_write, write_file_atomically(store, to_pretty_json(pins) + '\n')));
    return signer.fingerprint;
}

} // namespace mavo::artifact
