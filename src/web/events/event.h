#pragma once

#include "js/class.h"
#include "js/memory_charge.h"

namespace mavo::web {

/// The properties of an event object that the dispatchers write and `target` and `currentTarget` read.
inline constexpr std::string_view TARGET_PROPERTY = "__target";
inline constexpr std::string_view CURRENT_TARGET_PROPERTY = "__currentTarget";

enum class EventPhase : uint8_t { None, Capturing, AtTarget, Bubbling };

/// The part of an event that changes after construction.
struct EventDispatchState {
    EventPhase phase = EventPhase::None;
    bool default_prevented = false;
    bool propagation_stopped = false;
    bool immediate_propagation_stopped = false;
    bool dispatching = false;
};

struct EventInit {
    bool bubbles = false;
    bool cancelable = false;
    bool composed = false;
};

/// The one record behind all nine event classes. Each class reads from its init dictionary, and shows, only its own
/// share of the fields. Script values, such as the target and the view, are properties of the script object instead.
struct Event : EventInit {
    enum Kind : uint32_t { Plain, Custom, Ui, Keyboard, Input, Mouse, Pointer, Wheel, Focus };

    static constexpr std::string_view CLASS_NAME = "Event";
    static constexpr std::string_view CLASS_NAMES[] = {"Event",         "CustomEvent", "UIEvent",
                                                       "KeyboardEvent", "InputEvent",  "MouseEvent",
                                                       "PointerEvent",  "WheelEvent",  "FocusEvent"};
    static void describe(js::Class<Event>& c);
    uint32_t class_tag() const { return kind; }

    void prevent_default();
    void stop_propagation();
    void stop_immediate_propagation();
    bool get_modifier_state(std::string_view name) const;

    Kind kind = Plain;
    std::string type;
    EventDispatchState state;

    int64_t detail = 0;

    bool ctrl_key = false;
    bool shift_key = false;
    bool alt_key = false;
    bool meta_key = false;

    std::string key;
    std::string code;
    uint32_t location = 0;
    uint32_t char_code = 0;
    uint32_t key_code = 0;
    uint32_t which = 0;
    bool repeat = false;
    bool is_composing = false;

    js::Nullable<std::string> data;
    std::string input_type;

    double screen_x = 0;
    double screen_y = 0;
    double client_x = 0;
    double client_y = 0;
    double movement_x = 0;
    double movement_y = 0;
    uint32_t buttons = 0;
    int16_t button = 0;

    int32_t pointer_id = 0;
    double width = 1;
    double height = 1;
    double pressure = 0;
    double tangential_pressure = 0;
    int32_t tilt_x = 0;
    int32_t tilt_y = 0;
    int32_t twist = 0;
    std::string pointer_type;
    bool is_primary = false;

    double delta_x = 0;
    double delta_y = 0;
    double delta_z = 0;
    uint32_t delta_mode = 0;

    /// For the texts, whose sizes the page chooses.
    std::optional<js::MemoryCharge> charge;
};

/// A plain `Event`, for those that the system fires: `new_event_object(runtime, "reset", {.bubbles = true})`.
js::Result<js::Value> new_event_object(js::Runtime& runtime, std::string type, EventInit init = {});

} // namespace mavo::web
