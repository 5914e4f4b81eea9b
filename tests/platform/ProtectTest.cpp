#include "Protect.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tarmaq::platform;
using tarmaq::test::TempDir;

TEST(Base64, RoundTripAndRejectsDamage) {
    for (const std::string& bytes : std::vector<std::string>{"", "f", "fo", "foo", "foob", std::string("\0\xff\x10", 3)})
        EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
    EXPECT_EQ(Base64Encode("foobar"), "Zm9vYmFy");
    for (const char* bad : {"Zm9", "Zm9v!A==", "Z===", "Zm=v", "Zg==Zg=="})
        EXPECT_EQ(Base64Decode(bad), std::nullopt) << bad;
}

struct ProtectTest : ::testing::Test {
    TempDir dir;
    std::filesystem::path keyFile = dir / "data" / "tarmaq-bot" / "password.key";
    SodiumProtector protector{keyFile, "machine-a"};
};

TEST_F(ProtectTest, RoundTripWithoutThePasswordInClear) {
    const std::string password = "Пароль & p@ss";
    const auto stored = ProtectPassword(protector, password);
    EXPECT_EQ(stored.rfind(ProtectedMarker, 0), 0u);
    EXPECT_EQ(stored.find("p@ss"), std::string::npos);
    EXPECT_NE(ProtectPassword(protector, password), stored) << "a fresh nonce every time";
    EXPECT_EQ(UnprotectPassword(protector, stored), password);
    // A second protector on the same key file (the next start of the program) reads it.
    SodiumProtector again(keyFile, "machine-a");
    EXPECT_EQ(UnprotectPassword(again, stored), password);
}

TEST_F(ProtectTest, KeyFileIsPrivate) {
    ProtectPassword(protector, "x");
    struct stat st {};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(keyFile.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ProtectTest, ValuesThatCannotBeTurnedBackReadAsEmpty) {
    const auto stored = ProtectPassword(protector, "secret");
    SodiumProtector otherMachine(keyFile, "machine-b");
    SodiumProtector otherUser(dir / "other" / "password.key", "machine-a");
    ProtectPassword(otherUser, "makes its own key");
    SodiumProtector noKeyYet(dir / "none" / "password.key", "machine-a");
    EXPECT_EQ(UnprotectPassword(otherMachine, stored), "");
    EXPECT_EQ(UnprotectPassword(otherUser, stored), "");
    EXPECT_EQ(UnprotectPassword(noKeyYet, stored), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "none")) << "reading creates no key";

    std::string damaged = stored;
    const auto at = ProtectedMarker.size() + 12;
    damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
    EXPECT_EQ(UnprotectPassword(protector, damaged), "");
    EXPECT_EQ(UnprotectPassword(protector, std::string(ProtectedMarker) + "%%%"), "");
    EXPECT_EQ(UnprotectPassword(protector, std::string(ProtectedMarker)), "");
}

TEST_F(ProtectTest, UnmarkedValueIsALegacyPlainPassword) {
    EXPECT_EQ(UnprotectPassword(protector, "old plain"), "old plain");
    EXPECT_EQ(UnprotectPassword(protector, ""), "");
}
