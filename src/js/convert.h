#pragma once

#include "js/value.h"

// How C++ types cross into and out of script. Conversion from script is strict: a value of another kind is a
// TypeError, unless the type is `Coerced`.
//
//   type                           from script                              to script
//   bool, std::string, double      a boolean, a string, a number            the same; a whole double is an integer
//   int32_t                        a number, truncated and clamped; NaN: 0  a number (any integer type)
//   int16_t                        an int32_t, which must be in range
//   uint32_t, int64_t              a double in range, truncated; NaN: 0
//   std::string_view, const char*  (as a parameter: a string)               a string
//   Value, Object, Function, Array anything, or that kind                   itself
//   std::optional<T>               undefined and null are nothing           nothing is undefined
//   Nullable<T>                    undefined and null are nothing           nothing is null
//   Coerced<T>                     ToBoolean, ToString or ToNumber
//   std::vector<T>                 an array                                 a new array
//   Null, Undefined                                                         null, undefined
//   Result<T>                                                               the value, or the exception
//
// js/function.h adds callables, and js/class.h native classes. For a type of your own, specialise `Converter` with
// `from`, `to` or both.
namespace mavo::js {

struct Null {};
struct Undefined {};

/// An optional that scripts see as null when it is empty. As a parameter it must be passed, unlike `std::optional`.
template <class T>
struct Nullable : std::optional<T> {
    using std::optional<T>::optional;
    Nullable(std::optional<T> value) : std::optional<T>(std::move(value)) {}
};

/// A bool, std::string or double that is made from any value by the language's own rules.
template <class T>
struct Coerced {
    T value;
};

template <class T>
Result<Value> to_value(Runtime& runtime, T&& value) {
    return Converter<std::decay_t<T>>::to(runtime, std::forward<T>(value));
}

namespace detail {
/// Throws the conversion error for a value of the wrong kind.
std::unexpected<Thrown> refuse(const Value& value, std::string_view wanted);
Value make_number(Runtime& runtime, double number);
Result<Value> make_array(Runtime& runtime, std::vector<Value> elements);
/// Visits the elements of an array. Their count times `element_size` must fit the runtime's memory limit.
Result<> read_array(const Value& array, size_t element_size, const Value::Visitor& visit);
} // namespace detail

template <>
struct Converter<Null> {
    static Result<Value> to(Runtime& runtime, Null) { return Value(runtime, JS_NULL); }
};

template <>
struct Converter<Undefined> {
    static Result<Value> to(Runtime& runtime, Undefined) { return Value(runtime, JS_UNDEFINED); }
};

template <>
struct Converter<bool> {
    static Result<bool> from(const Value& value);
    static Result<Value> to(Runtime& runtime, bool value) { return Value(runtime, value ? JS_TRUE : JS_FALSE); }
};

template <class Number>
    requires std::is_arithmetic_v<Number>
struct Converter<Number> {
    /// Defined for the five types of the table.
    static Result<Number> from(const Value& value);
    static Result<Value> to(Runtime& runtime, Number value) {
        return detail::make_number(runtime, static_cast<double>(value));
    }
};

template <>
struct Converter<std::string_view> {
    static Result<Value> to(Runtime& runtime, std::string_view text);
};

template <>
struct Converter<const char*> : Converter<std::string_view> {};

template <>
struct Converter<std::string> : Converter<std::string_view> {
    static Result<std::string> from(const Value& value);
};

template <std::derived_from<Value> Kind>
struct Converter<Kind> {
    static Result<Kind> from(const Value& value) {
        if constexpr (!std::is_same_v<Kind, Value>) {
            if (!Kind::accepts(value))
                return detail::refuse(value, Kind::NAME);
        }
        return Kind(value);
    }
    static Result<Value> to(Runtime&, Value value) { return value; }
};

template <class T>
struct Converter<Coerced<T>> {
    static Result<Coerced<T>> from(const Value& value);
};

template <class T>
struct Converter<std::optional<T>> {
    static Result<std::optional<T>> from(const Value& value) {
        if (value.is_nullish())
            return std::nullopt;
        return std::optional<T>(TRY(value.as<T>()));
    }
    static Result<Value> to(Runtime& runtime, std::optional<T> value) {
        return value ? to_value(runtime, std::move(*value)) : to_value(runtime, Undefined{});
    }
};

template <class T>
struct Converter<Nullable<T>> {
    static Result<Nullable<T>> from(const Value& value) { return Nullable<T>(TRY(value.as<std::optional<T>>())); }
    static Result<Value> to(Runtime& runtime, Nullable<T> value) {
        return value ? to_value(runtime, std::move(*value)) : to_value(runtime, Null{});
    }
};

template <class T>
struct Converter<std::vector<T>> {
    static Result<std::vector<T>> from(const Value& value) {
        std::vector<T> elements;
        TRY(detail::read_array(value, sizeof(T), [&](const Value& element) -> Result<> {
            elements.push_back(TRY(element.as<T>()));
            return {};
        }));
        return elements;
    }
    static Result<Value> to(Runtime& runtime, const std::vector<T>& elements) {
        std::vector<Value> values;
        values.reserve(elements.size());
        for (const T& element : elements)
            values.push_back(TRY(to_value(runtime, element)));
        return detail::make_array(runtime, std::move(values));
    }
};

template <class T>
struct Converter<Result<T>> {
    static Result<Value> to(Runtime& runtime, Result<T> result) {
        if (!result)
            return std::unexpected(Thrown{});
        if constexpr (std::is_void_v<T>)
            return to_value(runtime, Undefined{});
        else
            return to_value(runtime, std::move(*result));
    }
};

} // namespace mavo::js
