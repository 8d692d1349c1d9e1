#pragma once

// `fmt::format`, without the cost of compiling the formatters in every file: format.cpp does that once.
#include <fmt/core.h>
