#include "web/dom/tree.h"

#include "web/dom/element.h"
#include "web/realm.h"

#include <fmt/format.h>

namespace mavo::web::dom {

DomState& DomState::of(Realm& realm) {
    if (!realm.dom)
        realm.dom = std::make_unique<DomState>(realm.runtime);
    return *realm.dom;
}

DomState::TreeState::TreeState(js::Runtime& runtime, Tree tree)
    : charge(runtime), baseline(tree->memory_usage()), runtime_(runtime), tree_(std::move(tree)) {
    tree_->set_keeper(this);
}

DomState::TreeState::~TreeState() {
    tree_->set_keeper(nullptr);
}

// Outside a call from script the growth is the engine's own upkeep of an index, which has nobody to refuse to.
void DomState::TreeState::reserve(size_t bytes) {
    if (!runtime_.in_native_call())
        return charge.take(bytes);
    if (!charge.grow(bytes))
        throw js::Thrown();
}

void DomState::TreeState::poll() {
    if (runtime_.in_native_call() && !runtime_.poll_interrupt())
        throw js::Thrown();
}

DomState::TreeState& DomState::state_of(const Tree& tree) {
    auto found = trees_.find(tree.get());
    if (found == trees_.end())
        found = trees_.try_emplace(tree.get(), runtime_, tree).first;
    return found->second;
}

std::optional<DomState::Charge> DomState::charge_of(const Tree& tree) const {
    const auto found = trees_.find(tree.get());
    if (found == trees_.end())
        return std::nullopt;
    return Charge{found->second.baseline, found->second.charge.bytes()};
}

js::Result<js::Value> DomState::wrap(const Tree& tree, html::NodeId node) {
    TreeState& state = state_of(tree);
    if (auto found = state.wrappers.find(node); found != state.wrappers.end())
        return found->second;
    js::Value wrapper = TRY(runtime_.make(Element{tree, node}));
    // Making the object may have run the collector, but nothing that reaches this table.
    state.wrappers.emplace(node, wrapper);
    return wrapper;
}

const html::Selector* DomState::selector(std::string_view text) {
    // Pages build selectors from data, so the cache is bounded; starting afresh keeps the common case cheap.
    constexpr size_t MAX_SELECTORS = 512;
    auto found = selectors_.find(std::string(text));
    if (found == selectors_.end()) {
        if (selectors_.size() >= MAX_SELECTORS)
            selectors_.clear();
        auto parsed = html::Selector::parse(text);
        found = selectors_.emplace(std::string(text), parsed ? std::optional(std::move(*parsed)) : std::nullopt).first;
    }
    return found->second ? &*found->second : nullptr;
}

bool DomState::is_holder(const Tree& tree, html::NodeId node) {
    const auto found = trees_.find(tree.get());
    return found != trees_.end() && found->second.holders.contains(node);
}

js::Result<js::Value> node_to_js_element(js::Runtime& runtime, const Tree& tree, html::NodeId node) {
    return DomState::of(Realm::of(runtime)).wrap(tree, node);
}

js::Result<js::Value> nodes_to_js_array(js::Runtime& runtime, const Tree& tree, std::span<const html::NodeId> nodes) {
    DomState& state = DomState::of(Realm::of(runtime));
    std::vector<js::Value> wrappers;
    wrappers.reserve(nodes.size());
    for (const html::NodeId node : nodes) {
        TRY(runtime.poll_interrupt());
        wrappers.push_back(TRY(state.wrap(tree, node)));
    }
    return runtime.make(std::move(wrappers));
}

js::Result<js::Value> node_or(js::Runtime& runtime, const Tree& tree, html::NodeId node, js::Value absent) {
    if (node == html::NO_NODE)
        return absent;
    return node_to_js_element(runtime, tree, node);
}

DomState& dom_state(js::Runtime& runtime) {
    return DomState::of(Realm::of(runtime));
}

const html::Selector* compiled_selector(js::Runtime& runtime, std::string_view text) {
    return dom_state(runtime).selector(text);
}

std::string node_id_key(html::NodeId node) {
    return fmt::format("NodeId {{ value: {} }}", node);
}

} // namespace mavo::web::dom
