#include "web/events/dom_exception.h"

#include <algorithm>

namespace mavo::web {

namespace {

/// The names of the legacy codes 1 to 25: https://webidl.spec.whatwg.org/#idl-DOMException-error-names
constexpr std::string_view LEGACY_NAMES[] = {
    "IndexSizeError",
    "DOMStringSizeError",
    "HierarchyRequestError",
    "WrongDocumentError",
    "InvalidCharacterError",
    "NoDataAllowedError",
    "NoModificationAllowedError",
    "NotFoundError",
    "NotSupportedError",
    "InUseAttributeError",
    "InvalidStateError",
    "SyntaxError",
    "InvalidModificationError",
    "NamespaceError",
    "InvalidAccessError",
    "ValidationError",
    "TypeMismatchError",
    "SecurityError",
    "NetworkError",
    "AbortError",
    "URLMismatchError",
    "QuotaExceededError",
    "TimeoutError",
    "InvalidNodeTypeError",
    "DataCloneError",
};

ptrdiff_t legacy_code(const DomException& exception) {
    const auto* found = std::ranges::find(LEGACY_NAMES, exception.name);
    return found == std::end(LEGACY_NAMES) ? 0 : found - LEGACY_NAMES + 1;
}

std::string to_text(const DomException& exception) {
    return exception.message.empty() ? "DOMException" : "DOMException: " + exception.message;
}

} // namespace

void DomException::describe(js::Class<DomException>& c) {
    c.constructor([](js::Runtime& runtime, js::IfPassed<std::string> message, js::IfPassed<std::string> name) {
        return new_dom_exception_object(runtime, std::move(message).value_or(""), std::move(name).value_or("Error"));
    });
    c.method("toString", to_text);
    c.getter("name", &DomException::name);
    c.getter("code", legacy_code);
    c.getter("message", &DomException::message);
}

js::Result<js::Value> new_dom_exception_object(js::Runtime& runtime, std::string message, std::string name) {
    js::MemoryCharge charge = TRY(js::MemoryCharge::of(runtime, message.size() + name.size()));
    return runtime.make(DomException{std::move(message), std::move(name), std::move(charge)});
}

std::unexpected<js::Thrown> throw_dom_exception(js::Runtime& runtime, std::string message, std::string name) {
    auto exception = new_dom_exception_object(runtime, std::move(message), std::move(name));
    return exception ? runtime.throw_value(std::move(*exception)) : std::unexpected(js::Thrown{});
}

} // namespace mavo::web
