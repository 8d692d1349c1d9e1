#include "html/document.h"

#include "base/ascii.h"
#include "base/process_memory.h"
#include "html/node_factory.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace mavo::html {

namespace {

constexpr size_t FIRST_BLOCK = 4096;
constexpr size_t LARGEST_BLOCK = size_t(1) << 20;

/// The smallest power of two that holds `size`, as an exponent of at least 1, so that a room of 0 stays "none".
uint8_t room_for(size_t size) {
    return static_cast<uint8_t>(std::max<size_t>(1, std::bit_width(std::max<size_t>(size, 2) - 1)));
}

} // namespace

/// The keeper's side of allocation: every growth asks first.
struct Budget {
    Keeper* keeper = nullptr;

    void take(size_t bytes) const {
        if (keeper && bytes > 0)
            keeper->reserve(bytes);
    }

    /// Before a buffer of `left` bytes is moved to one of `next`: the growth, where the keeper counts what the buffer
    /// left held toward the next; the whole of the next where it measures what is held, as both are while the one is
    /// copied to the other.
    void take_moving(size_t left, size_t next) const {
        if (keeper)
            take(keeper->counts_freed() ? next - std::min(next, left) : next);
    }

    /// Room for `wanted` items, asked for before it is allocated. Capacities double, so that growing one item at a
    /// time stays linear.
    template <class T>
    void make_room(std::vector<T>& items, size_t wanted) const {
        if (wanted <= items.capacity())
            return;
        const size_t capacity = std::max({wanted, items.capacity() * 2, size_t(8)});
        take_moving(items.capacity() * sizeof(T), capacity * sizeof(T));
        items.reserve(capacity);
    }
};

/// The names of a document beyond the known ones, numbered in the order they came. A page may bring hundreds of
/// thousands, so this is one flat table with open addressing: a probe reads a slot that holds the name's hash and
/// touches the spelling only on a match of the whole hash, and growing moves slots without reading a spelling.
class NameTable {
public:
    /// Its number among the names of this table.
    std::optional<uint32_t> find(std::string_view text) const {
        if (slots_.empty())
            return std::nullopt;
        const uint32_t hash = hash_of(text);
        for (size_t at = hash & mask();; at = (at + 1) & mask()) {
            const Slot slot = slots_[at];
            if (slot.number_plus_one == 0)
                return std::nullopt;
            if (slot.hash == hash && names_[slot.number_plus_one - 1] == text)
                return slot.number_plus_one - 1;
        }
    }

    /// Adds a name that `find` does not know, whose bytes outlive the table, and returns its number.
    uint32_t add(std::string_view stored, const Budget& budget) {
        budget.make_room(names_, names_.size() + 1);
        // At most half full, so that a probe for an absent name ends soon.
        if ((names_.size() + 1) * 2 > slots_.size())
            grow(budget);
        const auto number = static_cast<uint32_t>(names_.size());
        names_.push_back(stored);
        place({hash_of(stored), number + 1});
        return number;
    }

    std::string_view spelling(uint32_t number) const { return names_[number]; }
    size_t size() const { return names_.size(); }

    size_t memory_usage() const {
        return names_.capacity() * sizeof(std::string_view) + slots_.capacity() * sizeof(Slot);
    }

private:
    struct Slot {
        uint32_t hash = 0;
        /// 0 in an empty slot.
        uint32_t number_plus_one = 0;
    };

    static uint32_t hash_of(std::string_view text) {
        return static_cast<uint32_t>(std::hash<std::string_view>{}(text));
    }

    size_t mask() const { return slots_.size() - 1; }

    void place(Slot slot) {
        size_t at = slot.hash & mask();
        while (slots_[at].number_plus_one != 0)
            at = (at + 1) & mask();
        slots_[at] = slot;
    }

    void grow(const Budget& budget) {
        const size_t size = std::max<size_t>(64, slots_.size() * 2);
        budget.take_moving(slots_.capacity() * sizeof(Slot), size * sizeof(Slot));
        std::vector<Slot> old(size);
        old.swap(slots_);
        for (const Slot slot : old) {
            if (slot.number_plus_one != 0)
                place(slot);
        }
    }

    std::vector<std::string_view> names_;
    std::vector<Slot> slots_;
};

/// Text, attribute arrays and names live in blocks that are freed with the document.
struct Document::Storage {
    std::vector<std::unique_ptr<char[]>> blocks;
    char* cursor = nullptr;
    size_t left = 0;
    size_t next_block = FIRST_BLOCK;
    size_t bytes = 0;
    Budget budget;

    /// Names beyond the known ones, by value minus `KNOWN_NAME_COUNT`.
    NameTable names;

    /// Whether each node lies in the document, while `connected_valid`; nodes past the end are detached.
    std::vector<uint8_t> connected;
    bool connected_valid = false;
    /// Each id with its first connected element, sorted by id.
    std::vector<std::pair<std::string_view, NodeId>> ids;
    bool ids_valid = false;
    /// Each shadow root with its host, sorted by root, as roots are made in that order.
    std::vector<std::pair<NodeId, NodeId>> hosts;

    std::string doctype_public_id;
    std::string doctype_system_id;

    void* allocate(size_t size, size_t align) {
        size_t padding = (align - reinterpret_cast<uintptr_t>(cursor) % align) % align;
        if (cursor == nullptr || padding + size > left) {
            size_t block = std::max(next_block, size + align);
            // Under a limit on the address space, one block of a document would hold a page of the allocator's nearly
            // alone, whichever it took next; elsewhere only what is touched counts, and the page is shared.
            if (takes_large_page(block) && address_space_limited())
                block = LARGEST_BLOCK;
            budget.make_room(blocks, blocks.size() + 1);
            budget.take(block);
            next_block = std::min(next_block * 2, LARGEST_BLOCK);
            blocks.push_back(std::make_unique<char[]>(block));
            bytes += block;
            cursor = blocks.back().get();
            left = block;
            padding = (align - reinterpret_cast<uintptr_t>(cursor) % align) % align;
        }
        char* start = cursor + padding;
        cursor = start + size;
        left -= padding + size;
        return start;
    }

    char* allocate_text(size_t size) { return static_cast<char*>(allocate(size, 1)); }

    std::string_view store(std::string_view text) {
        if (text.empty())
            return {};
        char* copy = allocate_text(text.size());
        std::memcpy(copy, text.data(), text.size());
        return {copy, text.size()};
    }

    Attribute* allocate_attributes(size_t count) {
        return static_cast<Attribute*>(allocate(count * sizeof(Attribute), alignof(Attribute)));
    }

    void forget_indexes() {
        connected_valid = false;
        ids_valid = false;
    }
};

Document::Document() : storage_(std::make_unique<Storage>()) {
    nodes_.emplace_back();
}

Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

size_t Document::memory_usage() const {
    const Storage& storage = *storage_;
    return sizeof(*this) + sizeof(Storage) + nodes_.capacity() * sizeof(Node) + storage.bytes +
           storage.blocks.capacity() * sizeof(void*) + storage.names.memory_usage() + storage.connected.capacity() +
           storage.ids.capacity() * sizeof(storage.ids[0]) + storage.hosts.capacity() * sizeof(storage.hosts[0]);
}

void Document::set_keeper(Keeper* keeper) {
    storage_->budget.keeper = keeper;
}

void Document::poll() const {
    steps_to_poll_ = Keeper::POLL_INTERVAL;
    if (Keeper* keeper = storage_->budget.keeper)
        keeper->poll();
}

size_t Document::bytes_of_nodes(size_t count) {
    return count * sizeof(Node);
}

void Document::reserve_nodes(size_t count) {
    storage_->budget.make_room(nodes_, nodes_.size() + count);
}

Name Document::intern(std::string_view text) {
    if (const Name known = find_known_name(text); known != Name::None || text.empty())
        return known;
    Storage& storage = *storage_;
    if (const auto found = storage.names.find(text))
        return static_cast<Name>(KNOWN_NAME_COUNT + *found);
    const uint32_t number = storage.names.add(storage.store(text), storage.budget);
    name_count_ = storage.names.size();
    return static_cast<Name>(KNOWN_NAME_COUNT + number);
}

std::optional<Name> Document::find_name(std::string_view text) const {
    if (const Name known = find_known_name(text); known != Name::None || text.empty())
        return known;
    if (const auto found = storage_->names.find(text))
        return static_cast<Name>(KNOWN_NAME_COUNT + *found);
    return std::nullopt;
}

std::string_view Document::spelling(Name name) const {
    const auto value = static_cast<size_t>(name);
    return value < KNOWN_NAME_COUNT ? KNOWN_NAMES[value] : storage_->names.spelling(value - KNOWN_NAME_COUNT);
}

NodeId Document::parent_element(NodeId node) const {
    const NodeId up = parent(node);
    return up != NO_NODE && is_element(up) ? up : NO_NODE;
}

NodeId Document::first_element_child(NodeId node) const {
    NodeId child = first_child(node);
    while (child != NO_NODE && !is_element(child))
        child = next_sibling(child);
    return child;
}

NodeId Document::last_element_child(NodeId node) const {
    NodeId child = last_child(node);
    while (child != NO_NODE && !is_element(child))
        child = previous_sibling(child);
    return child;
}

NodeId Document::previous_element_sibling(NodeId node) const {
    do
        node = previous_sibling(node);
    while (node != NO_NODE && !is_element(node));
    return node;
}

NodeId Document::next_element_sibling(NodeId node) const {
    do
        node = next_sibling(node);
    while (node != NO_NODE && !is_element(node));
    return node;
}

NodeId Document::root_of(NodeId node) const {
    while (parent(node) != NO_NODE)
        node = step(parent(node));
    return node;
}

bool Document::contains(NodeId ancestor, NodeId node) const {
    for (; node != NO_NODE; node = step(parent(node))) {
        if (node == ancestor)
            return true;
    }
    return false;
}

bool Document::is_connected(NodeId node) const {
    Storage& storage = *storage_;
    if (!storage.connected_valid) {
        storage.budget.make_room(storage.connected, nodes_.size());
        storage.connected.assign(nodes_.size(), 0);
        for (NodeId at = DOCUMENT_NODE; at != NO_NODE; at = next_in_order(at, DOCUMENT_NODE))
            storage.connected[at] = 1;
        storage.connected_valid = true;
    }
    return node < storage.connected.size() && storage.connected[node] != 0;
}

NodeId Document::find_first(Name tag, NodeId root) const {
    for (const NodeId element : descendant_elements(root)) {
        if (name(element) == tag)
            return element;
    }
    return NO_NODE;
}

NodeId Document::find_by_id(std::string_view id) const {
    if (id.empty())
        return NO_NODE;
    Storage& storage = *storage_;
    // Detaching keeps the index: what is left keeps its order, so only an entry that went needs a new walk.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!storage.ids_valid) {
            std::vector<std::pair<std::string_view, NodeId>> found;
            for (const NodeId element : descendant_elements(DOCUMENT_NODE)) {
                if (const auto value = attribute(element, Name::Id); value && !value->empty())
                    found.emplace_back(*value, element);
            }
            // Stable, so that the first of equal ids in document order comes first.
            std::ranges::stable_sort(found, {}, &std::pair<std::string_view, NodeId>::first);
            storage.ids.clear();
            storage.budget.make_room(storage.ids, found.size());
            storage.ids.assign(found.begin(), found.end());
            storage.ids_valid = true;
        }
        const auto found = std::ranges::lower_bound(storage.ids, id, {}, &std::pair<std::string_view, NodeId>::first);
        if (found == storage.ids.end() || found->first != id)
            return NO_NODE;
        if (is_connected(found->second))
            return found->second;
        storage.ids_valid = false;
    }
    return NO_NODE;
}

std::string Document::text_content(NodeId node) const {
    std::string out;
    append_text_content(node, out);
    return out;
}

void Document::append_text_content(NodeId node, std::string& out) const {
    if (is_text(node)) {
        out += data(node);
        return;
    }
    for (const NodeId at : descendants(node)) {
        if (is_text(at))
            out += data(at);
    }
}

std::optional<std::string_view> Document::attribute(NodeId node, std::string_view name) const {
    const std::optional<Name> interned = find_name(name);
    if (!interned)
        return std::nullopt;
    return attribute(node, *interned);
}

bool Document::has_class(NodeId node, std::string_view token) const {
    const std::optional<std::string_view> classes = attribute(node, Name::Class);
    // No run between white space holds white space.
    if (!classes || token.empty() || std::ranges::any_of(token, is_ascii_whitespace))
        return false;
    // This is the inner loop of every class selector, so it looks only where the token's first character stands:
    // where white space bounds both ends, the text is the token exactly when it reads the same, and a comparison that
    // starts a run stops within it, so the whole is linear. A long list polls once for every few kilobytes, as a walk
    // does for every node; a step for every run would cost the common short list more than its comparisons.
    constexpr ptrdiff_t BYTES_PER_STEP = 4096;
    const char* const begin = classes->data();
    const char* const end = begin + classes->size();
    const auto length = static_cast<ptrdiff_t>(token.size());
    const char* polled = begin;
    for (const char* from = begin; end - from >= length;) {
        // The places where the token could start, within the next few kilobytes.
        const ptrdiff_t window = std::min(end - from - length + 1, BYTES_PER_STEP);
        const auto* at = static_cast<const char*>(std::memchr(from, token[0], static_cast<size_t>(window)));
        if (at && (at == begin || is_ascii_whitespace(at[-1])) &&
            (end - at == length || is_ascii_whitespace(at[length])) && std::memcmp(at, token.data(), token.size()) == 0)
            return true;
        from = at ? at + 1 : from + window;
        if (from - polled >= BYTES_PER_STEP) {
            step(node);
            polled = from;
        }
    }
    return false;
}

NodeId Document::add_node(NodeKind kind, std::string_view stored_text) {
    reserve_nodes(1);
    const auto id = static_cast<NodeId>(nodes_.size());
    Node& node = nodes_.emplace_back();
    node.kind = kind;
    node.text = stored_text.data();
    node.size = static_cast<uint32_t>(stored_text.size());
    return id;
}

NodeId Document::add_element(Name name, Namespace space, std::span<const Attribute> stored_attributes) {
    // All is asked for first, so that a refusal leaves no template without its contents.
    const bool is_template = name == Name::Template && space == Namespace::Html;
    reserve_nodes(is_template ? 2 : 1);
    const uint8_t room = stored_attributes.empty() ? 0 : room_for(stored_attributes.size());
    Attribute* attributes = room == 0 ? nullptr : storage_->allocate_attributes(size_t(1) << room);
    const auto id = static_cast<NodeId>(nodes_.size());
    Node& node = nodes_.emplace_back();
    node.kind = NodeKind::Element;
    node.name = name;
    node.space = space;
    node.room = room;
    node.attributes = attributes;
    std::ranges::copy(stored_attributes, attributes);
    node.size = static_cast<uint32_t>(stored_attributes.size());
    if (is_template)
        add_node(NodeKind::Fragment);
    return id;
}

NodeId Document::create_element(Name name, Namespace space) {
    return add_element(name, space, {});
}

NodeId Document::create_element(std::string_view name, Namespace space) {
    return add_element(intern(name), space, {});
}

NodeId Document::create_text(std::string_view text) {
    return add_node(NodeKind::Text, storage_->store(text));
}

NodeId Document::create_comment(std::string_view text) {
    return add_node(NodeKind::Comment, storage_->store(text));
}

NodeId Document::create_fragment() {
    return add_node(NodeKind::Fragment);
}

NodeId Document::create_shadow_root(NodeId host) {
    Storage& storage = *storage_;
    storage.budget.make_room(storage.hosts, storage.hosts.size() + 1);
    const NodeId root = add_node(NodeKind::Fragment);
    storage.hosts.emplace_back(root, host);
    nodes_[host].hosts_shadow = true;
    return root;
}

NodeId Document::host_of(NodeId root) const {
    if (kind(root) != NodeKind::Fragment)
        return NO_NODE;
    const auto& hosts = storage_->hosts;
    const auto found = std::ranges::lower_bound(hosts, root, {}, &std::pair<NodeId, NodeId>::first);
    return found != hosts.end() && found->first == root ? found->second : NO_NODE;
}

NodeId Document::clone_alone(NodeId node) {
    const Node& record = nodes_[node];
    switch (record.kind) {
    case NodeKind::Element: {
        // The values are copied as well: the original's may later be overwritten in place.
        std::vector<Attribute> copies(record.attributes, record.attributes + record.size);
        for (Attribute& copy : copies) {
            copy.value = storage_->store(copy.value);
            copy.room = 0;
        }
        return add_element(record.name, record.space, copies);
    }
    case NodeKind::Document: return add_node(NodeKind::Fragment);
    default: {
        const std::string_view text = storage_->store(data(node));
        const NodeId copy = add_node(record.kind, text);
        nodes_[copy].name = nodes_[node].name;
        return copy;
    }
    }
}

NodeId Document::clone(NodeId node, bool deep) {
    const NodeId copy = clone_alone(node);
    if (!deep)
        return copy;
    // Pairs of an original whose children are still to copy and its copy. Template contents count as children of
    // the template's contents copy, so they are queued with it.
    std::vector<std::pair<NodeId, NodeId>> pending{{node, copy}};
    while (!pending.empty()) {
        const auto [original, duplicate] = pending.back();
        pending.pop_back();
        if (const NodeId content = template_content(original); content != NO_NODE)
            pending.emplace_back(content, template_content(duplicate));
        for (NodeId child = first_child(original); child != NO_NODE; child = step(next_sibling(child))) {
            const NodeId child_copy = clone_alone(child);
            NodeFactory::link(*this, duplicate, child_copy, NO_NODE);
            pending.emplace_back(child, child_copy);
        }
    }
    return copy;
}

NodeId Document::container_of(NodeId node) const {
    if (const NodeId up = parent(node); up != NO_NODE)
        return up;
    if (const NodeId owner = template_of(node); owner != NO_NODE)
        return owner;
    return host_of(node);
}

bool Document::lies_within(NodeId node, NodeId ancestor) const {
    for (NodeId at = node; at != NO_NODE; at = step(container_of(at))) {
        if (at == ancestor)
            return true;
    }
    return false;
}

bool Document::can_hold_children(NodeId node) const {
    const NodeKind node_kind = kind(node);
    return node_kind != NodeKind::Text && node_kind != NodeKind::Comment && node_kind != NodeKind::Doctype;
}

bool Document::can_insert(NodeId parent, NodeId node) const {
    const NodeKind node_kind = kind(node);
    if (!can_hold_children(parent) || node_kind == NodeKind::Document || node_kind == NodeKind::Fragment)
        return false;
    // A node with nothing below it can only be the parent itself, so building a deep tree one leaf at a time stays
    // linear.
    if (first_child(node) == NO_NODE && template_content(node) == NO_NODE && !nodes_[node].hosts_shadow)
        return node != parent;
    return !lies_within(parent, node);
}

bool Document::insert_before(NodeId parent, NodeId node, NodeId reference) {
    if (!can_insert(parent, node) || (reference != NO_NODE && this->parent(reference) != parent))
        return false;
    if (reference != node)
        move(parent, node, reference);
    return true;
}

bool Document::move_children(NodeId source, NodeId parent, NodeId reference) {
    if (!can_hold_children(parent) || lies_within(parent, source) ||
        (reference != NO_NODE && this->parent(reference) != parent))
        return false;
    while (first_child(source) != NO_NODE)
        move(parent, step(first_child(source)), reference);
    return true;
}

void Document::move(NodeId parent, NodeId node, NodeId reference) {
    Storage& storage = *storage_;
    // What the index may need is asked for first, so that a refusal leaves the node where it was.
    if (storage.connected_valid)
        storage.budget.make_room(storage.connected, nodes_.size());
    const bool was_connected = storage.connected_valid && is_connected(node);
    NodeFactory::unlink(*this, node);
    NodeFactory::link(*this, parent, node, reference);
    // The connected index survives moves: only the moved subtree can change, and only when it changes sides. It is
    // invalid while it is brought up to date, which the keeper may stop.
    storage.ids_valid = false;
    if (storage.connected_valid) {
        const bool connected = is_connected(parent);
        if (connected != was_connected) {
            storage.connected_valid = false;
            storage.connected.resize(nodes_.size(), 0);
            for (NodeId at = node; at != NO_NODE; at = next_in_order(at, node))
                storage.connected[at] = connected ? 1 : 0;
            storage.connected_valid = true;
        }
    }
}

void Document::detach(NodeId node) {
    if (parent(node) == NO_NODE)
        return;
    Storage& storage = *storage_;
    const bool was_connected = storage.connected_valid && is_connected(node);
    NodeFactory::unlink(*this, node);
    if (was_connected) {
        storage.connected_valid = false;
        for (NodeId at = node; at != NO_NODE; at = next_in_order(at, node))
            storage.connected[at] = 0;
        storage.connected_valid = true;
    }
}

void Document::detach_children(NodeId node) {
    while (first_child(node) != NO_NODE)
        detach(step(first_child(node)));
}

void Document::set_data(NodeId node, std::string_view text) {
    Node& record = nodes_[node];
    if (record.kind != NodeKind::Text && record.kind != NodeKind::Comment)
        return;
    char* place = nullptr;
    if (record.room != 0 && text.size() <= (size_t(1) << record.room)) {
        place = const_cast<char*>(record.text);
    } else {
        record.room = room_for(text.size());
        place = storage_->allocate_text(size_t(1) << record.room);
    }
    std::memmove(place, text.data(), text.size());
    record.text = place;
    record.size = static_cast<uint32_t>(text.size());
}

void Document::add_attribute(NodeId element, const Attribute& stored) {
    Node& record = nodes_[element];
    if (record.size == 0 || record.room == 0 || record.size == (size_t(1) << record.room)) {
        const uint8_t room = room_for(record.size + 1);
        Attribute* grown = storage_->allocate_attributes(size_t(1) << room);
        std::copy(record.attributes, record.attributes + record.size, grown);
        record.attributes = grown;
        record.room = room;
    }
    record.attributes[record.size++] = stored;
}

void Document::set_attribute(NodeId node, Name name, std::string_view value) {
    Node& record = nodes_[node];
    if (record.kind != NodeKind::Element)
        return;
    if (name == Name::Id)
        storage_->ids_valid = false;
    for (Attribute& existing : std::span(record.attributes, record.size)) {
        if (existing.name != name)
            continue;
        if (existing.room != 0 && value.size() <= (size_t(1) << existing.room)) {
            char* place = const_cast<char*>(existing.value.data());
            std::memmove(place, value.data(), value.size());
            existing.value = {place, value.size()};
        } else {
            existing.room = room_for(value.size());
            char* place = storage_->allocate_text(size_t(1) << existing.room);
            std::memcpy(place, value.data(), value.size());
            existing.value = {place, value.size()};
        }
        return;
    }
    const uint8_t room = room_for(value.size());
    char* place = storage_->allocate_text(size_t(1) << room);
    std::memcpy(place, value.data(), value.size());
    add_attribute(node,
                  Attribute{.name = name, .space = Namespace::None, .room = room, .value = {place, value.size()}});
}

void Document::set_attribute(NodeId node, std::string_view name, std::string_view value) {
    if (is_element(node))
        set_attribute(node, intern(name), value);
}

bool Document::remove_attribute(NodeId node, Name name) {
    Node& record = nodes_[node];
    if (record.kind != NodeKind::Element)
        return false;
    Attribute* begin = record.attributes;
    Attribute* end = begin + record.size;
    Attribute* kept = std::remove_if(begin, end, [name](const Attribute& attribute) { return attribute.name == name; });
    record.size = static_cast<uint32_t>(kept - begin);
    if (kept != end && name == Name::Id)
        storage_->ids_valid = false;
    return kept != end;
}

bool Document::remove_attribute(NodeId node, std::string_view name) {
    const std::optional<Name> interned = find_name(name);
    return interned && remove_attribute(node, *interned);
}

std::string_view namespace_uri(Namespace space) {
    switch (space) {
    case Namespace::None: return "";
    case Namespace::Html: return "http://www.w3.org/1999/xhtml";
    case Namespace::Svg: return "http://www.w3.org/2000/svg";
    case Namespace::MathMl: return "http://www.w3.org/1998/Math/MathML";
    case Namespace::XLink: return "http://www.w3.org/1999/xlink";
    case Namespace::Xml: return "http://www.w3.org/XML/1998/namespace";
    case Namespace::Xmlns: return "http://www.w3.org/2000/xmlns/";
    }
    return "";
}

std::string_view Attribute::prefix() const {
    switch (space) {
    case Namespace::XLink: return "xlink";
    case Namespace::Xml: return "xml";
    case Namespace::Xmlns: return "xmlns";
    default: return "";
    }
}

NodeFactory::NodeFactory(Document& document) : document_(document) {
    document.storage_->forget_indexes();
}

void NodeFactory::reserve_nodes(size_t count) {
    if (count > document_.nodes_.size())
        document_.reserve_nodes(count - document_.nodes_.size());
}

void NodeFactory::release_unused_nodes() {
    std::vector<Document::Node>& nodes = document_.nodes_;
    if (nodes.capacity() <= 2 * nodes.size())
        return;
    document_.storage_->budget.take_moving(nodes.capacity() * sizeof(Document::Node),
                                           nodes.size() * sizeof(Document::Node));
    nodes.shrink_to_fit();
}

NodeId NodeFactory::element(Name name, Namespace space, std::span<const Attribute> attributes) {
    Document::Storage& storage = *document_.storage_;
    const NodeId id = document_.add_element(name, space, {});
    if (attributes.empty())
        return id;
    // Exactly as many as there are, with no room to grow in place: a parsed element seldom gains attributes, and a
    // page of elements of one attribute each would otherwise hold twice what it needs.
    Document::Node& record = document_.nodes_[id];
    record.room = 0;
    record.attributes = storage.allocate_attributes(attributes.size());
    record.size = static_cast<uint32_t>(attributes.size());
    size_t total = 0;
    for (const Attribute& attribute : attributes)
        total += attribute.value.size();
    char* values = storage.allocate_text(total);
    for (size_t index = 0; index < attributes.size(); ++index) {
        const std::string_view value = attributes[index].value;
        std::memcpy(values, value.data(), value.size());
        record.attributes[index] =
            Attribute{attributes[index].name, attributes[index].space, 0, {values, value.size()}};
        values += value.size();
    }
    return id;
}

NodeId NodeFactory::text(std::string_view text) {
    return document_.add_node(NodeKind::Text, document_.storage_->store(text));
}

NodeId NodeFactory::comment(std::string_view text) {
    return document_.add_node(NodeKind::Comment, document_.storage_->store(text));
}

NodeId NodeFactory::fragment() {
    return document_.add_node(NodeKind::Fragment);
}

NodeId NodeFactory::doctype(std::string_view name) {
    return document_.add_node(NodeKind::Doctype, document_.storage_->store(name));
}

void NodeFactory::set_doctype_info(std::string_view public_id, std::string_view system_id, bool quirks) {
    Document::Storage& storage = *document_.storage_;
    storage.doctype_public_id = public_id;
    storage.doctype_system_id = system_id;
    document_.doctype_info_ = {storage.doctype_public_id, storage.doctype_system_id, quirks};
}

void NodeFactory::append_text(NodeId text, std::string_view more) {
    Document::Node& record = document_.nodes_[text];
    const size_t size = record.size + more.size();
    if (record.room == 0 || size > (size_t(1) << record.room)) {
        record.room = room_for(size * 2);
        char* grown = document_.storage_->allocate_text(size_t(1) << record.room);
        std::memcpy(grown, record.text, record.size);
        record.text = grown;
    }
    std::memcpy(const_cast<char*>(record.text) + record.size, more.data(), more.size());
    record.size = static_cast<uint32_t>(size);
}

void NodeFactory::add_missing_attributes(NodeId element, std::span<const Attribute> attributes) {
    for (const Attribute& attribute : attributes) {
        const auto present = document_.attributes(element);
        if (std::ranges::none_of(present, [&](const Attribute& have) { return have.name == attribute.name; }))
            document_.add_attribute(
                element, Attribute{attribute.name, attribute.space, 0, document_.storage_->store(attribute.value)});
    }
}

void NodeFactory::append(NodeId parent, NodeId child) {
    link(document_, parent, child, NO_NODE);
}

void NodeFactory::insert_before(NodeId parent, NodeId child, NodeId reference) {
    link(document_, parent, child, reference);
}

void NodeFactory::detach(NodeId node) {
    unlink(document_, node);
}

void NodeFactory::link(Document& document, NodeId parent, NodeId child, NodeId reference) {
    auto& nodes = document.nodes_;
    const NodeId before = reference == NO_NODE ? nodes[parent].last_child : nodes[reference].previous_sibling;
    nodes[child].parent = parent;
    nodes[child].previous_sibling = before;
    nodes[child].next_sibling = reference;
    if (before == NO_NODE)
        nodes[parent].first_child = child;
    else
        nodes[before].next_sibling = child;
    if (reference == NO_NODE)
        nodes[parent].last_child = child;
    else
        nodes[reference].previous_sibling = child;
}

void NodeFactory::unlink(Document& document, NodeId node) {
    auto& nodes = document.nodes_;
    const NodeId parent = nodes[node].parent;
    if (parent == NO_NODE)
        return;
    const NodeId before = nodes[node].previous_sibling;
    const NodeId after = nodes[node].next_sibling;
    if (before == NO_NODE)
        nodes[parent].first_child = after;
    else
        nodes[before].next_sibling = after;
    if (after == NO_NODE)
        nodes[parent].last_child = before;
    else
        nodes[after].previous_sibling = before;
    nodes[node].parent = nodes[node].previous_sibling = nodes[node].next_sibling = NO_NODE;
}

} // namespace mavo::html
