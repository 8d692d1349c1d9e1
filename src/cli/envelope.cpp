/*
 * Shapes each kind of failure into an error object and prints it through one shared wrapper, so
 * that all of them have the same outer form. Some functions also hand back an exit status; the
 * others print only and leave the status to their caller.
 */
#include "cli/envelope.h"

#include "base/json.h"
#include "cli/output.h"

namespace mavo::cli {

namespace {

// The callers' lists of key and value pairs arrive here as a JSON object, which is moved into the
// envelope.
void emit_envelope(Json error) {
    print_json_pretty(Json{{"ok", false}, {"error", std::move(error)}});
}

} // namespace

void emit_code_error(std::string_view code, std::string_view message) {
    emit_envelope({{"code", code}, {"message", message}});
}

Exit emit_kind_error(std::string_view kind, std::string_view message) {
    emit_envelope({{"kind", kind}, {"message", message}});
    return Exit(ExitCode::Usage);
}

// The message goes out twice, as plain text for a reader and as JSON for a program.
Exit emit_usage_error(std::string_view code, std::string_view message) {
    print_error("{}", message);
    emit_code_error(code, message);
    return Exit(ExitCode::Usage);
}

void emit_timeout_error(std::string_view url, uint64_t timeout_ms, uint64_t elapsed_ms) {
    emit_envelope({{"code", "timeout"}, {"url", url}, {"timeout_ms", timeout_ms}, {"elapsed_ms", elapsed_ms}});
}

void emit_private_network_blocked(std::string_view url) {
    const std::string message = fmt::format("{} resolves to a private/loopback/metadata IP; refused "
                                            "(set by --no-private-networks / MAVO_BLOCK_PRIVATE_NETWORKS)",
                                            url);
    emit_envelope({{"code", "private_network_blocked"}, {"url", url}, {"message", message}});
}

bool emit_data_url_error(std::string_view url, const net::FetchError& error) {
    switch (error.kind) {
    case net::FetchErrorKind::DataNotHtml:
        emit_envelope(
            {{"code", "unsupported_data_url"}, {"url", url}, {"message", error.message}, {"mime", error.detail}});
        return true;
    case net::FetchErrorKind::MalformedDataUrl:
        // Here the text for the user is in `detail`; in the case above `detail` holds the MIME
        // type and `message` the text.
        emit_envelope({{"code", "invalid_data_url"}, {"url", url}, {"message", error.detail}});
        return true;
    default: return false;
    }
}

} // namespace mavo::cli
