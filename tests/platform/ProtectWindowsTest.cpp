// The system's data protection (DPAPI) as the settings use it.
#include "Protect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarmaq::platform;

TEST(Dpapi, RoundTripWithoutThePasswordInClear) {
    const auto protector = CurrentUserProtector();
    for (const std::string& password :
         std::vector<std::string>{"Пароль & p@ss", "", std::string(300, 'x')}) {
        SCOPED_TRACE(password.size());
        const auto stored = ProtectPassword(*protector, password);
        EXPECT_EQ(stored.rfind(ProtectedMarker, 0), 0u);
        // An empty string is found at position 0 of any text, so these two checks would fail for
        // the empty password.
        if (!password.empty()) {
            EXPECT_EQ(stored.find(password), std::string::npos);
            // The stored text is Base64, which alone would hide the password from the check above;
            // this one catches a password that was encoded but not encrypted.
            EXPECT_EQ(stored.find(Base64Encode(password)), std::string::npos);
        }
        EXPECT_NE(ProtectPassword(*protector, password), stored) << "a fresh salt every time";
        EXPECT_EQ(UnprotectPassword(*protector, stored), password);
        // The next start of the program reads it.
        EXPECT_EQ(UnprotectPassword(*CurrentUserProtector(), stored), password);
    }
}

TEST(Dpapi, ValuesThatCannotBeTurnedBackReadAsEmpty) {
    const auto protector = CurrentUserProtector();
    // Seal gives the raw bytes, without marker or Base64, so the cases below can cut and alter the
    // blob itself.
    const auto sealed = protector->Seal("secret");
    std::vector<std::pair<const char*, std::string>> cases = {
        {"no bytes", ""},
        {"cut short", sealed.substr(0, sealed.size() / 2)},
        {"last byte lost", sealed.substr(0, sealed.size() - 1)},
        {"not a blob", "not a protected blob at all"},
    };
    // A changed byte in the encrypted part (the end holds the data and its signature).
    for (const std::size_t fromEnd : {std::size_t(1), std::size_t(20), sealed.size() / 3}) {
        std::string damaged = sealed;
        // Flipping the lowest bit always changes the byte, whatever it held; a distance of 1 from
        // the end is the last byte.
        damaged[damaged.size() - fromEnd] ^= 0x01;
        cases.emplace_back("one byte changed", damaged);
    }
    // Each case goes in twice: raw, where failure is nullopt, and as stored text, where the same
    // failure becomes an empty password.
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(protector->Open(bytes), std::nullopt);
        EXPECT_EQ(UnprotectPassword(*protector, std::string(ProtectedMarker) + Base64Encode(bytes)),
                  "");
    }
    EXPECT_EQ(UnprotectPassword(*protector, std::string(ProtectedMarker) + "%%%"), "");
    EXPECT_EQ(protector->Open(sealed), "secret") << "the undamaged blob still opens";
}
