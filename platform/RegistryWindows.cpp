// Windows: the real registry under HKEY_USERS, opened with the least rights each use needs.
#include "Registry.h"
#include "SystemError.h"
#include "UserIdentity.h"

#include <windows.h>

#include <vector>

namespace tarmaq::platform {
namespace {

// The system's reason and its code, which a support request can quote.
std::string Reason(LONG rc) {
    // A refused open, code 5, reads "нет прав доступа (код 5)".
    return WindowsErrorText(static_cast<unsigned long>(rc)) + " (код " + std::to_string(rc) + ")";
}

// Copies unit by unit: wchar_t is 16 bits on Windows, so surrogate pairs pass through unchanged.
// The copy also supplies the terminating null that the API needs and a view may lack.
std::wstring Wide(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}

class WinKey : public RegistryKey {
public:
    // Takes ownership of an open handle, which the destructor closes.
    explicit WinKey(HKEY key) : key_(key) {}
    ~WinKey() override { RegCloseKey(key_); }

    std::vector<std::u16string> SubkeyNames() override {
        std::vector<std::u16string> names;
        wchar_t name[256];
        for (DWORD index = 0;; ++index) {
            // Reset on each pass, because the call replaces the buffer's capacity with the length
            // of the name it found. Key names have at most 255 characters, so 256 leaves room for
            // the null.
            DWORD length = 256;
            const LONG rc =
                RegEnumKeyExW(key_, index, name, &length, nullptr, nullptr, nullptr, nullptr);
            // The end of the list arrives as an error code too; any other failure also ends the
            // loop, and the names gathered so far are returned.
            if (rc != ERROR_SUCCESS)
                break;
            names.emplace_back(name, name + length);
        }
        return names;
    }

    void SetDefaultString(std::u16string_view value) override {
        const std::wstring data = Wide(value);
        // A null name addresses the key's default value. The size is in bytes and counts the
        // terminating null: "ab" is stored as (2 + 1) * 2 = 6 bytes.
        const LONG rc =
            RegSetValueExW(key_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                           DWORD((data.size() + 1) * sizeof(wchar_t)));
        if (rc != ERROR_SUCCESS)
            throw RegistryError("Не удалось записать значение в реестр: " + Reason(rc));
    }

    std::optional<std::u16string> ReadString(std::u16string_view name) override {
        const std::wstring wide = Wide(name);
        DWORD type = 0, size = 0;
        // The first query passes no buffer and learns only the type and the size in bytes. A
        // missing value, a failed query and a value of another type all give nullopt.
        if (RegQueryValueExW(key_, wide.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return std::nullopt;
        // One element more than the data needs, so 6 bytes get 4 elements.
        std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(key_, wide.c_str(), nullptr, &type,
                             reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
            return std::nullopt;
        std::u16string text;
        // Stored strings may or may not end in a null, so the copy stops at the first null or at
        // the reported size.
        for (std::size_t i = 0; i < size / sizeof(wchar_t) && data[i] != L'\0'; ++i)
            text.push_back(char16_t(data[i]));
        return text;
    }

    void SetString(std::u16string_view name, std::u16string_view value) override {
        const std::wstring wideName = Wide(name), data = Wide(value);
        const LONG rc = RegSetValueExW(key_, wideName.c_str(), 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(data.c_str()),
                                       DWORD((data.size() + 1) * sizeof(wchar_t)));
        if (rc != ERROR_SUCCESS)
            throw RegistryError("Не удалось записать значение в реестр: " + Reason(rc));
    }

    void DeleteValue(std::u16string_view name) override {
        const std::wstring wide = Wide(name);
        const LONG rc = RegDeleteValueW(key_, wide.c_str());
        // A value that is already gone counts as deleted.
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
            throw RegistryError("Не удалось удалить значение из реестра: " + Reason(rc));
    }

private:
    HKEY key_;
};

class WinHive : public RegistryHive {
public:
    std::unique_ptr<RegistryKey> OpenForListing(std::u16string_view path) override {
        return Open(path, KEY_ENUMERATE_SUB_KEYS);
    }
    std::unique_ptr<RegistryKey> OpenForWriting(std::u16string_view path) override {
        return Open(path, KEY_SET_VALUE);
    }
    std::unique_ptr<RegistryKey> OpenForValues(std::u16string_view path) override {
        return Open(path, KEY_QUERY_VALUE | KEY_SET_VALUE);
    }
    std::u16string CurrentUserKeyName() override { return CurrentUserIdentity(); }

private:
    static std::unique_ptr<RegistryKey> Open(std::u16string_view path, REGSAM rights) {
        HKEY key = nullptr;
        const std::wstring wide = Wide(path);
        // An empty path opens HKEY_USERS itself. Every failure, a missing key or refused rights
        // alike, becomes a null pointer, so callers must check the result.
        if (RegOpenKeyExW(HKEY_USERS, wide.empty() ? nullptr : wide.c_str(), 0, rights, &key) !=
            ERROR_SUCCESS)
            return nullptr;
        return std::make_unique<WinKey>(key);
    }
};

} // namespace

RegistryHive& SystemHive() {
    static WinHive hive;
    return hive;
}

} // namespace tarmaq::platform
