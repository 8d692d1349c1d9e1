#pragma once

#include "js/value.h"

namespace mavo::js {

/// An ES module whose imports have been loaded, through the runtime's `ModuleLoader`. The runtime keeps every module
/// for its whole life, and serves later imports of a name from the first module of that name.
class Module {
public:
    static Result<Module> compile(Runtime& runtime, const std::string& name, const std::string& source);

    /// Links and runs the module. What its body throws rejects the promise that this gives.
    Result<Value> evaluate() const;
    Result<Value> namespace_object() const;

private:
    explicit Module(Value record) : record_(std::move(record)) {}

    Value record_;
};

} // namespace mavo::js
