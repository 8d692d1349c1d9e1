#pragma once

#include "base/result.h"
#include "web/fetch_mode.h"

#include <optional>
#include <string>

// How the text of a linked script or a module reaches the engine.
namespace mavo::engine {

/// Whether the mode has a client or a cassette to ask.
bool can_fetch_sources(const std::optional<web::FetchMode>& mode);

/// One GET, through the cassette as the mode says; `can_fetch_sources` must hold. The body is read as UTF-8.
Result<std::string> fetch_source(const web::FetchMode& mode, const std::string& url);

/// The text of a data: URL.
Result<std::string> decode_data_source(std::string_view url);

} // namespace mavo::engine
