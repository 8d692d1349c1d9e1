#pragma once

#include "web/events/event.h"

#include <variant>

namespace mavo::web {

/// A member of an init dictionary. The type of its field decides how it is converted.
struct InitMember {
    /// Stands for a member that is read, since a getter could tell, but that only the constructor's wrapper keeps.
    struct Dropped {};

    std::string_view name;
    std::variant<Dropped, bool Event::*, double Event::*, int16_t Event::*, int32_t Event::*, uint32_t Event::*,
                 int64_t Event::*, std::string Event::*, js::Nullable<std::string> Event::*>
        field;
};

/// Null when the dictionary of that class has no such member.
const InitMember* find_init_member(Event::Kind kind, std::string_view name);

/// Fills the fields of `event`'s class, in that class's order. Undefined and null leave a field at its default.
js::Result<> read_event_init(Event& event, const js::Value& init);

} // namespace mavo::web
