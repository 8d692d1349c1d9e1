#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

namespace mavo::cli {

/// The script that one `--inject-script` value names: the value itself, or for "@PATH" the text of that file.
Result<std::string> load_inject_script(std::string_view value);

} // namespace mavo::cli
