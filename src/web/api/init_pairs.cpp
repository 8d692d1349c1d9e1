/*
 * Turns a constructor's init value into name and value pairs with the help of a script function,
 * and reshapes finished pairs into the lists that iteration methods return.
 */
#include "web/api/init_pairs.h"

#include "js/convert.h"

namespace mavo::web {

js::Result<> for_each_init_pair(js::Runtime& runtime, std::string_view owner, std::string_view normalizer,
                                const js::Value& init,
                                const std::function<js::Result<>(const js::Value& pair)>& visit) {
    // Looked up again at each call on a global that the page can change, hence the checks of the
    // function, of its result and of each pair.
    const js::Value normalize = TRY(runtime.global().get(normalizer));
    if (!normalize.is_function())
        return runtime.throw_type_error("internal: {} bootstrap missing {}", owner, normalizer);
    const js::Value pairs = TRY(normalize.call(init));
    if (!pairs.is_array())
        return js::detail::refuse(pairs, "array");
    // Read once, so an array that grows during the visits does not lengthen the loop.
    const uint32_t length = TRY(pairs.length());
    for (uint32_t index = 0; index < length; ++index) {
        // The page decides how long the array is, so a long one has to stay interruptible.
        TRY(runtime.poll_interrupt());
        const js::Value pair = TRY(pairs.get(index));
        if (!pair.is_array())
            return js::detail::refuse(pair, "array");
        TRY(visit(pair));
    }
    return {};
}

std::vector<std::vector<std::string>> pair_entries(StringPairs pairs) {
    std::vector<std::vector<std::string>> entries;
    entries.reserve(pairs.size());
    for (auto& [name, value] : pairs)
        entries.push_back({std::move(name), std::move(value)});
    return entries;
}

// Takes the pairs by value, so the names can be moved out.
std::vector<std::string> pair_names(StringPairs pairs) {
    std::vector<std::string> names;
    names.reserve(pairs.size());
    for (auto& pair : pairs)
        names.push_back(std::move(pair.first));
    return names;
}

std::vector<std::string> pair_values(StringPairs pairs) {
    std::vector<std::string> values;
    values.reserve(pairs.size());
    for (auto& pair : pairs)
        values.push_back(std::move(pair.second));
    return values;
}

} // namespace mavo::web
