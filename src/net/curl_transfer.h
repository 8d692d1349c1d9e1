#pragma once

#include "base/memory_account.h"
#include "net/transport.h"

#include <curl/curl.h>

namespace mavo::net {

class CurlLoop;

/// One hop as a libcurl handle, and what arrives for it.
class CurlTransfer {
public:
    /// `trust_roots` is that of `make_network_transport`, and must outlive the transfer; so must `loop`, which is
    /// where the handle goes.
    CurlTransfer(Hop hop, const std::optional<std::string>& trust_roots, CurlLoop& loop);
    CurlTransfer(const CurlTransfer&) = delete;
    ~CurlTransfer();

    CURL* handle() const { return handle_; }
    /// Once the transfer has ended with `code`.
    HttpResult<HopResponse> take_answer(CURLcode code);

private:
    /// What of the response arrives now: its head, a body we keep, or one we read only to keep the connection. Once
    /// the body holds what the hop keeps of it, nothing more is read.
    enum class Reading { Head, Body, UnwantedBody, BodyKept };

    void set_target(const std::optional<std::string>& trust_roots);
    void set_message();

    // These return false to end the transfer.
    bool receive_header_line(std::string_view line);
    bool finish_head();
    bool receive_body(std::string_view bytes);
    bool refuse_size(std::optional<uint64_t> declared_size);
    bool refuse_memory();

    /// Moves the body into a buffer of `capacity` bytes, drawn on the unit before it is taken, for which the old one
    /// stays drawn until it is freed. False, with nothing changed, where the account has no room for it.
    bool grow_body(size_t capacity);
    /// Before the body goes to the caller: what its buffer drew stays on the caller's unit, or, on the transfer's own,
    /// goes back once the account's measure of the process has taken over.
    void hand_on_body();

    HttpError describe_failure(CURLcode code) const;

    Hop hop_;
    CurlLoop& loop_;
    CURL* handle_ = nullptr;
    curl_slist* header_lines_ = nullptr;
    curl_slist* pinned_addresses_ = nullptr;
    Reading reading_ = Reading::Head;
    HopResponse response_;
    /// The declared length of a body that is not encoded, which it cannot pass: less than its cap to make room for.
    std::optional<uint64_t> largest_body_;
    std::optional<HttpError> body_error_;
    /// What the body's buffer draws on: the caller's unit, or else one of the transfer's own.
    MemoryUnit own_memory_;
    MemoryUnit& memory_;
    /// What the buffer holds drawn on it, while the transfer holds the buffer.
    size_t drawn_ = 0;
};

} // namespace mavo::net
