#include "NavigationSound.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <optional>
#include <vector>
#endif

using namespace tarmaq::shell;
using namespace tarmaq::platform;

namespace {
const std::u16string Sound = u"\\AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current";
const std::u16string User = u"S-1-5-21-111-222-333-1001";
const std::u16string Other = u"S-1-5-21-111-222-333-1002";
} // namespace

TEST(NavigationSound, EmptiesTheRunningUsersSoundOnly) {
    // Another signed-in user's key comes last in the enumeration, and the running user's
    // "_Classes" twin holds the same path: neither is touched.
    MemoryHive hive;
    for (const auto* key : {u".DEFAULT", u"S-1-5-18", u"S-1-5-19", u"S-1-5-20"})
        hive.AddKey(key);
    hive.AddKey(User + Sound, u"start.wav");
    hive.AddKey(User + u"_Classes" + Sound, u"classes.wav");
    hive.AddKey(Other + Sound, u"other.wav");
    hive.SetCurrentUser(User);
    SilenceNavigationSound(hive);
    EXPECT_EQ(*hive.DefaultValue(User + Sound), u"");
    EXPECT_EQ(*hive.DefaultValue(User + u"_Classes" + Sound), u"classes.wav");
    EXPECT_EQ(*hive.DefaultValue(Other + Sound), u"other.wav");
}

TEST(NavigationSound, FailsWhenTheUsersKeyCannotBeOpenedAndCreatesNothing) {
    MemoryHive unknownUser; // the token's user could not be read
    unknownUser.AddKey(Other + Sound, u"x.wav");
    EXPECT_THROW(SilenceNavigationSound(unknownUser), RegistryError);
    EXPECT_EQ(*unknownUser.DefaultValue(Other + Sound), u"x.wav");

    MemoryHive noSoundKey;
    noSoundKey.AddKey(User + u"\\AppEvents");
    noSoundKey.AddKey(Other + Sound, u"x.wav");
    noSoundKey.SetCurrentUser(User);
    EXPECT_THROW(SilenceNavigationSound(noSoundKey), RegistryError);
    EXPECT_EQ(noSoundKey.DefaultValue(User + Sound), nullptr);
    EXPECT_EQ(*noSoundKey.DefaultValue(Other + Sound), u"x.wav");
}

#ifndef _WIN32

TEST(NavigationSound, TheSystemHiveRunsThrough) {
    EXPECT_NO_THROW(SilenceNavigationSound(SystemHive()));
}

#else

namespace {

std::wstring Wide(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}

// Wine's HKEY_USERS takes a key for any user; Windows' holds only the users logged on.
bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The sound keys in the system's registry: the running user's (through HKEY_CURRENT_USER,
// which is that user's key under HKEY_USERS), another user's and the "_Classes" twin.
// What was there before is put back at the end, and what was not is removed.
struct SystemRegistrySound : ::testing::Test {
    struct Touched {
        HKEY root;
        std::wstring path;
        std::optional<std::wstring> before; // the sound it had
        std::optional<std::wstring> made;   // the outermost key made for it
    };
    const std::u16string user = SystemHive().CurrentUserKeyName();
    const std::wstring own = Wide(Sound.substr(1));
    std::vector<Touched> touched;

    void SetUp() override {
        if (!UnderWine())
            GTEST_SKIP() << "another user's key can only be made under Wine";
        ASSERT_FALSE(user.empty());
        ASSERT_NO_FATAL_FAILURE(Prepare(HKEY_CURRENT_USER, own, L"start.wav"));
        ASSERT_NO_FATAL_FAILURE(Prepare(HKEY_USERS, Wide(Other + Sound), L"untouched.wav"));
        ASSERT_NO_FATAL_FAILURE(
            Prepare(HKEY_USERS, Wide(user + u"_Classes" + Sound), L"untouched.wav"));
    }
    void TearDown() override {
        for (auto it = touched.rbegin(); it != touched.rend(); ++it) {
            if (it->made)
                RegDeleteTreeW(it->root, it->made->c_str());
            else if (it->before)
                Write(it->root, it->path, *it->before);
            else
                RegDeleteKeyValueW(it->root, it->path.c_str(), nullptr);
        }
    }
    void Prepare(HKEY root, const std::wstring& path, const std::wstring& value) {
        touched.push_back({root, path, Read(root, path), FirstMissing(root, path)});
        Write(root, path, value);
    }
    // The outermost key of the path that is not there yet.
    static std::optional<std::wstring> FirstMissing(HKEY root, const std::wstring& path) {
        for (std::size_t end = path.find(L'\\');; end = path.find(L'\\', end + 1)) {
            const auto prefix = path.substr(0, end);
            HKEY key = nullptr;
            if (RegOpenKeyExW(root, prefix.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
                return prefix;
            RegCloseKey(key);
            if (end == std::wstring::npos)
                return std::nullopt;
        }
    }
    static void Write(HKEY root, const std::wstring& path, const std::wstring& value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       DWORD((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    static std::optional<std::wstring> Read(HKEY root, const std::wstring& path) {
        wchar_t data[512];
        DWORD size = sizeof data;
        if (RegGetValueW(root, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, data, &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        return std::wstring(data);
    }
};

} // namespace

TEST_F(SystemRegistrySound, EmptiesTheRunningUsersSoundOnly) {
    SilenceNavigationSound(SystemHive());
    EXPECT_EQ(Read(HKEY_CURRENT_USER, own), L"");
    EXPECT_EQ(Read(HKEY_USERS, Wide(Other + Sound)), L"untouched.wav");
    EXPECT_EQ(Read(HKEY_USERS, Wide(user + u"_Classes" + Sound)), L"untouched.wav");
}

#endif
