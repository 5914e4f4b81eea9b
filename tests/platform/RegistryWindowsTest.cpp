// The registry layer on the system's own registry, under HKEY_USERS.
#include "Registry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <random>
#include <string>

using namespace tarmaq::platform;

namespace {

// Copies unit by unit: wchar_t is 16 bits wide on Windows, so surrogate pairs and Cyrillic pass
// through unchanged and no code page is involved.
std::wstring Wide(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}
std::u16string U16(std::wstring_view text) {
    return std::u16string(text.begin(), text.end());
}

// A key of its own under the current user's Software, removed at the end.
struct RegistryTest : ::testing::Test {
    std::u16string user = SystemHive().CurrentUserKeyName();
    // The random number gives the fixture of each test its own key, so runs side by side do not
    // meet in one another's values.
    std::u16string relative =
        u"Software\\Tarmaq Bot Tests\\" + U16(std::to_wstring(std::random_device{}()));

    void SetUp() override {
        // A failed ASSERT here skips the test's body, but TearDown still runs.
        ASSERT_FALSE(user.empty());
        HKEY key = nullptr;
        // RegCreateKeyExW also makes the missing keys along the path, so the shared parent need
        // not exist beforehand.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, Wide(relative).c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void TearDown() override {
        // Takes the test key with the subkeys made in it. Handles a test opened itself are closed
        // by then.
        RegDeleteTreeW(HKEY_CURRENT_USER, Wide(relative).c_str());
        // The parent goes too once no other run's key is left in it.
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Tarmaq Bot Tests");
    }
    // The test key as HKEY_USERS sees it.
    std::u16string UnderUsers(std::u16string_view rest = u"") const {
        // With user "S-1-5-21-7", relative "Software\T\42" and rest "b" this gives
        // "S-1-5-21-7\Software\T\42\b". An empty rest adds no trailing backslash.
        return user + u"\\" + relative + (rest.empty() ? u"" : u"\\") + std::u16string(rest);
    }
    // Asks Windows directly, so the answer does not depend on the layer under test. A key that
    // cannot be opened for reading counts as absent.
    static bool Exists(HKEY root, const std::wstring& path) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
};

} // namespace

// The name from the process token is the key HKEY_USERS lists for this user, and it is the
// very key HKEY_CURRENT_USER stands for.
TEST_F(RegistryTest, TheCurrentUsersKeyIsFoundUnderUsers) {
    EXPECT_EQ(user.rfind(u"S-1-5-", 0), 0u);
    // The empty path stands for HKEY_USERS itself.
    auto root = SystemHive().OpenForListing(u"");
    ASSERT_NE(root, nullptr);
    const auto names = root->SubkeyNames();
    EXPECT_NE(std::find(names.begin(), names.end(), user), names.end());

    // SetUp made the key through HKEY_CURRENT_USER. Finding its random name by way of HKEY_USERS
    // shows that both paths lead to one place.
    auto parent = SystemHive().OpenForListing(user + u"\\Software\\Tarmaq Bot Tests");
    ASSERT_NE(parent, nullptr);
    const auto ours = parent->SubkeyNames();
    EXPECT_NE(std::find(ours.begin(), ours.end(), relative.substr(relative.rfind(u'\\') + 1)),
              ours.end());
}

TEST_F(RegistryTest, SubkeysAndValuesKeepTheirText) {
    for (const auto* name : {L"Пилот", L"b", L"A"}) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (Wide(relative) + L"\\" + name).c_str(), 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    auto listed = SystemHive().OpenForListing(UnderUsers())->SubkeyNames();
    // The order of listing is not part of the check. Sorted by code unit, "A" (0x41) comes before
    // "b" (0x62) and "П" (0x41F).
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::u16string>{u"A", u"b", u"Пилот"}));

    // The second round writes the empty string over the first value, so replacing is tried as
    // well.
    for (const std::u16string value : {u"C:\\Звуки\\старт.wav", u""}) {
        SCOPED_TRACE(value.size());
        auto key = SystemHive().OpenForWriting(UnderUsers(u"Пилот"));
        ASSERT_NE(key, nullptr);
        key->SetDefaultString(value);
        wchar_t data[256];
        // In and out: first the buffer's capacity in bytes, then the bytes of the value, so it has
        // to be set afresh each round.
        DWORD size = sizeof data;
        DWORD type = 0;
        // The null value name means the key's default value, and RRF_RT_ANY lets any type through,
        // so the type check below can fail.
        ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, (Wide(relative) + L"\\Пилот").c_str(), nullptr,
                               RRF_RT_ANY, &type, data, &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, DWORD(REG_SZ));
        // The path has 18 units, so (18 + 1) * 2 = 38 bytes; the empty string takes 2.
        EXPECT_EQ(size, (value.size() + 1) * sizeof(wchar_t)) << "one terminating NUL";
        EXPECT_EQ(U16(data), value);
    }
}

TEST_F(RegistryTest, AMissingKeyIsNotOpenedAndNotCreated) {
    for (const auto& path : {UnderUsers(u"missing"), UnderUsers(u"missing\\deeper"),
                             std::u16string(u"S-1-5-21-0-0-0-4242424")}) {
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        EXPECT_EQ(SystemHive().OpenForListing(path), nullptr);
        EXPECT_EQ(SystemHive().OpenForWriting(path), nullptr);
        // Checked after both opens, so a key that either of them had made would be found.
        EXPECT_FALSE(Exists(HKEY_USERS, Wide(path)));
    }
}

// Named values, as the session's Run key holds the command that starts the bot.
TEST_F(RegistryTest, NamedValuesAreReadWrittenAndRemoved) {
    auto key = SystemHive().OpenForValues(UnderUsers());
    ASSERT_NE(key, nullptr);
    // Value names, unlike key names, may hold backslashes, so a whole path fits in one.
    const std::u16string name = u"Tarmaq Bot (C:\\Мои\\settings.ini)";
    EXPECT_FALSE(key->ReadString(name).has_value());
    const std::u16string command =
        u"\"C:\\Program Files\\Tarmaq\\tarmaq-bot.exe\" --start --hidden";
    key->SetString(name, command);
    EXPECT_EQ(key->ReadString(name), std::optional<std::u16string>(command));
    key->SetString(name, u"");
    // An empty value is still a value: the optional holds "", which differs from the nullopt of a
    // missing one.
    EXPECT_EQ(key->ReadString(name), std::optional<std::u16string>(u""));
    key->DeleteValue(name);
    EXPECT_FALSE(key->ReadString(name).has_value());
    key->DeleteValue(name); // not there: nothing to do
    EXPECT_EQ(SystemHive().OpenForValues(UnderUsers(u"missing")), nullptr);
}
