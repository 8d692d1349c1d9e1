#include "web/events/event_init.h"

namespace mavo::web {

namespace {

constexpr InitMember BASIC[] = {
    {"bubbles", &Event::bubbles},
    {"cancelable", &Event::cancelable},
    {"composed", &Event::composed},
};
constexpr InitMember UI[] = {
    {"detail", &Event::detail},
    {"view", InitMember::Dropped{}},
};
constexpr InitMember RELATED_TARGET[] = {
    {"relatedTarget", InitMember::Dropped{}},
};
constexpr InitMember MODIFIERS[] = {
    {"ctrlKey", &Event::ctrl_key},
    {"shiftKey", &Event::shift_key},
    {"altKey", &Event::alt_key},
    {"metaKey", &Event::meta_key},
};
constexpr InitMember KEY[] = {
    {"key", &Event::key},
    {"code", &Event::code},
    {"location", &Event::location},
    {"repeat", &Event::repeat},
    {"isComposing", &Event::is_composing},
};
constexpr InitMember LEGACY_KEY[] = {
    {"charCode", &Event::char_code},
    {"keyCode", &Event::key_code},
    {"which", &Event::which},
};
constexpr InitMember INPUT[] = {
    {"data", &Event::data},
    {"inputType", &Event::input_type},
    {"isComposing", &Event::is_composing},
};
constexpr InitMember MOUSE[] = {
    {"screenX", &Event::screen_x}, {"screenY", &Event::screen_y}, {"clientX", &Event::client_x},
    {"clientY", &Event::client_y}, {"button", &Event::button},    {"buttons", &Event::buttons},
};
constexpr InitMember MOVEMENT[] = {
    {"movementX", &Event::movement_x},
    {"movementY", &Event::movement_y},
};
constexpr InitMember POINTER[] = {
    {"pointerId", &Event::pointer_id},
    {"width", &Event::width},
    {"height", &Event::height},
    {"pressure", &Event::pressure},
    {"tangentialPressure", &Event::tangential_pressure},
    {"tiltX", &Event::tilt_x},
    {"tiltY", &Event::tilt_y},
    {"twist", &Event::twist},
    {"pointerType", &Event::pointer_type},
    {"isPrimary", &Event::is_primary},
};
constexpr InitMember WHEEL[] = {
    {"deltaX", &Event::delta_x},
    {"deltaY", &Event::delta_y},
    {"deltaZ", &Event::delta_z},
    {"deltaMode", &Event::delta_mode},
};

/// Groups of members, in the order in which they are read.
using Dictionary = std::array<std::span<const InitMember>, 7>;

constexpr Dictionary dictionary_of(Event::Kind kind) {
    switch (kind) {
    case Event::Plain:
    case Event::Custom: return {BASIC};
    case Event::Ui: return {BASIC, UI};
    case Event::Keyboard: return {BASIC, UI, KEY, MODIFIERS, LEGACY_KEY};
    case Event::Input: return {BASIC, UI, INPUT};
    case Event::Mouse: return {BASIC, UI, RELATED_TARGET, MOUSE, MODIFIERS, MOVEMENT};
    case Event::Pointer: return {BASIC, UI, RELATED_TARGET, MOUSE, MODIFIERS, MOVEMENT, POINTER};
    case Event::Wheel: return {BASIC, UI, RELATED_TARGET, MOUSE, MODIFIERS, MOVEMENT, WHEEL};
    case Event::Focus: return {BASIC, UI, RELATED_TARGET};
    }
    std::unreachable();
}

js::Result<> store(Event&, InitMember::Dropped, const js::Value&) {
    return {};
}

template <class T>
js::Result<> store(Event& event, T Event::* field, const js::Value& value) {
    event.*field = TRY(value.as<T>());
    return {};
}

} // namespace

const InitMember* find_init_member(Event::Kind kind, std::string_view name) {
    for (const auto group : dictionary_of(kind)) {
        for (const InitMember& member : group) {
            if (member.name == name)
                return &member;
        }
    }
    return nullptr;
}

js::Result<> read_event_init(Event& event, const js::Value& init) {
    if (!init.is_object())
        return init.runtime().throw_conversion_error("init", "EventInit", "expected an object");

    for (const auto group : dictionary_of(event.kind)) {
        for (const InitMember& member : group) {
            const js::Value value = TRY(init.get(member.name));
            if (!value.is_nullish())
                TRY(std::visit([&](auto field) { return store(event, field, value); }, member.field));
        }
    }
    return {};
}

} // namespace mavo::web
