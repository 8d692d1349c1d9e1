/*
 * Ties native C++ objects to QuickJS and builds each script class the first time a runtime needs
 * it. An object's opaque pointer leads to its instance, whose type pointer tells the C++ types
 * apart, since they all share one engine class. A new instance is allocated on the script heap,
 * constructed in place and then wrapped; from there the engine's callbacks trace and destroy it.
 * The registry must be started before any class is looked up.
 */
#include "js/class_registry.h"

namespace mavo::js {

namespace {

// The callbacks use the result without a null check, which holds because `wrap_instance` sets the
// pointer as soon as the object exists.
detail::Instance* instance_of(JSValueConst object) {
    JSClassID ignored = 0;
    return static_cast<detail::Instance*>(JS_GetAnyOpaque(object, &ignored));
}

// The instance was constructed in place in memory from `js_malloc`, so its destructor is called by
// hand and the block goes back to the script heap; `delete` would use the wrong allocator.
void destroy_instance(JSRuntime* runtime, detail::Instance* instance) {
    instance->~Instance();
    js_free_rt(runtime, instance);
}

void finalize_instance(JSRuntime* runtime, JSValueConst object) {
    destroy_instance(runtime, instance_of(object));
}

void trace_instance(JSRuntime* runtime, JSValueConst object, JS_MarkFunc* mark) {
    Tracer tracer(runtime, mark);
    instance_of(object)->trace(tracer);
}

bool register_class(JSRuntime* runtime, JSClassID& id, const JSClassDef& definition) {
    return JS_NewClass(runtime, JS_NewClassID(runtime, &id), &definition) == 0;
}

Result<Value> new_native_object(Runtime& runtime, const detail::NativeType& type, uint32_t tag) {
    const Value& prototype = TRY(runtime.classes().find(type, tag))->prototype;
    return runtime.adopt(JS_NewObjectProtoClass(runtime.context(), prototype.raw(), runtime.classes().object_class()));
}

} // namespace

// Needs a live runtime, both for the atom and for the built classes, which are released after this
// body.
ClassRegistry::~ClassRegistry() {
    JS_FreeAtomRT(runtime_.raw(), length_atom_);
}

bool ClassRegistry::start() {
    JSContext* context = runtime_.context();
    const JSClassDef object_class{.class_name = "Object", .finalizer = finalize_instance, .gc_mark = trace_instance};
    if (!register_class(runtime_.raw(), object_class_, object_class) ||
        !register_class(runtime_.raw(), function_class_, detail::native_function_class()))
        return false;

    // Lets native functions inherit `call`, `apply` and `bind`. The class takes over the reference
    // that `JS_GetFunctionProto` returns, so it is not freed here.
    JS_SetClassProto(context, function_class_, JS_GetFunctionProto(context));
    length_atom_ = JS_NewAtom(context, "length");
    return true;
}

Result<const detail::ClassBuilder::Built*> ClassRegistry::find(const detail::NativeType& type, uint32_t tag) {
    const uint32_t number = detail::number_of(type);
    // Numbers are shared by all runtimes, so this one may skip some: with 3 rows, number 5 grows
    // the table to 6 and leaves the rows between empty.
    if (number >= built_.size())
        built_.resize(number + 1);
    // Each row keeps its elements where they are when the table grows.
    auto& family = built_[number];
    if (family.empty())
        family.resize(type.class_names.size());
    if (family[tag])
        return &*family[tag];

    detail::ClassBuilder builder(runtime_, type, tag);
    type.describe(builder);
    // The row is looked up again: describing may have built other classes.
    auto& built = built_[number][tag];
    // A failed build returns before the slot is filled, so the next request tries again.
    built.emplace(TRY(builder.build()));
    return &*built;
}

namespace detail {

uint32_t number_of(const NativeType& type) {
    uint32_t number = type.number->load(std::memory_order_relaxed);
    if (number != 0)
        return number;
    static std::atomic<uint32_t> next{1};
    // Two threads may number a type at once; the first number kept stands, and the other is never used.
    const uint32_t fresh = next.fetch_add(1, std::memory_order_relaxed);
    // If threads draw 4 and 5 and 5 is stored first, the exchange of the other fails and loads 5
    // into `number`. Both return 5.
    return type.number->compare_exchange_strong(number, fresh, std::memory_order_relaxed) ? fresh : number;
}

Result<Value> class_prototype(Runtime& runtime, const NativeType& type, uint32_t tag) {
    return TRY(runtime.classes().find(type, tag))->prototype;
}

Result<Value> class_constructor(Runtime& runtime, const NativeType& type, uint32_t tag) {
    return TRY(runtime.classes().find(type, tag))->constructor;
}

// Gives null for values that are not native objects, as `JS_GetOpaque` checks the engine class.
// The tag is not compared, so any class of a family matches.
Instance* find_instance(const Value& value, const NativeType& type) {
    auto* instance = static_cast<Instance*>(JS_GetOpaque(value.raw(), value.runtime().classes().object_class()));
    return instance && instance->type == &type ? instance : nullptr;
}

Result<void*> allocate_instance(Runtime& runtime, size_t size) {
    if (void* memory = js_malloc(runtime.context(), size))
        return memory;
    // `js_malloc` has already thrown the out-of-memory error in the context.
    return std::unexpected(Thrown{});
}

// Owns the instance on both paths: the finalizer destroys it once the object holds it, and a
// failure to make the object destroys it here.
Result<Value> wrap_instance(Runtime& runtime, Instance* instance, const NativeType& type, uint32_t tag) {
    instance->type = &type;
    instance->tag = tag;
    auto object = new_native_object(runtime, type, tag);
    if (object)
        JS_SetOpaque(object->raw(), instance);
    else
        destroy_instance(runtime.raw(), instance);
    return object;
}

} // namespace detail

} // namespace mavo::js
