/*
 * Checks how a password becomes marked text and back: the protector seals it under a key kept in a
 * file, and the text form is Base64 behind a marker. The first sealing makes the key file and its
 * folder; reading makes neither. Two outcomes are kept apart throughout: a value that does not
 * open with the key at hand reads as an empty password, while a key file that exists but is unfit
 * throws. The last test forks to let two processes race for the first key.
 */
#include "Protect.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace tarmaq::platform;
using tarmaq::test::TempDir;

TEST(Base64, RoundTripAndRejectsDamage) {
    // Lengths 0 to 4 go through each padding form: "f" needs two signs, "fo" one, "foo" none. The
    // last value is given its length because its first byte is zero and would otherwise end the
    // string.
    for (const std::string& bytes :
         std::vector<std::string>{"", "f", "fo", "foo", "foob", std::string("\0\xff\x10", 3)})
        EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
    EXPECT_EQ(Base64Encode("foobar"), "Zm9vYmFy");
    // In order: a length that is no multiple of four, a character outside the alphabet, a lone
    // character with only 6 of a byte's 8 bits, padding before data, and data after padding.
    for (const char* bad : {"Zm9", "Zm9v!A==", "Z===", "Zm=v", "Zg==Zg=="})
        EXPECT_EQ(Base64Decode(bad), std::nullopt) << bad;
}

// The rest is the libsodium protector of the systems without DPAPI; DPAPI has its own
// tests beside these.
#ifndef _WIN32

struct ProtectTest : ::testing::Test {
    // The order of these members matters: keyFile is built from dir and protector from keyFile.
    // Neither data nor tarmaq-bot exists yet, so the first sealing has to make them.
    TempDir dir;
    std::filesystem::path keyFile = dir / "data" / "tarmaq-bot" / "password.key";
    SodiumProtector protector{keyFile, "machine-a"};
};

TEST_F(ProtectTest, RoundTripWithoutThePasswordInClear) {
    const std::string password = "Пароль & p@ss";
    const auto stored = ProtectPassword(protector, password);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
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
    // One thing differs at a time: here the key file is the same and the machine name is not; for
    // otherUser the machine name is the same and the key is not. Either difference is enough to
    // keep the value from opening.
    SodiumProtector otherMachine(keyFile, "machine-b");
    SodiumProtector otherUser(dir / "other" / "password.key", "machine-a");
    ProtectPassword(otherUser, "makes its own key");
    SodiumProtector noKeyYet(dir / "none" / "password.key", "machine-a");
    EXPECT_EQ(UnprotectPassword(otherMachine, stored), "");
    EXPECT_EQ(UnprotectPassword(otherUser, stored), "");
    EXPECT_EQ(UnprotectPassword(noKeyYet, stored), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "none")) << "reading creates no key";

    std::string damaged = stored;
    // Twelve characters into the Base64 text is the start of its fourth group, so the change lands
    // in byte 9 of the sealed bytes. Swapping in 'A' or 'B' keeps the text valid Base64, so it is
    // the opening that fails and not the decoding.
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

// A key that is there but cannot be used now is an error naming it, and is never replaced:
// one bad moment must not make every stored password unreadable for good.
TEST_F(ProtectTest, AKeyThatCannotBeUsedIsNeverReplaced) {
    // Both are taken while the key is good: original restores the file before each case, and
    // stored shows at the end that the old key still works.
    const auto stored = ProtectPassword(protector, "secret");
    const auto original = tarmaq::test::ReadFile(keyFile);
    struct Case {
        const char* name;
        std::function<void()> spoil;
        const char* says;
    };
    const Case cases[] = {
        {"readable by others", [&] { ::chmod(keyFile.c_str(), 0644); }, "600"},
        {"damaged", [&] { std::filesystem::resize_file(keyFile, 7); }, "поврежден"},
        {"a directory",
         [&] {
             std::filesystem::remove(keyFile);
             std::filesystem::create_directory(keyFile);
         },
         "не обычный файл"},
        {"a symbolic link",
         [&] {
             std::filesystem::remove(keyFile);
             // The link's target does not exist, so a write that followed the link would create
             // elsewhere.key, which is looked for below.
             std::filesystem::create_symlink(dir / "elsewhere.key", keyFile);
         },
         "ссылка"},
        {"another user's", [&] { ASSERT_EQ(::chown(keyFile.c_str(), 12345, 12345), 0); },
         "другому пользователю"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "another user's" && ::geteuid() != 0)
            continue; // only root can hand a file to another user
        // The case before may have left a directory or a link here, which writing a file could not
        // replace. For a link, only the link itself is removed.
        std::filesystem::remove_all(keyFile);
        {
            std::ofstream out(keyFile, std::ios::binary);
            out << original;
        }
        ::chmod(keyFile.c_str(), 0600);
        c.spoil();
        SodiumProtector later(keyFile, "machine-a");
        // Sealing and opening must both throw. An empty password from the second would look like a
        // value that merely does not open, and hide that the key needs attention.
        for (const auto& attempt :
             {std::function<void()>([&] { later.Seal("new"); }),
              std::function<void()>([&] { UnprotectPassword(later, stored); })}) {
            try {
                attempt();
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& e) {
                const std::string what = e.what();
                EXPECT_NE(what.find(keyFile.string()), std::string::npos) << what;
                EXPECT_NE(what.find(c.says), std::string::npos) << what;
            }
        }
        if (std::filesystem::is_regular_file(keyFile) && !std::filesystem::is_symlink(keyFile)) {
            EXPECT_NE(tarmaq::test::ReadFile(keyFile).size(), 0u);
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.key"))
            << "nothing made through the link";
    }
    // Put right again, the old key reads the old password.
    std::filesystem::remove_all(keyFile);
    {
        std::ofstream out(keyFile, std::ios::binary);
        out << original;
    }
    ::chmod(keyFile.c_str(), 0600);
    SodiumProtector mended(keyFile, "machine-a");
    EXPECT_EQ(UnprotectPassword(mended, stored), "secret");
}

// Two copies of the program saving for the first time at once end up with one key.
TEST_F(ProtectTest, TwoProgramsMakingTheFirstKeyAtOnceShareOne) {
    // Each round uses a folder that does not exist yet, so both processes start without a key;
    // repeating gives their steps a chance to interleave differently.
    for (int round = 0; round < 10; ++round) {
        const auto key = dir / ("round" + std::to_string(round)) / "password.key";
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit, so destructors and exit handlers copied by the fork,
        // those of the fixture among them, do not run in it.
        if (child == 0) {
            ::close(pipeFds[0]);
            SodiumProtector mine(key, "machine-a");
            const auto sealed = ProtectPassword(mine, "from the child");
            (void)!::write(pipeFds[1], sealed.data(), sealed.size());
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        SodiumProtector mine(key, "machine-a");
        const auto ours = ProtectPassword(mine, "from the parent");
        std::string theirs;
        char buffer[512];
        // read returns 0 only when no write end is open, which is why the parent closed its own
        // copy first; the child's closes when it exits.
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            theirs.append(buffer, std::size_t(n));
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A third protector takes its key from what is on disk, so opening both values shows that
        // both processes sealed with the key that stayed.
        SodiumProtector next(key, "machine-a");
        EXPECT_EQ(UnprotectPassword(next, ours), "from the parent") << round;
        EXPECT_EQ(UnprotectPassword(next, theirs), "from the child") << round;
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator(key.parent_path()))
            ++files;
        EXPECT_EQ(files, 1u) << "no temporary name left behind";
    }
}

#endif
