#pragma once

#include "js/convert.h"
#include "js/value.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <variant>

namespace mavo {
class MemoryAccount;
}

namespace mavo::js {

class ClassRegistry;
namespace detail {
struct NativeFunction;
}

/// The base of the state that an embedder's natives share. A native gets it by taking a reference to the derived type
/// as a parameter, or from `Runtime::host`.
class Host {};

struct Limits {
    /// In bytes; the memory limit covers the script heap and every `MemoryCharge`.
    size_t memory = 256 << 20;
    size_t stack = 1 << 20;
    size_t gc_threshold = 32 << 20;
    /// What the two draw on as they grow, beside the memory limit: the process's own account where none is given.
    MemoryAccount* account = nullptr;
};

enum class ErrorType { Error, TypeError, RangeError, ReferenceError, SyntaxError, InternalError };

enum class Strictness { Sloppy, Strict };

/// What stack traces call a script that has no name of its own.
inline constexpr const char* DEFAULT_SCRIPT_NAME = "eval_script";

/// A promise with the two functions that settle it.
struct PendingPromise {
    Value promise;
    Value resolve;
    Value reject;
};

/// How imports find their modules.
struct ModuleLoader {
    /// The name of the module that `specifier` means in the script or module named `referrer`.
    std::function<Result<std::string>(std::string_view specifier, std::string_view referrer)> resolve;
    /// The source of a module that the runtime does not have yet.
    std::function<Result<std::string>(const std::string& name)> load;
};

/// A QuickJS runtime with its one context. It stays on the thread that created it, and shares nothing with others.
class Runtime {
public:
    static mavo::Result<std::unique_ptr<Runtime>> create(const Limits& limits = {});

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    /// Every `Value` outside the script heap must be gone by now. The native objects inside it are destroyed here.
    ~Runtime();

    /// The host must stay alive for as long as script can run.
    void set_host(Host& host) { host_ = &host; }
    template <std::derived_from<Host> State>
    State& host() const {
        return static_cast<State&>(*host_);
    }

    Value global();
    Value undefined() { return {*this, JS_UNDEFINED}; }
    Value null() { return {*this, JS_NULL}; }

    /// Makes a script value of anything that js/convert.h knows, a callable or a native class's object included.
    template <class T>
    Result<Value> make(T&& value) {
        return to_value(*this, std::forward<T>(value));
    }
    Result<Value> new_object();
    /// `prototype` is an object or null.
    Result<Value> new_object(const Value& prototype);
    /// An object with these members, in this order: `runtime.new_record("status", 200, "ok", true)`.
    template <class... NamesAndValues>
    Result<Value> new_record(NamesAndValues&&... members) {
        Value record = TRY(new_object());
        TRY(define_members(record, std::forward<NamesAndValues>(members)...));
        return record;
    }
    /// Defines `key` on `object`, an ordinary object that lacks it, as a property whose value is what `make(key)`
    /// returns at the property's first use, whatever the page has done meanwhile. One `make` may serve many keys. Until
    /// then it costs a slot, so that an environment of many names that most pages never touch is cheap to set up. A
    /// failure of `make` is thrown where the property was first used, and leaves it undefined.
    Result<> define_lazy(const Value& object, std::string_view key, Value make, Attributes attributes = ORDINARY);
    /// `define_lazy` for each element of the array `keys` that `object` lacks, as `in` sees it. Gives an array of the
    /// others, in their order.
    Result<Value> define_lazy_where_missing(const Value& object, const Value& keys, const Value& make);
    /// `define_lazy` of a native function, which is the value once made: for the members of a native class, of which
    /// a page calls few.
    Result<> define_lazy(const Value& object, std::string_view key, std::unique_ptr<detail::NativeFunction> function,
                         Attributes attributes);

    Result<Value> new_array();
    /// Both copy the bytes.
    Result<Value> new_array_buffer(std::string_view bytes);
    Result<Value> new_uint8_array(std::string_view bytes);
    /// Made by the engine's own constructor, whatever the page has put in its place.
    Result<Value> new_error(ErrorType type, std::string_view message);
    Result<PendingPromise> new_promise();
    Result<Value> resolved_promise(const Value& value);
    Result<Value> rejected_promise(const Value& reason);
    /// The engine's own `JSON.parse`.
    Result<Value> parse_json(const std::string& text);

    /// Runs a global script, which may hold NUL, and gives its completion value.
    Result<Value> evaluate(const std::string& source, Strictness strictness, const char* name = DEFAULT_SCRIPT_NAME);
    /// Runs the oldest promise job; false when there is none.
    Result<bool> run_next_job();
    void collect_garbage();

    /// `return runtime.throw_type_error("{} is not a valid method", method);`
    template <class... Args>
    [[nodiscard]] std::unexpected<Thrown> throw_type_error(fmt::format_string<Args...> text, Args&&... args) {
        return throw_error(ErrorType::TypeError, fmt::format(text, std::forward<Args>(args)...));
    }
    [[nodiscard]] std::unexpected<Thrown> throw_error(ErrorType type, std::string_view message);
    [[nodiscard]] std::unexpected<Thrown> throw_value(Value exception);
    /// The TypeError "Error converting from js 'FROM' into type 'TO'", with ": DETAIL" if there is one.
    [[nodiscard]] std::unexpected<Thrown> throw_conversion_error(std::string_view from, std::string_view to,
                                                                 std::string_view detail = {});
    [[nodiscard]] std::unexpected<Thrown> throw_out_of_memory();

    /// What `catch` does: takes the pending exception. The interrupt cannot be caught, so it stays pending and this
    /// fails in turn.
    Result<Value> catch_exception();
    /// Drops the exception of a failed operation, unless it is the interrupt:
    /// `if (auto name = TRY(runtime.attempt(value.get<std::string>("name"))))`.
    template <class T>
    Result<std::optional<T>> attempt(Result<T> result) {
        if (result)
            return std::optional<T>(std::move(*result));
        TRY(catch_exception());
        return std::optional<T>();
    }
    /// The same for an operation without a value; true when it succeeded.
    Result<bool> attempt(Result<> result);
    /// Takes the pending exception, even the interrupt. For the outermost caller, which has no script left to unwind.
    Value take_exception();

    /// The engine asks the handler now and then whether to stop. From its first yes until it is replaced, the runtime
    /// is `interrupted`, and every poll throws an error that no script can catch. From `due` on, if given, the next
    /// polling point inside a `PageCode` span asks, however few came before: a handler that says yes from then on
    /// stops page code within one polling point of `due`, wherever it calls or loops.
    void set_interrupt_handler(std::function<bool()> handler,
                               std::optional<std::chrono::steady_clock::time_point> due = std::nullopt);
    /// Held while page code runs. The engine's own work outside it, such as delivering what came by the deadline,
    /// meets the handler only at the rate its polling points count.
    class PageCode {
    public:
        explicit PageCode(Runtime& runtime);
        ~PageCode();
        PageCode(const PageCode&) = delete;
        PageCode& operator=(const PageCode&) = delete;

    private:
        Runtime& runtime_;
    };
    /// Held while the engine does work of its own inside page code, such as delivering what came by the deadline: the
    /// handler is not asked then, so that the work is never stopped midway, and page code after it meets a `due` that
    /// has passed at its next polling point.
    class EngineWork {
    public:
        explicit EngineWork(Runtime& runtime) : runtime_(runtime) { ++runtime_.engine_work_depth_; }
        ~EngineWork();
        EngineWork(const EngineWork&) = delete;
        EngineWork& operator=(const EngineWork&) = delete;

    private:
        Runtime& runtime_;
    };
    bool interrupted() const { return interrupted_; }
    /// Whether the handler's `due` has passed, from when page code stops at its first polling point.
    bool past_interrupt_due() const { return interrupt_due_ && std::chrono::steady_clock::now() >= *interrupt_due_; }
    /// For each turn of a native loop whose length a page chooses.
    Result<> poll_interrupt();

    /// Whether a native function that script called is running. Only then may native code end the call from deep
    /// inside a loop by throwing `Thrown` as a C++ exception, with the script's exception pending.
    bool in_native_call() const { return native_calls_ > 0; }
    /// Held by the binding layer while a native function runs.
    class NativeCall {
    public:
        explicit NativeCall(Runtime& runtime) : runtime_(runtime) { ++runtime_.native_calls_; }
        ~NativeCall() { --runtime_.native_calls_; }
        NativeCall(const NativeCall&) = delete;
        NativeCall& operator=(const NativeCall&) = delete;

    private:
        Runtime& runtime_;
    };
    /// How many calls and loop turns pass between two questions to the handler; at least 64.
    void set_interrupt_poll_granularity(uint32_t polling_points);

    /// These three take the place of the machine's own, for `Date` and `Math.random`. Like the module loader, they are
    /// called only while script runs.
    Result<> set_clock(std::function<int64_t()> now_ms);
    void set_random_source(std::function<uint64_t()> next_bits);
    /// Only "UTC" is safe while other threads run.
    Result<> set_time_zone(const char* zone);
    /// Writing JSON throws a RangeError once its output has grown beyond this.
    void set_max_stringify_bytes(size_t bytes);
    void set_module_loader(ModuleLoader loader);

    /// For code in js/ that calls QuickJS.
    static Runtime& of(JSContext* context) { return *static_cast<Runtime*>(JS_GetContextOpaque(context)); }
    JSRuntime* raw() const { return runtime_; }

    /// What the blocks of the script heap and every `MemoryCharge` hold, and how far the two may grow together
    /// whatever the memory limit says. Only the runtime's thread changes the counts, so a load and a store do; others
    /// read them.
    struct Account {
        std::atomic<size_t> heap = 0;
        std::atomic<size_t> charged = 0;
        std::atomic<size_t> ceiling = SIZE_MAX;
        /// What has been drawn on the process's account for the two, a step ahead of what they hold, so that few
        /// allocations ask it. Only the runtime's thread reads it.
        MemoryAccount* process = nullptr;
        size_t drawn = 0;
        /// Of that, what the allocation that drew it has not made yet.
        size_t unplaced = 0;
        /// The ceiling or what was drawn, whichever is less: what the two may grow to without asking.
        std::atomic<size_t> limit = 0;

        static void add(std::atomic<size_t>& count, size_t bytes) {
            count.store(count.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
        }
        static void subtract(std::atomic<size_t>& count, size_t bytes) {
            count.store(count.load(std::memory_order_relaxed) - bytes, std::memory_order_relaxed);
        }
        size_t in_use() const { return heap.load(std::memory_order_relaxed) + charged.load(std::memory_order_relaxed); }
        /// Whether `more` bytes stay under the ceiling, and the process has room for them. What was freed since is
        /// given back here rather than as it is freed, by the allocation after it, so that one comparison serves all:
        /// the total is within the limit, and by no more than a few steps.
        bool fits(size_t more) {
            const size_t total = in_use() + more;
            return limit.load(std::memory_order_relaxed) - total <= MOST_SPARE || settle(total);
        }
        /// The same for one block that the allocator maps on its own, which what was drawn ahead for others does not
        /// hold: the process is asked for it whole, as one block.
        bool fits_block(size_t block) { return settle(in_use() + block, block); }
        /// Draws enough for `total` bytes in all and a step beyond, or gives back what is drawn beyond that step,
        /// where the ceiling allows them. Of `total`, `block` is one block mapped on its own, if any.
        bool settle(size_t total, size_t block = 0);
        /// Tells the process's account that what was drawn last is allocated, once the allocation has been made (or
        /// has failed).
        void placed() {
            if (unplaced > 0)
                tell_placed();
        }
        void tell_placed();
        /// From now on, no more than is held. Any thread may call it.
        void hold();
        /// What may be drawn beyond what is held before it is given back.
        static constexpr size_t MOST_SPARE = size_t{4} << 20;
    };

    /// What the script heap and every `MemoryCharge` hold now: what the memory limit is measured against. Any thread
    /// may ask, and gets a figure that was true a moment ago.
    size_t memory_in_use() const { return account_.in_use(); }
    /// From now on the runtime takes no more memory than it holds: allocations and charges that would pass it fail.
    /// Any thread may call it, while script runs.
    void hold_to_memory_in_use() { account_.hold(); }
    JSContext* context() const { return context_; }
    ClassRegistry& classes() { return *classes_; }
    /// Owns what a QuickJS call returned, which may be its mark for an exception.
    Result<Value> adopt(JSValue returned);
    /// Counts one more reference to a value that QuickJS lends.
    Value retain(JSValueConst lent) { return {*this, JS_DupValueRT(runtime_, lent)}; }
    /// Throws when the native stack has outgrown its limit.
    Result<> check_stack();
    const Value& iterator_symbol() const { return *iterator_symbol_; }

private:
    friend class MemoryCharge;
    friend class Module;

    explicit Runtime(const Limits& limits);
    bool start();
    bool should_interrupt();
    /// What makes a lazy property's value: a script function, which is given the key, or a native function, which is
    /// the value itself.
    using LazyMaker = std::variant<std::monostate, Value, std::unique_ptr<detail::NativeFunction>>;
    Result<> define_lazy(const Value& object, JSAtom key, LazyMaker make, Attributes attributes);
    static JSValue make_lazy_value(JSContext* context, JSAtom key, void* slot);
    std::unexpected<Thrown> throw_interrupt();

    static Result<> define_members(const Value&) { return {}; }
    template <class T, class... Others>
    static Result<> define_members(const Value& record, Key name, T&& value, Others&&... others) {
        TRY(record.define(name, std::forward<T>(value)));
        return define_members(record, std::forward<Others>(others)...);
    }

    Limits limits_;
    uintptr_t stack_end_;
    Account account_;
    JSRuntime* runtime_ = nullptr;
    JSContext* context_ = nullptr;
    Host* host_ = nullptr;
    std::unique_ptr<ClassRegistry> classes_;
    std::optional<Value> iterator_symbol_;
    /// What makes each lazy property's value, by its slot; emptied once made.
    std::vector<LazyMaker> lazy_makers_;
    std::function<bool()> interrupt_handler_;
    std::optional<std::chrono::steady_clock::time_point> interrupt_due_;
    uint32_t page_code_depth_ = 0;
    uint32_t engine_work_depth_ = 0;
    bool interrupted_ = false;
    uint32_t native_calls_ = 0;
    std::function<int64_t()> clock_;
    std::function<uint64_t()> random_source_;
    ModuleLoader module_loader_;
    size_t modules_compiling_ = 0;
};

} // namespace mavo::js
