/*
 * Keeps a registry-like tree in memory. AddKey and Find cut a path into names and walk down from
 * the root node with Child; the Open methods wrap the node found in a MemoryKey, which reads and
 * changes that node directly. Changes are therefore seen at once by other keys open on the same
 * node and by DefaultValue. Nothing here locks the tree.
 */
#include "Registry.h"

namespace tarmaq::platform {
namespace {

// Empty parts are dropped: "\A\\B\" gives A and B, and "" gives no parts, which is how an empty
// path comes to mean the root. The views point into the caller's text and must not outlive it.
std::vector<std::u16string_view> SplitPath(std::u16string_view path) {
    std::vector<std::u16string_view> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        auto next = path.find(u'\\', pos);
        if (next == std::u16string_view::npos)
            next = path.size();
        if (next > pos)
            parts.push_back(path.substr(pos, next - pos));
        pos = next + 1;
    }
    return parts;
}

// Only A to Z are folded, by adding 32 ('A' 65 becomes 'a' 97); other letters must match exactly.
bool SameKeyName(std::u16string_view a, std::u16string_view b) {
    // Registry key names compare without regard to case.
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Does not own its node, so the hive must outlive the key. Nodes are held by unique_ptr, so adding
// siblings does not move them.
class MemoryKey : public RegistryKey {
public:
    explicit MemoryKey(MemoryHive::Node* node) : node_(node) {}
    std::vector<std::u16string> SubkeyNames() override {
        std::vector<std::u16string> names;
        for (const auto& [name, child] : node_->children)
            names.push_back(name);
        return names;
    }
    void SetDefaultString(std::u16string_view value) override {
        node_->hasDefault = true;
        node_->defaultValue = value;
    }
    std::optional<std::u16string> ReadString(std::u16string_view name) override {
        const auto found = node_->values.find(std::u16string(name));
        if (found == node_->values.end())
            return std::nullopt;
        return found->second;
    }
    void SetString(std::u16string_view name, std::u16string_view value) override {
        node_->values[std::u16string(name)] = value;
    }
    void DeleteValue(std::u16string_view name) override {
        node_->values.erase(std::u16string(name));
    }

private:
    MemoryHive::Node* node_;
};

} // namespace

MemoryHive::Node* MemoryHive::Node::Child(std::u16string_view name) {
    for (auto& [childName, child] : children)
        if (SameKeyName(childName, name))
            return child.get();
    return nullptr;
}

// Parents made on the way get no default value: after adding "A\B", DefaultValue("A") is still
// nullptr. Adding an existing key again keeps its subkeys and replaces its default value.
void MemoryHive::AddKey(std::u16string_view path, std::u16string_view defaultValue) {
    Node* node = &root_;
    for (const auto part : SplitPath(path)) {
        Node* child = node->Child(part);
        if (!child) {
            node->children.emplace_back(std::u16string(part), std::make_unique<Node>());
            child = node->children.back().second.get();
        }
        node = child;
    }
    node->hasDefault = true;
    node->defaultValue = defaultValue;
}

// The const_cast lets const lookups and the Open methods share one walk; DefaultValue takes the
// result back as const.
MemoryHive::Node* MemoryHive::Find(std::u16string_view path) const {
    auto* node = const_cast<Node*>(&root_);
    for (const auto part : SplitPath(path)) {
        node = node->Child(part);
        if (!node)
            return nullptr;
    }
    return node;
}

// The pointer leads into the node itself, so a later SetDefaultString shows through it.
const std::u16string* MemoryHive::DefaultValue(std::u16string_view path) const {
    const Node* node = Find(path);
    return node && node->hasDefault ? &node->defaultValue : nullptr;
}

std::unique_ptr<RegistryKey> MemoryHive::OpenForListing(std::u16string_view path) {
    Node* node = Find(path);
    return node ? std::make_unique<MemoryKey>(node) : nullptr;
}

// Memory keys have no access rights, so all three ways of opening give the same kind of key.
std::unique_ptr<RegistryKey> MemoryHive::OpenForWriting(std::u16string_view path) {
    return OpenForListing(path);
}

std::unique_ptr<RegistryKey> MemoryHive::OpenForValues(std::u16string_view path) {
    return OpenForListing(path);
}

} // namespace tarmaq::platform
