#pragma once

#include "js/class.h"
#include "js/memory_charge.h"

#include <memory>
#include <string>

// Immutable bytes with a media type. Readers elsewhere (`fetch`, `FormData`) test for a `File` before a `Blob`.
namespace mavo::web {

/// Bytes that a page made, counted against its memory limit for as long as anything holds them. Nothing writes to
/// them once made, so Blobs, Files and form entries may share them.
struct ByteCell {
    std::string bytes;
    js::MemoryCharge charge;
};
using SharedBytes = std::shared_ptr<const ByteCell>;

/// Charges the bytes to the page, or throws its out-of-memory error. A `holder` that has drawn for them passes its draw
/// to the page (`js::MemoryCharge::of_held`).
js::Result<SharedBytes> share_bytes(js::Runtime& runtime, std::string bytes, MemoryUnit* holder = nullptr);

/// The bytes as script text, each invalid sequence of UTF-8 replaced by U+FFFD. Only bytes that need a replacement are
/// copied first, and the copy counts until the text is made.
js::Result<js::Value> text_of_bytes(js::Runtime& runtime, std::string_view bytes);

struct Blob {
    static constexpr std::string_view CLASS_NAME = "Blob";
    static void describe(js::Class<Blob>& c);

    /// Empty, or printable ASCII in lower case.
    std::string type;
    SharedBytes bytes;
};

struct File {
    static constexpr std::string_view CLASS_NAME = "File";
    static void describe(js::Class<File>& c);

    std::string type;
    std::string name;
    SharedBytes bytes;
    double last_modified = 0;
};

/// The bytes of a parts array: strings as UTF-8, Blobs and Files, ArrayBuffers and exactly the view of a Uint8Array.
js::Result<std::string> blob_parts_to_bytes(const js::Value& parts);

/// Empty when any byte is outside printable ASCII, else lower-cased.
std::string normalize_blob_type(std::string_view type);

/// What the page's `Date.now` answers now.
js::Result<double> file_last_modified_default(js::Runtime& runtime);

/// A File with `File.prototype`.
js::Result<js::Value> new_file_object(js::Runtime& runtime, File file);

} // namespace mavo::web
