#pragma once

#include "base/secret.h"

#include <string_view>

namespace mavo::cli {

/// Shows `question` on the process's terminal and reads one line from it, without echo.
IoResult<Secret> prompt_for_secret(std::string_view question);

} // namespace mavo::cli
