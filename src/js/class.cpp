/*
 * Gathers the native functions and constants of one script class, then turns them into a prototype
 * and, where one was given, a constructor. Instance members are stamped with the type, tag and
 * accepted receivers as they stand when added, so sharing must be set before the members it
 * covers. Building moves the functions out, so a builder can build only once.
 */
#include "js/class.h"

namespace mavo::js::detail {

// `setter` stays null for methods, static methods and read-only accessors.
struct ClassBuilder::Member {
    std::string_view name;
    std::unique_ptr<NativeFunction> function;
    std::unique_ptr<NativeFunction> setter;
};

ClassBuilder::ClassBuilder(Runtime& runtime, const NativeType& type, uint32_t tag)
    : runtime_(runtime), type_(type), tag_(tag), receiver_tags_(1U << tag) {}

// Defined here because `Member` is incomplete in the header, and destroying a vector of it needs
// the whole type.
ClassBuilder::~ClassBuilder() = default;

// Starts again from the class's own bit, so calls do not add up. For tag 0, sharing with 2 and 3
// gives 1 | 4 | 8 = 13, and an empty list goes back to 1. Tags must stay below 32, the width of
// the mask.
void ClassBuilder::share_with(std::initializer_list<uint32_t> tags) {
    receiver_tags_ = 1U << tag_;
    for (const uint32_t tag : tags)
        receiver_tags_ |= 1U << tag;
}

// Null passes through, as an accessor without a setter hands one in.
std::unique_ptr<NativeFunction> ClassBuilder::own_member(NativeFunction* function) const {
    if (function) {
        function->owner = &type_;
        function->owner_tag = tag_;
        function->receiver_tags = receiver_tags_;
    }
    return std::unique_ptr<NativeFunction>(function);
}

void ClassBuilder::add_constructor(NativeFunction* function) {
    constructor_ = own_member(function);
    constructor_->is_constructor = true;
}

void ClassBuilder::add_method(std::string_view name, NativeFunction* function) {
    methods_.push_back({name, own_member(function)});
}

void ClassBuilder::add_iterator(NativeFunction* function) {
    iterator_ = own_member(function);
}

void ClassBuilder::add_accessor(std::string_view name, NativeFunction* getter, NativeFunction* setter) {
    accessors_.push_back({name, own_member(getter), own_member(setter)});
}

// Left without owner or receiver tags, since a static function is not run on an instance.
void ClassBuilder::add_static_method(std::string_view name, NativeFunction* function) {
    static_methods_.push_back({name, std::unique_ptr<NativeFunction>(function)});
}

void ClassBuilder::add_constant(std::string_view name, int32_t value) {
    constants_.emplace_back(name, value);
}

Result<ClassBuilder::Built> ClassBuilder::build() {
    Value prototype = TRY(runtime_.new_object());
    TRY(define_members(prototype));
    // Static methods and constants are defined on the constructor, so a class without one gets
    // neither.
    Value constructor = constructor_ ? TRY(make_constructor(prototype)) : runtime_.undefined();
    return Built{std::move(prototype), std::move(constructor)};
}

Result<> ClassBuilder::define_members(const Value& prototype) {
    // A page calls few of the methods, so each is made at its first use.
    for (Member& method : methods_)
        TRY(runtime_.define_lazy(prototype, method.name, std::move(method.function), ORDINARY));
    if (iterator_) {
        TRY(prototype.define(runtime_.iterator_symbol(), make_function(runtime_, std::move(iterator_)),
                             WRITABLE | CONFIGURABLE));
    }
    for (Member& accessor : accessors_) {
        const Value getter = TRY(make_function(runtime_, std::move(accessor.function)));
        Value setter = runtime_.undefined();
        if (accessor.setter)
            setter = TRY(make_function(runtime_, std::move(accessor.setter)));
        TRY(prototype.define_accessor(accessor.name, getter, setter, LOCKED));
    }
    return {};
}

Result<Value> ClassBuilder::make_constructor(const Value& prototype) {
    Value constructor = TRY(make_function(runtime_, std::move(constructor_)));
    TRY(constructor.define("name", type_.class_names[tag_], CONFIGURABLE));
    TRY(constructor.define("prototype", prototype, LOCKED));
    // Prototype and constructor now refer to each other, so reference counts alone cannot free
    // them; that takes the cycle collector.
    TRY(prototype.define("constructor", constructor, WRITABLE | CONFIGURABLE));
    for (Member& method : static_methods_)
        TRY(runtime_.define_lazy(constructor, method.name, std::move(method.function), ORDINARY));
    for (const auto& [name, value] : constants_)
        TRY(constructor.define(name, value));
    return constructor;
}

} // namespace mavo::js::detail
