// bench-window: the program's own window and bot (TForm1, as tarmaq-bot builds it) for one
// full cycle against the simulator, then its whole process tree's PSS and idle CPU between
// cycles, with the window shown and hidden, against a bare QWebEngineView showing the same
// page, all in the same run. Beside them the installed program without a window
// (tarmaq-bot --headless --start, no display in its environment) after its own first cycle.
// Floors: hidden idle CPU at most 0.10% of a core (median) and hidden PSS at most 0.8 times
// the bare view's; headless idle CPU at most 0.10% and its PSS at most 0.5 times the bare
// view's.
#include "HarnessHost.h"
#include "ProcessStats.h"
#include "Protect.h"
#include "Registry.h"
#include "ScriptedMessageBoxes.h"
#include "Settings.h"
#include "SimProcess.h"
#include "Unit1.h"
#include "WebEngineSetup.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEventLoop>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <vector>

using namespace tarmaq;

namespace {

struct Spread {
    double median, low, high;
};

// CPU of a process tree (without the trees of `skip`) in percent of one core, over several
// windows of the same length. The system counts CPU in ticks of 10 ms: a 10 s window
// resolves 0.1%. Only the tree's own stat files are read around a window, so the counting
// costs the measured process next to nothing.
Spread CpuPercent(int root, const std::vector<int>& skip, int windows, int ms) {
    test::TreeCpu tree(root, skip);
    std::vector<double> samples;
    for (int i = 0; i < windows; ++i)
        if (const auto spent = tree.SpentDuring([ms] { test::PumpFor(ms); }))
            samples.push_back(*spent / (ms / 1000.0) * 100);
    if (samples.size() < std::size_t(windows))
        std::printf("  (the tree measured from pid %d ended: %zu of %d windows left out)\n", root,
                    std::size_t(windows) - samples.size(), windows);
    if (samples.empty())
        return {0, 0, 0};
    if (tree.Joined() > 0 || tree.Left() > 0)
        std::printf("  (the tree measured from pid %d: %d processes joined, %d left)\n", root,
                    tree.Joined(), tree.Left());
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples.front(), samples.back()};
}

} // namespace

int main(int argc, char** argv) {
    // The simulator is on loopback: no proxy in between.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-proxy-server");
    browser::SetUpEngine(argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    // The installed program plays on the build's addresses: the simulator on its default
    // port, which the window's copy is pointed at too. Its server shares a port with another
    // listener, so a taken port is asked first. Two players, so that each copy's cycle
    // finds its own airport as the other left it.
    if (test::SimClient().Get("http://127.0.0.1:8480/").status != 0) {
        std::fprintf(
            stderr,
            "the simulator's default port 8480 is taken (is scripts/run or an e2e test running?); "
            "a network namespace of its own frees it: unshare -n sh -c 'ip link set lo up && "
            "...'\n");
        return 1;
    }
    test::SimProcess sim;
    if (!sim.Start({"--player", "pilot:bench", "--player", "deck:bench", "--seed", "3"}, 8480)) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    sim.Control("ready=6&waiting=7&awards=101");

    const auto dir = std::filesystem::temp_directory_path() /
                     ("tarmaq-window-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    platform::SodiumProtector protector(dir / "keys" / "password.key", "machine");
    platform::MemoryHive hive;
    hive.AddKey(u"S-1-5-21-1-1-1-1000\\AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current",
                u"x.wav");
    hive.SetCurrentUser(u"S-1-5-21-1-1-1-1000");
    test::ScriptedMessageBoxes boxes; // none waits for a person
    int result = 0;
    {
        app::ShownSession shown(
            {dir / "settings.ini",
             &protector,
             &hive,
             {sim.GameUrl(), sim.PortalGameUrl(), sim.PortalUrl(), "Tarmaq Airport", "Playport"},
             {},
             {},
             1});
        app::TForm1 form({shown, boxes, {}, {}});
        form.show();
        auto& ui = form.Controls();
        form.AuthButtons().button(1)->setChecked(true);
        ui.LoginEdit->setText("pilot");
        ui.PassEdit->setText("bench");
        ui.TimerEdit->setText("9"); // no main tick while the idle figures are taken
        ui.PageControl->setCurrentWidget(ui.SettingsPage);
        ui.StartButton->click();
        while (test::JsonNumber(sim.State(), "transits_sent") < 7)
            test::PumpFor(200);
        test::PumpFor(2000);
        std::printf("cycle done, status: %s\n", form.StatusPanel(0).text().toUtf8().constData());

        // The bare view beside it for the whole measurement, so that both share what they
        // share at every moment measured.
        QProcess floor;
        floor.start(TARMAQ_CYCLE_BENCH_EXE,
                    {"--floor", QString::fromStdString(sim.PortalUrl()), "3",
                     QString::fromStdString(sim.PortalGameUrl() + "/runways")});
        QByteArray out;
        while (floor.waitForReadyRead(60000)) {
            out += floor.readAll();
            if (out.contains("ready"))
                break;
        }

        // The program without a window, its own process, with no display in its environment.
        // Its cycle comes after the window's, so that the window's figures are taken with it
        // there too, between its cycles.
        const auto headlessSettings = dir / "headless" / "settings.ini";
        std::filesystem::create_directories(headlessSettings.parent_path());
        {
            shell::SettingsValues values;
            values.type = 1; // the portal
            values.login = "deck";
            values.pass = "bench";
            values.services = values.transits = "1";
            values.mainPause = "9";
            shell::SaveSettings(headlessSettings, values, *platform::CurrentUserProtector());
        }
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        const QStringList settingsOption{"--settings",
                                         QString::fromStdString(headlessSettings.string())};
        sim.Control("player=deck&ready=6&waiting=7&awards=101");
        QProcess headless;
        headless.setProcessEnvironment(environment);
        headless.start(TARMAQ_BOT_EXE, settingsOption + QStringList{"--headless", "--start"});
        if (!headless.waitForStarted(10000)) {
            std::fprintf(stderr, "the headless copy did not start\n");
            return 1;
        }
        QByteArray said;
        const auto cycleSaid = [&] {
            said += headless.readAllStandardOutput();
            return said.contains(" Отправляем самолеты...\n");
        };
        for (int waited = 0; waited < 180000 && headless.state() == QProcess::Running &&
                             (test::JsonNumber(sim.State(), "transits_sent") < 14 || !cycleSaid());
             waited += 200)
            test::PumpFor(200);
        test::PumpFor(2000);
        said += headless.readAllStandardOutput();
        const bool headlessCycled = headless.state() == QProcess::Running && cycleSaid();
        std::printf("headless copy, pid %lld, said:\n%s", headless.processId(), said.constData());
        if (!headlessCycled) {
            std::printf("the headless copy did not end its first cycle: %s\n%s\n",
                        sim.State().c_str(), headless.readAllStandardError().constData());
            return 1;
        }
        // How it stands, from a second start as a user would ask it (before any figure).
        {
            QProcess asking;
            asking.setProcessEnvironment(environment);
            asking.start(TARMAQ_BOT_EXE, settingsOption + QStringList{"--status"});
            asking.waitForFinished(20000);
            std::printf("its --status:\n%s", asking.readAllStandardOutput().constData());
        }

        // Whatever it says from here on would be a cycle begun while it is measured.
        said += headless.readAllStandardOutput();
        const auto saidBefore = said.size();
        const std::vector<int> others{int(sim.ProcessId()), int(floor.processId()),
                                      int(headless.processId())};

        // Between cycles the main timer runs and nothing else happens: first with the
        // window shown (the page live), then hidden in the notification area (at rest).
        form.show();
        test::PumpFor(3000);
        const auto shownCpu = CpuPercent(getpid(), others, 5, 10000);
        const double shownPss = test::TreePssMiB(getpid(), others, "program, window shown");
        form.hide();
        test::PumpFor(3000);
        std::printf("window hidden: %s, page at rest: %s\n", form.isVisible() ? "no" : "yes",
                    form.Session().Bridge().Resting() ? "yes" : "no");
        const auto hiddenCpu = CpuPercent(getpid(), others, 5, 10000);
        const double hiddenPss = test::TreePssMiB(getpid(), others, "program, window hidden");
        const double floorPss = test::TreePssMiB(int(floor.processId()), {}, "bare view");
        const double headlessPss = test::TreePssMiB(int(headless.processId()), {}, "headless");
        const auto floorCpu = CpuPercent(int(floor.processId()), {}, 5, 10000);
        const auto headlessCpu = CpuPercent(int(headless.processId()), {}, 5, 10000);
        said += headless.readAllStandardOutput();
        const bool headlessStillBetween =
            said.size() == saidBefore && headless.state() == QProcess::Running;
        floor.kill();
        floor.waitForFinished();
        ::kill(pid_t(headless.processId()), SIGTERM); // as systemctl stop ends it
        headless.waitForFinished(20000);
        std::printf("headless copy ended by SIGTERM: exit %d\n", headless.exitCode());

        const double ratio = floorPss > 0 ? hiddenPss / floorPss : 0;
        std::printf("idle CPU between cycles, %% of one core, median (min-max) of 5 x 10 s, the "
                    "simulator left out:\n");
        std::printf("  window shown: %.2f (%.2f-%.2f)\n", shownCpu.median, shownCpu.low,
                    shownCpu.high);
        std::printf("  window hidden: %.2f (%.2f-%.2f), floor 0.10\n", hiddenCpu.median,
                    hiddenCpu.low, hiddenCpu.high);
        std::printf("  bare view: %.2f (%.2f-%.2f)\n", floorCpu.median, floorCpu.low,
                    floorCpu.high);
        std::printf("  headless: %.2f (%.2f-%.2f), floor 0.10\n", headlessCpu.median,
                    headlessCpu.low, headlessCpu.high);
        std::printf("process tree PSS: window shown %.1f MiB, hidden %.1f MiB, bare view %.1f MiB, "
                    "headless %.1f MiB\n",
                    shownPss, hiddenPss, floorPss, headlessPss);
        const double headlessRatio = floorPss > 0 ? headlessPss / floorPss : 0;
        std::printf("memory ratio (hidden / bare view): %.2f, floor 0.80\n", ratio);
        std::printf("memory ratio (headless / bare view): %.2f, floor 0.50\n", headlessRatio);
        constexpr double tick = 1e-9; // the figures are whole ticks of 10 ms
        const bool windowMet = hiddenCpu.median <= 0.10 + tick && ratio <= 0.80;
        const bool headlessMet =
            headlessCpu.median <= 0.10 + tick && headlessRatio <= 0.50 && headlessStillBetween;
        if (!headlessStillBetween)
            std::printf("the headless copy began a cycle or ended while it was measured\n");
        std::printf("window hidden: %s, headless: %s\n", windowMet ? "PASS" : "FAIL",
                    headlessMet ? "PASS" : "FAIL");
        const bool floorsMet = windowMet && headlessMet;
        std::printf("result: %s\n", floorsMet ? "PASS" : "FAIL");
        if (!floorsMet)
            result = 1;
        if (!boxes.Shown().empty())
            result = 1;
    }
    sim.Stop();
    std::filesystem::remove_all(dir);
    return result;
}
