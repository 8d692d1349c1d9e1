#include "web/events/install.h"

#include "web/events/abort.h"
#include "web/events/dom_exception.h"
#include "web/events/event.h"
#include "web/events/event_target.h"
#include "web/realm.h"

#include <algorithm>
#include <span>

namespace mavo::web {

namespace {

/// The constructor of the UI event class of that name, or undefined.
js::Result<js::Value> ui_event_class(js::Runtime& runtime, const std::string& name) {
    const auto names = std::span(Event::CLASS_NAMES);
    const auto found = std::ranges::find(names, name);
    if (found == names.end() || found - names.begin() < Event::Ui)
        return runtime.undefined();
    return js::constructor_of<Event>(runtime, static_cast<uint32_t>(found - names.begin()));
}

} // namespace

js::Result<> install_events(Realm& realm) {
    js::Runtime& runtime = realm.runtime;
    TRY(js::install_class<DomException>(runtime));
    TRY(js::install_class<Event>(runtime, Event::Plain));
    TRY(js::install_class<Event>(runtime, Event::Custom));
    TRY(js::install_class<EventTarget>(runtime));
    TRY(js::install_class<AbortController>(runtime));
    TRY(js::install_class<AbortSignal>(runtime));
    TRY(realm.run_support_script("events/custom_event.js"));
    return {};
}

js::Result<> install_ui_events(Realm& realm) {
    // The script makes each class at its first use, from the native class of that name.
    const js::Value natives =
        TRY(realm.runtime.new_record("defineLazy", Realm::define_lazy, "nativeClass", ui_event_class));
    TRY(realm.run_support_script("events/ui_event_chain.js", natives));
    return realm.define_global_from_script("__mavoDispatchTyping", "events/typing.js");
}

} // namespace mavo::web
