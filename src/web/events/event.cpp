#include "web/events/event.h"

#include "base/text.h"
#include "web/events/event_init.h"

namespace mavo::web {

namespace {

/// Every prototype has its own copy of each accessor, inherited or not. Scripts can see their order.
std::string_view accessor_names(Event::Kind kind) {
    switch (kind) {
    case Event::Plain:
        return "bubbles cancelable defaultPrevented type composed currentTarget eventPhase isTrusted timeStamp target";
    case Event::Custom:
        return "cancelable bubbles target currentTarget detail isTrusted composed eventPhase defaultPrevented "
               "timeStamp "
               "type";
    case Event::Ui:
        return "cancelable detail target isTrusted view composed defaultPrevented bubbles eventPhase type "
               "currentTarget "
               "timeStamp";
    case Event::Keyboard:
        return "isTrusted view which isComposing detail code key timeStamp type eventPhase bubbles defaultPrevented "
               "cancelable location repeat composed shiftKey currentTarget altKey charCode target keyCode metaKey "
               "ctrlKey";
    case Event::Input:
        return "composed eventPhase isTrusted detail target data timeStamp cancelable defaultPrevented inputType type "
               "view currentTarget isComposing bubbles";
    case Event::Mouse:
        return "timeStamp button buttons detail cancelable shiftKey eventPhase offsetY pageY movementY clientX y "
               "offsetX "
               "target x type composed currentTarget clientY movementX relatedTarget defaultPrevented metaKey pageX "
               "ctrlKey altKey isTrusted screenX screenY view bubbles";
    case Event::Pointer:
        return "eventPhase shiftKey height timeStamp cancelable screenY defaultPrevented composed detail view button "
               "relatedTarget bubbles tiltX twist target clientY screenX altKey buttons isPrimary currentTarget "
               "metaKey "
               "isTrusted width pressure tiltY movementY tangentialPressure pointerType type pointerId ctrlKey clientX "
               "movementX";
    case Event::Wheel:
        return "type shiftKey eventPhase movementY clientY relatedTarget deltaX deltaMode deltaY currentTarget "
               "isTrusted "
               "deltaZ movementX defaultPrevented clientX screenX cancelable detail altKey metaKey view composed "
               "bubbles "
               "target button timeStamp buttons screenY ctrlKey";
    case Event::Focus:
        return "type bubbles target currentTarget defaultPrevented isTrusted detail composed view timeStamp "
               "relatedTarget "
               "cancelable eventPhase";
    }
    std::unreachable();
}

using Held = js::Result<js::Nullable<js::Value>>;

Held held(const js::Value& event, std::string_view property) {
    return event.get<js::Nullable<js::Value>>(property);
}

Held current_target(const Event&, const js::This& self) {
    auto target = TRY(held(self, CURRENT_TARGET_PROPERTY));
    return target ? target : held(self, TARGET_PROPERTY);
}

js::Result<std::optional<js::Value>> custom_detail(const Event&, const js::This& self) {
    return self.get<std::optional<js::Value>>("__detail");
}

void describe_held(js::Class<Event>& c, std::string_view name, std::string_view property) {
    c.getter(name, [property](const Event&, const js::This& self) { return held(self, property); });
}

// Nothing is laid out and nothing scrolls, so all coordinate systems coincide.
void describe_coordinate(js::Class<Event>& c, std::string_view name, double Event::* field) {
    c.share_with({Event::Pointer, Event::Wheel});
    c.getter(name, field);
    c.share_with({});
}

void describe_field(js::Class<Event>& c, const InitMember& member) {
    std::visit(
        [&]<class Field>(Field field) {
            if constexpr (std::is_member_pointer_v<Field>)
                c.getter(member.name, field);
        },
        member.field);
}

void describe_accessor(js::Class<Event>& c, Event::Kind kind, std::string_view name) {
    if (name == "type")
        c.getter(name, &Event::type);
    else if (name == "eventPhase")
        c.getter(name, [](const Event& event) { return static_cast<int>(event.state.phase); });
    else if (name == "defaultPrevented")
        c.getter(name, [](const Event& event) { return event.state.default_prevented; });
    else if (name == "isTrusted")
        c.getter(name, [](const Event&) { return false; });
    else if (name == "timeStamp")
        c.getter(name, [](const Event&) { return 0; });
    else if (name == "target")
        describe_held(c, name, TARGET_PROPERTY);
    else if (name == "currentTarget")
        c.getter(name, current_target);
    else if (name == "view")
        describe_held(c, name, "__uiView");
    else if (name == "relatedTarget")
        describe_held(c, name, "__relatedTarget");
    else if (name == "detail" && kind == Event::Custom)
        c.getter(name, custom_detail);
    else if (is_one_of(name, {"x", "pageX", "offsetX"}))
        describe_coordinate(c, name, &Event::client_x);
    else if (is_one_of(name, {"y", "pageY", "offsetY"}))
        describe_coordinate(c, name, &Event::client_y);
    else
        describe_field(c, *find_init_member(kind, name));
}

js::Result<Event> construct(js::Runtime& runtime, Event::Kind kind, std::string type,
                            const std::optional<js::Value>& init) {
    Event event{.kind = kind, .type = std::move(type)};
    if (init)
        TRY(read_event_init(event, *init));
    const size_t text_size = event.type.size() + event.key.size() + event.code.size() + event.input_type.size() +
                             event.pointer_type.size() + (event.data ? event.data->size() : 0);
    event.charge = TRY(js::MemoryCharge::of(runtime, text_size));
    return event;
}

} // namespace

void Event::describe(js::Class<Event>& c) {
    const auto kind = static_cast<Kind>(c.tag());
    c.constructor([kind](js::Runtime& runtime, std::string type, const std::optional<js::Value>& init) {
        return construct(runtime, kind, std::move(type), init);
    });

    c.method("preventDefault", &Event::prevent_default);
    c.method("stopPropagation", &Event::stop_propagation);
    c.method("stopImmediatePropagation", &Event::stop_immediate_propagation);
    if (kind == Keyboard || kind == Mouse || kind == Pointer) {
        if (kind == Mouse)
            c.share_with({Wheel});
        c.method("getModifierState", &Event::get_modifier_state);
        c.share_with({});
    }

    for (const std::string_view name : split(accessor_names(kind), ' '))
        describe_accessor(c, kind, name);
}

void Event::prevent_default() {
    if (cancelable)
        state.default_prevented = true;
}

void Event::stop_propagation() {
    state.propagation_stopped = true;
}

void Event::stop_immediate_propagation() {
    stop_propagation();
    state.immediate_propagation_stopped = true;
}

bool Event::get_modifier_state(std::string_view name) const {
    return (name == "Alt" && alt_key) || (name == "Control" && ctrl_key) || (name == "Meta" && meta_key) ||
           (name == "Shift" && shift_key);
}

js::Result<js::Value> new_event_object(js::Runtime& runtime, std::string type, EventInit init) {
    return runtime.make(Event{init, Event::Plain, std::move(type)});
}

} // namespace mavo::web
