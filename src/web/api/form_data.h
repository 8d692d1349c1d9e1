#pragma once

#include "web/api/blob.h"

#include <variant>

// The name/value list that page scripts build and hand to `fetch`.
namespace mavo::web {

struct FormDataFile {
    SharedBytes bytes;
    /// May be empty.
    std::string type;
    std::string name;
};

struct FormDataEntry {
    std::string name;
    std::variant<std::string, FormDataFile> value;
};

struct FormData {
    static constexpr std::string_view CLASS_NAME = "FormData";
    static void describe(js::Class<FormData>& c);

    std::vector<FormDataEntry> entries;
    /// What the names and texts take up; file bytes are counted where they are held.
    js::MemoryCharge charge;
};

} // namespace mavo::web
