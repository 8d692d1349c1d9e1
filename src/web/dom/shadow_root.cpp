#include "web/dom/shadow_root.h"

namespace mavo::web::dom {

void ShadowRoot::describe(js::Class<ShadowRoot>& c) {
    c.constructor([](js::Runtime& runtime) -> js::Result<ShadowRoot> {
        return runtime.throw_type_error("Illegal constructor: ShadowRoot is not directly constructible. Use "
                                        "Element.prototype.attachShadow({{mode}}) instead.");
    });
}

} // namespace mavo::web::dom
