#include "base/json.h"

namespace mavo {

void append_member(OrderedJson& object, std::string key, OrderedJson value) {
    if (object.is_null())
        object = OrderedJson::object();
    auto& members = object.get_ref<OrderedJson::object_t&>();
    if (members.size() == members.capacity()) {
        // The keys are const, so a vector left to grow by itself would copy every value, and all that it holds.
        OrderedJson::object_t larger;
        larger.reserve(std::max<size_t>(4, members.size() * 2));
        for (auto& [name, member] : members)
            larger.emplace_back(name, std::move(member));
        members.swap(larger);
    }
    members.emplace_back(std::move(key), std::move(value));
}

const Json* find_member(const Json& value, std::string_view key) {
    const auto member = value.find(key);
    return member == value.end() ? nullptr : &*member;
}

const std::string* find_string(const Json& value, std::string_view key) {
    const Json* member = find_member(value, key);
    return member ? member->get_ptr<const std::string*>() : nullptr;
}

} // namespace mavo
