/*
 * Implements the script classes Blob and File over immutable byte cells. A constructor gathers its
 * parts into one string, share_bytes moves that into a cell together with its memory charge, and
 * the object keeps a shared pointer to the cell. The reading methods are registered once for both
 * classes and work on the cell, while slice copies its range into a new one. Helpers that can fail
 * return a Result, and TRY hands the failure to the caller.
 */
#include "web/api/blob.h"

#include "base/ascii.h"
#include "base/text.h"

#include <algorithm>
#include <cmath>

namespace mavo::web {

namespace {

constexpr std::string_view PARTS_NOT_A_SEQUENCE = "Blob: first argument must be a sequence of BlobParts";
constexpr std::string_view BAD_PART = "Blob: each part must be a string, Blob, ArrayBuffer, or Uint8Array";

/// The `type` of an options object; anything but a string gives none, and a throwing read is forgiven.
js::Result<std::string> type_option(const std::optional<js::Value>& options) {
    if (!options || !options->is_object())
        return std::string();
    const auto type = TRY(options->runtime().attempt(options->get("type")));
    if (!type || !type->is_string())
        return std::string();
    return normalize_blob_type(TRY(type->as<std::string>()));
}

// Drops the fraction toward zero, so 1.9 gives 1 and -1.9 gives -1. NaN and the bounds are dealt
// with first because casting a double that does not fit the integer is undefined; infinities end
// at the bounds.
int64_t to_position(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 9.2233720368547758e18)
        return INT64_MAX;
    if (value <= -9.2233720368547758e18)
        return INT64_MIN;
    return static_cast<int64_t>(value);
}

// Counts a negative value from the end and keeps the result within 0 and size: for 10 bytes, -3
// gives 7, -20 gives 0 and 25 gives 10.
uint64_t relative_position(int64_t value, uint64_t size) {
    if (value < 0) {
        // The lowest integer has no positive counterpart to negate into, so its magnitude is
        // written out.
        const uint64_t back = value == INT64_MIN ? uint64_t{1} << 63 : static_cast<uint64_t>(-value);
        return back >= size ? 0 : size - back;
    }
    return std::min(static_cast<uint64_t>(value), size);
}

/// What `slice` of either class gives: always a plain Blob.
js::Result<js::Value> slice_bytes(js::Runtime& runtime, const ByteCell& cell, const js::IfPassed<double>& start,
                                  const js::IfPassed<double>& end, const js::IfPassed<std::string>& content_type) {
    const uint64_t size = cell.bytes.size();
    const uint64_t from = start ? relative_position(to_position(*start), size) : 0;
    const uint64_t to = end ? relative_position(to_position(*end), size) : size;
    // For 10 bytes, slice(2, -3) takes 5 bytes from position 2, while slice(-3, 2) runs from 7 to
    // 2 and is empty. Neither position can exceed the size, so substr does not throw.
    std::string bytes = to > from ? cell.bytes.substr(from, to - from) : std::string();
    return runtime.make(Blob{content_type ? normalize_blob_type(*content_type) : std::string(),
                             TRY(share_bytes(runtime, std::move(bytes)))});
}

js::Result<js::Value> text_promise(js::Runtime& runtime, const ByteCell& cell) {
    return runtime.resolved_promise(TRY(text_of_bytes(runtime, cell.bytes)));
}

// The script heap's buffer is reached through a new Uint8Array, whose "buffer" property is what
// the promise yields.
js::Result<js::Value> array_buffer_promise(js::Runtime& runtime, const ByteCell& cell) {
    const js::Value view = TRY(runtime.new_uint8_array(cell.bytes));
    return runtime.resolved_promise(TRY(view.get("buffer")));
}

js::Result<js::Value> bytes_promise(js::Runtime& runtime, const ByteCell& cell) {
    return runtime.resolved_promise(TRY(runtime.new_uint8_array(cell.bytes)));
}

/// The members that both classes have, each reading the record's bytes.
template <class T>
void describe_blob_members(js::Class<T>& c) {
    c.method("text", [](const T& self, js::Runtime& runtime) { return text_promise(runtime, *self.bytes); });
    c.method("arrayBuffer",
             [](const T& self, js::Runtime& runtime) { return array_buffer_promise(runtime, *self.bytes); });
    c.method("bytes", [](const T& self, js::Runtime& runtime) { return bytes_promise(runtime, *self.bytes); });
    c.method("slice", [](const T& self, js::Runtime& runtime, js::IfPassed<double> start, js::IfPassed<double> end,
                         const js::IfPassed<std::string>& content_type) {
        return slice_bytes(runtime, *self.bytes, start, end, content_type);
    });
    // There are no streams; a page that tests for one finds `undefined`.
    c.method("stream", [](const T&) {});
}

// Accepts a number as it is, NaN included; a missing value, another type or a throwing read falls
// back to the current time.
js::Result<double> last_modified_option(js::Runtime& runtime, const std::optional<js::Value>& options) {
    if (options && options->is_object()) {
        const auto value = TRY(runtime.attempt(options->get("lastModified")));
        if (value && value->is_number())
            return value->as<double>();
    }
    return file_last_modified_default(runtime);
}

} // namespace

// The charge is taken before the cell is made and lives inside it, so the bytes stay counted until
// the last owner lets go. On failure no cell is made. With a holder, the charge is made through
// of_held instead.
js::Result<SharedBytes> share_bytes(js::Runtime& runtime, std::string bytes, MemoryUnit* holder) {
    js::MemoryCharge charge = TRY(holder ? js::MemoryCharge::of_held(runtime, bytes.size(), *holder)
                                         : js::MemoryCharge::of(runtime, bytes.size()));
    return std::make_shared<const ByteCell>(ByteCell{std::move(bytes), std::move(charge)});
}

js::Result<js::Value> text_of_bytes(js::Runtime& runtime, std::string_view bytes) {
    if (is_valid_utf8(bytes))
        return runtime.make(bytes);
    // The decoded copy is charged at the input's size beforehand, and its growth is added once
    // known: 10 bytes with one stray 0xFF become 12, since U+FFFD takes three bytes, and 2 more
    // are taken.
    js::MemoryCharge copy = TRY(js::MemoryCharge::of(runtime, bytes.size()));
    const std::string text = decode_utf8_lossy(bytes);
    copy.take(text.size() - bytes.size());
    return runtime.make(text);
}

// One character outside the printable range discards the whole type, not just that character.
// "Text/HTML" becomes "text/html", and an empty type stays empty.
std::string normalize_blob_type(std::string_view type) {
    if (!std::ranges::all_of(type, is_ascii_printable))
        return {};
    return ascii_lowercase(type);
}

js::Result<std::string> blob_parts_to_bytes(const js::Value& parts) {
    js::Runtime& runtime = parts.runtime();
    if (!parts.is_array())
        return runtime.throw_type_error("{}", PARTS_NOT_A_SEQUENCE);
    std::string out;
    // Counts the buffer while it is being gathered and ends with this function; the constructors
    // have share_bytes charge the finished bytes anew.
    js::MemoryCharge charge(runtime);
    // Read once, so parts appended by a getter during the loop are not taken in.
    const uint32_t length = TRY(parts.length());
    for (uint32_t index = 0; index < length; ++index) {
        const js::Value part = TRY(parts.get(index));
        // Declared outside the branches because the view may point into it until the append below.
        std::string piece;
        std::optional<std::string_view> view;
        if (part.is_string()) {
            piece = TRY(part.as<std::string>());
            view = piece;
        } else if (const File* file = part.native<File>()) {
            view = file->bytes->bytes;
        } else if (const Blob* blob = part.native<Blob>()) {
            view = blob->bytes->bytes;
        } else if (part.is_uint8_array() || part.is_array_buffer()) {
            view = part.bytes();
        }
        if (!view)
            return runtime.throw_type_error("{}", BAD_PART);
        // The growing buffer counts as it grows, so that a part repeated many times cannot pass the limit unseen.
        TRY(charge.grow(view->size()));
        out.append(*view);
    }
    return out;
}

// Looks up Date.now through the global object on every call, so a page that replaces Date is
// followed. Each step is checked, since the page may have left something there that cannot be
// called or gives no number.
js::Result<double> file_last_modified_default(js::Runtime& runtime) {
    const js::Value date = TRY(runtime.global().get("Date"));
    if (!date.is_object())
        return js::detail::refuse(date, "object");
    const js::Value now = TRY(date.get("now"));
    if (!now.is_function())
        return js::detail::refuse(now, "function");
    const js::Value result = TRY(now.call());
    if (!result.is_number())
        return js::detail::refuse(result, "f64");
    return result.as<double>();
}

js::Result<js::Value> new_file_object(js::Runtime& runtime, File file) {
    return runtime.make(std::move(file));
}

void Blob::describe(js::Class<Blob>& c) {
    c.constructor([](js::Runtime& runtime, const std::optional<js::Value>& parts,
                     const std::optional<js::Value>& options) -> js::Result<Blob> {
        // Parts are gathered before the options are read, an order a page can observe through
        // getters.
        std::string bytes = parts ? TRY(blob_parts_to_bytes(*parts)) : std::string();
        std::string type = TRY(type_option(options));
        return Blob{std::move(type), TRY(share_bytes(runtime, std::move(bytes)))};
    });
    describe_blob_members(c);
    c.getter("size", [](const Blob& self) { return static_cast<double>(self.bytes->bytes.size()); });
    c.getter("type", &Blob::type);
}

void File::describe(js::Class<File>& c) {
    c.constructor([](js::Runtime& runtime, const js::Value& bits, const js::Value& name_value,
                     const std::optional<js::Value>& options) -> js::Result<File> {
        // The name is converted to a string first, before bits and options are touched, so a
        // number such as 5 becomes "5" and a conversion that throws ends the constructor at once.
        std::string name = TRY(name_value.as<js::Coerced<std::string>>()).value;
        // Null or undefined gives an empty file; any other value must be an array of parts.
        std::string bytes = bits.is_nullish() ? std::string() : TRY(blob_parts_to_bytes(bits));
        std::string type = TRY(type_option(options));
        const double last_modified = TRY(last_modified_option(runtime, options));
        return File{std::move(type), std::move(name), TRY(share_bytes(runtime, std::move(bytes))), last_modified};
    });
    describe_blob_members(c);
    c.getter("lastModified", &File::last_modified);
    c.getter("name", &File::name);
    c.getter("size", [](const File& self) { return static_cast<double>(self.bytes->bytes.size()); });
    c.getter("type", &File::type);
}

} // namespace mavo::web
