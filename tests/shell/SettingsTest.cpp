#include "Settings.h"

#include "FileSystem.h"
#include "IniFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace tarmaq::shell;
using namespace tarmaq::platform;
using tarmaq::test::ReadFile;
using tarmaq::test::TempDir;
using tarmaq::test::WriteFile;

namespace {

// The protector the program uses on this system: a key file of the test's own where
// libsodium does the work, the user's DPAPI on Windows.
std::unique_ptr<PasswordProtector> TestProtector(const std::filesystem::path& keyDir) {
#ifdef _WIN32
    (void)keyDir;
    return CurrentUserProtector();
#else
    return std::make_unique<SodiumProtector>(keyDir / "password.key", "machine");
#endif
}

struct SettingsTest : ::testing::Test {
    TempDir dir;
    std::filesystem::path file = dir / "settings.ini";
    std::unique_ptr<PasswordProtector> ownProtector = TestProtector(dir / "keys");
    PasswordProtector& protector = *ownProtector;
};

// A protector whose Seal runs a hook first: lets a test break the disk mid-save.
struct HookedProtector : PasswordProtector {
    PasswordProtector& inner;
    std::function<void()> hook;
    HookedProtector(PasswordProtector& p, std::function<void()> h) : inner(p), hook(std::move(h)) {}
    std::string Seal(std::string_view plain) override {
        hook();
        return inner.Seal(plain);
    }
    std::optional<std::string> Open(std::string_view sealed) override { return inner.Open(sealed); }
};

// A load hands back every value but "GetMoney", which is not read: compared whole, so a
// value added later is checked too.
void ExpectLoaded(const SettingsValues& loaded, SettingsValues expected) {
    expected.getMoney = SettingsValues{}.getMoney;
    EXPECT_EQ(loaded, expected) << "type " << loaded.type << ", login '" << loaded.login
                                << "', services '" << loaded.services << "', transits '"
                                << loaded.transits << "', pause '" << loaded.mainPause << "'";
}

} // namespace

TEST_F(SettingsTest, DefaultsWithoutAFile) {
    SettingsValues defaults;
    defaults.type = 0;
    defaults.services = defaults.transits = "5";
    defaults.mainPause = "7";
    defaults.getTransit = true;
    ExpectLoaded(LoadSettings(file, protector), defaults);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(SettingsTest, TypeAndGetTransitRules) {
    struct TypeCase {
        const char* stored;
        int item;
    } types[] = {{"-5", -1}, {"-1", -1}, {"7", 1}, {"0x1", 1}, {"junk", 0}, {"0", 0}, {"1", 1}};
    for (const auto& c : types) {
        WriteFile(file, std::string("[Auth]\nType=") + c.stored + "\n");
        EXPECT_EQ(AuthItemFromType(LoadSettings(file, protector).type), c.item) << c.stored;
    }
    struct BoolCase {
        const char* stored;
        bool ticked;
    } transits[] = {{"0", false}, {"2", true}, {"", true}, {"junk", true}, {"1", true}};
    for (const auto& c : transits) {
        WriteFile(file, std::string("[Options]\nGetTransit=") + c.stored + "\n");
        EXPECT_EQ(LoadSettings(file, protector).getTransit, c.ticked) << c.stored;
    }
}

TEST_F(SettingsTest, FirstSaveWritesTwoSectionsAndEightKeysInOrder) {
    SettingsValues v;
    v.type = 1;
    v.login = "pilot";
    v.pass = "s3cret";
    v.getMoney = true;
    v.services = "ab"; // stored as typed, not validated
    v.getTransit = false;
    v.transits = " 3";
    v.mainPause = "-1";
    SaveSettings(file, v, protector);

    const std::string text = ReadFile(file);
    const auto passLine = text.substr(text.find("Pass="),
                                      text.find('\n', text.find("Pass=")) - text.find("Pass=") + 1);
    EXPECT_EQ(text,
              "[Auth]\nType=1\nLogin=pilot\n" + passLine +
                  "[Options]\nGetMoney=1\nServices=ab\nGetTransit=0\nTransits= 3\nMainPause=-1\n");
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(passLine.rfind(std::string("Pass=") + std::string(ProtectedMarker), 0), 0u);

    // Read back as typed, but for the negative pause, which loads as its default.
    auto loaded = v;
    loaded.mainPause = "7";
    ExpectLoaded(LoadSettings(file, protector), loaded);
}

TEST_F(SettingsTest, LegacyPlainPasswordLoadsAndIsProtectedOnSave) {
    const std::string before =
        "; hand-made\n[Foreign]\nX=1\n[Auth]\nType=0\nLogin=pilot\nPass=plain pw\n";
    WriteFile(file, before);
    auto v = LoadSettings(file, protector);
    EXPECT_EQ(v.pass, "plain pw");
    SaveSettings(file, v, protector);
    const std::string after = ReadFile(file);
    EXPECT_EQ(after.find("plain pw"), std::string::npos);
    EXPECT_EQ(
        after.rfind("; hand-made\n[Foreign]\nX=1\n[Auth]\nType=0\nLogin=pilot\nPass=tqprot1:", 0),
        0u);
    EXPECT_EQ(LoadSettings(file, protector).pass, "plain pw");
}

TEST_F(SettingsTest, PasswordProtectedUnderAnotherKeyReadsEmpty) {
#ifdef _WIN32
    GTEST_SKIP() << "DPAPI has one key per user; another user's cannot be made in a test";
#else
    SettingsValues v;
    v.pass = "secret";
    SaveSettings(file, v, protector);
    SodiumProtector otherUser(dir / "other" / "password.key", "machine");
    EXPECT_EQ(LoadSettings(file, otherUser).pass, "");
    // The rest of the file still reads.
    EXPECT_EQ(LoadSettings(file, otherUser).mainPause, "7");
#endif
}

// A file written by hand on Windows: CRLF, a BOM, a comment and a foreign section. It
// reads as written, and a save of the same values leaves every byte but the password's
// (sealed anew each time) as it was.
TEST_F(SettingsTest, ACrlfFileReadsAndASaveOfTheSameValuesKeepsIt) {
    SettingsValues v;
    v.type = 1;
    v.login = "пилот";
    v.pass = "Пароль 1";
    v.getMoney = true;
    v.services = "4";
    v.getTransit = false;
    v.transits = "3";
    v.mainPause = "9";
    const std::string head =
        "\xEF\xBB\xBF; мои заметки\r\n[Auth]\r\nType=1\r\nLogin=пилот\r\nPass=";
    const std::string tail = "\r\n\r\n[Чужой]\r\nKey=Value\r\n[Options]\r\nGetMoney=1\r\n"
                             "Services=4\r\nGetTransit=0\r\nTransits=3\r\nMainPause=9\r\n";
    WriteFile(file, head + ProtectPassword(protector, v.pass) + tail);

    const auto loaded = LoadSettings(file, protector);
    ExpectLoaded(loaded, v);
    SaveSettings(file, loaded, protector);
    const auto after = ReadFile(file);
    ASSERT_EQ(after.rfind(head, 0), 0u) << after;
    const auto passEnd = after.find("\r\n", head.size());
    ASSERT_NE(passEnd, std::string::npos);
    EXPECT_EQ(after.substr(passEnd), tail);
    EXPECT_EQ(after.substr(head.size(), ProtectedMarker.size()), ProtectedMarker);
    ExpectLoaded(LoadSettings(file, protector), v);
}

// The settings in a folder with a Cyrillic name, the password's protection beside them.
TEST_F(SettingsTest, ANonAsciiFolderHoldsTheSettingsAndTheProtectedPassword) {
    const auto folder = dir.Path() / std::filesystem::path(u8"Мои настройки");
    std::filesystem::create_directories(folder);
    const auto cyrillicFile = folder / "settings.ini";
    const auto cyrillicProtector = TestProtector(folder / std::filesystem::path(u8"ключи"));
    SettingsValues v;
    v.login = "пилот";
    v.pass = "Пароль 2";
    SaveSettings(cyrillicFile, v, *cyrillicProtector);
    EXPECT_EQ(ReadFile(cyrillicFile).find(v.pass), std::string::npos);
    ExpectLoaded(LoadSettings(cyrillicFile, *cyrillicProtector), v);
    ExpectLoaded(
        LoadSettings(cyrillicFile, *TestProtector(folder / std::filesystem::path(u8"ключи"))), v);
}

TEST_F(SettingsTest, FailedWriteNamesTheFileAndChangesNothing) {
    const auto sub = dir / "conf";
    std::filesystem::create_directories(sub);
    const auto target = sub / "settings.ini";
    const std::string before = "[Auth]\nType=0\nLogin=old\n";
    WriteFile(target, before);
    // While the password is being protected (after Type and Login were changed), the
    // directory goes away and a plain file takes its name: the save fails.
    HookedProtector breaking(protector, [&] {
        std::filesystem::rename(sub, dir / "conf.moved");
        WriteFile(sub, "not a directory");
    });
    SettingsValues v;
    v.type = 1;
    v.login = "pilot";
    v.pass = "pw";
    try {
        SaveSettings(target, v, breaking);
        FAIL() << "no error";
    } catch (const IniError& e) {
        EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
    }
    // The keys before the password are not written alone.
    EXPECT_EQ(ReadFile(dir / "conf.moved" / "settings.ini"), before);
}

TEST_F(SettingsTest, BadFilesStartAndKeepTheRest) {
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"binary", "\x7f"
                   "ELF\x01\x02\xff"},
        {"CRLF and BOM", "\xEF\xBB\xBF[Auth]\r\nLogin=crlf\r\n"},
        {"duplicates", "[Auth]\nLogin=one\nLogin=two\n[Auth]\nLogin=three\n"},
        {"damaged protected value", "[Auth]\nPass=tqprot1:@@@@\nLogin=x\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(file, c.content);
        auto v = LoadSettings(file, protector);
        EXPECT_EQ(v.pass, "");
        v.pass = "new";
        SaveSettings(file, v, protector);
        const auto after = ReadFile(file);
        EXPECT_EQ(LoadSettings(file, protector).pass, "new");
        EXPECT_EQ(LoadSettings(file, protector).login, v.login);
        // Nothing that was there before the first [Auth] is lost.
        const auto head = c.content.substr(0, c.content.find("[Auth]"));
        EXPECT_EQ(after.substr(0, head.size()), head);
    }
}

TEST_F(SettingsTest, SettingsPathPrefersTheExecutableDirectory) {
    const auto exeDir = dir / "bin";
    const auto userDir = dir / "config";
    std::filesystem::create_directories(exeDir);
    EXPECT_EQ(ChooseSettingsPath(exeDir, userDir), exeDir / "settings.ini");
    // A directory that cannot be written to (here: one that does not exist) sends the
    // file to the per-user directory.
    EXPECT_EQ(ChooseSettingsPath(dir / "gone", userDir), userDir / "tarmaq-bot" / "settings.ini");
    EXPECT_TRUE(std::filesystem::is_directory(userDir / "tarmaq-bot"));

    // An installed copy, even in a directory that can be written; a settings.ini already
    // beside it still counts.
    const auto prefix = dir / "prefix";
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::create_directories(prefix / "share" / "applications");
    WriteFile(prefix / "share" / "applications" / "tarmaq-bot.desktop", "[Desktop Entry]\n");
    EXPECT_EQ(ChooseSettingsPath(prefix / "bin", userDir), userDir / "tarmaq-bot" / "settings.ini");
    WriteFile(prefix / "bin" / "settings.ini", "");
    EXPECT_EQ(ChooseSettingsPath(prefix / "bin", userDir), prefix / "bin" / "settings.ini");
}

TEST_F(SettingsTest, WorkingHoursAreKeptAfterTheOtherKeysAndOnlyWhereUsed) {
    SettingsValues v;
    v.login = "pilot";
    SaveSettings(file, v, protector);
    EXPECT_EQ(ReadFile(file).find("Work"), std::string::npos) << "unused: no keys of their own";

    v.workHours = true;
    v.workFrom = "22:00";
    v.workTo = "06:00";
    SaveSettings(file, v, protector);
    const auto text = ReadFile(file);
    EXPECT_NE(text.find("MainPause=7\nWorkHours=1\nWorkFrom=22:00\nWorkTo=06:00\n"),
              std::string::npos)
        << text;
    ExpectLoaded(LoadSettings(file, protector), v);

    // Turned off again: still written, so that the file says so.
    v.workHours = false;
    v.workFrom = "08:00";
    v.workTo = "23:00";
    SaveSettings(file, v, protector);
    EXPECT_NE(ReadFile(file).find("WorkHours=0\nWorkFrom=08:00\nWorkTo=23:00\n"),
              std::string::npos);
}

TEST_F(SettingsTest, ABadWorkingHoursValueIsSaidAndItsDefaultTaken) {
    struct Case {
        const char* lines;
        const char* said;
    } cases[] = {
        {"WorkHours=2\n", "WorkHours"},
        {"WorkHours=1\nWorkFrom=8:00\n", "WorkFrom"},
        {"WorkHours=1\nWorkTo=24:00\n", "WorkTo"},
        {"WorkHours=1\nWorkFrom=ab\nWorkTo=12:60\n", "WorkTo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        WriteFile(file, std::string("[Options]\n") + c.lines);
        std::string problem;
        const auto v = LoadSettings(file, protector, &problem);
        EXPECT_NE(problem.find(c.said), std::string::npos) << problem;
        EXPECT_NE(problem.find("В файле настроек"), std::string::npos) << problem;
        EXPECT_EQ(v.workFrom, "08:00");
        EXPECT_EQ(v.workTo, "23:00");
    }
    std::string problem;
    WriteFile(file, "[Options]\nWorkHours=1\nWorkFrom=07:30\nWorkTo=07:30\n");
    const auto v = LoadSettings(file, protector, &problem);
    EXPECT_TRUE(problem.empty()) << problem;
    EXPECT_TRUE(v.workHours);
    EXPECT_EQ(v.workFrom, "07:30");
}

// A threshold or pause that is a number outside 0..99 loads as its default and is said;
// a text that is no number loads as stored (the Start refuses it). A load never writes.
TEST_F(SettingsTest, ACountOutsideItsRangeLoadsAsItsDefaultAndIsSaid) {
    struct Case {
        const char* key;
        std::string stored;
        std::string loaded;
        bool said;
    } cases[] = {
        {"MainPause", "2147483647", "7", true},
        {"MainPause", "99999999999", "7", true},
        {"MainPause", "-99999999999", "7", true},
        {"MainPause", "100", "7", true},
        {"MainPause", "99", "99", false},
        {"MainPause", "0", "0", false},
        {"MainPause", "a", "a", false},
        {"MainPause", "", "", false},
        {"Services", "-1", "5", true},
        {"Services", "-9", "5", true},
        {"Services", "0x10", "0x10", false}, // 16, as the Start reads it
        {"Services", "0x100", "5", true},
        {"Services", "$FFFFFFFF", "5", true}, // -1 in 32 bits
        {"Services", "099", "099", false},
        {"Services", "12a", "12a", false},
        {"Transits", "100", "5", true},
        {"Transits", " -1", "5", true},
        {"Transits", "+99", "+99", false},
        {"Transits", " 7", " 7", false},
        {"Transits", "9 ", "9 ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
        SettingsValues expected;
        expected.type = 1;
        expected.login = "pilot";
        expected.services = "3";
        expected.transits = "4";
        expected.mainPause = "6";
        std::string* value = std::string(c.key) == "Services"   ? &expected.services
                             : std::string(c.key) == "Transits" ? &expected.transits
                                                                : &expected.mainPause;
        *value = c.stored;
        const std::string content =
            "[Auth]\nType=1\nLogin=pilot\n[Options]\nServices=" + expected.services +
            "\nTransits=" + expected.transits + "\nMainPause=" + expected.mainPause + "\n";
        WriteFile(file, content);
        *value = c.loaded;
        std::string problem;
        ExpectLoaded(LoadSettings(file, protector, &problem), expected);
        EXPECT_EQ(problem, c.said ? "В файле настроек у " + std::string(c.key) + " значение " +
                                        c.stored + ", взято " + c.loaded + "."
                                  : "");
        EXPECT_EQ(ReadFile(file), content) << "a load writes nothing";
    }

    // Each value said in the keys' order, then a working-hours one in its own style.
    WriteFile(file, "[Options]\nMainPause=120\nServices=-1\nWorkHours=2\n");
    std::string problem;
    const auto v = LoadSettings(file, protector, &problem);
    EXPECT_EQ(problem, "В файле настроек у Services значение -1, взято 5. "
                       "В файле настроек у MainPause значение 120, взято 7. "
                       "В файле настроек у WorkHours значение \"2\", взято 0.");
    EXPECT_EQ(v.services, "5");
    EXPECT_EQ(v.mainPause, "7");
}

// A load tells how it went as a value beside its words: read, read with a note for each
// value it did not take (and the value taken instead), or not read at all, the values the
// defaults then and the reason apart from the file's name. It never throws nor writes.
TEST_F(SettingsTest, ALoadTellsItsOutcomeAsAValue) {
    using Outcome = SettingsLoad::Outcome;
    struct Note {
        const char* words;
        std::optional<std::string> taken;
    };
    struct Case {
        const char* name;
        std::string content;
        Outcome outcome;
        std::vector<Note> notes;
        const char* why; // Unreadable: the reason the words end with
    } cases[] = {
        {"no file", "", Outcome::Loaded, {}, nullptr},
        {"values it takes", "[Options]\nServices=12\nWorkHours=1\n", Outcome::Loaded, {}, nullptr},
        {"values it does not take",
         "[Options]\nMainPause=120\nServices=-1\nWorkHours=2\n",
         Outcome::LoadedWithNotes,
         {{"В файле настроек у Services значение -1, взято 5.", "5"},
          {"В файле настроек у MainPause значение 120, взято 7.", "7"},
          {"В файле настроек у WorkHours значение \"2\", взято 0.", "0"}},
         nullptr},
        {"a time that is no time",
         "[Options]\nWorkHours=1\nWorkTo=x\n",
         Outcome::LoadedWithNotes,
         {{"В файле настроек у WorkTo значение \"x\", взято 23:00.", "23:00"}},
         nullptr},
        {"nul bytes",
         "[Auth]\nLogin=pi" + std::string(1, '\0') + "lot\n",
         Outcome::Unreadable,
         {},
         "в файле есть нулевые байты, это не текст"},
        {"UTF-16",
         "\xFF\xFE[\0A\0",
         Outcome::Unreadable,
         {},
         "файл в кодировке UTF-16; сохраните его в UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        if (!c.content.empty())
            WriteFile(file, c.content);
        const auto load = LoadSettingsFile(file, protector);
        EXPECT_EQ(load.outcome, c.outcome);
        ASSERT_EQ(load.notes.size(), c.notes.size()) << load.said;
        std::string said;
        for (std::size_t i = 0; i < c.notes.size(); ++i) {
            EXPECT_EQ(load.notes[i].words, c.notes[i].words);
            EXPECT_EQ(load.notes[i].taken, c.notes[i].taken);
            said += (i ? " " : "") + load.notes[i].words;
        }
        if (c.outcome == Outcome::Unreadable) {
            EXPECT_EQ(load.why, c.why);
            EXPECT_EQ(load.said,
                      "Не удалось прочитать файл настроек \"" + PathToUtf8(file) + "\": " + c.why);
            ExpectLoaded(load.values, SettingsValues{});
            continue;
        }
        EXPECT_EQ(load.said, said) << "the notes' words, as LoadSettings says them";
        std::string problem;
        ExpectLoaded(load.values, LoadSettings(file, protector, &problem));
        EXPECT_EQ(problem, load.said);
        EXPECT_EQ(std::filesystem::exists(file), !c.content.empty()) << "a load writes nothing";
    }

#ifndef _WIN32
    // A password that does not open here is a note with no value taken.
    SettingsValues sealed;
    sealed.pass = "secret";
    std::filesystem::remove(file);
    SaveSettings(file, sealed, protector);
    SodiumProtector otherUser(dir / "other" / "password.key", "machine");
    const auto load = LoadSettingsFile(file, otherUser);
    EXPECT_EQ(load.outcome, Outcome::LoadedWithNotes);
    ASSERT_EQ(load.notes.size(), 1u);
    EXPECT_NE(load.notes[0].words.find("пароль в файле не открывается"), std::string::npos);
    EXPECT_EQ(load.notes[0].taken, std::nullopt);
#endif
}

// The Start's check names the first value it cannot use, in the keys' order, with the
// field's caption and its tab; values the file takes as typed are checked here.
TEST_F(SettingsTest, TheStartsCheckNamesTheFirstValueItCannotUse) {
    struct Case {
        const char* name;
        void (*change)(SettingsValues&);
        const char* key; // none: every value can be used
        const char* message;
    };
    const Case cases[] = {
        {"defaults", [](SettingsValues&) {}, nullptr, ""},
        {"the bounds",
         [](SettingsValues& v) {
             v.services = "0";
             v.transits = "99";
             v.mainPause = " +7";
         },
         nullptr, ""},
        {"a line break in the login",
         [](SettingsValues& v) {
             v.login = "pi\nlot";
             v.services = "x";
         },
         "Login",
         "В поле \"Логин\" на вкладке \"Авторизация\" есть перевод строки. Введите значение одной "
         "строкой."},
        {"a carriage return in the password", [](SettingsValues& v) { v.pass = "pass\r"; }, "Pass",
         "В поле \"Пароль\" на вкладке \"Авторизация\" есть перевод строки. Введите значение одной "
         "строкой."},
        {"a threshold out of range",
         [](SettingsValues& v) {
             v.transits = "100";
             v.mainPause = "x";
         },
         "Transits",
         "В поле \"Минимум трантитов для приема\" на вкладке \"Настройки\" должно быть целое число "
         "от 0 до 99, "
         "а не '100'."},
        {"a pause that is no number", [](SettingsValues& v) { v.mainPause = "7 мин"; }, "MainPause",
         "В поле \"Пауза после выполнения всех действий (мин.)\" на вкладке \"Настройки\" должно "
         "быть целое "
         "число от 0 до 99, а не '7 мин'."},
        {"an empty field", [](SettingsValues& v) { v.services = ""; }, "Services",
         "В поле \"Минимум доступных фирм для сбора\" на вкладке \"Настройки\" должно быть целое "
         "число от 0 до "
         "99, а поле пустое."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsValues values;
        c.change(values);
        const auto unusable = FirstUnusableSetting(values);
        ASSERT_EQ(unusable.has_value(), c.key != nullptr);
        if (!unusable)
            continue;
        EXPECT_STREQ(unusable->key->key, c.key);
        EXPECT_EQ(unusable->message, c.message);
    }
}

// Every key of the table is written by a save in the table's order and read back as
// saved, the working hours' keys included once they are used.
TEST_F(SettingsTest, EveryKeyOfTheTableGoesThroughTheFile) {
    SettingsValues v;
    v.type = -1;
    v.login = "пилот";
    v.pass = "p&ss word";
    v.getMoney = false; // written, never read
    v.services = "12";
    v.getTransit = false;
    v.transits = "0";
    v.mainPause = "99";
    v.workHours = true;
    v.workFrom = "22:15";
    v.workTo = "06:00";
    v.telegram = true;
    v.telegramChat = "-100123";
    v.telegramToken = "123456:AAtoken-telegram";
    v.ntfyUrl = "https://ntfy.example/топик";
    v.ntfyToken = "tk_ntfy_secret";
    v.webhookUrl = "https://hooks.example/bot";
    v.notifyStopped = true;
    v.summary = "21:30";
    SaveSettings(file, v, protector);
    const std::string text = ReadFile(file);
    // The tokens are protected as the password is.
    for (const auto* secret : {"p&ss word", "AAtoken-telegram", "tk_ntfy_secret"})
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
    std::size_t at = 0;
    for (const auto& key : SettingKeys()) {
        SCOPED_TRACE(key.key);
        const auto found = text.find(std::string("\n") + key.key + "=", at);
        ASSERT_NE(found, std::string::npos) << text;
        at = found + 1;
    }
    auto expected = v;
    expected.getMoney = SettingsValues{}.getMoney;
    ExpectLoaded(LoadSettings(file, protector), expected);
}

// One key from a text, as the command line gives it: a value the load and the Start take is
// put in (a threshold in decimal), anything else leaves every value as it was and says why.
TEST(SetSettingFromText, TakesWhatTheStartTakesAndSaysWhyNot) {
    const std::string settable =
        "Можно задать: Type, Login, Services, GetTransit, Transits, MainPause, WorkHours, "
        "WorkFrom, WorkTo, Telegram, TelegramChat, NtfyUrl, WebhookUrl, Stopped, Summary.";
    struct Case {
        const char* key;
        const char* text;
        void (*expected)(SettingsValues&); // none: refused
        const char* message = "";          // the refusal, whole
    };
    const Case cases[] = {
        {"Type", "-1", [](SettingsValues& v) { v.type = -1; }},
        {"Type", "1", [](SettingsValues& v) { v.type = 1; }},
        {"Type", "2", nullptr,
         "Ключ Type не записан: нужно -1 (способ входа не выбран), 0 (сайт игры) или 1 (портал), а "
         "не '2'."},
        {"Type", "", nullptr,
         "Ключ Type не записан: нужно -1 (способ входа не выбран), 0 (сайт игры) или 1 (портал), а "
         "значение пустое."},
        {"Login", "пилот 7", [](SettingsValues& v) { v.login = "пилот 7"; }},
        {"Login", "", [](SettingsValues& v) { v.login = ""; }},
        {"Login", "pi\nlot", nullptr,
         "Ключ Login не записан. В поле \"Логин\" на вкладке \"Авторизация\" есть перевод строки. "
         "Введите "
         "значение одной строкой."},
        {"Services", "12", [](SettingsValues& v) { v.services = "12"; }},
        {"Services", "0", [](SettingsValues& v) { v.services = "0"; }},
        {"Transits", "99", [](SettingsValues& v) { v.transits = "99"; }},
        // The Start reads these forms too; the file gets the number.
        {"MainPause", " +7", [](SettingsValues& v) { v.mainPause = "7"; }},
        {"MainPause", "0x0A", [](SettingsValues& v) { v.mainPause = "10"; }},
        {"Services", "100", nullptr,
         "Ключ Services не записан. В поле \"Минимум доступных фирм для сбора\" на вкладке "
         "\"Настройки\" должно "
         "быть целое число от 0 до 99, а не '100'."},
        {"Transits", "-1", nullptr,
         "Ключ Transits не записан. В поле \"Минимум трантитов для приема\" на вкладке "
         "\"Настройки\" должно быть "
         "целое число от 0 до 99, а не '-1'."},
        {"MainPause", "7 мин", nullptr,
         "Ключ MainPause не записан. В поле \"Пауза после выполнения всех действий (мин.)\" на "
         "вкладке "
         "\"Настройки\" должно быть целое число от 0 до 99, а не '7 мин'."},
        {"MainPause", "2147483648", nullptr,
         "Ключ MainPause не записан. В поле \"Пауза после выполнения всех действий (мин.)\" на "
         "вкладке "
         "\"Настройки\" должно быть целое число от 0 до 99, а не '2147483648'."},
        {"GetTransit", "0", [](SettingsValues& v) { v.getTransit = false; }},
        {"WorkHours", "1", [](SettingsValues& v) { v.workHours = true; }},
        {"WorkHours", "yes", nullptr,
         "Ключ WorkHours не записан: нужно 0 (выключено) или 1 (включено), а не 'yes'."},
        {"GetTransit", "2", nullptr,
         "Ключ GetTransit не записан: нужно 0 (выключено) или 1 (включено), а не '2'."},
        {"WorkFrom", "00:00", [](SettingsValues& v) { v.workFrom = "00:00"; }},
        {"WorkTo", "23:59", [](SettingsValues& v) { v.workTo = "23:59"; }},
        {"WorkTo", "24:00", nullptr,
         "Ключ WorkTo не записан: нужно время ЧЧ:ММ от 00:00 до 23:59, а не '24:00'."},
        {"WorkFrom", "8:00", nullptr,
         "Ключ WorkFrom не записан: нужно время ЧЧ:ММ от 00:00 до 23:59, а не '8:00'."},
        {"Pass", "secret", nullptr,
         "Ключ Pass не записан: пароль так не задается, чтобы он не остался в истории команд и "
         "списке процессов; "
         "используйте --set-password, он прочитает пароль со стандартного ввода."},
        {"GetMoney", "0", nullptr,
         "Ключ GetMoney не записан: программа этот ключ не читает (прибыль собирается всегда), "
         "задавать его "
         "незачем."},
        // The notices' keys.
        {"Telegram", "1", [](SettingsValues& v) { v.telegram = true; }},
        {"Telegram", "on", nullptr,
         "Ключ Telegram не записан: нужно 0 (выключено) или 1 (включено), а не 'on'."},
        {"TelegramChat", "-100123", [](SettingsValues& v) { v.telegramChat = "-100123"; }},
        {"TelegramChat", "12\n3", nullptr,
         "Ключ TelegramChat не записан: значение должно быть "
         "одной строкой."},
        {"NtfyUrl", "https://ntfy.sh/t",
         [](SettingsValues& v) { v.ntfyUrl = "https://ntfy.sh/t"; }},
        {"WebhookUrl", "", [](SettingsValues& v) { v.webhookUrl = ""; }},
        {"WebhookUrl", "http://127.0.0.1:8080/in",
         [](SettingsValues& v) { v.webhookUrl = "http://127.0.0.1:8080/in"; }},
        {"WebhookUrl", "http://hooks.example/in", nullptr,
         "Ключ WebhookUrl не записан. Адрес \"http://hooks.example/in\" не подходит: без "
         "шифрования (http://) уведомления отправляются только на этот компьютер (127.0.0.1, "
         "localhost). Укажите адрес https://."},
        {"NtfyUrl", "ntfy.sh/topic", nullptr,
         "Ключ NtfyUrl не записан. Адрес \"ntfy.sh/topic\" не подходит: он должен начинаться с "
         "https://."},
        {"Stopped", "1", [](SettingsValues& v) { v.notifyStopped = true; }},
        {"Summary", "21:00", [](SettingsValues& v) { v.summary = "21:00"; }},
        {"Summary", "", [](SettingsValues& v) { v.summary = ""; }}, // none
        {"Summary", "9 вечера", nullptr,
         "Ключ Summary не записан: нужно время ЧЧ:ММ от 00:00 до 23:59 (пустое значение - не "
         "нужно), а не '9 вечера'."},
        {"TelegramToken", "123:abc", nullptr,
         "Ключ TelegramToken не записан: токен так не задается, чтобы он не остался в истории "
         "команд и списке процессов; используйте --set-secret TelegramToken, он прочитает токен "
         "со стандартного ввода."},
        {"NtfyToken", "tk", nullptr,
         "Ключ NtfyToken не записан: токен так не задается, чтобы он не остался в истории "
         "команд и списке процессов; используйте --set-secret NtfyToken, он прочитает токен "
         "со стандартного ввода."},
        {"Sevrices", "5", nullptr, nullptr},
        {"services", "5", nullptr, nullptr}, // keys are written as the file writes them
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        SettingsValues values;
        values.login = "был";
        values.services = "3";
        values.mainPause = "ab"; // another key that the Start would refuse is no concern here
        SettingsValues expected = values;
        const auto refused = SetSettingFromText(values, c.key, c.text);
        if (c.expected) {
            EXPECT_FALSE(refused.has_value()) << *refused;
            c.expected(expected);
        } else {
            ASSERT_TRUE(refused.has_value());
            EXPECT_EQ(*refused, c.message ? std::string(c.message)
                                          : "Неизвестный ключ настроек: " + std::string(c.key) +
                                                ". " + settable);
        }
        EXPECT_EQ(values, expected);
    }
}

// What the command line sets goes through the file as a save writes it and the load reads
// it back; the password is stored protected.
TEST_F(SettingsTest, KeysSetFromTextGoThroughTheFile) {
    auto values = LoadSettings(file, protector);
    for (const auto& [key, text] : {std::pair{"Services", "12"},
                                    {"WorkHours", "1"},
                                    {"WorkFrom", "22:30"},
                                    {"Type", "1"},
                                    {"Login", "пилот"}})
        ASSERT_FALSE(SetSettingFromText(values, key, text).has_value()) << key;
    values.pass = "p&ss word";
    SaveSettings(file, values, protector);
    const std::string text = ReadFile(file);
    EXPECT_EQ(text.find("p&ss"), std::string::npos) << text;
    for (const char* line :
         {"\nServices=12", "\nWorkHours=1", "\nWorkFrom=22:30", "\nType=1", "\nLogin=пилот"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    const auto loaded = LoadSettings(file, protector);
    ExpectLoaded(loaded, values);
    EXPECT_EQ(loaded.pass, "p&ss word");
}

namespace {

using tarmaq::bot::BotSettings;
using tarmaq::bot::WayIn;

// The bot's settings compared whole, each field named where it differs.
void ExpectBotSettings(const BotSettings& got, const BotSettings& expected) {
    EXPECT_EQ(got.way, expected.way);
    EXPECT_EQ(got.login, expected.login);
    EXPECT_TRUE(got.password == expected.password) << "the password differs";
    EXPECT_EQ(got.serviceThreshold, expected.serviceThreshold);
    EXPECT_EQ(got.transitThreshold, expected.transitThreshold);
    EXPECT_EQ(got.transitChecked, expected.transitChecked);
    EXPECT_EQ(got.pauseMinutes, expected.pauseMinutes);
    EXPECT_EQ(got.hours.limited, expected.hours.limited);
    EXPECT_EQ(got.hours.from, expected.hours.from);
    EXPECT_EQ(got.hours.to, expected.hours.to);
}

} // namespace

// The file's values as the bot reads them: the stored item's way in, texts in UTF-16, the
// thresholds as typed, the pause as a count (0 when it is none the Start would take), the
// working hours in minutes (a time that is no HH:MM time as its default, 08:00 or 23:00).
TEST(BotSettingsOfTest, TheFilesValuesAsTheBotReadsThem) {
    using Change = std::function<void(SettingsValues&, BotSettings&)>;
    const struct Case {
        const char* name;
        Change change;
    } cases[] = {
        {"as stored", [](SettingsValues&, BotSettings&) {}},
        {"no way in", [](SettingsValues& v, BotSettings& e) { v.type = -1, e.way = WayIn::None; }},
        {"below -1", [](SettingsValues& v, BotSettings& e) { v.type = -5, e.way = WayIn::None; }},
        {"the game's site",
         [](SettingsValues& v, BotSettings& e) { v.type = 0, e.way = WayIn::GameSite; }},
        {"past the last item",
         [](SettingsValues& v, BotSettings& e) { v.type = 7, e.way = WayIn::Portal; }},
        {"no transit",
         [](SettingsValues& v, BotSettings& e) { v.getTransit = false, e.transitChecked = false; }},
        {"thresholds as typed",
         [](SettingsValues& v, BotSettings& e) {
             v.services = "0x10", e.serviceThreshold = u"0x10";
             v.transits = " 7", e.transitThreshold = u" 7";
         }},
        {"thresholds that are no number",
         [](SettingsValues& v, BotSettings& e) {
             v.services = "12a", e.serviceThreshold = u"12a";
             v.transits = "", e.transitThreshold = u"";
         }},
        {"pause 0",
         [](SettingsValues& v, BotSettings& e) { v.mainPause = "0", e.pauseMinutes = 0; }},
        {"pause 99",
         [](SettingsValues& v, BotSettings& e) { v.mainPause = "99", e.pauseMinutes = 99; }},
        {"pause in hexadecimal",
         [](SettingsValues& v, BotSettings& e) { v.mainPause = "0x10", e.pauseMinutes = 16; }},
        {"pause past 99",
         [](SettingsValues& v, BotSettings& e) { v.mainPause = "100", e.pauseMinutes = 0; }},
        {"pause past 32 bits",
         [](SettingsValues& v, BotSettings& e) {
             v.mainPause = "99999999999", e.pauseMinutes = 0;
         }},
        {"pause below 0",
         [](SettingsValues& v, BotSettings& e) { v.mainPause = "-1", e.pauseMinutes = 0; }},
        {"pause no number",
         [](SettingsValues& v, BotSettings& e) { v.mainPause = "ab", e.pauseMinutes = 0; }},
        {"hours off",
         [](SettingsValues& v, BotSettings& e) { v.workHours = false, e.hours.limited = false; }},
        {"the day's ends",
         [](SettingsValues& v, BotSettings& e) {
             v.workFrom = "00:00", e.hours.from = 0;
             v.workTo = "23:59", e.hours.to = 23 * 60 + 59;
         }},
        {"no such hour",
         [](SettingsValues& v, BotSettings& e) { v.workFrom = "24:00", e.hours.from = 8 * 60; }},
        {"no such minute",
         [](SettingsValues& v, BotSettings& e) { v.workTo = "06:60", e.hours.to = 23 * 60; }},
        {"one digit of hour",
         [](SettingsValues& v, BotSettings& e) { v.workFrom = "8:00", e.hours.from = 8 * 60; }},
        {"no time",
         [](SettingsValues& v, BotSettings& e) { v.workTo = "ab", e.hours.to = 23 * 60; }},
        {"empty times",
         [](SettingsValues& v, BotSettings& e) {
             v.workFrom = "", e.hours.from = 8 * 60;
             v.workTo = "", e.hours.to = 23 * 60;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsValues values;
        values.type = 1;
        values.login = "пилот";
        values.pass = "пароль 1";
        values.services = "3";
        values.transits = "4";
        values.mainPause = "6";
        values.workHours = true;
        values.workFrom = "22:30";
        values.workTo = "06:15";
        BotSettings expected;
        expected.way = WayIn::Portal;
        expected.login = u"пилот";
        expected.password = u"пароль 1";
        expected.serviceThreshold = u"3";
        expected.transitThreshold = u"4";
        expected.transitChecked = true;
        expected.pauseMinutes = 6;
        expected.hours = {true, 22 * 60 + 30, 6 * 60 + 15};
        c.change(values, expected);
        ExpectBotSettings(BotSettingsOf(values), expected);
    }
}

// A file with nothing in it, and one whose values the load put right: the bot works by
// the defaults the window shows (5, 5, 7; 08:00 to 23:00, off).
TEST_F(SettingsTest, ALoadedFileGivesTheBotItsValues) {
    BotSettings defaults;
    defaults.way = WayIn::GameSite;
    defaults.login = defaults.password = u"";
    defaults.serviceThreshold = defaults.transitThreshold = u"5";
    defaults.transitChecked = true;
    defaults.pauseMinutes = 7;
    defaults.hours = {false, 8 * 60, 23 * 60};
    ExpectBotSettings(BotSettingsOf(LoadSettings(file, protector)), defaults);

    WriteFile(file,
              "[Auth]\nType=7\nLogin=pilot\n[Options]\nGetTransit=0\nServices=-1\nTransits=12a\n"
              "MainPause=2147483647\nWorkHours=1\nWorkFrom=25:00\nWorkTo=21:45\n");
    auto expected = defaults;
    expected.way = WayIn::Portal;
    expected.login = u"pilot";
    expected.transitChecked = false;
    expected.transitThreshold = u"12a";
    expected.hours = {true, 8 * 60, 21 * 60 + 45};
    ExpectBotSettings(BotSettingsOf(LoadSettings(file, protector)), expected);
}

// A change from the command line is one save of the file as it is: every value is checked
// before anything is written, and a refused one leaves every byte as it was.
TEST_F(SettingsTest, AChangeIsWrittenWholeOrNotAtAll) {
    const std::string before = "; mine\n[Auth]\nType=1\nLogin=old\n";
    WriteFile(file, before);
    struct Case {
        const char* name;
        SettingsChange change;
        std::string said; // a part of the refusal
    } refused[] = {
        {"a bad key after good ones",
         {{{"Login", "new"}, {"MainPause", "100"}}, std::nullopt},
         "MainPause"},
        {"an unknown key", {{{"Login", "new"}, {"Colour", "red"}}, std::nullopt}, "Colour"},
        {"a bad password", {{{"Login", "new"}}, std::string("a\tb")}, "управляющий символ U+0009"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        try {
            ChangeSettings(file, protector, c.change);
            ADD_FAILURE() << "no refusal";
        } catch (const SettingsRefused& e) {
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadFile(file), before);
    }
    const auto changed =
        ChangeSettings(file, protector, {{{"Login", "new"}, {"MainPause", "09"}}, "p&ss"});
    EXPECT_EQ(changed.written, (std::vector<std::string>{"Login=new", "MainPause=9"}));
    const auto loaded = LoadSettings(file, protector);
    EXPECT_EQ(loaded.login, "new");
    EXPECT_EQ(loaded.mainPause, "9");
    EXPECT_EQ(loaded.pass, "p&ss");
    EXPECT_EQ(loaded.type, 1);
    EXPECT_EQ(ReadFile(file).rfind("; mine\n", 0), 0u);
}

// A Start without a window saves the values it loaded a moment ago: what another program
// changed in the file since (a --set in between) stays, the save's own changes go in.
TEST_F(SettingsTest, ASaveOverTheLoadedValuesKeepsWhatWasChangedSince) {
    SettingsValues first;
    first.type = 1;
    first.login = "pilot";
    first.pass = "secret1";
    first.mainPause = "7";
    SaveSettings(file, first, protector);
    const SettingsValues asLoaded = LoadSettings(file, protector);
    ChangeSettings(file, protector,
                   {{{"Login", "second"}, {"Services", "9"}}, std::string("secret2")});

    SettingsValues saved = asLoaded;
    saved.mainPause = "12"; // the save's own change, of a key nobody else touched
    saved.services = "3";   // and of one the other program changed too: that one stays
    SaveSettingsOver(file, saved, asLoaded, protector);
    const SettingsValues now = LoadSettings(file, protector);
    EXPECT_EQ(now.login, "second");
    EXPECT_EQ(now.pass, "secret2");
    EXPECT_EQ(now.services, "9");
    EXPECT_EQ(now.mainPause, "12");
    EXPECT_EQ(now.type, 1);
}

// What a password from standard input may be: one line of at most MostPasswordBytes of
// UTF-8 without control characters.
TEST(PasswordRefused, OneLineOfUtf8WithoutControlCharacters) {
    using namespace std::string_literals;
    struct Case {
        std::string password;
        const char* said; // nullptr: taken
    } cases[] = {
        {"p&ss word", nullptr},
        {"пароль Ёж", nullptr},
        {std::string(MostPasswordBytes, 'x'), nullptr},
        {std::string(MostPasswordBytes - 1, 'x') + "ж", "длиннее 1024 байт (в нем 1025)"},
        {std::string(MostPasswordBytes + 1, 'x'), "длиннее 1024 байт (в нем 1025)"},
        {"", "пустой"},
        {"one\ntwo", "перевод строки"},
        {"one\rtwo", "перевод строки"},
        {"a\0b"s, "нулевой байт"},
        {"caf\xE9", "не в кодировке UTF-8"},
        {"\xD0", "не в кодировке UTF-8"},
        {"tab\there", "U+0009"},
        {"esc\x1B[0m", "U+001B"},
        {"del\x7F", "U+007F"},
        {"c1\xC2\x85", "U+0085"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password.size() > 40 ? std::to_string(c.password.size()) + " bytes"
                                            : c.password);
        const auto refused = PasswordRefused(c.password);
        if (!c.said) {
            EXPECT_FALSE(refused.has_value()) << *refused;
            continue;
        }
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->rfind("Пароль не записан: ", 0), 0u) << *refused;
        EXPECT_NE(refused->find(c.said), std::string::npos) << *refused;
    }
}

// A password stored protected that does not open here is said as such on load, and the
// check before a write that would lose it agrees; a plain or missing one is no such thing.
TEST_F(SettingsTest, APasswordThatDoesNotOpenIsSaidOnLoad) {
#ifdef _WIN32
    GTEST_SKIP() << "DPAPI has one key per user; another user's cannot be made in a test";
#else
    SettingsValues sealed;
    sealed.login = "pilot";
    sealed.pass = "secret";
    SaveSettings(file, sealed, protector);
    const std::string sealedText = ReadFile(file);
    SodiumProtector otherUser(dir / "other" / "password.key", "machine");
    struct Case {
        const char* name;
        std::string content;
        PasswordProtector* reader;
        bool unreadable;
    } cases[] = {
        {"another user's key", sealedText, &otherUser, true},
        {"damaged", "[Auth]\nLogin=pilot\nPass=tqprot1:@@@@\n", &protector, true},
        {"sealed and opened", sealedText, &protector, false},
        {"plain from an older file", "[Auth]\nLogin=pilot\nPass=plain\n", &protector, false},
        {"no password", "[Auth]\nLogin=pilot\n", &protector, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(file, c.content);
        std::string problem;
        const auto loaded = LoadSettings(file, *c.reader, &problem);
        EXPECT_EQ(loaded.login, "pilot");
        EXPECT_EQ(problem.find("пароль в файле не открывается") != std::string::npos, c.unreadable)
            << problem;
        EXPECT_EQ(StoredPasswordUnreadable(file, *c.reader), c.unreadable);
        if (c.unreadable) {
            EXPECT_EQ(loaded.pass, "");
            EXPECT_THROW(ChangeSettings(file, *c.reader, {{{"MainPause", "3"}}, std::nullopt}),
                         SettingsRefused);
            EXPECT_EQ(ReadFile(file), c.content) << "the stored password is kept";
        }
    }
#endif
}

// The notices' two tokens are set only as secrets (--set-secret), checked as a password is,
// stored protected as it is, and read back into where the notices go.
TEST_F(SettingsTest, TheNoticesTokensAreSecretsKeptAsThePasswordIs) {
    const std::string before = "[Auth]\nLogin=pilot\n";
    WriteFile(file, before);
    struct Refused {
        const char* name;
        SecretsChange secrets;
        const char* said; // a part of the refusal
    } refused[] = {
        {"the password", {{"Pass", "x"}}, "Пароль задается через --set-password"},
        {"a plain key", {{"Login", "x"}}, "Ключ Login не задается через --set-secret"},
        {"an unknown key", {{"Token", "x"}}, "задаются: TelegramToken, NtfyToken."},
        {"an empty token", {{"NtfyToken", ""}}, "Токен NtfyToken не записан: он пустой."},
        {"a second line", {{"TelegramToken", "1:a\nb"}}, "а токен должен быть одной строкой"},
        {"a good one and a bad one",
         {{"TelegramToken", "1:abcd"}, {"NtfyToken", "t\tk"}},
         "Токен NtfyToken не записан: в нем управляющий символ U+0009"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        try {
            ChangeSettings(file, protector, {}, c.secrets);
            ADD_FAILURE() << "no refusal";
        } catch (const SettingsRefused& e) {
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadFile(file), before);
    }

    ChangeSettings(
        file, protector,
        {{{"Telegram", "1"}, {"TelegramChat", "4711"}, {"NtfyUrl", "https://n.example/t"}},
         std::nullopt},
        {{"TelegramToken", "123456:AAbot-token"}, {"NtfyToken", "tk_ntfy_1"}});
    const std::string text = ReadFile(file);
    EXPECT_NE(text.find("[Notify]"), std::string::npos) << text;
    EXPECT_NE(text.find("\nTelegramToken=tqprot1:"), std::string::npos) << text;
    EXPECT_NE(text.find("\nNtfyToken=tqprot1:"), std::string::npos) << text;
    for (const auto* clear : {"AAbot-token", "tk_ntfy_1"})
        EXPECT_EQ(text.find(clear), std::string::npos) << text;

    const auto notify = NotifySettingsOf(LoadSettings(file, protector));
    EXPECT_TRUE(notify.TelegramOn());
    EXPECT_EQ(notify.telegramChat, "4711");
    EXPECT_EQ(notify.telegramToken, "123456:AAbot-token");
    EXPECT_EQ(notify.ntfyUrl, "https://n.example/t");
    EXPECT_EQ(notify.ntfyToken, "tk_ntfy_1");
    EXPECT_FALSE(notify.WebhookOn());
    EXPECT_FALSE(notify.stopped);
    EXPECT_EQ(notify.summary, "");
    // A change of other keys keeps the tokens.
    ChangeSettings(file, protector, {{{"Summary", "21:00"}}, std::nullopt});
    const auto after = LoadSettings(file, protector);
    EXPECT_EQ(after.telegramToken, "123456:AAbot-token");
    EXPECT_EQ(after.ntfyToken, "tk_ntfy_1");
    EXPECT_EQ(after.summary, "21:00");

#ifndef _WIN32
    // Under another user's key the token reads empty and is said; a change that would write
    // the empty one over it is refused until the token is given anew.
    SodiumProtector otherUser(dir / "other" / "password.key", "machine");
    const std::string sealed = ReadFile(file);
    std::string problem;
    EXPECT_EQ(LoadSettings(file, otherUser, &problem).ntfyToken, "");
    EXPECT_NE(problem.find("Сохраненный токен NtfyToken в файле не открывается"), std::string::npos)
        << problem;
    try {
        ChangeSettings(file, otherUser, {{{"Summary", "22:00"}}, std::string("other pass")},
                       {{"TelegramToken", "9:new"}});
        ADD_FAILURE() << "no refusal";
    } catch (const SettingsRefused& e) {
        EXPECT_NE(std::string(e.what()).find("--set-secret NtfyToken"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(ReadFile(file), sealed);
    ChangeSettings(file, otherUser, {{}, std::string("other pass")},
                   {{"TelegramToken", "9:new"}, {"NtfyToken", "tk2"}});
    EXPECT_EQ(LoadSettings(file, otherUser).ntfyToken, "tk2");
#endif
}

// The notices' keys are written once they were ever used, as the working hours are: a
// player's file that never had them keeps its keys as they were.
TEST_F(SettingsTest, TheNoticesKeysAreWrittenOnceUsed) {
    SettingsValues v;
    SaveSettings(file, v, protector);
    EXPECT_EQ(ReadFile(file).find("[Notify]"), std::string::npos) << ReadFile(file);
    v.webhookUrl = "https://hooks.example/x";
    SaveSettings(file, v, protector);
    EXPECT_NE(ReadFile(file).find("\nWebhookUrl=https://hooks.example/x"), std::string::npos);
    v.webhookUrl.clear(); // back to the defaults: the section stays, with the value cleared
    SaveSettings(file, v, protector);
    EXPECT_NE(ReadFile(file).find("\nWebhookUrl=\n"), std::string::npos) << ReadFile(file);
    EXPECT_EQ(LoadSettings(file, protector), v);
}

// A --settings that can be no settings file is told from one that can, before anything is
// made: a missing folder, a path that is a folder, a folder that is a file.
TEST_F(SettingsTest, ASettingsPathThatCanBeNoFileIsRefusedWithItsReason) {
    WriteFile(dir / "plain", "x");
    std::filesystem::create_directories(dir / "folder.ini");
    struct Case {
        std::filesystem::path path;
        const char* said; // nullptr: usable
    } cases[] = {
        {dir / "settings.ini", nullptr},
        {dir / "new.ini", nullptr},
        {dir / "missing" / "settings.ini", "нет"},
        {dir / "missing" / "deeper" / "settings.ini", "нет"},
        {dir / "folder.ini", "это папка"},
        {dir.Path(), "это папка"},
        {dir / "plain" / "settings.ini", "не папка"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        const auto refused = SettingsPathRefused(c.path);
        if (!c.said) {
            EXPECT_FALSE(refused.has_value()) << *refused;
            continue;
        }
        ASSERT_TRUE(refused.has_value());
        EXPECT_NE(refused->find(c.path.string()), std::string::npos) << *refused;
        EXPECT_NE(refused->find(c.said), std::string::npos) << *refused;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing")) << "nothing made";
}

#ifndef _WIN32
// A save killed at any moment leaves the file as the save before it or as the new one,
// never a mix of their keys.
TEST_F(SettingsTest, ASaveKilledPartWayLeavesAllOldOrAllNew) {
    SettingsValues a, b;
    a.login = "alpha";
    a.mainPause = "3";
    a.services = "11";
    a.pass = "pa";
    b.login = "bravo";
    b.mainPause = "8";
    b.services = "22";
    b.pass = "pb";
    b.type = 1;
    SaveSettings(file, a, protector);
    const auto same = [](SettingsValues loaded, SettingsValues expected) {
        loaded.getMoney = expected.getMoney;
        return loaded == expected;
    };
    std::mt19937 random(37);
    for (int kill = 0; kill < 60; ++kill) {
        const pid_t child = ::fork();
        if (child == 0) {
            for (int i = 0;; ++i)
                SaveSettings(file, i % 2 ? a : b, protector);
        }
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(200, 8000)(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const auto loaded = LoadSettings(file, protector);
        ASSERT_TRUE(same(loaded, a) || same(loaded, b))
            << "after kill " << kill << ": login " << loaded.login << ", pause " << loaded.mainPause
            << "\n"
            << ReadFile(file);
    }
}
#endif
