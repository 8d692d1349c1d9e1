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

bool is_same_json(const Json& a, const Json& b) {
    if (a.is_array() && b.is_array())
        return std::ranges::equal(a.get_ref<const Json::array_t&>(), b.get_ref<const Json::array_t&>(), is_same_json);
    if (a.is_object() && b.is_object()) {
        return std::ranges::equal(
            a.get_ref<const Json::object_t&>(), b.get_ref<const Json::object_t&>(),
            [](const auto& x, const auto& y) { return x.first == y.first && is_same_json(x.second, y.second); });
    }
    // nlohmann compares a signed and an unsigned integer by their bits.
    if (a.is_number_integer() && b.is_number_integer())
        return a == b && a.get<double>() == b.get<double>();
    return a.type() == b.type() && a == b;
}

} // namespace mavo
