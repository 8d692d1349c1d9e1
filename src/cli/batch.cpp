#include "cli/batch.h"

#include "base/memory_account.h"
#include "base/thread.h"
#include "cli/batch_job.h"
#include "cli/engines.h"
#include "cli/fetch.h"
#include "cli/output.h"
#include "engine/engine_thread.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace mavo::cli {

namespace {

/// What the threads of a slot keep of the allocator's once they have read a row, beside their stacks: a page for each
/// size of block that they used, as measured (a slot that reads a small page keeps 3 MiB, 0.4 MiB of it from its
/// start).
constexpr size_t SLOT_HEAP_MEMORY = size_t{3} << 20;

/// Room for `stacks` more threads and for what `slots` slots keep and read at once of small pages, beside what the
/// process holds and the headroom it keeps: a stack is mapped whole as its thread starts, and threads started past that
/// room would leave none for their rows, which fewer threads would read whole. The room is kept while the threads
/// start, after which the process's measure counts their stacks.
std::optional<MemoryAccount::Reservation> room_for_stacks(size_t stacks, BatchVerb verb, size_t slots = 1) {
    const size_t slot = SLOT_HEAP_MEMORY + page_memory({}).bytes + (verb == BatchVerb::Read ? ENGINE_START_MEMORY : 0);
    return MemoryAccount::process().reserve_mapping(stacks * Thread::STACK_SIZE + slots * slot);
}

/// What the workers share. Rows are printed under `mutex`, which also guards the outcome of the run.
class BatchRun {
public:
    BatchRun(const BatchOptions& options, BatchJob job)
        : urls_(options.urls), fail_fast_(options.fail_fast), job_(std::move(job)) {}

    /// Takes URLs until there are none left or the run has stopped. Each page is read on an engine thread, `thread`
    /// first; one whose page code does not come back from its deadline is left there with its row's timeout, and the
    /// next gets a new thread. A page that is only opened runs no page code, and is opened here, without a second
    /// stack.
    void work(std::optional<engine::EngineThread> thread) {
        for (size_t index = next_++; index < urls_.size() && !stopped(); index = next_++) {
            const std::string& url = urls_[index];
            if (!thread && job_.verb == BatchVerb::Read) {
                // Without room for its stack, the row is read here.
                if (const auto room = room_for_stacks(1, job_.verb)) {
                    if (auto started = engine::EngineThread::start("mavo-batch-row"))
                        thread.emplace(std::move(*started));
                }
            }
            std::optional<BatchRow> row;
            const auto read = [&] { row = batch_run_one_url(fetcher_, url, job_); };
            if (!thread) {
                read();
            } else if (!thread->run(read)) {
                row = batch_timed_out_row(url, job_);
                thread.reset();
            }
            print_row(*row);
        }
        const std::lock_guard lock(mutex_);
        ++finished_workers_;
        changed_.notify_all();
    }

    /// Until every worker has ended, or the run has stopped.
    void wait(size_t workers) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || finished_workers_ == workers; });
    }

    bool any_ok() const {
        const std::lock_guard lock(mutex_);
        return any_ok_;
    }

    bool stopped() const {
        const std::lock_guard lock(mutex_);
        return stopped_;
    }

private:
    void print_row(const BatchRow& row) {
        const std::lock_guard lock(mutex_);
        // Once stopped, the rows still coming in are dropped unprinted.
        if (stopped_)
            return;
        any_ok_ = any_ok_ || row.ok;
        const bool printed = try_print_written([&](const JsonSink& sink) {
            write_batch_row(row, sink);
            sink("\n");
        });
        if (!printed || (fail_fast_ && !row.ok)) {
            stopped_ = true;
            changed_.notify_all();
        }
    }

    const std::vector<std::string>& urls_;
    const bool fail_fast_;
    const BatchJob job_;
    // Live, without a cassette and without a timeout of its own: each job has its deadline.
    const net::FetchEngine fetcher_ = build_page_client(0);
    std::atomic<size_t> next_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    size_t finished_workers_ = 0;
    bool any_ok_ = false;
    bool stopped_ = false;
};

} // namespace

ExitCode run_batch(const BatchOptions& options, EngineHook engine_hook) {
    ReadInclude include = TRY(parse_include_flag(options.include, ValidKeys::InEnvelopeToo));

    const size_t count = std::min<size_t>(options.parallel, options.urls.size());
    BatchRun run(options, {.verb = options.verb,
                           .per_url_timeout = options.per_url_timeout,
                           .include = std::move(include),
                           .allow_js_fetch = options.allow_js_fetch,
                           .slots = count,
                           .engine_hook = std::move(engine_hook)});
    // As many slots as there is room for the stacks of, with those of the engine threads that they start. The first
    // slot is this thread's own, which has its stack already.
    const bool reads = options.verb == BatchVerb::Read;
    std::optional<engine::EngineThread> own_engine_thread;
    std::vector<Thread> workers;
    for (size_t slot = 0; slot < count; ++slot) {
        const auto room = room_for_stacks((reads ? 1 : 0) + (slot > 0 ? 1 : 0), options.verb, slot + 1);
        if (!room)
            break;
        // The slot's engine thread starts here, in the same room, which no other slot's thread can take meanwhile.
        std::optional<engine::EngineThread> engine_thread;
        if (reads) {
            if (auto started = engine::EngineThread::start("mavo-batch-row"))
                engine_thread.emplace(std::move(*started));
        }
        if (slot == 0) {
            if (engine_thread)
                own_engine_thread.emplace(std::move(*engine_thread));
            continue;
        }
        auto shared = std::make_shared<std::optional<engine::EngineThread>>(std::move(engine_thread));
        auto worker = Thread::start("mavo-batch", [&run, shared] { run.work(std::move(*shared)); });
        if (!worker)
            break;
        workers.push_back(std::move(*worker));
    }
    run.work(std::move(own_engine_thread));
    run.wait(workers.size() + 1);

    const ExitCode code = run.any_ok() ? ExitCode::Success : ExitCode::Failure;
    if (run.stopped()) {
        // The jobs still under way are abandoned, not waited for: the process ends here, with nothing torn down
        // under them.
        for (Thread& worker : workers)
            worker.detach();
        _exit(code.status());
    }
    return code;
}

} // namespace mavo::cli
