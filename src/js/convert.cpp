/*
 * Carries booleans, numbers, strings and arrays between script and C++. The strict converters
 * check the kind of a value first and throw a conversion error for another kind, while the
 * `Coerced` ones apply the language's own conversions. Integers narrower or wider than `int32_t`
 * are read as a number first and then range-checked. The templates are defined here, so the
 * instantiations list the types that other sources can use.
 */
#include "js/convert.h"

#include "base/number.h"
#include "js/memory_charge.h"
#include "js/runtime.h"

#include <limits>

namespace mavo::js {

namespace {

template <class Number>
constexpr std::string_view NUMBER_NAME = "f64";
template <>
constexpr std::string_view NUMBER_NAME<int64_t> = "i64";
template <>
constexpr std::string_view NUMBER_NAME<uint32_t> = "u32";
template <>
constexpr std::string_view NUMBER_NAME<int32_t> = "i32";
template <>
constexpr std::string_view NUMBER_NAME<int16_t> = "i16";

// Refuses what is out of range instead of clamping it: 40000 to `int16_t` is an overflow. The test
// comes before truncation, so -0.5 to `uint32_t` is an underflow, not 0. NaN fails both
// comparisons and reaches the cast.
template <class Integer, class Wide>
Result<Integer> narrow(Runtime& runtime, Wide number) {
    using Range = std::numeric_limits<Integer>;
    // The largest `int64_t` rounds up to 2^63 as a double, so exactly 2^63 passes this test and is
    // left to the saturating cast.
    if (number > static_cast<Wide>(Range::max()))
        return runtime.throw_conversion_error(NUMBER_NAME<Wide>, NUMBER_NAME<Integer>, "Overflow");
    if (number < static_cast<Wide>(Range::min()))
        return runtime.throw_conversion_error(NUMBER_NAME<Wide>, NUMBER_NAME<Integer>, "Underflow");
    return saturating_cast<Integer>(number);
}

} // namespace

namespace detail {

std::unexpected<Thrown> refuse(const Value& value, std::string_view wanted) {
    return value.runtime().throw_conversion_error(value.type_name(), wanted);
}

Value make_number(Runtime& runtime, double number) {
    return {runtime, JS_NewNumber(runtime.context(), number)};
}

Result<Value> make_array(Runtime& runtime, std::vector<Value> elements) {
    std::vector<JSValue> owned;
    // Reserved up front, so that no reallocation can fail while released references sit in a plain
    // vector.
    owned.reserve(elements.size());
    for (Value& element : elements)
        owned.push_back(element.release());
    // `JS_NewArrayFrom` takes over the references, which is why each `Value` gave up its own
    // above.
    return runtime.adopt(JS_NewArrayFrom(runtime.context(), static_cast<int>(owned.size()), owned.data()));
}

Result<> read_array(const Value& array, size_t element_size, const Value::Visitor& visit) {
    TRY(array.as<Array>());
    // A sparse array claims any length at no cost to the page.
    MemoryCharge charge(array.runtime());
    return array.for_each_element([&](Value element) -> Result<> {
        // Charged before the visit, so a refusal returns before the caller stores the element. For
        // 8-byte elements, 1000 of them charge 8000 bytes.
        TRY(charge.grow(element_size));
        return visit(std::move(element));
    });
}

} // namespace detail

Result<bool> Converter<bool>::from(const Value& value) {
    if (!value.is_bool())
        return detail::refuse(value, "bool");
    return value.to_boolean();
}

template <class Number>
    requires std::is_arithmetic_v<Number>
Result<Number> Converter<Number>::from(const Value& value) {
    if constexpr (std::is_same_v<Number, int16_t>) {
        // Goes through `int32_t`, so 3.9 becomes 3, while 1e10 is first clamped to 2147483647 and
        // then refused as an overflow.
        return narrow<Number>(value.runtime(), TRY(value.as<int32_t>()));
    } else if constexpr (std::is_same_v<Number, uint32_t> || std::is_same_v<Number, int64_t>) {
        return narrow<Number>(value.runtime(), TRY(value.as<double>()));
    } else {
        // Without this check `to_number` would also accept a string such as "5".
        if (!value.is_number())
            return detail::refuse(value, NUMBER_NAME<Number>);
        if constexpr (std::is_same_v<Number, int32_t>)
            return saturating_cast<Number>(TRY(value.to_number()));
        else
            return value.to_number();
    }
}

template struct Converter<double>;
template struct Converter<int64_t>;
template struct Converter<uint32_t>;
template struct Converter<int32_t>;
template struct Converter<int16_t>;

Result<Value> Converter<std::string_view>::to(Runtime& runtime, std::string_view text) {
    // An empty view may hold a null pointer, so a literal stands in for it. The length is passed
    // along, so text may contain null characters.
    return runtime.adopt(JS_NewStringLen(runtime.context(), text.empty() ? "" : text.data(), text.size()));
}

Result<std::string> Converter<std::string>::from(const Value& value) {
    if (!value.is_string())
        return detail::refuse(value, "string");
    return value.to_string();
}

// ToBoolean cannot fail, but ToNumber and ToString may run the page's `valueOf` or `toString`,
// which can throw. The string "0" gives true as a bool and 0 as a double.
template <class T>
Result<Coerced<T>> Converter<Coerced<T>>::from(const Value& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return Coerced<T>{value.to_boolean()};
    } else if constexpr (std::is_same_v<T, double>) {
        return Coerced<T>{TRY(value.to_number())};
    } else {
        std::string text = TRY(value.to_string());
        return Coerced<T>{std::move(text)};
    }
}

template struct Converter<Coerced<bool>>;
template struct Converter<Coerced<double>>;
template struct Converter<Coerced<std::string>>;

} // namespace mavo::js
