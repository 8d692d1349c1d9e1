#include "js/module.h"

#include "js/runtime.h"

namespace mavo::js {

namespace {

Result<Value> compile_record(Runtime& runtime, const char* name, const std::string& source) {
    constexpr int FLAGS = JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_STRICT | JS_EVAL_FLAG_COMPILE_ONLY;
    return runtime.adopt(JS_Eval(runtime.context(), source.c_str(), source.size(), name, FLAGS));
}

JSModuleDef* definition_of(const Value& record) {
    return static_cast<JSModuleDef*>(JS_VALUE_GET_PTR(record.raw()));
}

} // namespace

void Runtime::set_module_loader(ModuleLoader loader) {
    module_loader_ = std::move(loader);

    const auto resolve = [](JSContext* context, const char* referrer, const char* specifier, void*) noexcept -> char* {
        const auto name = of(context).module_loader_.resolve(specifier, referrer);
        return name ? js_strdup(context, name->c_str()) : nullptr;
    };
    const auto load = [](JSContext* context, const char* name, void*) noexcept -> JSModuleDef* {
        Runtime& runtime = of(context);
        const auto source = runtime.module_loader_.load(name);
        if (!source)
            return nullptr;
        ++runtime.modules_compiling_;
        const auto record = compile_record(runtime, name, *source);
        --runtime.modules_compiling_;
        return record ? definition_of(*record) : nullptr;
    };
    JS_SetModuleLoaderFunc(runtime_, resolve, load, nullptr);
}

Result<Module> Module::compile(Runtime& runtime, const std::string& name, const std::string& source) {
    // Page code can get here in the middle of another module's imports, by `Error.prepareStackTrace`. It would find
    // modules that are only half loaded, which QuickJS takes for whole.
    if (runtime.modules_compiling_ > 0)
        return runtime.throw_type_error("another module is still being loaded");

    ++runtime.modules_compiling_;
    auto record = compile_record(runtime, name.c_str(), source);
    --runtime.modules_compiling_;
    return Module(TRY(std::move(record)));
}

Result<Value> Module::evaluate() const {
    Runtime& runtime = record_.runtime();
    return runtime.adopt(JS_EvalFunction(runtime.context(), Value(record_).release()));
}

Result<Value> Module::namespace_object() const {
    Runtime& runtime = record_.runtime();
    return runtime.adopt(JS_GetModuleNamespace(runtime.context(), definition_of(record_)));
}

} // namespace mavo::js
