#include "SingleInstance.h"
#include "Registry.h"
#include "TempDir.h"

#include <QCryptographicHash>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using tarmaq::test::TempDir;
using tarmaq::test::WriteFile;

namespace {

// One run of the probe, which claims a settings file as the program does.
struct Probe {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();

    explicit Probe(
        const std::filesystem::path& settings, const QString& request = "show",
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral(TARMAQ_SINGLE_INSTANCE_PROBE),
                       {QString::fromStdString(settings.string()), request});
    }
    ~Probe() {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    // The next line the probe prints, empty when none comes within the time.
    QString Line(int ms = 10000) {
        if (!process->canReadLine())
            process->waitForReadyRead(ms);
        return QString::fromUtf8(process->readLine()).trimmed();
    }
    // What a probe that ends by itself printed.
    QString Ended() {
        EXPECT_TRUE(process->waitForFinished(10000));
        return QString::fromUtf8(process->readAllStandardOutput()).trimmed();
    }
};

} // namespace

// A second start for the same settings file asks the first to show its window and ends;
// a program that crashed holds nothing; another settings file is another program.
TEST(SingleInstance, OneProgramPerSettingsFile) {
    TempDir dir;
    const auto settings = dir / "settings.ini";
    Probe first(settings);
    ASSERT_EQ(first.Line(), "first");
    EXPECT_TRUE(std::filesystem::exists(dir / "settings.ini.lock"));

    EXPECT_EQ(Probe(settings).Ended(), "asked");
    EXPECT_EQ(first.Line(), "show request");
    // The same file reached another way (here through a link) is the same file.
    std::filesystem::create_symlink(settings, dir / "link.ini");
    WriteFile(settings, "");
    EXPECT_EQ(Probe(dir / "link.ini").Ended(), "asked");
    EXPECT_EQ(first.Line(), "show request");

    // Scripts and schedulers steer the bot the same way.
    for (const char* request : {"start", "stop"}) {
        EXPECT_EQ(Probe(settings, request).Ended(), "asked");
        EXPECT_EQ(first.Line(), QString(request) + " request");
    }

    Probe other(dir / "other.ini");
    EXPECT_EQ(other.Line(), "first");

    // Killed: its lock file and socket stay behind, and the next start takes them over.
    ::kill(pid_t(first.process->processId()), SIGKILL);
    first.process->waitForFinished(5000);
    Probe next(settings);
    ASSERT_EQ(next.Line(), "first");
    EXPECT_EQ(Probe(settings).Ended(), "asked");
    EXPECT_EQ(next.Line(), "show request");
}

// A start that comes while a later start holds the settings file a moment (a --status that
// found nothing running) waits for it to end and is then the first.
TEST(SingleInstance, ALockHeldAMomentIsTakenOnceLetGo) {
    TempDir dir;
    const auto settings = dir / "settings.ini";
    Probe brief(settings, "brief");
    ASSERT_EQ(brief.Line(), "first");
    Probe next(settings);
    EXPECT_EQ(next.Line(), "first");
    EXPECT_EQ(Probe(settings).Ended(), "asked");
    EXPECT_EQ(next.Line(), "show request");
}

// The lock's name is what every earlier build used, so that a program of an older build
// and one of this build still keep off each other's settings: beside the settings file.
// The socket is in the user's own folder, named by SHA-256 over the user's key name and
// the settings file.
TEST(SingleInstance, NamesOfTheLockAndTheSocket) {
    TempDir dir;
    std::filesystem::create_directory(dir / "Настройки бота");
    const auto settings = dir / "Настройки бота" / "settings.ini";
    const QString canonical =
        QString::fromStdString(std::filesystem::weakly_canonical(settings).string());
    const QString user =
        QString::fromStdU16String(tarmaq::platform::SystemHive().CurrentUserKeyName());
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash((user + QLatin1Char('\n') + canonical).toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(24));

    tarmaq::app::SingleInstance instance(settings);
    EXPECT_EQ(instance.LockPath(), canonical + ".lock");
    // In the home the user database gives (this one short enough for a socket's address).
    const passwd* owner = ::getpwuid(::getuid());
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(instance.SocketName(), QStringLiteral("%1/.cache/tarmaq-bot/run/tarmaq-bot-%2.socket")
                                         .arg(QString::fromLocal8Bit(owner->pw_dir), key));
}

// The socket's place depends on the user and the settings file only: a copy started with
// XDG_RUNTIME_DIR (as a service is) and a start without it (a shell from su or cron) find
// each other, either way round. The lock, the socket and its folder are the user's alone
// whatever the umask.
TEST(SingleInstance, FoundWithOrWithoutTheRuntimeVariable) {
    TempDir runtime;
    std::filesystem::permissions(runtime.Path(), std::filesystem::perms::owner_all);
    QProcessEnvironment with = QProcessEnvironment::systemEnvironment();
    with.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path().string()));
    QProcessEnvironment without = QProcessEnvironment::systemEnvironment();
    without.remove("XDG_RUNTIME_DIR");
    struct Case {
        const char* name;
        const QProcessEnvironment& first;
        const QProcessEnvironment& second;
        mode_t umask;
    };
    const Case cases[] = {
        {"a service's copy asked from a shell without the variable", with, without, 022},
        {"a copy started without it asked from a service", without, with, 0},
    };
    const auto modeOf = [](const std::filesystem::path& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const mode_t old = ::umask(c.umask);
        TempDir dir;
        const auto settings = dir / "alice.ini";
        Probe first(settings, "show", c.first);
        ASSERT_EQ(first.Line(), "first");
        EXPECT_EQ(Probe(settings, "start", c.second).Ended(), "asked");
        EXPECT_EQ(first.Line(), "start request");

        const std::filesystem::path socket =
            tarmaq::app::SingleInstance(settings).SocketName().toStdString();
        EXPECT_EQ(modeOf(dir / "alice.ini.lock"), 0600u);
        EXPECT_EQ(modeOf(socket), 0600u);
        EXPECT_EQ(modeOf(socket.parent_path()), 0700u);
        ::umask(old);
    }
}
