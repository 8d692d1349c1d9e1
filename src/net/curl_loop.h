#pragma once

#include <curl/curl.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace mavo::net {

/// Starts libcurl, once for the process. It must precede the first handle.
void initialize_curl();

/// One libcurl multi handle, and so one pool of connections, shared by any number of threads. It has no thread of its
/// own: of those that wait, one drives the transfers of all until one of its own ends, and then another takes over.
class CurlLoop {
public:
    struct Ended {
        size_t tag;
        CURLcode code;
    };
    /// Where the transfers of one thread are reported. Only the loop touches it.
    using Inbox = std::deque<Ended>;

    CurlLoop() = default;
    CurlLoop(const CurlLoop&) = delete;
    ~CurlLoop();

    /// The handle belongs to the loop until `await` has given its `tag` back.
    void start(CURL* handle, Inbox& inbox, size_t tag);
    /// Blocks until one of the transfers that were started with `inbox` has ended.
    Ended await(Inbox& inbox);
    /// Cleans up a handle that the loop does not hold, here while no thread drives and otherwise on the driving thread,
    /// which may be using the connection that the handle shares with the pool. It never waits for the driver's turn:
    /// what the handle points to need last only as long as its transfer, since its cleanup reads none of it.
    void clean_up(CURL* handle);

private:
    struct Owner {
        Inbox* inbox;
        size_t tag;
    };
    using Outcomes = std::vector<std::pair<CURL*, CURLcode>>;

    void drive(std::unique_lock<std::mutex>& lock, const Inbox& inbox);
    Outcomes turn(const std::vector<CURL*>& arrivals, const std::vector<CURL*>& retired);

    std::mutex mutex_;
    std::condition_variable changed_;
    /// Created with the first transfer. Only the driving thread uses it, except to wake that thread.
    CURLM* multi_ = nullptr;
    bool has_driver_ = false;
    /// Started, and not yet given to the multi handle.
    std::vector<CURL*> arrivals_;
    /// To be cleaned up by the driving thread, or by whoever holds the loop once none drives.
    std::vector<CURL*> retired_;
    std::unordered_map<CURL*, Owner> owners_;
};

} // namespace mavo::net
