#include "IniFile.h"

#include "FileSystem.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include <tlhelp32.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace tarmaq::platform;
using tarmaq::test::ReadFile;
using tarmaq::test::TempDir;
using tarmaq::test::WriteFile;

TEST(IniInteger, ReadingRule) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"0", 0},
        {"-1", -1},
        {"7", 7},
        {"0x1", 1},
        {"0X1f", 31},
        {"-5", -5},
        {"+2", 2},
        {" 3 ", 3},
        {"0x", std::nullopt},
        {"", std::nullopt},
        {"junk", std::nullopt},
        {"1x", std::nullopt},
        {"0xZZ", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseIniInteger(c.text), c.value) << c.text;
}

TEST(IniFile, ReadsByCaseInsensitiveNamesAndFirstOccurrence) {
    TempDir dir;
    WriteFile(dir / "s.ini", "; comment\n[auth]\nLOGIN=first\nLogin=second\n[Auth]\nPass=late\n"
                             "[Options]\n  Services = 5 \nGetTransit=junk\n");
    IniFile ini(dir / "s.ini");
    EXPECT_EQ(ini.ReadString("Auth", "Login"), "first");
    EXPECT_EQ(ini.ReadString("Auth", "Pass"), std::nullopt) << "only the first [Auth] counts";
    EXPECT_EQ(ini.ReadString("OPTIONS", "services"), " 5 ") << "values as stored";
    EXPECT_TRUE(ini.ReadBool("Options", "GetTransit", true));
    EXPECT_FALSE(ini.ReadBool("Options", "GetTransit", false));
    EXPECT_EQ(ini.ReadInteger("Options", "Missing", 42), 42);
    EXPECT_EQ(ini.ReadString("Nowhere", "Login", "dflt"), "dflt");
}

TEST(IniFile, EditKeepsEveryOtherByte) {
    TempDir dir;
    const std::string original = "\xEF\xBB\xBF; my notes\r\n[Auth]\r\nType=0\r\n; keep me\r\n\r\n"
                                 "[Foreign]\r\nKey=Value\r\n[Options]\r\nServices=5";
    WriteFile(dir / "s.ini", original);
    IniFile ini(dir / "s.ini");
    EXPECT_EQ(ini.ReadInteger("Auth", "Type", 9), 0) << "the BOM is not part of the text";
    ini.WriteString("auth", "type", "1");        // replaced in place
    ini.WriteString("Auth", "Login", "pilot");   // after the last key of its section
    ini.WriteString("Options", "Transits", "3"); // after a last line without a break
    ini.WriteString("New", "A", "b");            // a new section at the end
    const std::string expected = "\xEF\xBB\xBF; my notes\r\n[Auth]\r\ntype=1\r\nLogin=pilot\r\n"
                                 "; keep me\r\n\r\n[Foreign]\r\nKey=Value\r\n[Options]\r\n"
                                 "Services=5\r\nTransits=3\r\n[New]\r\nA=b\r\n";
    EXPECT_EQ(ReadFile(dir / "s.ini"), expected);
    EXPECT_EQ(IniFile(dir / "s.ini").ReadString("Auth", "Login"), "pilot");
}

// Writing back what was read changes nothing on disk, whatever the line ends are; the
// values read are the text without the line break.
TEST(IniFile, WritingBackTheSameValuesKeepsEveryByte) {
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"CRLF", "\xEF\xBB\xBF; notes\r\n[Auth]\r\nType=1\r\nLogin=пилот\r\n\r\n"
                 "[Options]\r\nServices=5\r\nMainPause=7\r\n"},
        {"LF", "[Auth]\nType=1\nLogin=пилот\n[Options]\nServices=5\nMainPause=7\n"},
        {"CRLF, no break at the end", "[Auth]\r\nType=1\r\nLogin=пилот\r\n[Options]\r\n"
                                      "Services=5\r\nMainPause=7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "settings.ini", c.content);
        IniFile ini(dir / "settings.ini");
        EXPECT_EQ(ini.ReadInteger("Auth", "Type", 0), 1);
        EXPECT_EQ(ini.ReadString("Auth", "Login"), "пилот");
        EXPECT_EQ(ini.ReadString("Options", "MainPause"), "7");
        ini.WriteInteger("Auth", "Type", ini.ReadInteger("Auth", "Type", 0));
        for (const auto& [section, key] :
             {std::pair{"Auth", "Login"}, std::pair{"Options", "Services"},
              std::pair{"Options", "MainPause"}})
            ini.WriteString(section, key, *ini.ReadString(section, key));
        EXPECT_EQ(ReadFile(dir / "settings.ini"), c.content);
    }
}

// A folder and a file named in Cyrillic: read, written and named in errors as UTF-8.
TEST(IniFile, ANonAsciiPathIsReadWrittenAndNamed) {
    TempDir dir;
    const auto folder = dir.Path() / std::filesystem::path(u8"Настройки пилота");
    std::filesystem::create_directories(folder);
    const auto path = folder / std::filesystem::path(u8"настройки.ini");
    IniFile(path).WriteString("Auth", "Login", "пилот");
    EXPECT_EQ(ReadFile(path), "[Auth]\nLogin=пилот\n");
    EXPECT_EQ(IniFile(path).ReadString("Auth", "Login"), "пилот");

    const auto notAFile = folder / std::filesystem::path(u8"папка.ini");
    std::filesystem::create_directory(notAFile);
    try {
        IniFile ini(notAFile);
        ADD_FAILURE() << "read without an error";
    } catch (const IniError& e) {
        EXPECT_NE(std::string(e.what()).find(PathToUtf8(notAFile)), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("это папка, а не файл"), std::string::npos)
            << e.what();
    }
}

TEST(IniFile, NewFileGetsSectionsInWriteOrder) {
    TempDir dir;
    IniFile ini(dir / "new.ini");
    ini.WriteInteger("Auth", "Type", -1);
    ini.WriteString("Options", "MainPause", "7");
    ini.WriteBool("Auth", "Flag", false);
    EXPECT_EQ(ReadFile(dir / "new.ini"), "[Auth]\nType=-1\nFlag=0\n[Options]\nMainPause=7\n");
}

TEST(IniFile, OddTextIsReadAsFarAsTheRulesAllowAndKept) {
    TempDir dir;
    using namespace std::string_literals;
    const std::string junk = "\x01\xff\xfe[broken\n"s + std::string(100 * 1024, 'z') +
                             "\n[Options]\nServices=4\x01x\n[Options]\nServices=9\n\x7f"s;
    WriteFile(dir / "s.ini", junk);
    IniFile ini(dir / "s.ini");
    EXPECT_EQ(ini.ReadString("Options", "Services"), std::string("4\x01x"));
    ini.WriteString("Options", "Transits", "2");
    const std::string after = ReadFile(dir / "s.ini");
    ASSERT_NE(after.find("Services=4\x01x\nTransits=2\n"), std::string::npos);
    EXPECT_EQ(after.size(), junk.size() + std::string("Transits=2\n").size());
}

namespace {

#ifndef _WIN32
// Runs the check as an unprivileged user when the tests run as root (who reads and writes
// everything); the check returns what went wrong, empty when nothing did. A child that
// could not be made, could not drop its rights or died says so.
std::string AsUnprivilegedUser(const std::function<std::string()>& check) {
    if (::geteuid() != 0)
        return check();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child < 0)
        return "no child process";
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string result = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? check() : "no setuid";
        result += "\n#done";
        if (::write(pipeFds[1], result.data(), result.size()) < 0)
            _exit(2);
        _exit(0);
    }
    ::close(pipeFds[1]);
    std::string result;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, std::size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string done = "\n#done";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || result.size() < done.size() ||
        result.compare(result.size() - done.size(), done.size(), done) != 0)
        return "the child process did not finish: " + result;
    return result.substr(0, result.size() - done.size());
}

// A directory the unprivileged user can enter but not write.
void OpenToOthers(const std::filesystem::path& dir) {
    std::filesystem::permissions(
        dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                 std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                 std::filesystem::perms::others_exec);
}
#endif

} // namespace

// What no settings file can be is an error naming the file and what is wrong; it is never
// taken for an empty file, so nothing is written over it.
TEST(IniFile, AFileThatIsNoSettingsTextIsRefusedAndKept) {
    using namespace std::string_literals;
    TempDir dir;
    const auto path = dir / "settings.ini";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string reason;
    } cases[] = {
        {"directory", [&] { std::filesystem::create_directory(path); }, "это папка, а не файл"},
#ifndef _WIN32 // no named pipes in the file system there, and no symbolic links from the library
        {"named pipe", [&] { ::mkfifo(path.c_str(), 0600); }, "не обычный файл"},
        {"link loop", [&] { std::filesystem::create_symlink("settings.ini", path); },
         "символические ссылки идут по кругу"},
#endif
        {"over 1 MiB", [&] { WriteFile(path, "[Auth]\n" + std::string(IniFile::MaxBytes, ';')); },
         "слишком большой"},
        {"NUL byte", [&] { WriteFile(path, "[Auth]\nLogin=a\0b\n"s); }, "нулевые байты"},
        {"UTF-16 LE", [&] { WriteFile(path, "\xFF\xFE[\0A\0]\0"s); }, "UTF-16"},
        {"UTF-16 BE", [&] { WriteFile(path, "\xFE\xFF\0[\0A\0]"s); }, "UTF-16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path);
        c.make();
        std::error_code ec;
        const bool regular = std::filesystem::is_regular_file(path, ec);
        const auto before = regular ? ReadFile(path) : "";
        try {
            IniFile ini(path);
            ADD_FAILURE() << "read without an error";
        } catch (const IniError& e) {
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        if (regular) {
            EXPECT_EQ(ReadFile(path), before);
        }
    }
}

TEST(IniFile, AFileItsUserMayNotReadIsRefusedAndKept) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX permissions and a second user: no such thing under Wine";
#else
    TempDir dir;
    const auto path = dir / "settings.ini";
    WriteFile(path, "[Auth]\nLogin=pilot\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write);
    OpenToOthers(dir.Path());
    EXPECT_EQ(AsUnprivilegedUser([&]() -> std::string {
                  try {
                      IniFile ini(path);
                      return "read without an error";
                  } catch (const IniError& e) {
                      return std::string(e.what()).find("нет прав доступа") != std::string::npos
                                 ? ""
                                 : e.what();
                  }
              }),
              "");
    EXPECT_EQ(ReadFile(path), "[Auth]\nLogin=pilot\n");
#endif
}

TEST(IniFile, AValueWithALineBreakIsNotWritten) {
    TempDir dir;
    WriteFile(dir / "s.ini", "[Auth]\nType=0\n");
    IniFile ini(dir / "s.ini");
    for (const char* value : {"a\nType=1", "a\r[Other]"})
        EXPECT_THROW(ini.WriteString("Auth", "Login", value), IniError) << value;
    EXPECT_EQ(ReadFile(dir / "s.ini"), "[Auth]\nType=0\n");
}

// A settings.ini that is a symbolic link (the user keeps it elsewhere) stays a link: the
// file it points at gets the content, also when that file does not exist yet.
TEST(IniFile, SavesThroughASymbolicLink) {
#ifdef _WIN32
    GTEST_SKIP() << "the standard library makes no symbolic links on Windows";
#else
    TempDir dir;
    std::filesystem::create_directories(dir / "real");
    WriteFile(dir / "real" / "mine.ini", "; notes\n[Auth]\nType=0\n");
    std::filesystem::create_symlink("real/mine.ini", dir / "settings.ini");
    std::filesystem::create_symlink(dir / "real" / "new.ini", dir / "dangling.ini");
    for (const auto& [link, target] : {std::pair{dir / "settings.ini", dir / "real" / "mine.ini"},
                                       std::pair{dir / "dangling.ini", dir / "real" / "new.ini"}}) {
        SCOPED_TRACE(link.string());
        IniFile ini(link);
        ini.WriteString("Auth", "Login", "pilot");
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_NE(ReadFile(target).find("Login=pilot\n"), std::string::npos) << ReadFile(target);
    }
    EXPECT_EQ(ReadFile(dir / "real" / "mine.ini"), "; notes\n[Auth]\nType=0\nLogin=pilot\n");
#endif
}

// A settings.ini its user may write in a directory they may not (beside an installed
// executable) is saved in place, keeping its other lines.
TEST(IniFile, SavesInPlaceWhenOnlyTheFileCanBeWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a directory its user may not write; Wine has no access control";
#else
    TempDir dir;
    const auto path = dir / "settings.ini";
    WriteFile(path, "; notes\n[Auth]\nType=0\nLogin=a-rather-long-login\n[Other]\nKeep=1\n");
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    std::filesystem::permissions(dir.Path(), std::filesystem::perms(root ? 0755 : 0555));
    EXPECT_EQ(AsUnprivilegedUser([&]() -> std::string {
                  try {
                      IniFile ini(path);
                      ini.WriteString("Auth", "Login", "b");
                      ini.WriteString("Auth", "Type", "1");
                      return "";
                  } catch (const std::exception& e) {
                      return e.what();
                  }
              }),
              "");
    std::filesystem::permissions(dir.Path(), std::filesystem::perms(0755));
    EXPECT_EQ(ReadFile(path), "; notes\n[Auth]\nType=1\nLogin=b\n[Other]\nKeep=1\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
#endif
}

TEST(IniFile, FailedWriteNamesTheFileAndKeepsMemoryAsOnDisk) {
    TempDir dir;
    const auto path = dir / "missing-dir" / "settings.ini";
    IniFile ini(path);
    try {
        ini.WriteString("Auth", "Login", "x");
        FAIL() << "no error";
    } catch (const IniError& e) {
        EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(ini.Content(), "");
    EXPECT_FALSE(std::filesystem::exists(path));
}

namespace {

// A process that runs for the whole test and is not this one.
unsigned long AnotherRunningProcess() {
#ifdef _WIN32
    // This process's parent may be gone already; the system's own processes are not.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    unsigned long found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && found == 0;
         more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID != 0 && entry.th32ProcessID != GetCurrentProcessId())
            found = entry.th32ProcessID;
    CloseHandle(snapshot);
    return found;
#else
    return static_cast<unsigned long>(::getppid());
#endif
}

} // namespace

TEST(IniFile, NoTemporaryFilesAreLeftBehind) {
    TempDir dir;
    // What a killed save left is cleared by the next one; a running program's is not.
    const auto crashed = dir / "s.ini.tmp-999999999-0123456789abcdef";
    const auto running =
        dir / ("s.ini.tmp-" + std::to_string(AnotherRunningProcess()) + "-0123456789abcdef");
    WriteFile(crashed, "[Auth]\nPass=tqprot1:x\n");
    WriteFile(running, "[Auth]\n");
    WriteFile(dir / "other.ini.tmp-999999999-0", "not ours");
    IniFile ini(dir / "s.ini");
    ini.WriteInteger("Auth", "Type", 1);
    EXPECT_FALSE(std::filesystem::exists(crashed));
    EXPECT_TRUE(std::filesystem::exists(running));
    EXPECT_TRUE(std::filesystem::exists(dir / "other.ini.tmp-999999999-0"));
    std::filesystem::remove(running);
    std::filesystem::remove(dir / "other.ini.tmp-999999999-0");
    for (int i = 0; i < 20; ++i)
        ini.WriteInteger("Auth", "Type", i);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

// Changes made with Set stay in memory, seen by the reads, until one Commit writes them
// all; a text over MaxBytes is refused whole, with the file and the memory as they were.
TEST(IniFile, SetChangesReachTheDiskTogetherAtCommit) {
    TempDir dir;
    const auto path = dir / "s.ini";
    const std::string before = "[Auth]\nType=0\n";
    WriteFile(path, before);
    IniFile ini(path);
    ini.SetInteger("Auth", "Type", 1);
    ini.SetString("Auth", "Login", "pilot");
    EXPECT_EQ(ini.ReadInteger("Auth", "Type", 0), 1);
    EXPECT_EQ(ReadFile(path), before) << "nothing written before the Commit";
    EXPECT_EQ(ini.Content(), before);
    ini.Commit();
    EXPECT_EQ(ReadFile(path), "[Auth]\nType=1\nLogin=pilot\n");
    EXPECT_EQ(ini.Content(), ReadFile(path));

    const std::string committed = ReadFile(path);
    ini.SetString("Auth", "Type", "2");
    ini.SetString("Auth", "Login", std::string(IniFile::MaxBytes, 'x'));
    try {
        ini.Commit();
        ADD_FAILURE() << "a text over MaxBytes was written";
    } catch (const IniError& e) {
        EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(std::to_string(IniFile::MaxBytes)), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(ReadFile(path), committed);
    EXPECT_EQ(ini.ReadInteger("Auth", "Type", 0), 1)
        << "the refused changes are gone from memory too";
    EXPECT_NO_THROW(IniFile{path}) << "the file still reads";
}

// One save under the lock: an edit that throws writes nothing; one that changes nothing
// leaves the file's bytes alone.
TEST(IniFile, AnEditThatThrowsWritesNothing) {
    TempDir dir;
    const auto path = dir / "s.ini";
    const std::string before = "; mine\n[Auth]\nType=0\n";
    WriteFile(path, before);
    EXPECT_THROW(EditIniFile(path,
                             [](IniFile& ini) {
                                 ini.SetString("Auth", "Login", "pilot");
                                 throw std::runtime_error("refused");
                             }),
                 std::runtime_error);
    EXPECT_EQ(ReadFile(path), before);
    EditIniFile(path, [](IniFile& ini) {
        ini.SetString("Auth", "Login", "pilot");
        ini.SetString("Auth", "Type", "1");
    });
    EXPECT_EQ(ReadFile(path), "; mine\n[Auth]\nType=1\nLogin=pilot\n");
}

#ifndef _WIN32
// In a folder that can be written, a save lock that cannot be taken is said as it is, by
// name, and nothing is saved: locking the settings file itself instead would not keep off
// a program that does take the lock.
TEST(IniFile, ASaveLockThatCannotBeTakenIsSaid) {
    const std::pair<const char*, std::function<void(const std::filesystem::path&)>> obstacles[] = {
        {"a dangling link",
         [](const std::filesystem::path& lock) {
             std::filesystem::create_symlink(lock.parent_path() / "gone" / "x", lock);
         }},
        {"a folder",
         [](const std::filesystem::path& lock) { std::filesystem::create_directory(lock); }},
    };
    for (const auto& [name, plant] : obstacles) {
        SCOPED_TRACE(name);
        TempDir dir;
        const auto path = dir / "s.ini";
        const std::string before = "[Auth]\nType=0\n";
        WriteFile(path, before);
        auto lock = path;
        lock += ".savelock";
        plant(lock);
        std::string said;
        try {
            EditIniFile(path, [](IniFile& ini) { ini.SetString("Auth", "Login", "pilot"); });
        } catch (const IniError& e) {
            said = e.what();
        }
        EXPECT_NE(said.find("Не удалось записать файл настроек"), std::string::npos) << said;
        EXPECT_NE(said.find("файл блокировки \"" + lock.string() + "\""), std::string::npos)
            << said;
        EXPECT_EQ(ReadFile(path), before);
    }
}

// Two processes saving the same file at once, each a key of its own, many times: under the
// lock neither loses what the other wrote.
TEST(IniFile, ConcurrentEditsLoseNoKey) {
    TempDir dir;
    const auto path = dir / "s.ini";
    constexpr int rounds = 200;
    const auto writer = [&](const char* key) {
        const pid_t child = ::fork();
        if (child == 0) {
            int status = 0;
            for (int i = 1; i <= rounds && status == 0; ++i) {
                try {
                    EditIniFile(path, [&](IniFile& ini) { ini.SetInteger("Counts", key, i); });
                } catch (const std::exception&) {
                    status = 1;
                }
            }
            _exit(status);
        }
        return child;
    };
    const pid_t a = writer("A");
    const pid_t b = writer("B");
    for (const pid_t child : {a, b}) {
        int status = -1;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const IniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("Counts", "A", 0), rounds) << ini.Content();
    EXPECT_EQ(ini.ReadInteger("Counts", "B", 0), rounds) << ini.Content();
}

namespace {

// A tmpfs of the given size mounted on a fresh directory; empty where it cannot be (not
// root, no mount in this container).
struct SmallFileSystem {
    TempDir dir;
    bool mounted = false;
    explicit SmallFileSystem(const char* size) {
        if (::geteuid() != 0)
            return;
        const std::string command = std::string("mount -t tmpfs -o size=") + size +
                                    ",mode=0755 tmpfs '" + dir.Path().string() + "' 2>/dev/null";
        mounted = std::system(command.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted)
            (void)!std::system(("umount '" + dir.Path().string() + "'").c_str());
    }
};

} // namespace

// A file rewritten in place (its folder cannot be written) on a disk that has no room for
// the new text: nothing is written, the error names the file and the full disk, and the old
// text is whole. Once there is room, the same save goes through.
TEST(IniFile, AFullDiskLeavesAFileRewrittenInPlaceWhole) {
    SmallFileSystem disk("64k");
    if (!disk.mounted)
        GTEST_SKIP() << "needs root and a tmpfs mount for a disk that fills up";
    const auto path = disk.dir / "settings.ini";
    std::string before = "[Auth]\nType=1\nLogin=pilot\nPass=tqprot1:sealed\n[Options]\n";
    for (int i = 0; i < 100; ++i)
        before += "Key" + std::to_string(i) + "=value\n";
    WriteFile(path, before);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    // The rest of the disk filled up.
    {
        const int fd = ::open((disk.dir / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }
    const std::string longer(6 * 4096, 'n');
    struct stat untouched {};
    ASSERT_EQ(::stat(path.c_str(), &untouched), 0);
    EXPECT_EQ(AsUnprivilegedUser([&]() -> std::string {
                  try {
                      EditIniFile(path,
                                  [&](IniFile& ini) { ini.SetString("Auth", "Login", longer); });
                      return "written on a full disk";
                  } catch (const IniError& e) {
                      const std::string said = e.what();
                      return said.find("на диске нет места") != std::string::npos &&
                                     said.find(path.string()) != std::string::npos
                                 ? ""
                                 : said;
                  }
              }),
              "");
    EXPECT_EQ(ReadFile(path), before);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_TRUE(after.st_mtim.tv_sec == untouched.st_mtim.tv_sec &&
                after.st_mtim.tv_nsec == untouched.st_mtim.tv_nsec)
        << "not a byte written";

    std::filesystem::remove(disk.dir / "filler");
    EXPECT_EQ(AsUnprivilegedUser([&]() -> std::string {
                  try {
                      EditIniFile(path,
                                  [&](IniFile& ini) { ini.SetString("Auth", "Login", longer); });
                      return "";
                  } catch (const IniError& e) {
                      return e.what();
                  }
              }),
              "");
    EXPECT_EQ(IniFile(path).ReadString("Auth", "Login"), longer);
    EXPECT_EQ(IniFile(path).ReadString("Auth", "Pass"), "tqprot1:sealed");
}
#endif
