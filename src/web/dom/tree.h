#pragma once

#include "html/document.h"
#include "html/selector.h"
#include "js/memory_charge.h"
#include "js/runtime.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// How the nodes of a page tree reach scripts. Every script object of a node is an `Element`, whatever the node's kind,
// and a node has one such object for the life of its tree: state that a script keeps on it stays, and `===` holds.
namespace mavo::web {
struct Realm;
}

namespace mavo::web::dom {

/// A page tree, shared by the engine and by every script object of one of its nodes. Shadow trees, fragments and
/// template contents are detached roots inside it, so a node id names one node across all of them.
using Tree = std::shared_ptr<html::Document>;

/// The keeper of native work that a call from script has done for it, other than the tree's own growth: it charges
/// `charge` and polls the interrupt, refusing and stopping as a tree's keeper does.
class ChargingKeeper final : public html::Keeper {
public:
    ChargingKeeper(js::Runtime& runtime, js::MemoryCharge& charge) : runtime_(runtime), charge_(charge) {}
    ChargingKeeper(const ChargingKeeper&) = delete;
    ~ChargingKeeper() = default;

    void reserve(size_t bytes) override;
    void poll() override;
    /// Gives back what was reserved for memory that has since been freed.
    void release(size_t bytes) { charge_.shrink(bytes); }

    /// Text built under this keeper, as the script's own string. The charge ends as the string is made, since the
    /// script heap charges the string itself: the text is held twice only while it is copied.
    js::Result<js::Value> to_js(std::string text);

private:
    js::Runtime& runtime_;
    js::MemoryCharge& charge_;
};

/// What a query of a selector may take while it runs: charged as it grows, and given back when this ends.
class QueryScratch {
public:
    explicit QueryScratch(js::Runtime& runtime) : charge_(runtime), keeper_(runtime, charge_) {}
    QueryScratch(const QueryScratch&) = delete;

    html::Keeper* keeper() { return &keeper_; }

private:
    js::MemoryCharge charge_;
    ChargingKeeper keeper_;
};

/// The text that `build` makes, given a `ChargingKeeper` to ask, as the script's string; see `to_js`.
template <class Build>
js::Result<js::Value> charged_text(js::Runtime& runtime, Build build) {
    js::MemoryCharge charge(runtime);
    ChargingKeeper keeper(runtime, charge);
    std::string text = build(keeper);
    return keeper.to_js(std::move(text));
}

/// What the bindings keep for one engine.
class DomState {
public:
    explicit DomState(js::Runtime& runtime) : runtime_(runtime) {}
    DomState(const DomState&) = delete;

    static DomState& of(Realm& realm);

    /// The script object of a node: made on the first request, the same one afterwards.
    js::Result<js::Value> wrap(const Tree& tree, html::NodeId node);

    /// Takes charge of a tree, once: from then on the tree asks the engine for every byte before it grows by it, and
    /// its walks poll the engine's interrupt. In a call from script, growth past the script memory limit throws the
    /// engine's out-of-memory error before the tree changes, and the interrupt ends a walk with the engine's
    /// interrupt error; elsewhere growth is counted without refusal and walks go on. What the tree held before is the
    /// parser's work, which no script caused. Every tree that a script object stands over is kept so.
    void keep(const Tree& tree) { state_of(tree); }

    /// What a kept tree held when it was taken in charge, and what it has been granted since. At every moment
    /// between two calls, `tree->memory_usage() == baseline + charged`: nothing in the tree grows uncharged.
    struct Charge {
        size_t baseline = 0;
        size_t charged = 0;
    };
    /// None for a tree that is not kept.
    std::optional<Charge> charge_of(const Tree& tree) const;

    /// A selector compiled once for the engine, or null when the text does not parse. Its compile and what it keeps
    /// are charged to the script memory limit, and the compile polls the interrupt, as the tree's growth and walks
    /// do; one that would not fit throws the engine's out-of-memory error. The cache is bounded in bytes; a selector
    /// too large for it is charged for as long as it is held.
    std::shared_ptr<const html::Selector> selector(std::string_view text);

    /// The holders that a template's `content` builds. They are elements, but inserting one moves its children, as a
    /// fragment would; a copy of one is a holder too.
    void add_holder(const Tree& tree, html::NodeId node) { state_of(tree).holders.insert(node); }
    bool is_holder(const Tree& tree, html::NodeId node);

    /// The fragment of a new shadow root. Its nodes keep belonging to its tree when they leave it.
    void add_shadow_root(const Tree& tree, html::NodeId root);
    /// The root of the shadow tree that a node belongs to, or `NO_NODE` for a node of the page. A node belongs where
    /// it lay when scripts first reached it, or where the node it was cloned from belongs, wherever it stands now.
    html::NodeId shadow_home(const Tree& tree, html::NodeId node);
    /// A copy belongs to the shadow tree of the node it was cloned from.
    void inherit_shadow_home(const Tree& tree, html::NodeId source, html::NodeId copy);

private:
    class TreeState final : public html::Keeper {
    public:
        TreeState(js::Runtime& runtime, Tree tree);
        TreeState(const TreeState&) = delete;
        ~TreeState();

        void reserve(size_t bytes) override;
        void poll() override;

        /// Records the shadow tree that `nodes` belong to, charged as `reserve` charges the tree.
        void add_shadow_homes(std::span<const html::NodeId> nodes, html::NodeId home);

        std::unordered_map<html::NodeId, js::Value> wrappers;
        std::unordered_set<html::NodeId> holders;
        /// Empty until the first shadow root; then, for each node seen since, the root of its shadow tree or
        /// `NO_NODE`.
        std::unordered_map<html::NodeId, html::NodeId> shadow_homes;
        js::MemoryCharge charge;
        /// What the tree held when it was first seen.
        size_t baseline;
        /// What `shadow_homes` holds, which is the engine's and not the tree's.
        js::MemoryCharge shadow_homes_charge;

    private:
        js::Runtime& runtime_;
        Tree tree_;
    };

    TreeState& state_of(const Tree& tree);

    js::Runtime& runtime_;
    // Each entry holds its tree, so no address is reused while it lives; the tree holds the entry's address.
    std::unordered_map<const html::Document*, TreeState> trees_;
    /// A selector, or none for a text that does not parse, and the charge for its bytes and its entry's.
    struct CompiledSelector {
        std::optional<html::Selector> selector;
        js::MemoryCharge charge;
    };
    struct TextHash : std::hash<std::string_view> {
        using is_transparent = void;
    };
    std::unordered_map<std::string, std::shared_ptr<CompiledSelector>, TextHash, std::equal_to<>> selectors_;
    /// What the entries of `selectors_` are charged.
    size_t selector_bytes_ = 0;
};

js::Result<js::Value> node_to_js_element(js::Runtime& runtime, const Tree& tree, html::NodeId node);
/// A new plain array, a snapshot in the order given.
js::Result<js::Value> nodes_to_js_array(js::Runtime& runtime, const Tree& tree, std::span<const html::NodeId> nodes);
/// For a result that may be no node: `absent` for `NO_NODE`.
js::Result<js::Value> node_or(js::Runtime& runtime, const Tree& tree, html::NodeId node, js::Value absent);

/// The state of the runtime's realm.
DomState& dom_state(js::Runtime& runtime);

/// `DomState::selector` of the runtime's realm.
std::shared_ptr<const html::Selector> compiled_selector(js::Runtime& runtime, std::string_view text);

/// "NodeId { value: 7 }": the key of a node in the side tables on `document`.
std::string node_id_key(html::NodeId node);

} // namespace mavo::web::dom
