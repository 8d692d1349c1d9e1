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

namespace {

/// What one entry of the map of shadow homes takes: its node, with the link and hash beside the two ids, and a bucket.
constexpr size_t SHADOW_HOME_BYTES = sizeof(std::pair<const html::NodeId, html::NodeId>) + 3 * sizeof(void*);

// Outside a call from script the growth is the engine's own upkeep of an index, which has nobody to refuse to.
void grow_or_throw(js::Runtime& runtime, js::MemoryCharge& charge, size_t bytes) {
    if (!runtime.in_native_call())
        return charge.take(bytes);
    if (!charge.grow(bytes))
        throw js::Thrown();
}

void poll_or_throw(js::Runtime& runtime) {
    if (runtime.in_native_call() && !runtime.poll_interrupt())
        throw js::Thrown();
}

/// Pages build selectors from data, so the cache is bounded, in entries and in bytes; starting afresh keeps the
/// common case cheap. A page's own selectors take a few kilobytes each.
constexpr size_t MAX_SELECTORS = 512;
constexpr size_t MAX_SELECTOR_BYTES = 8 << 20;
/// What an entry takes besides the program and its text: the map's node, the shared block and the charge.
constexpr size_t SELECTOR_ENTRY_BYTES = 160;

} // namespace

void ChargingKeeper::reserve(size_t bytes) {
    grow_or_throw(runtime_, charge_, bytes);
}

void ChargingKeeper::poll() {
    poll_or_throw(runtime_);
}

js::Result<js::Value> ChargingKeeper::to_js(std::string text) {
    charge_.shrink(charge_.bytes());
    return runtime_.make(std::move(text));
}

DomState::TreeState::TreeState(js::Runtime& runtime, Tree tree)
    : charge(runtime), baseline(tree->memory_usage()), shadow_homes_charge(runtime), runtime_(runtime),
      tree_(std::move(tree)) {
    tree_->set_keeper(this);
}

DomState::TreeState::~TreeState() {
    tree_->set_keeper(nullptr);
}

void DomState::TreeState::reserve(size_t bytes) {
    grow_or_throw(runtime_, charge, bytes);
}

void DomState::TreeState::add_shadow_homes(std::span<const html::NodeId> nodes, html::NodeId home) {
    grow_or_throw(runtime_, shadow_homes_charge, nodes.size() * SHADOW_HOME_BYTES);
    for (const html::NodeId node : nodes)
        shadow_homes.insert_or_assign(node, home);
}

void DomState::TreeState::poll() {
    poll_or_throw(runtime_);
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
    // A node that a script holds may leave its shadow tree, and must still be known as its own.
    if (!state.shadow_homes.empty())
        shadow_home(tree, node);
    return wrapper;
}

std::shared_ptr<const html::Selector> DomState::selector(std::string_view text) {
    const auto held = [](const std::shared_ptr<CompiledSelector>& entry) {
        return entry->selector ? std::shared_ptr<const html::Selector>(entry, &*entry->selector) : nullptr;
    };
    if (const auto found = selectors_.find(text); found != selectors_.end())
        return held(found->second);

    auto entry = std::make_shared<CompiledSelector>(CompiledSelector{std::nullopt, js::MemoryCharge(runtime_)});
    ChargingKeeper keeper(runtime_, entry->charge);
    if (auto parsed = html::Selector::parse(text, &keeper))
        entry->selector = std::move(*parsed);
    // The compile's tokens are gone; what stays is the program, and the text as the entry's key.
    const size_t kept = SELECTOR_ENTRY_BYTES + (entry->selector ? entry->selector->memory_usage() : 0);
    const size_t cached = kept + text.size() + 1;
    if (cached > MAX_SELECTOR_BYTES) {
        entry->charge.shrink(entry->charge.bytes() - std::min(entry->charge.bytes(), kept));
        return held(entry);
    }
    if (selectors_.size() >= MAX_SELECTORS || selector_bytes_ + cached > MAX_SELECTOR_BYTES) {
        selectors_.clear();
        selector_bytes_ = 0;
    }
    // Usually less than the compile took, so the charge shrinks; but a selector that fails early took little.
    if (cached > entry->charge.bytes())
        grow_or_throw(runtime_, entry->charge, cached - entry->charge.bytes());
    else
        entry->charge.shrink(entry->charge.bytes() - cached);
    selector_bytes_ += cached;
    selectors_.emplace(std::string(text), entry);
    return held(entry);
}

bool DomState::is_holder(const Tree& tree, html::NodeId node) {
    const auto found = trees_.find(tree.get());
    return found != trees_.end() && found->second.holders.contains(node);
}

void DomState::add_shadow_root(const Tree& tree, html::NodeId root) {
    state_of(tree).add_shadow_homes({&root, 1}, root);
}

html::NodeId DomState::shadow_home(const Tree& tree, html::NodeId node) {
    TreeState& state = state_of(tree);
    const std::unordered_map<html::NodeId, html::NodeId>& homes = state.shadow_homes;
    if (homes.empty())
        return html::NO_NODE;
    // Each node climbed past learns the answer, so that reaching every node of a deep tree stays linear.
    std::vector<html::NodeId> climbed;
    html::NodeId home = html::NO_NODE;
    for (html::NodeId at = node; at != html::NO_NODE; at = tree->step(tree->parent(at))) {
        if (const auto found = homes.find(at); found != homes.end()) {
            home = found->second;
            break;
        }
        climbed.push_back(at);
    }
    state.add_shadow_homes(climbed, home);
    return home;
}

void DomState::inherit_shadow_home(const Tree& tree, html::NodeId source, html::NodeId copy) {
    if (const html::NodeId home = shadow_home(tree, source); home != html::NO_NODE)
        state_of(tree).add_shadow_homes({&copy, 1}, home);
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

std::shared_ptr<const html::Selector> compiled_selector(js::Runtime& runtime, std::string_view text) {
    return dom_state(runtime).selector(text);
}

std::string node_id_key(html::NodeId node) {
    return fmt::format("NodeId {{ value: {} }}", node);
}

} // namespace mavo::web::dom
