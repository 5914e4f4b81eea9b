#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarmaq::platform {

class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One open key. Closed when destroyed.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    // The names of the direct subkeys, in the order the registry enumerates them.
    virtual std::vector<std::u16string> SubkeyNames() = 0;
    // Sets the default (unnamed) value to a string. Throws RegistryError on failure.
    virtual void SetDefaultString(std::u16string_view value) = 0;
    // A named string value: read (none when it is not there or no string), set, removed
    // (nothing to do when it is not there). Set and remove throw RegistryError on failure.
    virtual std::optional<std::u16string> ReadString(std::u16string_view name) = 0;
    virtual void SetString(std::u16string_view name, std::u16string_view value) = 0;
    virtual void DeleteValue(std::u16string_view name) = 0;
};

// The registry under HKEY_USERS.
class RegistryHive {
public:
    virtual ~RegistryHive() = default;
    // Opens an existing key ("" is the root itself); never creates one. nullptr when the
    // key does not exist or cannot be opened.
    virtual std::unique_ptr<RegistryKey> OpenForListing(std::u16string_view path) = 0;
    virtual std::unique_ptr<RegistryKey> OpenForWriting(std::u16string_view path) = 0;
    // For reading and writing named values.
    virtual std::unique_ptr<RegistryKey> OpenForValues(std::u16string_view path) = 0;
    // The name of the running user's own key (the string form of the process token's
    // user); empty when it cannot be found.
    virtual std::u16string CurrentUserKeyName() = 0;
};

// An in-process hive: keys by backslash-separated path, subkeys in insertion order.
// Stands in for the registry where there is none, and lets tests build their own.
class MemoryHive : public RegistryHive {
public:
    struct Node {
        std::vector<std::pair<std::u16string, std::unique_ptr<Node>>> children;
        bool hasDefault = false;
        std::u16string defaultValue;
        std::map<std::u16string, std::u16string> values;
        Node* Child(std::u16string_view name);
    };

    // Creates the key and any missing parents (for building a hive).
    void AddKey(std::u16string_view path, std::u16string_view defaultValue = u"x");
    // The default value of a key, or nullptr when there is no such key or value.
    const std::u16string* DefaultValue(std::u16string_view path) const;

    std::unique_ptr<RegistryKey> OpenForListing(std::u16string_view path) override;
    std::unique_ptr<RegistryKey> OpenForWriting(std::u16string_view path) override;
    std::unique_ptr<RegistryKey> OpenForValues(std::u16string_view path) override;
    std::u16string CurrentUserKeyName() override { return currentUser_; }
    void SetCurrentUser(std::u16string name) { currentUser_ = std::move(name); }

private:
    Node* Find(std::u16string_view path) const;
    Node root_;
    std::u16string currentUser_;
};

// The hive of the running system: the real registry on Windows; elsewhere a process-wide
// MemoryHive holding the service keys and the current user's key with its sound scheme.
RegistryHive& SystemHive();

} // namespace tarmaq::platform
