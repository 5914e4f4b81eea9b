// Who runs the program and a digest of bytes: what the one-program lock's and socket's
// names are made of, so that another user's program never stands in for ours.
#include "UserIdentity.h"
#include "Digest.h"
#include "Registry.h"

#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace tarmaq::platform;

// The identity is the name of the user's own key under HKEY_USERS (the real one on
// Windows, the stand-in's elsewhere), so that the registry and the names agree.
TEST(UserIdentity, IsTheUsersKeyInTheRegistry) {
    const std::u16string user = CurrentUserIdentity();
    ASSERT_EQ(user.rfind(u"S-1-5-", 0), 0u) << std::string(user.begin(), user.end());
    EXPECT_EQ(SystemHive().CurrentUserKeyName(), user);
    EXPECT_NE(SystemHive().OpenForListing(user), nullptr);
#ifndef _WIN32
    const std::string uid = std::to_string(::getuid());
    EXPECT_EQ(user, u"S-1-5-21-1000-1000-1000-" + std::u16string(uid.begin(), uid.end()));
#endif
}

TEST(Sha256Hex, KnownDigests) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* digest;
    };
    const Case cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million a", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"a zero byte inside", std::string("a\0b", 3),
         "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sha256Hex(c.bytes), c.digest) << c.name;
}
