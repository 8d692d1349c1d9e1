#pragma once

#include "base/result.h"

#include <quickjs.h>

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mavo::js {

class Runtime;
class Value;

/// Says that an exception is pending in the runtime. Whoever receives it either passes it on, usually with `TRY`, or
/// takes the exception with `Runtime::catch_exception` or `Runtime::attempt`.
struct Thrown {};

template <class T = void>
using Result = mavo::Result<T, Thrown>;

/// How a C++ type crosses into and out of script; js/convert.h has the rules.
template <class T>
struct Converter;

/// The name of a property: text, an index, or a script string or symbol. It only views what it is made from.
class Key {
public:
    Key(std::string_view text) : text_(text) {}
    Key(const std::string& text) : text_(text) {}
    Key(const char* text) : text_(text) {}
    template <std::integral Index>
    Key(Index index) : index_(static_cast<uint32_t>(index)) {}
    Key(const Value& value) : value_(&value) {}

private:
    friend class Atom;

    std::string_view text_;
    std::optional<uint32_t> index_;
    const Value* value_ = nullptr;
};

/// Property attributes, to be combined with `|`.
using Attributes = int;
inline constexpr Attributes LOCKED = 0;
inline constexpr Attributes WRITABLE = JS_PROP_WRITABLE;
inline constexpr Attributes ENUMERABLE = JS_PROP_ENUMERABLE;
inline constexpr Attributes CONFIGURABLE = JS_PROP_CONFIGURABLE;
inline constexpr Attributes ORDINARY = WRITABLE | ENUMERABLE | CONFIGURABLE;

enum class PromiseState { Pending, Fulfilled, Rejected };

/// The UTF-8 of a script string, lent by the engine until this is destroyed, which must be before its runtime.
class Utf8Text {
public:
    Utf8Text(JSContext* context, const char* bytes, size_t size) : context_(context), bytes_(bytes), size_(size) {}
    Utf8Text(Utf8Text&& other) noexcept
        : context_(other.context_), bytes_(std::exchange(other.bytes_, nullptr)), size_(other.size_) {}
    Utf8Text& operator=(Utf8Text&&) = delete;
    ~Utf8Text() {
        if (bytes_)
            JS_FreeCString(context_, bytes_);
    }

    std::string_view view() const { return {bytes_, size_}; }

private:
    JSContext* context_;
    const char* bytes_;
    size_t size_;
};

/// One counted reference to a script value. It must be destroyed before its runtime.
///
/// Whatever returns a `Result` may run page code (a getter, a proxy trap, `toString`), and so may change anything that
/// scripts can change. Where a member takes a `T&&`, any type of js/convert.h will do.
class Value {
public:
    /// Takes over a reference that the caller owns.
    Value(Runtime& runtime, JSValue owned) : runtime_(&runtime), value_(owned) {}

    Value(const Value& other);
    Value(Value&& other) noexcept : runtime_(other.runtime_), value_(other.release()) {}
    Value& operator=(Value other) noexcept;
    ~Value() {
        if (JS_VALUE_HAS_REF_COUNT(value_))
            drop();
    }

    Runtime& runtime() const { return *runtime_; }

    bool is_undefined() const { return JS_IsUndefined(value_); }
    bool is_null() const { return JS_IsNull(value_); }
    bool is_nullish() const { return is_undefined() || is_null(); }
    bool is_bool() const { return JS_IsBool(value_); }
    bool is_number() const { return JS_IsNumber(value_); }
    /// A number that the engine holds as a 32-bit integer.
    bool is_int() const { return JS_VALUE_GET_TAG(value_) == JS_TAG_INT; }
    bool is_string() const { return JS_IsString(value_); }
    bool is_symbol() const { return JS_IsSymbol(value_); }
    /// An object of any kind, functions included.
    bool is_object() const { return JS_IsObject(value_); }
    bool is_error() const { return JS_IsError(value_); }
    bool is_promise() const { return JS_IsPromise(value_); }
    bool is_array_buffer() const { return JS_IsArrayBuffer(value_); }
    bool is_uint8_array() const { return JS_GetTypedArrayType(value_) == JS_TYPED_ARRAY_UINT8; }
    bool is_typed_array() const { return JS_GetTypedArrayType(value_) >= 0; }
    /// As `Array.isArray` decides.
    bool is_array() const;
    bool is_function() const;
    bool is_constructor() const;

    /// What conversion errors call this value: "int", "float", "bool", "array", "constructor" and so on.
    std::string_view type_name() const;

    /// `===`.
    bool strictly_equals(const Value& other) const;
    /// `instanceof`.
    Result<bool> is_instance_of(const Value& constructor) const;

    /// Converts by the strict rules that a parameter of type `T` has: `value.as<std::optional<bool>>()`.
    template <class T>
    Result<T> as() const {
        return Converter<T>::from(*this);
    }
    /// The language's ToBoolean, ToNumber and ToString. An unpaired surrogate in the text is a TypeError.
    bool to_boolean() const;
    Result<double> to_number() const;
    Result<std::string> to_string() const;
    /// ToString for text that is only shown: an unpaired surrogate becomes U+FFFD.
    Result<std::string> to_string_lossy() const;
    /// `to_string` for a native that reads a long text once: no copy where the engine holds the text as ASCII, and
    /// otherwise one in the script heap, within the memory limit.
    Result<Utf8Text> to_utf8_text() const;

    /// The C++ object behind an instance of a native class (js/class.h); null for every other value.
    template <class T>
    T* native() const {
        return Converter<T>::find(*this);
    }

    Result<Value> get(Key key) const;
    /// Reads and converts: `init.get<std::optional<bool>>("bubbles")`.
    template <class T>
    Result<T> get(Key key) const {
        return TRY(get(key)).template as<T>();
    }
    /// Assigns as strict code does: setters run, and a refusal throws.
    template <class T>
    Result<> set(Key key, T&& value) const {
        return set_value(key, TRY(convert(std::forward<T>(value))));
    }
    /// Creates or replaces an own data property, whatever the prototypes hold.
    template <class T>
    Result<> define(Key key, T&& value, Attributes attributes = ORDINARY) const {
        return define_value(key, TRY(convert(std::forward<T>(value))), attributes);
    }
    /// Either function may be undefined.
    Result<> define_accessor(Key key, const Value& getter, const Value& setter, Attributes attributes) const;
    /// `delete`, as strict code does it.
    Result<> remove(Key key) const;
    /// `in`; false for a value that is no object.
    Result<bool> has(Key key) const;
    /// The own property's value, undefined when there is none. The prototypes are not consulted.
    Result<Value> get_own(Key key) const;
    struct OwnProperty;
    /// The own property's value, or its getter, without running the getter; nothing when there is no own property of
    /// that name.
    Result<std::optional<OwnProperty>> own_property(Key key) const;
    /// What `Object.keys` gives.
    Result<std::vector<std::string>> own_keys() const;

    Result<Value> prototype() const;
    Result<> set_prototype(const Value& prototype) const;

    /// The `length` property, clamped to the range of an array's.
    Result<uint32_t> length() const;
    /// Defines the element at index `length`.
    template <class T>
    Result<> push(T&& value) const {
        const uint32_t index = TRY(length());
        return define(index, std::forward<T>(value));
    }

    using Visitor = std::function<Result<>(Value)>;
    /// Visits the elements from 0 to the `length` read at the start. Like the next, it polls the interrupt.
    Result<> for_each_element(const Visitor& visit) const;
    /// Visits what the value's iterator yields.
    Result<> iterate(const Visitor& visit) const;

    /// Calls with `this` undefined.
    template <class... Args>
    Result<Value> call(Args&&... arguments) const {
        return call_on(Value(*runtime_, JS_UNDEFINED), std::forward<Args>(arguments)...);
    }
    template <class... Args>
    Result<Value> call_on(const Value& receiver, Args&&... arguments) const {
        return apply(receiver, TRY(convert_all(std::forward<Args>(arguments)...)));
    }
    /// Calls the method of that name.
    template <class... Args>
    Result<Value> invoke(Key method, Args&&... arguments) const {
        return TRY(get(method)).call_on(*this, std::forward<Args>(arguments)...);
    }
    /// `new`.
    template <class... Args>
    Result<Value> construct(Args&&... arguments) const {
        return construct_with(TRY(convert_all(std::forward<Args>(arguments)...)));
    }
    Result<Value> apply(const Value& receiver, std::span<const Value> arguments) const;
    Result<Value> construct_with(std::span<const Value> arguments) const;

    /// What an ArrayBuffer holds or a typed array views; nothing for any other value or a detached buffer. The view
    /// lasts until script next runs.
    std::optional<std::string_view> bytes() const;

    /// Nothing for a value that is no promise.
    std::optional<PromiseState> promise_state() const;
    /// The value or the reason of a settled promise.
    Value promise_result() const;
    /// Has the promise call `on_fulfilled` or `on_rejected` with its result once it settles, in a job of its own.
    /// Unlike `then`, it looks up nothing on the promise, so that no code of the page's runs and no promise of the
    /// page's kind is made. What the handlers return or throw is dropped.
    Result<> on_settled(const Value& on_fulfilled, const Value& on_rejected) const;

    /// The engine's own `JSON.stringify`, whatever the page has put in its place; nothing where that gives undefined.
    Result<std::optional<std::string>> stringify() const;

    /// For code in js/ that calls QuickJS: the value lent, and the reference given away.
    JSValueConst raw() const { return value_; }
    JSValue release() { return std::exchange(value_, JS_UNDEFINED); }

private:
    JSContext* context() const;
    void drop();
    Result<> set_value(Key key, Value value) const;
    Result<> define_value(Key key, Value value, Attributes attributes) const;

    template <class T>
    Result<Value> convert(T&& value) const {
        return Converter<std::decay_t<T>>::to(*runtime_, std::forward<T>(value));
    }

    template <class... Args>
    Result<std::array<Value, sizeof...(Args)>> convert_all(Args&&... arguments) const {
        bool failed = false;
        [[maybe_unused]] const auto convert_one = [&]<class T>(T&& argument) {
            auto value = failed ? std::unexpected(Thrown{}) : convert(std::forward<T>(argument));
            failed = !value;
            return failed ? Value(*runtime_, JS_UNDEFINED) : std::move(*value);
        };
        std::array<Value, sizeof...(Args)> values{convert_one(std::forward<Args>(arguments))...};
        if (failed)
            return std::unexpected(Thrown{});
        return values;
    }

    Runtime* runtime_;
    JSValue value_;
};

/// An own property: its value, or the getter of an accessor (undefined where there is none).
struct Value::OwnProperty {
    Value value;
    Value getter;
};

/// Values whose kind has been checked. As parameters, and in `as` and `get`, they refuse every other kind.
struct Object : Value {
    static constexpr std::string_view NAME = "object";
    static bool accepts(const Value& value) { return value.is_object(); }
    explicit Object(Value value) : Value(std::move(value)) {}
};
struct Function : Value {
    static constexpr std::string_view NAME = "function";
    static bool accepts(const Value& value) { return value.is_function(); }
    explicit Function(Value value) : Value(std::move(value)) {}
};
struct Array : Value {
    static constexpr std::string_view NAME = "array";
    static bool accepts(const Value& value) { return value.is_array(); }
    explicit Array(Value value) : Value(std::move(value)) {}
};

} // namespace mavo::js
