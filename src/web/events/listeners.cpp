#include "web/events/listeners.h"

namespace mavo::web {

namespace {

using OptionalObject = std::optional<js::Object>;

js::Result<bool> read_flag(const js::Value& object, std::string_view name) {
    return TRY(object.get<std::optional<bool>>(name)).value_or(false);
}

/// The type itself, except that "__owner", "__owner_" and so on each move up by one underscore.
std::string key_of(std::string_view type) {
    std::string key(type);
    if (type.starts_with(OWNER_PROPERTY) && type.find_first_not_of('_', OWNER_PROPERTY.size()) == type.npos)
        key += '_';
    return key;
}

// Only own properties count, or "constructor" and "__proto__" would not be types like any other.
js::Result<OptionalObject> find_records(const js::Value& map, std::string_view type) {
    return TRY(map.get_own(key_of(type))).as<OptionalObject>();
}

js::Result<> for_each_record(const js::Value& records, const js::Value::Visitor& visit) {
    return records.for_each_element([&](const js::Value& element) -> js::Result<> {
        if (element.is_nullish())
            return {};
        return visit(TRY(element.as<js::Object>()));
    });
}

js::Result<bool> is_registration(const js::Value& record, const js::Value& callback, bool capture) {
    if (TRY(read_flag(record, "capture")) != capture)
        return false;
    const auto stored = TRY(record.get<std::optional<js::Function>>("callback"));
    return stored && stored->strictly_equals(callback);
}

js::Result<> remove_first(const js::Value& map, std::string_view type,
                          const std::function<js::Result<bool>(const js::Value&)>& matches) {
    const auto records = TRY(find_records(map, type));
    if (!records)
        return {};

    const js::Value kept = TRY(map.runtime().new_array());
    bool removed = false;
    TRY(for_each_record(*records, [&](js::Value record) -> js::Result<> {
        if (removed || !TRY(matches(record)))
            return kept.push(std::move(record));
        removed = true;
        return {};
    }));
    return map.define(key_of(type), kept);
}

} // namespace

js::Result<ListenerOptions> read_listener_options(const std::optional<js::Value>& options) {
    ListenerOptions read;
    if (options && options->is_bool()) {
        read.capture = options->to_boolean();
    } else if (options && options->is_object()) {
        read.capture = TRY(read_flag(*options, "capture"));
        read.once = TRY(read_flag(*options, "once"));
        read.passive = TRY(read_flag(*options, "passive"));
    }
    return read;
}

js::Result<> add_listener_record(const js::Value& map, std::string_view type, const js::Value& callback,
                                 ListenerOptions options) {
    js::Runtime& runtime = map.runtime();
    auto records = TRY(find_records(map, type));
    if (!records) {
        records.emplace(TRY(runtime.new_array()));
        TRY(map.define(key_of(type), *records));
    }

    bool present = false;
    TRY(for_each_record(*records, [&](const js::Value& record) -> js::Result<> {
        present = present || TRY(is_registration(record, callback, options.capture));
        return {};
    }));
    if (present)
        return {};
    return records->push(runtime.new_record("callback", callback, "capture", options.capture, "once", options.once,
                                            "passive", options.passive));
}

js::Result<> remove_listener_record(const js::Value& map, std::string_view type, const js::Value& callback,
                                    bool capture) {
    return remove_first(map, type, [&](const js::Value& record) { return is_registration(record, callback, capture); });
}

js::Result<ListenerMap> document_node_listeners_map(js::Runtime& runtime, std::string_view node_key) {
    const auto document = TRY(runtime.global().get<OptionalObject>("document"));
    if (!document)
        return std::nullopt;
    const auto table = TRY(document->get<OptionalObject>("__nodeListeners"));
    if (!table)
        return std::nullopt;
    return table->get<ListenerMap>(node_key);
}

js::Result<ListenerSnapshot> snapshot_listeners(const js::Value& map, std::string_view type) {
    ListenerSnapshot snapshot{.charge = js::MemoryCharge(map.runtime())};
    const auto records = TRY(find_records(map, type));
    if (!records)
        return snapshot;

    TRY(for_each_record(*records, [&](js::Value record) -> js::Result<> {
        auto callback = TRY(record.get<std::optional<js::Function>>("callback"));
        if (!callback)
            return {};
        const bool capture = TRY(read_flag(record, "capture"));
        const bool once = TRY(read_flag(record, "once"));
        TRY(snapshot.charge.grow(sizeof(Listener)));
        snapshot.listeners.push_back({std::move(record), std::move(*callback), capture, once});
        return {};
    }));
    return snapshot;
}

js::Result<bool> claim_once_listener(const js::Value& map, std::string_view type, const Listener& listener) {
    // Absence from the store would not tell: a listener that was merely removed still runs from its snapshot.
    constexpr std::string_view CLAIMED = "__claimed";
    if (TRY(listener.record.get_own(CLAIMED)).to_boolean())
        return false;
    TRY(listener.record.define(CLAIMED, true, js::LOCKED));
    TRY(remove_first(map, type, [&](const js::Value& record) { return record.strictly_equals(listener.record); }));
    return true;
}

} // namespace mavo::web
