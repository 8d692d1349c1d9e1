/*
 * Races a verb's body, on the calling thread, against a watchdog thread that sleeps until the body
 * is done or the deadline passes. The watchdog ends the process itself, so a body that is stuck
 * need not cooperate. A verb that notices the deadline on its own thread prints the same record
 * through the last function here.
 */
#include "cli/deadline.h"

#include "base/json.h"
#include "base/thread.h"
#include "cli/output.h"
#include "page/page_room.h"

#include <future>

namespace mavo::cli {

namespace {

// `timeout_ms` is the limit that was set, not the time that went by, so both callers give the same
// record for the same limit.
std::string partial_timeout_record(std::string_view verb, std::chrono::milliseconds limit) {
    const Json record = {
        {"ok", false}, {"partial", true}, {"partial_reason", "timeout"}, {"timeout_ms", limit.count()}, {"verb", verb},
    };
    return to_compact_json(record) + '\n';
}

} // namespace

ExitCode run_with_verb_deadline(std::string_view verb, const std::function<ExitCode(const Deadline&)>& body,
                                std::chrono::milliseconds limit) {
    const Deadline deadline = Deadline::after(limit);
    // Declared before the watchdog, which uses them by reference, so that they are destroyed after
    // it.
    std::promise<void> finish;
    const std::future<void> finished = finish.get_future();
    const auto watch = [&] {
        if (finished.wait_until(deadline.at) == std::future_status::timeout)
            print_only_and_exit(partial_timeout_record(verb, limit), ExitCode::Failure);
    };
    // Without its watchdog the body is not run at all: the verb fails here.
    const Thread watchdog = TRY(or_report(Thread::start("mavo-deadline", watch, Thread::SMALL_STACK_SIZE),
                                          ExitCode::Failure, "failed to start: "));
    if (const page::PageRoom* const room = page::PageRoom::here())
        room->refuse_without_room();

    const ExitCode code = body(deadline);
    // Wakes the watchdog at once. Left unset, the wait would run on to the deadline and print a
    // timeout for a verb that had finished.
    finish.set_value();
    return code;
}

ExitCode run_with_verb_deadline(std::string_view verb, const std::function<ExitCode()>& body,
                                std::chrono::milliseconds limit) {
    // This body does not see the deadline, so only the watchdog enforces it.
    return run_with_verb_deadline(verb, [&](const Deadline&) { return body(); }, limit);
}

Exit report_verb_deadline(std::string_view verb, const Deadline& deadline) {
    print_only_and_exit(partial_timeout_record(verb, deadline.limit), ExitCode::Failure);
    return Exit(ExitCode::Failure);
}

} // namespace mavo::cli
