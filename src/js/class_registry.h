#pragma once

#include "js/class.h"

#include <optional>
#include <vector>

namespace mavo::js {

/// What one runtime keeps for native functions and classes. All native objects share one QuickJS class, and all native
/// functions another.
class ClassRegistry {
public:
    explicit ClassRegistry(Runtime& runtime) : runtime_(runtime) {}
    ClassRegistry(const ClassRegistry&) = delete;
    ~ClassRegistry();

    /// False when memory runs out.
    bool start();

    JSClassID object_class() const { return object_class_; }
    JSClassID function_class() const { return function_class_; }
    JSAtom length_atom() const { return length_atom_; }

    /// Builds the class when it is first asked for, and finds it again in constant time.
    Result<const detail::ClassBuilder::Built*> find(const detail::NativeType& type, uint32_t tag);

private:
    Runtime& runtime_;
    JSClassID object_class_ = 0;
    JSClassID function_class_ = 0;
    JSAtom length_atom_ = JS_ATOM_NULL;
    /// By the number of the type, then by tag; a class not yet built is empty.
    std::vector<std::vector<std::optional<detail::ClassBuilder::Built>>> built_;
};

namespace detail {
JSClassDef native_function_class();
} // namespace detail

} // namespace mavo::js
