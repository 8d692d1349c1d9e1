#pragma once

#include "js/function.h"

#include <atomic>
#include <new>

// Makes a script class of a plain C++ class and a table of its members:
//
//   class Counter {
//   public:
//       static constexpr std::string_view CLASS_NAME = "Counter";
//       static void describe(js::Class<Counter>& c) {
//           c.constructor([](std::optional<int32_t> start) { return Counter(start.value_or(0)); });
//           c.method("add", &Counter::add);
//           c.getter("total", &Counter::total_);
//       }
//
// Returning or passing a `Counter` to script moves it into a new instance, and `value.native<Counter>()` finds it
// again. An instance is recognised by its C++ type, never by its prototypes. `describe` runs once for each runtime,
// when the class is first needed.
//
// A class that holds `Value`s must show each of them to the collector, in `void trace(js::Tracer& trace) const`.
//
// One C++ type can stand for a family of up to 32 script classes. It then has an array `CLASS_NAMES` as well, and
// `class_tag()` gives an object's index in it; `describe` runs for each, and asks `c.tag()` which one is meant.
namespace mavo::js {

template <class T>
class Class;

template <class T>
concept NativeClass = requires { T::CLASS_NAME; };

class Tracer {
public:
    Tracer(JSRuntime* runtime, JS_MarkFunc* mark) : runtime_(runtime), mark_(mark) {}

    void operator()(const Value& value) const { JS_MarkValue(runtime_, value.raw(), mark_); }

private:
    JSRuntime* runtime_;
    JS_MarkFunc* mark_;
};

namespace detail {

class ClassBuilder;

/// What is known of one C++ type in every runtime. Its address is the type's identity.
struct NativeType {
    std::span<const std::string_view> class_names;
    void (*describe)(ClassBuilder&);
    /// Where the type's place in the table of classes of every runtime is kept, once `number_of` has given it one.
    std::atomic<uint32_t>* number;
};

/// The place of `type` in the table of classes of every runtime, from 1; the same on every thread.
uint32_t number_of(const NativeType& type);

/// What a script object of a native class points at. It lives on the script heap, which counts it.
struct Instance {
    virtual ~Instance() = default;
    virtual void trace(Tracer& tracer) const = 0;

    const NativeType* type = nullptr;
    uint32_t tag = 0;
};

template <class T>
struct InstanceOf final : Instance {
    explicit InstanceOf(T&& from) : object(std::move(from)) {}

    void trace(Tracer& tracer) const override {
        if constexpr (requires { object.trace(tracer); })
            object.trace(tracer);
    }

    T object;
};

template <class T>
constexpr std::span<const std::string_view> class_names() {
    if constexpr (requires { T::CLASS_NAMES; })
        return T::CLASS_NAMES;
    else
        return {&T::CLASS_NAME, 1};
}

template <class T>
void describe(ClassBuilder& builder) {
    Class<T> table(builder);
    T::describe(table);
}

template <class T>
inline std::atomic<uint32_t> TYPE_NUMBER{0};

template <class T>
inline constexpr NativeType NATIVE_TYPE{class_names<T>(), describe<T>, &TYPE_NUMBER<T>};

template <class T, class F>
struct MemberFunction final : NativeFunction {
    using Arguments = typename ParametersOf<F>::Others;

    explicit MemberFunction(F callable) : function(std::move(callable)) { required_arguments = Arguments::REQUIRED; }
    Result<Value> run(Call& call) override {
        return Arguments::call(call, function, static_cast<InstanceOf<T>*>(call.instance)->object);
    }

    F function;
};

/// Collects the table of one class. It owns the functions that it is given.
class ClassBuilder {
public:
    ClassBuilder(Runtime& runtime, const NativeType& type, uint32_t tag);
    ~ClassBuilder();

    uint32_t tag() const { return tag_; }
    void share_with(std::initializer_list<uint32_t> tags);

    void add_constructor(NativeFunction* function);
    void add_method(std::string_view name, NativeFunction* function);
    void add_iterator(NativeFunction* function);
    void add_accessor(std::string_view name, NativeFunction* getter, NativeFunction* setter);
    void add_static_method(std::string_view name, NativeFunction* function);
    void add_constant(std::string_view name, int32_t value);

    struct Built {
        Value prototype;
        /// Undefined for a class without one.
        Value constructor;
    };
    Result<Built> build();

private:
    struct Member;

    std::unique_ptr<NativeFunction> own_member(NativeFunction* function) const;
    Result<> define_members(const Value& prototype);
    Result<Value> make_constructor(const Value& prototype);

    Runtime& runtime_;
    const NativeType& type_;
    uint32_t tag_;
    uint32_t receiver_tags_;
    std::unique_ptr<NativeFunction> constructor_;
    std::vector<Member> methods_;
    std::unique_ptr<NativeFunction> iterator_;
    std::vector<Member> accessors_;
    std::vector<Member> static_methods_;
    std::vector<std::pair<std::string_view, int32_t>> constants_;
};

Result<Value> class_prototype(Runtime& runtime, const NativeType& type, uint32_t tag);
Result<Value> class_constructor(Runtime& runtime, const NativeType& type, uint32_t tag);
/// Null unless `value` is an instance of `type`.
Instance* find_instance(const Value& value, const NativeType& type);
Result<void*> allocate_instance(Runtime& runtime, size_t size);
/// Takes over an instance built in memory from `allocate_instance`.
Result<Value> wrap_instance(Runtime& runtime, Instance* instance, const NativeType& type, uint32_t tag);

template <NativeClass T>
struct Parameter<T> {
    static constexpr bool REQUIRED = true;
    // The caller keeps its arguments alive.
    static Result<std::reference_wrapper<T>> take(Call& call) { return Converter<T>::require(call.take_argument()); }
};

} // namespace detail

/// The table of a class's members. A member is a pointer to a member function or field of `T`, or a function or lambda
/// whose first parameter is the `T`; js/function.h has the other parameters. A lambda can capture the row of a table
/// that it stands for. Names must last until `describe` has returned and the class is built, as literals do.
///
/// The prototype gets the methods, then the accessors, each in the order given.
template <class T>
class Class {
public:
    explicit Class(detail::ClassBuilder& builder) : builder_(builder) {}

    /// Which class of a family is being described.
    uint32_t tag() const { return builder_.tag(); }
    /// Until the next call, the members that follow take these other classes of the family as their receiver too.
    void share_with(std::initializer_list<uint32_t> tags) { builder_.share_with(tags); }

    /// `function` returns the `T`, or a `Value` made of one. The instance then gets the prototype of `new.target`; a
    /// call without `new` constructs as well.
    template <class F>
    void constructor(F function) {
        builder_.add_constructor(new detail::FreeFunction<F>(std::move(function)));
    }

    /// Writable, enumerable and configurable. The function is made at the property's first use.
    template <class F>
    void method(std::string_view name, F function) {
        builder_.add_method(name, member(std::move(function)));
    }

    /// The prototype's `Symbol.iterator`, which `for...of` and spreading call; `function` returns an iterator. Writable
    /// and configurable, and defined after the methods.
    template <class F>
    void iterator(F function) {
        builder_.add_iterator(member(std::move(function)));
    }

    /// Neither enumerable nor configurable, like the next.
    template <class Get>
    void getter(std::string_view name, Get get) {
        builder_.add_accessor(name, member(std::move(get)), nullptr);
    }

    template <class Get, class Set>
    void accessor(std::string_view name, Get get, Set set) {
        builder_.add_accessor(name, member(std::move(get)), member(std::move(set)));
    }

    /// An ordinary property of the constructor, like the next.
    template <class F>
    void static_method(std::string_view name, F function) {
        builder_.add_static_method(name, new detail::FreeFunction<F>(std::move(function)));
    }

    void constant(std::string_view name, int32_t value) { builder_.add_constant(name, value); }

private:
    template <class F>
    static detail::NativeFunction* member(F function) {
        return new detail::MemberFunction<T, F>(std::move(function));
    }

    detail::ClassBuilder& builder_;
};

template <NativeClass T>
struct Converter<T> {
    static T* find(const Value& value) {
        detail::Instance* instance = detail::find_instance(value, detail::NATIVE_TYPE<T>);
        return instance ? &static_cast<detail::InstanceOf<T>*>(instance)->object : nullptr;
    }

    static Result<std::reference_wrapper<T>> require(const Value& value) {
        if (T* object = find(value))
            return std::ref(*object);
        return detail::refuse(value, T::CLASS_NAME);
    }

    /// Gives a copy.
    static Result<T> from(const Value& value) { return TRY(require(value)).get(); }

    static Result<Value> to(Runtime& runtime, T object) {
        uint32_t tag = 0;
        if constexpr (requires { T::CLASS_NAMES; })
            tag = object.class_tag();
        // The script heap aligns its blocks to a word.
        static_assert(alignof(detail::InstanceOf<T>) <= alignof(size_t));
        void* memory = TRY(detail::allocate_instance(runtime, sizeof(detail::InstanceOf<T>)));
        auto* instance = new (memory) detail::InstanceOf<T>(std::move(object));
        return detail::wrap_instance(runtime, instance, detail::NATIVE_TYPE<T>, tag);
    }
};

template <NativeClass T>
struct Converter<T*> {
    static Result<T*> from(const Value& value) {
        if (value.is_nullish())
            return nullptr;
        return &TRY(Converter<std::remove_const_t<T>>::require(value)).get();
    }
};

/// The prototype that new instances get. Only a class with a constructor has a `constructor` property in it.
template <NativeClass T>
Result<Value> prototype_of(Runtime& runtime, uint32_t tag = 0) {
    return detail::class_prototype(runtime, detail::NATIVE_TYPE<T>, tag);
}

/// The constructor function, which has the class's `name` and no `length` of its own.
template <NativeClass T>
Result<Value> constructor_of(Runtime& runtime, uint32_t tag = 0) {
    return detail::class_constructor(runtime, detail::NATIVE_TYPE<T>, tag);
}

/// Assigns the constructor to the global of the class's name.
template <NativeClass T>
Result<> install_class(Runtime& runtime, uint32_t tag = 0) {
    Value constructor = TRY(constructor_of<T>(runtime, tag));
    return runtime.global().set(detail::class_names<T>()[tag], std::move(constructor));
}

} // namespace mavo::js
