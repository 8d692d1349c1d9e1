/*
 * Wraps QuickJS's C calls so that script values can be read, changed, called and walked from C++
 * with references and errors handled by types. A status or result from the engine passes through
 * `answer`, `succeeded` or `Runtime::adopt`, which turn a failure into `Thrown` while the
 * exception itself stays pending in the runtime. Property operations first turn their `Key` into
 * an `Atom`, which is freed at the end of the call. Functions that cannot return `Thrown`, such as
 * `is_array` and `bytes`, take the exception out of the runtime before they answer, or it would
 * surface in unrelated code later.
 */
#include "js/value.h"

#include "base/number.h"
#include "js/class_registry.h"
#include "js/memory_charge.h"
#include "js/runtime.h"

#include <algorithm>

namespace mavo::js {

/// A key in the form that QuickJS looks properties up by.
class Atom {
public:
    // A null atom is how `intern` reports failure, with the exception already pending, so an
    // `Atom` returned from here holds a real one.
    static Result<Atom> of(JSContext* context, const Key& key) {
        const JSAtom atom = intern(context, key);
        if (atom == JS_ATOM_NULL)
            return std::unexpected(Thrown{});
        return Atom(context, atom);
    }

    // The source is left with JS_ATOM_NULL, which JS_FreeAtom ignores, so the atom is freed once.
    Atom(Atom&& other) noexcept : context_(other.context_), atom_(std::exchange(other.atom_, JS_ATOM_NULL)) {}
    ~Atom() { JS_FreeAtom(context_, atom_); }

    JSAtom raw() const { return atom_; }

private:
    Atom(JSContext* context, JSAtom atom) : context_(context), atom_(atom) {}

    // The order of the tests matters: a `Key` made from an index or a value also has a `text_`,
    // merely an empty one, so text can be considered only after the other two are ruled out.
    static JSAtom intern(JSContext* context, const Key& key) {
        if (key.index_)
            return JS_NewAtomUInt32(context, *key.index_);
        if (key.value_)
            return JS_ValueToAtom(context, key.value_->raw());
        // JS_NewAtomLen first looks the bytes up as if they were Latin-1, which is right for ASCII alone.
        if (!key.text_.empty() && std::ranges::all_of(key.text_, [](unsigned char byte) { return byte < 0x80; }))
            return JS_NewAtomLen(context, key.text_.data(), key.text_.size());
        // Empty and non-ASCII text takes the longer way, through a script string. If that string
        // cannot be made, the null atom passes the failure on to `of`.
        const auto text = Runtime::of(context).make(key.text_);
        return text ? JS_ValueToAtom(context, text->raw()) : JS_ATOM_NULL;
    }

    JSContext* context_;
    JSAtom atom_;
};

namespace {

/// QuickJS answers a negative number when it has thrown, and otherwise 0 or 1.
Result<bool> answer(int status) {
    if (status < 0)
        return std::unexpected(Thrown{});
    return status != 0;
}

// Drops the 0 or 1, so a refusal that QuickJS reports as 0 would go unnoticed. That is why the
// definitions and the deletion below pass JS_PROP_THROW, which makes a refusal an exception.
Result<> succeeded(int status) {
    TRY(answer(status));
    return {};
}

/// ToString as UTF-8, in which an unpaired surrogate takes the three bytes that a character there would.
Result<std::string> encode(const Value& value) {
    JSContext* context = value.runtime().context();
    // Left to convert an error object itself, JS_ToCStringLen hides a throwing `toString`.
    const Value string = TRY(value.runtime().adopt(JS_ToString(context, value.raw())));
    size_t size = 0;
    const char* bytes = JS_ToCStringLen(context, &size, string.raw());
    if (!bytes)
        return std::unexpected(Thrown{});
    // Once made, the copy is the caller's.
    const auto copying = MemoryCharge::for_copy(value.runtime(), size);
    if (!copying) {
        // The engine's buffer has no owner object here, so this early return has to free it as the
        // normal path does.
        JS_FreeCString(context, bytes);
        return std::unexpected(copying.error());
    }
    std::string text(bytes, size);
    JS_FreeCString(context, bytes);
    return text;
}

// Finds the first surrogate at or after `from`, as a byte offset. The lead byte 0xED serves U+D000
// to U+DFFF, and the second byte tells them apart: U+D7FF is ED 9F BF and is passed over, while
// U+D800 is ED A0 80 and is found. The text has to be the engine's UTF-8, where a lead byte is
// followed by its continuation bytes.
size_t find_surrogate(std::string_view text, size_t from = 0) {
    size_t at = text.find('\xED', from);
    while (at != std::string_view::npos && static_cast<unsigned char>(text[at + 1]) < 0xA0)
        at = text.find('\xED', at + 1);
    return at;
}

/// Arguments in the array that QuickJS wants. The usual few stay on the stack.
class RawArguments {
public:
    // Copies the raw values without adding references, so the `Value`s in the span must outlive
    // this object. Four arguments fit in `few_`; a fifth moves them all to `many_`. The resize
    // must come before `data()`, which chooses the array by whether `many_` is empty.
    explicit RawArguments(std::span<const Value> values) : count_(values.size()) {
        if (count_ > few_.size())
            many_.resize(count_);
        std::ranges::transform(values, data(), &Value::raw);
    }

    int count() const { return static_cast<int>(count_); }
    JSValue* data() { return many_.empty() ? few_.data() : many_.data(); }

private:
    size_t count_;
    std::array<JSValue, 4> few_{};
    std::vector<JSValue> many_;
};

} // namespace

// Takes a second reference first and then hands it to the owning constructor, so both values can
// be destroyed independently.
Value::Value(const Value& other) : Value(other.runtime_->retain(other.value_)) {}

// The parameter is already a copy or a moved value, so swapping is enough: the old reference
// leaves in `other` and is dropped when that is destroyed. Assigning a value to itself works for
// the same reason.
Value& Value::operator=(Value other) noexcept {
    std::swap(runtime_, other.runtime_);
    std::swap(value_, other.value_);
    return *this;
}

void Value::drop() {
    JS_FreeValueRT(runtime_->raw(), value_);
}

JSContext* Value::context() const {
    return runtime_->context();
}

// Follows a chain of proxies to its end, so a proxy of a proxy of an array counts as an array.
// `target` holds a reference of its own at each step, which keeps the object alive while its
// successor is fetched.
bool Value::is_array() const {
    Value target = *this;
    while (JS_IsProxy(target.value_)) {
        auto next = runtime_->adopt(JS_GetProxyTarget(context(), target.value_));
        if (!next) {
            // The proxy is revoked.
            runtime_->take_exception();
            return false;
        }
        target = std::move(*next);
    }
    return JS_IsArray(target.value_);
}

bool Value::is_function() const {
    return JS_IsFunction(context(), value_);
}

bool Value::is_constructor() const {
    return JS_IsConstructor(context(), value_);
}

std::string_view Value::type_name() const {
    // The normalized tag is needed because, where QuickJS packs values into 64 bits, a float has
    // no single tag of its own; this form gives JS_TAG_FLOAT64 for all of them.
    switch (JS_VALUE_GET_NORM_TAG(value_)) {
    case JS_TAG_UNINITIALIZED: return "uninitialized";
    case JS_TAG_UNDEFINED: return "undefined";
    case JS_TAG_NULL: return "null";
    case JS_TAG_BOOL: return "bool";
    case JS_TAG_INT: return "int";
    case JS_TAG_FLOAT64: return "float";
    case JS_TAG_STRING:
    case JS_TAG_STRING_ROPE: return "string";
    case JS_TAG_SYMBOL: return "symbol";
    case JS_TAG_BIG_INT:
    case JS_TAG_SHORT_BIG_INT: return "big_int";
    case JS_TAG_MODULE: return "module";
    case JS_TAG_OBJECT: break;
    default: return "Unknown type";
    }
    // From here the first match wins, so the narrower kinds come first. A class or a plain
    // `function` can be called with `new` and is a "constructor"; an arrow function cannot and is
    // a "function". A proxy of an array has already been named "array" when the last line asks
    // about proxies.
    if (is_array())
        return "array";
    if (is_constructor())
        return "constructor";
    if (is_function())
        return "function";
    if (is_promise())
        return "promise";
    if (is_error())
        return "exception";
    return JS_IsProxy(value_) ? "proxy" : "object";
}

bool Value::strictly_equals(const Value& other) const {
    return JS_IsStrictEqual(context(), value_, other.value_);
}

Result<bool> Value::is_instance_of(const Value& constructor) const {
    return answer(JS_IsInstanceOf(context(), value_, constructor.value_));
}

// A negative status counts as false, since there is no `Result` to carry a failure.
bool Value::to_boolean() const {
    return JS_ToBool(context(), value_) > 0;
}

Result<double> Value::to_number() const {
    double number = 0;
    TRY(succeeded(JS_ToFloat64(context(), &number, value_)));
    return number;
}

Result<std::string> Value::to_string() const {
    std::string text = TRY(encode(*this));
    // `at` counts bytes of UTF-8, not script characters: in "é" followed by a lone surrogate, the
    // message names index 2.
    if (const size_t at = find_surrogate(text); at != std::string_view::npos) {
        return runtime_->throw_type_error(
            "Conversion from string failed: invalid utf-8 sequence of 1 bytes from index {}", at);
    }
    return text;
}

Result<Utf8Text> Value::to_utf8_text() const {
    // Converted separately for the reason given in `encode`. The bytes stay valid after `string`
    // is gone, because the engine keeps them until JS_FreeCString.
    const Value string = TRY(runtime_->adopt(JS_ToString(context(), value_)));
    size_t size = 0;
    const char* bytes = JS_ToCStringLen(context(), &size, string.raw());
    if (!bytes)
        return std::unexpected(Thrown{});
    // Takes ownership before the surrogate check, so that the error return frees the bytes too.
    Utf8Text text(context(), bytes, size);
    if (const size_t at = find_surrogate(text.view()); at != std::string_view::npos) {
        return runtime_->throw_type_error(
            "Conversion from string failed: invalid utf-8 sequence of 1 bytes from index {}", at);
    }
    return text;
}

Result<std::string> Value::to_string_lossy() const {
    constexpr std::string_view REPLACEMENT = "\uFFFD";
    std::string text = TRY(encode(*this));
    // U+FFFD is three bytes long, just like an encoded surrogate, so it is overwritten in place
    // and the text keeps its length. The search can resume at the same offset, because EF BF BD
    // contains no 0xED.
    for (size_t at = find_surrogate(text); at != std::string_view::npos; at = find_surrogate(text, at))
        REPLACEMENT.copy(&text[at], REPLACEMENT.size());
    return text;
}

Result<Value> Value::get(Key key) const {
    const Atom atom = TRY(Atom::of(context(), key));
    return runtime_->adopt(JS_GetProperty(context(), value_, atom.raw()));
}

Result<> Value::set_value(Key key, Value value) const {
    const Atom atom = TRY(Atom::of(context(), key));
    // JS_SetProperty consumes the reference even when it fails, hence `release`. The atom is made
    // first: if that fails, `value` still owns its reference and frees it.
    return succeeded(JS_SetProperty(context(), value_, atom.raw(), value.release()));
}

Result<> Value::define_value(Key key, Value value, Attributes attributes) const {
    const Atom atom = TRY(Atom::of(context(), key));
    return succeeded(
        JS_DefinePropertyValue(context(), value_, atom.raw(), value.release(), attributes | JS_PROP_THROW));
}

Result<> Value::define_accessor(Key key, const Value& getter, const Value& setter, Attributes attributes) const {
    // The HAS flags say which fields of the descriptor are given. Without those for enumerable and
    // configurable, redefining an existing property would keep its old attributes instead of
    // taking the ones passed in. Unlike JS_DefinePropertyValue, JS_DefineProperty only borrows the
    // functions, so they are not released.
    constexpr int ACCESSOR = JS_PROP_HAS_GET | JS_PROP_HAS_SET | JS_PROP_HAS_ENUMERABLE | JS_PROP_HAS_CONFIGURABLE;
    const Atom atom = TRY(Atom::of(context(), key));
    return succeeded(JS_DefineProperty(context(), value_, atom.raw(), JS_UNDEFINED, getter.value_, setter.value_,
                                       attributes | ACCESSOR | JS_PROP_THROW));
}

Result<> Value::remove(Key key) const {
    const Atom atom = TRY(Atom::of(context(), key));
    return succeeded(JS_DeleteProperty(context(), value_, atom.raw(), JS_PROP_THROW));
}

Result<bool> Value::has(Key key) const {
    const Atom atom = TRY(Atom::of(context(), key));
    return answer(JS_HasProperty(context(), value_, atom.raw()));
}

Result<Value> Value::get_own(Key key) const {
    const Atom atom = TRY(Atom::of(context(), key));
    // With a null descriptor the call only tells whether the property exists. The read that
    // follows may run a getter, which `own_property` avoids.
    if (!TRY(answer(JS_GetOwnProperty(context(), nullptr, value_, atom.raw()))))
        return runtime_->undefined();
    return runtime_->adopt(JS_GetProperty(context(), value_, atom.raw()));
}

Result<std::optional<Value::OwnProperty>> Value::own_property(Key key) const {
    const Atom atom = TRY(Atom::of(context(), key));
    JSPropertyDescriptor descriptor{};
    // The descriptor is filled only when the property exists, so the `Value`s that take over its
    // references are made after this check.
    if (!TRY(answer(JS_GetOwnProperty(context(), &descriptor, value_, atom.raw()))))
        return std::nullopt;
    // No caller wants the setter, but its reference is ours to free.
    const Value setter(*runtime_, descriptor.setter);
    return OwnProperty{Value(*runtime_, descriptor.value), Value(*runtime_, descriptor.getter)};
}

Result<std::vector<std::string>> Value::own_keys() const {
    JSPropertyEnum* table = nullptr;
    uint32_t count = 0;
    TRY(succeeded(JS_GetOwnPropertyNames(context(), &table, &count, value_, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY)));
    const auto free_table = [&](JSPropertyEnum* entries) { JS_FreePropertyEnum(context(), entries, count); };
    // Frees the table on every way out, including the early returns in the loop. The deleter reads
    // `count` by reference, so `count` has to outlive `owner` and keep its value.
    const std::unique_ptr<JSPropertyEnum, decltype(free_table)> owner(table, free_table);

    std::vector<std::string> keys;
    for (const JSPropertyEnum& entry : std::span(table, count)) {
        TRY(runtime_->poll_interrupt());
        const Value key = TRY(runtime_->adopt(JS_AtomToString(context(), entry.atom)));
        // Uses the strict conversion, so one key with an unpaired surrogate makes the whole call
        // fail.
        keys.push_back(TRY(key.to_string()));
    }
    return keys;
}

Result<Value> Value::prototype() const {
    return runtime_->adopt(JS_GetPrototype(context(), value_));
}

Result<> Value::set_prototype(const Value& prototype) const {
    return succeeded(JS_SetPrototype(context(), value_, prototype.value_));
}

Result<uint32_t> Value::length() const {
    // Uses an atom that the class registry holds, so there is none to make or free here.
    const Value length = TRY(runtime_->adopt(JS_GetProperty(context(), value_, runtime_->classes().length_atom())));
    return saturating_cast<uint32_t>(TRY(length.to_number()));
}

Result<> Value::for_each_element(const Visitor& visit) const {
    // Read once: elements that `visit` appends are not visited, and those it removes are still
    // looked up. A failure from `visit` ends the walk and is returned.
    const uint32_t count = TRY(length());
    for (uint32_t index = 0; index < count; ++index) {
        TRY(runtime_->poll_interrupt());
        TRY(visit(TRY(get(index))));
    }
    return {};
}

Result<> Value::iterate(const Visitor& visit) const {
    const Value iterator = TRY(invoke(runtime_->iterator_symbol()));
    // `next` is looked up once and reused, as the language's own iteration does, so replacing it
    // midway has no effect.
    const Value next = TRY(iterator.get("next"));
    while (true) {
        TRY(runtime_->poll_interrupt());
        const Object step = TRY(TRY(next.call_on(iterator)).as<Object>());
        // `done` is read before `value`, and the value of the final step is never read, so what a
        // generator returns is not visited.
        if (TRY(step.get("done")).to_boolean())
            return {};
        TRY(visit(TRY(step.get("value"))));
    }
}

Result<Value> Value::apply(const Value& receiver, std::span<const Value> arguments) const {
    // JS_Call borrows the function, the receiver and the arguments; the caller's `Value`s keep
    // their references.
    RawArguments raw(arguments);
    return runtime_->adopt(JS_Call(context(), value_, receiver.value_, raw.count(), raw.data()));
}

Result<Value> Value::construct_with(std::span<const Value> arguments) const {
    RawArguments raw(arguments);
    return runtime_->adopt(JS_CallConstructor(context(), value_, raw.count(), raw.data()));
}

std::optional<std::string_view> Value::bytes() const {
    if (is_array_buffer()) {
        size_t size = 0;
        // A null pointer comes with a pending exception, as for a detached buffer, which is
        // cleared below so that the caller just gets nothing.
        if (const uint8_t* data = JS_GetArrayBuffer(context(), &size, value_))
            return std::string_view(reinterpret_cast<const char*>(data), size);
        runtime_->take_exception();
    } else if (is_typed_array()) {
        size_t offset = 0;
        size_t size = 0;
        const auto buffer = runtime_->adopt(JS_GetTypedArrayBuffer(context(), value_, &offset, &size, nullptr));
        if (!buffer)
            runtime_->take_exception();
        else if (const auto all = buffer->bytes(); all && offset <= all->size())
            return all->substr(offset, size);
    }
    return std::nullopt;
}

std::optional<PromiseState> Value::promise_state() const {
    switch (JS_PromiseState(context(), value_)) {
    case JS_PROMISE_PENDING: return PromiseState::Pending;
    case JS_PROMISE_FULFILLED: return PromiseState::Fulfilled;
    case JS_PROMISE_REJECTED: return PromiseState::Rejected;
    default: return std::nullopt;
    }
}

Value Value::promise_result() const {
    // The engine returns a reference of its own, which the new `Value` takes over.
    return {*runtime_, JS_PromiseResult(context(), value_)};
}

Result<> Value::on_settled(const Value& on_fulfilled, const Value& on_rejected) const {
    if (JS_PromiseOnSettled(context(), value_, on_fulfilled.raw(), on_rejected.raw()) < 0)
        return std::unexpected(Thrown{});
    return {};
}

Result<std::optional<std::string>> Value::stringify() const {
    // The two undefined arguments are the replacer and the indentation, so the text is compact. A
    // function, for example, has no JSON form and gives undefined, which becomes an empty
    // optional.
    const Value text = TRY(runtime_->adopt(JS_JSONStringify(context(), value_, JS_UNDEFINED, JS_UNDEFINED)));
    return text.as<std::optional<std::string>>();
}

} // namespace mavo::js
