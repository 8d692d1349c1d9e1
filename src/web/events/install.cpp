#include "web/events/install.h"

#include "web/events/abort.h"
#include "web/events/dom_exception.h"
#include "web/events/event.h"
#include "web/events/event_target.h"
#include "web/realm.h"

namespace mavo::web {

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
    for (const Event::Kind kind :
         {Event::Ui, Event::Keyboard, Event::Input, Event::Mouse, Event::Pointer, Event::Wheel, Event::Focus})
        TRY(js::install_class<Event>(realm.runtime, kind));
    TRY(realm.run_support_script("events/ui_event_chain.js"));
    TRY(realm.run_support_script("events/typing.js"));
    return {};
}

} // namespace mavo::web
