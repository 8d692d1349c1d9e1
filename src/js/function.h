#pragma once

#include "js/runtime.h"

// Makes script functions of C++ functions and lambdas: `TRY(global.set("atob", decode_base64))`.
//
// A call is checked in a fixed order: the number of arguments, the receiver (for members of a class), then each
// argument. Parameters and results are the types of js/convert.h, by value or by const reference. The function's
// `length` is the number of parameters that must be passed; it has no `name`. Further parameter types:
//
//   std::optional<T>   may be left out; undefined and null are nothing as well
//   IfPassed<T>        may be left out; whatever is passed, undefined included, must be a T
//   Rest<T>            all remaining arguments
//   T&, const T&       an instance of the native class T
//   T*, const T*       the same, or null for undefined and null; must be passed
//
// These take no argument, and may stand anywhere:
//
//   Runtime&           the runtime
//   State&             its host, for a State derived from `Host`
//   This               the receiver as a script value
//   Captures           the values given to `make_function`
namespace mavo::js {

template <class T>
struct IfPassed : std::optional<T> {
    using std::optional<T>::optional;
};

template <class T>
struct Rest : std::vector<T> {};

struct This : Value {
    explicit This(Value value) : Value(std::move(value)) {}
};

struct Captures : std::span<const Value> {};

namespace detail {

struct Instance;
struct NativeType;

/// One call from script, whose arguments are taken in turn.
struct Call {
    Runtime& runtime;
    JSValueConst receiver;
    std::span<const JSValue> arguments;
    std::span<const Value> captures;
    /// For a member of a class, what the checked receiver holds.
    Instance* instance = nullptr;

    bool has_argument() const { return !arguments.empty(); }
    /// Undefined once all are taken.
    Value take_argument();
};

/// The C++ side of a script function.
struct NativeFunction {
    virtual ~NativeFunction() = default;
    virtual Result<Value> run(Call& call) = 0;

    uint32_t required_arguments = 0;
    std::vector<Value> captures;

    /// The class that a member or a constructor belongs to.
    const NativeType* owner = nullptr;
    uint32_t owner_tag = 0;
    /// For a member, a bit for each tag of `owner` that it accepts as its receiver.
    uint32_t receiver_tags = 0;
    bool is_constructor = false;
};

Result<Value> make_function(Runtime& runtime, std::unique_ptr<NativeFunction> function);

/// How a parameter of type `P`, without its const and reference, gets its value.
template <class P>
struct Parameter {
    static constexpr bool REQUIRED = true;
    static Result<P> take(Call& call) { return call.take_argument().as<P>(); }
};

template <>
struct Parameter<std::string_view> : Parameter<std::string> {};

template <class T>
struct Parameter<std::optional<T>> {
    static constexpr bool REQUIRED = false;
    static Result<std::optional<T>> take(Call& call) { return call.take_argument().as<std::optional<T>>(); }
};

template <class T>
struct Parameter<IfPassed<T>> {
    static constexpr bool REQUIRED = false;
    static Result<IfPassed<T>> take(Call& call) {
        if (!call.has_argument())
            return IfPassed<T>();
        return IfPassed<T>(TRY(call.take_argument().as<T>()));
    }
};

template <class T>
struct Parameter<Rest<T>> {
    static constexpr bool REQUIRED = false;
    static Result<Rest<T>> take(Call& call) {
        Rest<T> rest;
        while (call.has_argument())
            rest.push_back(TRY(call.take_argument().as<T>()));
        return rest;
    }
};

template <>
struct Parameter<Runtime> {
    static constexpr bool REQUIRED = false;
    static Result<std::reference_wrapper<Runtime>> take(Call& call) { return std::ref(call.runtime); }
};

template <std::derived_from<Host> State>
struct Parameter<State> {
    static constexpr bool REQUIRED = false;
    static Result<std::reference_wrapper<State>> take(Call& call) { return std::ref(call.runtime.host<State>()); }
};

template <>
struct Parameter<This> {
    static constexpr bool REQUIRED = false;
    static Result<This> take(Call& call) { return This(call.runtime.retain(call.receiver)); }
};

template <>
struct Parameter<Captures> {
    static constexpr bool REQUIRED = false;
    static Result<Captures> take(Call& call) { return Captures{call.captures}; }
};

/// Takes the parameters from left to right, stopping at the first that fails, and then makes the call.
template <class... Ps>
struct Parameters {
    static constexpr uint32_t REQUIRED = 0;

    template <class F, class... Taken>
    static Result<Value> call(Call& call, F& function, Taken&&... taken) {
        if constexpr (std::is_void_v<std::invoke_result_t<F&, Taken...>>) {
            std::invoke(function, std::forward<Taken>(taken)...);
            return call.runtime.undefined();
        } else {
            return to_value(call.runtime, std::invoke(function, std::forward<Taken>(taken)...));
        }
    }
};

template <class P, class... Ps>
struct Parameters<P, Ps...> {
    using First = Parameter<std::remove_cvref_t<P>>;
    using Others = Parameters<Ps...>;
    static constexpr uint32_t REQUIRED = First::REQUIRED + Others::REQUIRED;

    template <class F, class... Taken>
    static Result<Value> call(Call& call, F& function, Taken&&... taken) {
        auto value = First::take(call);
        if (!value) [[unlikely]]
            return std::unexpected(Thrown{});
        return Others::call(call, function, std::forward<Taken>(taken)..., std::move(*value));
    }
};

/// The parameters of a callable. Those of a pointer to a member start with its object.
template <class R, class... Ps>
Parameters<Ps...> parameters_of(R (*)(Ps...));
template <class R, class T, class... Ps>
Parameters<T&, Ps...> parameters_of(R (T::*)(Ps...));
template <class R, class T, class... Ps>
Parameters<T&, Ps...> parameters_of(R (T::*)(Ps...) const);
template <class R, class T>
    requires std::is_object_v<R>
Parameters<T&> parameters_of(R T::*);
template <class Lambda>
auto parameters_of(const Lambda&) -> typename decltype(parameters_of(&Lambda::operator()))::Others;

template <class F>
using ParametersOf = decltype(parameters_of(std::declval<F>()));

template <class F>
struct FreeFunction final : NativeFunction {
    explicit FreeFunction(F callable) : function(std::move(callable)) {
        required_arguments = ParametersOf<F>::REQUIRED;
    }
    Result<Value> run(Call& call) override { return ParametersOf<F>::call(call, function); }

    F function;
};

} // namespace detail

/// A lambda must not capture a `Value`: the collector could not see it, and would never free a cycle through it. Pass
/// such values as `captures`, and take a `Captures` parameter.
template <class F>
Result<Value> make_function(Runtime& runtime, F function, std::vector<Value> captures = {}) {
    std::unique_ptr<detail::NativeFunction> native(new detail::FreeFunction<F>(std::move(function)));
    native->captures = std::move(captures);
    return detail::make_function(runtime, std::move(native));
}

template <class F>
    requires requires { typename detail::ParametersOf<F>; }
struct Converter<F> {
    static Result<Value> to(Runtime& runtime, F function) { return make_function(runtime, std::move(function)); }
};

} // namespace mavo::js
