#pragma once

#include "html/document.h"
#include "html/selector.h"
#include "js/memory_charge.h"
#include "js/runtime.h"

#include <memory>
#include <optional>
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

/// What the bindings keep for one engine.
class DomState {
public:
    explicit DomState(js::Runtime& runtime) : runtime_(runtime) {}
    DomState(const DomState&) = delete;

    static DomState& of(Realm& realm);

    /// The script object of a node: made on the first request, the same one afterwards.
    js::Result<js::Value> wrap(const Tree& tree, html::NodeId node);

    /// Counts the tree's growth since it was first seen against the script memory limit, and throws the engine's
    /// out-of-memory error once that is passed. Every member that adds to a tree calls it after the change.
    js::Result<> account(const Tree& tree);

    /// A selector compiled once for the engine, or null when the text does not parse. The pointer lasts until the
    /// next call.
    const html::Selector* selector(std::string_view text);

    /// The holders that a template's `content` builds. They are elements, but inserting one moves its children, as a
    /// fragment would; a copy of one is a holder too.
    void add_holder(const Tree& tree, html::NodeId node) { state_of(tree).holders.insert(node); }
    bool is_holder(const Tree& tree, html::NodeId node);

    /// The fragment of a new shadow root. Its nodes keep belonging to its tree when they leave it.
    void add_shadow_root(const Tree& tree, html::NodeId root) { state_of(tree).shadow_homes[root] = root; }
    /// The root of the shadow tree that a node belongs to, or `NO_NODE` for a node of the page. A node belongs where
    /// it lay when scripts first reached it, or where the node it was cloned from belongs, wherever it stands now.
    html::NodeId shadow_home(const Tree& tree, html::NodeId node);
    /// A copy belongs to the shadow tree of the node it was cloned from.
    void inherit_shadow_home(const Tree& tree, html::NodeId source, html::NodeId copy);

private:
    struct TreeState {
        explicit TreeState(js::Runtime& runtime, size_t baseline) : charge(runtime), baseline(baseline) {}

        std::unordered_map<html::NodeId, js::Value> wrappers;
        std::unordered_set<html::NodeId> holders;
        /// Empty until the first shadow root; then, for each node seen since, the root of its shadow tree or
        /// `NO_NODE`.
        std::unordered_map<html::NodeId, html::NodeId> shadow_homes;
        js::MemoryCharge charge;
        /// What the tree held when it was first seen: the parser's work, which no script caused.
        size_t baseline;
    };

    TreeState& state_of(const Tree& tree);

    js::Runtime& runtime_;
    // The wrappers hold their tree, so no address is reused while its entry lives.
    std::unordered_map<const html::Document*, TreeState> trees_;
    std::unordered_map<std::string, std::optional<html::Selector>> selectors_;
};

js::Result<js::Value> node_to_js_element(js::Runtime& runtime, const Tree& tree, html::NodeId node);
/// A new plain array, a snapshot in the order given.
js::Result<js::Value> nodes_to_js_array(js::Runtime& runtime, const Tree& tree, std::span<const html::NodeId> nodes);
/// For a result that may be no node: `absent` for `NO_NODE`.
js::Result<js::Value> node_or(js::Runtime& runtime, const Tree& tree, html::NodeId node, js::Value absent);

/// The state of the runtime's realm.
DomState& dom_state(js::Runtime& runtime);

/// `DomState::account` of the runtime's realm.
js::Result<> account_growth(js::Runtime& runtime, const Tree& tree);

/// `DomState::selector` of the runtime's realm.
const html::Selector* compiled_selector(js::Runtime& runtime, std::string_view text);

/// "NodeId { value: 7 }": the key of a node in the side tables on `document`.
std::string node_id_key(html::NodeId node);

} // namespace mavo::web::dom
