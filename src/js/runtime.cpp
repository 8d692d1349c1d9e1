#include "js/runtime.h"

#include "base/memory_account.h"
#include "base/process_memory.h"
#include "js/class_registry.h"
#include "js/interrupt_alarm.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace mavo::js {

namespace {

uintptr_t stack_position() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

const uint8_t* byte_pointer(std::string_view bytes) {
    return reinterpret_cast<const uint8_t*>(bytes.empty() ? "" : bytes.data());
}

auto error_factory(ErrorType type) {
    switch (type) {
    case ErrorType::Error: return JS_NewPlainError;
    case ErrorType::TypeError: return JS_NewTypeError;
    case ErrorType::RangeError: return JS_NewRangeError;
    case ErrorType::ReferenceError: return JS_NewReferenceError;
    case ErrorType::SyntaxError: return JS_NewSyntaxError;
    case ErrorType::InternalError: return JS_NewInternalError;
    }
    std::unreachable();
}

// QuickJS asks the size of every block that it allocates or frees, to keep its heap under the limit. The allocator
// answers in some fifty instructions, a tenth of the cost of starting an engine; a word in front of the block answers
// in one. Blocks are rounded up by an eighth, as the allocator's own size classes are, so that a string grown at its
// end still finds room there now and then, and appending stays linear.
struct SizedBlocks {
    using Account = Runtime::Account;

    /// Beyond this, the allocator maps a block of its own for each size.
    static constexpr size_t LARGE_BLOCK = size_t{1} << 20;

    static size_t rounded(size_t size) {
        const size_t step = size <= 128 ? alignof(size_t) : std::bit_floor(size) / 8;
        return (size + step - 1) & ~(step - 1);
    }

    static Account& account_of(void* opaque) { return *static_cast<Account*>(opaque); }

    static void* adopt(void* block, size_t size) {
        if (!block)
            return nullptr;
        auto* header = static_cast<size_t*>(block);
        *header = size;
        return header + 1;
    }

    static size_t* header_of(void* pointer) { return static_cast<size_t*>(pointer) - 1; }

    static void* counted(void* opaque, void* block, size_t size) {
        if (block)
            Account::add(account_of(opaque).heap, size);
        return adopt(block, size);
    }

    /// Whether the account has room for a block of `size` bytes more.
    static bool room_for(Account& account, size_t size) {
        return size > LARGE_BLOCK ? account.fits_block(size) : account.fits(size);
    }

    static void* allocate(void* opaque, size_t size) {
        if (size > SIZE_MAX / 2)
            return nullptr;
        size = rounded(size);
        Account& account = account_of(opaque);
        if (!room_for(account, size))
            return nullptr;
        void* block = std::malloc(sizeof(size_t) + size);
        account.placed();
        return counted(opaque, block, size);
    }

    static void* allocate_zeroed(void* opaque, size_t count, size_t size) {
        if (size != 0 && count > SIZE_MAX / 2 / size)
            return nullptr;
        const size_t total = rounded(count * size);
        Account& account = account_of(opaque);
        if (!room_for(account, total))
            return nullptr;
        if (total <= LARGE_BLOCK) {
            void* block = std::calloc(1, sizeof(size_t) + total);
            account.placed();
            return counted(opaque, block, total);
        }
        // A large block of zeros would be mapped untouched, and so not be seen held until the page writes it, by when
        // the account may have let others take its room.
        void* block = std::malloc(sizeof(size_t) + total);
        if (block) {
            placed_once_mapped(account);
            std::memset(block, 0, sizeof(size_t) + total);
        }
        account.placed();
        return counted(opaque, block, total);
    }

    static void release(void* opaque, void* pointer) {
        if (!pointer)
            return;
        const size_t size = usable_size(pointer);
        Account::subtract(account_of(opaque).heap, size);
        std::free(header_of(pointer));
        if (size > LARGE_BLOCK)
            given_back(opaque);
    }

    /// A large block has its own mapping, which goes as it is freed: what was drawn for it goes back at once, since
    /// the process's next measure no longer sees it held, and would otherwise count the draw as held all the same.
    static void given_back(void* opaque) {
        Runtime::Account& account = account_of(opaque);
        account.settle(account.in_use());
        account.placed();
    }

    /// Under a limit on the address space a block is held, as the process's measure sees it, once it is mapped; a large
    /// block being written is then placed before the writing, which takes a while, rather than counted twice meanwhile.
    static void placed_once_mapped(Account& account) {
        if (address_space_limited())
            account.placed();
    }

    /// A large block that grows moves to a mapping of its own, into which the old one is copied.
    static void* moved(Account& account, void* pointer, size_t old_size, size_t size) {
        void* block = std::malloc(sizeof(size_t) + size);
        if (!block)
            return nullptr;
        placed_once_mapped(account);
        std::memcpy(block, header_of(pointer), sizeof(size_t) + old_size);
        std::free(header_of(pointer));
        return block;
    }

    static void* resize(void* opaque, void* pointer, size_t size) {
        if (!pointer)
            return allocate(opaque, size);
        if (size > SIZE_MAX / 2)
            return nullptr;
        size = rounded(size);
        const size_t old_size = usable_size(pointer);
        // A large block moves: the old one and the new are held at once, for a moment, which the process must have
        // room for.
        Account& account = account_of(opaque);
        if (size > old_size && !(size > LARGE_BLOCK ? account.fits_block(size) : account.fits(size - old_size)))
            return nullptr;
        void* block = size > LARGE_BLOCK && size > old_size ? moved(account, pointer, old_size, size)
                                                            : std::realloc(header_of(pointer), sizeof(size_t) + size);
        account.placed();
        if (!block)
            return nullptr;
        Account::subtract(account_of(opaque).heap, old_size);
        void* resized = counted(opaque, block, size);
        if (size > LARGE_BLOCK)
            given_back(opaque);
        return resized;
    }

    static size_t usable_size(const void* pointer) { return pointer ? static_cast<const size_t*>(pointer)[-1] : 0; }
};

constexpr JSMallocFunctions SIZED_BLOCKS{
    .js_calloc = SizedBlocks::allocate_zeroed,
    .js_malloc = SizedBlocks::allocate,
    .js_free = SizedBlocks::release,
    .js_realloc = SizedBlocks::resize,
    .js_malloc_usable_size = SizedBlocks::usable_size,
};

/// How much an engine draws on the process's account at a time: a few allocations in many thousand ask it.
constexpr size_t DRAW_STEP = size_t{1} << 20;

} // namespace

bool Runtime::Account::settle(size_t total, size_t block) {
    if (total > ceiling.load())
        return false;
    // What was drawn ahead may be what a large block held until it was freed, whose mapping went back to the system
    // with it: the new block is mapped anew beside all that the process holds, and is weighed so in full.
    if (const size_t others = total - block; block > 0 && drawn > others + DRAW_STEP) {
        process->give_back(drawn - others - DRAW_STEP);
        drawn = others + DRAW_STEP;
    }
    if (total > drawn) {
        const size_t drawing = total + DRAW_STEP - drawn;
        if (!process->draw(drawing))
            return false;
        drawn += drawing;
        unplaced += drawing;
    } else if (drawn - total > MOST_SPARE) {
        process->give_back(drawn - total - DRAW_STEP);
        drawn = total + DRAW_STEP;
    }
    // A ceiling set meanwhile by another thread is not lost: the exchange fails, and the ceiling is read again.
    size_t seen = limit.load();
    while (!limit.compare_exchange_weak(seen, std::min(drawn, ceiling.load()))) {
    }
    if (total > limit.load()) {
        // Nothing is allocated for what was drawn.
        placed();
        return false;
    }
    return true;
}

void Runtime::Account::tell_placed() {
    process->placed(std::exchange(unplaced, 0));
}

void Runtime::Account::hold() {
    const size_t held = in_use();
    ceiling.store(held);
    size_t seen = limit.load();
    while (seen > held && !limit.compare_exchange_weak(seen, held)) {
    }
}

mavo::Result<std::unique_ptr<Runtime>> Runtime::create(const Limits& limits) {
    std::unique_ptr<Runtime> runtime(new Runtime(limits));
    if (!runtime->start())
        return fail("Allocation failed while creating object");
    return runtime;
}

Runtime::Runtime(const Limits& limits) : limits_(limits), stack_end_(stack_position() - limits.stack) {
    account_.process = limits.account ? limits.account : &MemoryAccount::process();
}

bool Runtime::start() {
    runtime_ = JS_NewRuntime2(&SIZED_BLOCKS, &account_);
    if (!runtime_)
        return false;
    JS_SetDumpFlags(runtime_, 0);
    JS_SetMemoryLimit(runtime_, limits_.memory);
    JS_SetMaxStackSize(runtime_, limits_.stack);
    JS_SetGCThreshold(runtime_, limits_.gc_threshold);
    JS_SetInterruptHandler(
        runtime_, [](JSRuntime*, void* self) -> int { return static_cast<Runtime*>(self)->should_interrupt(); }, this);
    JS_SetLazyValueMaker(runtime_, make_lazy_value);

    context_ = JS_NewContext(runtime_);
    if (!context_)
        return false;
    JS_SetContextOpaque(context_, this);

    classes_ = std::make_unique<ClassRegistry>(*this);
    if (!classes_->start())
        return false;
    const auto symbol = global().get("Symbol");
    if (const auto iterator = symbol ? symbol->get("iterator") : symbol)
        iterator_symbol_ = *iterator;
    return iterator_symbol_.has_value();
}

Runtime::~Runtime() {
    iterator_symbol_.reset();
    lazy_makers_.clear();
    classes_.reset();
    if (context_) {
        cancel_interrupt_alarm(context_);
        JS_FreeContext(context_);
    }
    if (runtime_)
        JS_FreeRuntime(runtime_);
    account_.process->give_back(account_.drawn);
}

Result<Value> Runtime::adopt(JSValue returned) {
    if (JS_IsException(returned))
        return std::unexpected(Thrown{});
    return Value(*this, returned);
}

Value Runtime::global() {
    return {*this, JS_GetGlobalObject(context_)};
}

Result<Value> Runtime::new_object() {
    return adopt(JS_NewObject(context_));
}

Result<Value> Runtime::new_object(const Value& prototype) {
    return adopt(JS_NewObjectProto(context_, prototype.raw()));
}

Result<> Runtime::define_lazy(const Value& object, std::string_view key, Value make, Attributes attributes) {
    const JSAtom atom = JS_NewAtomLen(context_, key.data(), key.size());
    if (atom == JS_ATOM_NULL)
        return std::unexpected(Thrown{});
    auto defined = define_lazy(object, atom, std::move(make), attributes);
    JS_FreeAtom(context_, atom);
    return defined;
}

Result<Value> Runtime::define_lazy_where_missing(const Value& object, const Value& keys, const Value& make) {
    Value present = TRY(new_array());
    int64_t length = 0;
    if (JS_GetLength(context_, keys.raw(), &length) < 0)
        return std::unexpected(Thrown{});
    for (int64_t index = 0, kept = 0; index < length; ++index) {
        const Value key = TRY(adopt(JS_GetPropertyInt64(context_, keys.raw(), index)));
        const JSAtom atom = JS_ValueToAtom(context_, key.raw());
        if (atom == JS_ATOM_NULL)
            return std::unexpected(Thrown{});
        const int has = JS_HasProperty(context_, object.raw(), atom);
        Result<> done = has < 0 ? std::unexpected(Thrown{})
                        : has   ? present.define(kept++, key)
                                : define_lazy(object, atom, make, ORDINARY);
        JS_FreeAtom(context_, atom);
        TRY(std::move(done));
    }
    return present;
}

Result<> Runtime::define_lazy(const Value& object, std::string_view key,
                              std::unique_ptr<detail::NativeFunction> function, Attributes attributes) {
    const JSAtom atom = JS_NewAtomLen(context_, key.data(), key.size());
    if (atom == JS_ATOM_NULL)
        return std::unexpected(Thrown{});
    auto defined = define_lazy(object, atom, std::move(function), attributes);
    JS_FreeAtom(context_, atom);
    return defined;
}

Result<> Runtime::define_lazy(const Value& object, JSAtom key, LazyMaker make, Attributes attributes) {
    // An index, which QuickJS carries as an opaque pointer and gives back to `make_lazy_value`.
    void* slot = reinterpret_cast<void*>(lazy_makers_.size()); // NOLINT(performance-no-int-to-ptr)
    lazy_makers_.emplace_back(std::move(make));
    if (JS_DefineLazyProperty(context_, object.raw(), key, slot, attributes) < 0) {
        lazy_makers_.pop_back();
        return std::unexpected(Thrown{});
    }
    return {};
}

JSValue Runtime::make_lazy_value(JSContext* context, JSAtom key, void* slot) {
    Runtime& runtime = of(context);
    // Taken out first: making one value may define more.
    LazyMaker make = std::exchange(runtime.lazy_makers_[reinterpret_cast<uintptr_t>(slot)], std::monostate());
    Result<Value> made = std::unexpected(Thrown{});
    if (auto* function = std::get_if<std::unique_ptr<detail::NativeFunction>>(&make)) {
        made = detail::make_function(runtime, std::move(*function));
    } else {
        const Result<Value> name = runtime.adopt(JS_AtomToString(context, key));
        if (!name)
            return JS_EXCEPTION;
        made = std::get<Value>(make).call(*name);
    }
    return made ? made->release() : JS_EXCEPTION;
}

Result<Value> Runtime::new_array() {
    return adopt(JS_NewArray(context_));
}

Result<Value> Runtime::new_array_buffer(std::string_view bytes) {
    return adopt(JS_NewArrayBufferCopy(context_, byte_pointer(bytes), bytes.size()));
}

Result<Value> Runtime::new_uint8_array(std::string_view bytes) {
    return adopt(JS_NewUint8ArrayCopy(context_, byte_pointer(bytes), bytes.size()));
}

Result<Value> Runtime::new_error(ErrorType type, std::string_view message) {
    // QuickJS would cut the message at 255 bytes or at a NUL.
    Value error = TRY(adopt(error_factory(type)(context_, "%s", "")));
    TRY(error.define("message", message, WRITABLE | CONFIGURABLE));
    return error;
}

Result<PendingPromise> Runtime::new_promise() {
    JSValue functions[2];
    Value promise = TRY(adopt(JS_NewPromiseCapability(context_, functions)));
    return PendingPromise{std::move(promise), {*this, functions[0]}, {*this, functions[1]}};
}

Result<Value> Runtime::resolved_promise(const Value& value) {
    return adopt(JS_NewSettledPromise(context_, false, value.raw()));
}

Result<Value> Runtime::rejected_promise(const Value& reason) {
    return adopt(JS_NewSettledPromise(context_, true, reason.raw()));
}

Result<Value> Runtime::parse_json(const std::string& text) {
    return adopt(JS_ParseJSON(context_, text.c_str(), text.size(), "<input>"));
}

Result<Value> Runtime::evaluate(const std::string& source, Strictness strictness, const char* name) {
    const int flags = JS_EVAL_TYPE_GLOBAL | (strictness == Strictness::Strict ? JS_EVAL_FLAG_STRICT : 0);
    return adopt(JS_Eval(context_, source.c_str(), source.size(), name, flags));
}

Result<bool> Runtime::run_next_job() {
    JSContext* job_context = nullptr;
    const int status = JS_ExecutePendingJob(runtime_, &job_context);
    // A job that settles a promise with what it threw, as an import does, takes the interrupt in too.
    if (interrupted_)
        return throw_interrupt();
    if (status < 0)
        return std::unexpected(Thrown{});
    return status > 0;
}

void Runtime::collect_garbage() {
    JS_RunGC(runtime_);
}

std::unexpected<Thrown> Runtime::throw_error(ErrorType type, std::string_view message) {
    auto error = new_error(type, message);
    return error ? throw_value(std::move(*error)) : std::unexpected(Thrown{});
}

std::unexpected<Thrown> Runtime::throw_value(Value exception) {
    JS_Throw(context_, exception.release());
    return std::unexpected(Thrown{});
}

std::unexpected<Thrown> Runtime::throw_conversion_error(std::string_view from, std::string_view to,
                                                        std::string_view detail) {
    return throw_type_error("Error converting from js '{}' into type '{}'{}{}", from, to, detail.empty() ? "" : ": ",
                            detail);
}

std::unexpected<Thrown> Runtime::throw_out_of_memory() {
    JS_ThrowOutOfMemory(context_);
    return std::unexpected(Thrown{});
}

std::unexpected<Thrown> Runtime::throw_interrupt() {
    // Should the engine take it in somewhere, its next polling point asks again.
    JS_RequestInterrupt(context_);
    JS_ThrowInternalError(context_, "interrupted");
    Value error = take_exception();
    JS_SetUncatchableError(context_, error.raw());
    return throw_value(std::move(error));
}

Value Runtime::take_exception() {
    return JS_HasException(context_) ? Value(*this, JS_GetException(context_)) : undefined();
}

Result<Value> Runtime::catch_exception() {
    // The flag is surer than the exception, which something on the way here may have replaced.
    if (interrupted_)
        return throw_interrupt();
    return take_exception();
}

Result<bool> Runtime::attempt(Result<> result) {
    if (!result)
        TRY(catch_exception());
    return result.has_value();
}

void Runtime::set_interrupt_handler(std::function<bool()> handler,
                                    std::optional<std::chrono::steady_clock::time_point> due) {
    interrupt_handler_ = std::move(handler);
    interrupt_due_ = due;
    interrupted_ = false;
    if (due && page_code_depth_ > 0)
        set_interrupt_alarm(context_, *due);
    else
        cancel_interrupt_alarm(context_);
}

Runtime::PageCode::PageCode(Runtime& runtime) : runtime_(runtime) {
    if (runtime_.page_code_depth_++ == 0 && runtime_.interrupt_due_)
        set_interrupt_alarm(runtime_.context_, *runtime_.interrupt_due_);
}

Runtime::PageCode::~PageCode() {
    if (--runtime_.page_code_depth_ == 0)
        cancel_interrupt_alarm(runtime_.context_);
}

bool Runtime::should_interrupt() {
    interrupted_ = interrupted_ || (engine_work_depth_ == 0 && interrupt_handler_ && interrupt_handler_());
    return interrupted_;
}

Runtime::EngineWork::~EngineWork() {
    // The alarm's request was passed over meanwhile, and is made again for the page code that follows.
    if (--runtime_.engine_work_depth_ == 0 && runtime_.page_code_depth_ > 0 && runtime_.past_interrupt_due())
        JS_RequestInterrupt(runtime_.context_);
}

Result<> Runtime::poll_interrupt() {
    if (should_interrupt())
        return throw_interrupt();
    return {};
}

Result<> Runtime::check_stack() {
    if (stack_position() < stack_end_)
        return throw_error(ErrorType::RangeError, "Maximum call stack size exceeded");
    return {};
}

} // namespace mavo::js
