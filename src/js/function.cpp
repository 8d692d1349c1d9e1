#include "js/function.h"

#include "js/class_registry.h"

namespace mavo::js::detail {

namespace {

NativeFunction& function_of(JSValueConst object) {
    JSClassID ignored = 0;
    return *static_cast<NativeFunction*>(JS_GetAnyOpaque(object, &ignored));
}

Result<Value> run_member(NativeFunction& function, Call& call) {
    Runtime& runtime = call.runtime;
    auto* instance = static_cast<Instance*>(JS_GetOpaque(call.receiver, runtime.classes().object_class()));
    if (!instance || instance->type != function.owner || (function.receiver_tags & (1U << instance->tag)) == 0) {
        return refuse(runtime.retain(call.receiver), function.owner->class_names[function.owner_tag]);
    }
    call.instance = instance;
    return function.run(call);
}

// QuickJS passes `new.target` in the receiver's place.
Result<Value> run_constructor(NativeFunction& function, Call& call) {
    const Value new_target = call.runtime.retain(call.receiver);
    if (!new_target.is_function())
        return function.run(call);

    const auto prototype = TRY(new_target.get<std::optional<Object>>("prototype"));
    Value instance = TRY(function.run(call));
    TRY(instance.set_prototype(prototype ? Value(*prototype) : call.runtime.null()));
    return instance;
}

Result<Value> run_checked(NativeFunction& function, Call& call) {
    // QuickJS checks its stack only on entering bytecode, and a page can make natives call each other without any.
    TRY(call.runtime.check_stack());
    if (call.arguments.size() < function.required_arguments) {
        return call.runtime.throw_type_error("Error calling function with {} argument(s) while {} where expected",
                                             call.arguments.size(), function.required_arguments);
    }
    if (function.is_constructor)
        return run_constructor(function, call);
    return function.owner ? run_member(function, call) : function.run(call);
}

JSValue call_function(JSContext* context, JSValueConst object, JSValueConst receiver, int count,
                      JSValueConst* arguments, int /*flags*/) noexcept {
    Runtime& runtime = Runtime::of(context);
    // The function may be unlinked from everything by the very call that runs it.
    const Value keep_alive = runtime.retain(object);
    NativeFunction& function = function_of(object);
    Call call{runtime, receiver, {arguments, static_cast<size_t>(count)}, function.captures};
    const Runtime::NativeCall running(runtime);
    try {
        auto result = run_checked(function, call);
        return result ? result->release() : JS_EXCEPTION;
    } catch (const std::bad_alloc&) {
        return JS_ThrowOutOfMemory(context);
    } catch (const Thrown&) {
        return JS_EXCEPTION;
    }
}

void finalize_function(JSRuntime*, JSValueConst object) {
    delete &function_of(object);
}

void trace_function(JSRuntime* runtime, JSValueConst object, JS_MarkFunc* mark) {
    const Tracer trace(runtime, mark);
    for (const Value& value : function_of(object).captures)
        trace(value);
}

} // namespace

JSClassDef native_function_class() {
    return {.class_name = "Function", .finalizer = finalize_function, .gc_mark = trace_function, .call = call_function};
}

Value Call::take_argument() {
    if (arguments.empty())
        return runtime.undefined();
    return runtime.retain(std::exchange(arguments, arguments.subspan(1)).front());
}

Result<Value> make_function(Runtime& runtime, std::unique_ptr<NativeFunction> function) {
    JSContext* context = runtime.context();
    const ClassRegistry& classes = runtime.classes();
    Value object = TRY(runtime.adopt(JS_NewObjectClass(context, classes.function_class())));
    const NativeFunction& native = *function;
    JS_SetOpaque(object.raw(), function.release());

    if (native.is_constructor) {
        JS_SetConstructorBit(context, object.raw(), true);
        return object;
    }
    const JSValue length = JS_NewUint32(context, native.required_arguments);
    if (JS_DefinePropertyValue(context, object.raw(), classes.length_atom(), length, CONFIGURABLE) < 0)
        return std::unexpected(Thrown{});
    return object;
}

} // namespace mavo::js::detail
