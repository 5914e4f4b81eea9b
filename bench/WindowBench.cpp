// bench-window: the program's own window and bot (TForm1, as tarmaq-bot builds it) for one
// full cycle against the simulator, then its whole process tree's PSS and idle CPU against
// a bare QWebEngineView showing the same page, both measured at the same moment.
#include "ActivityLog.h"
#include "MessageBox.h"
#include "ProcessStats.h"
#include "Protect.h"
#include "Registry.h"
#include "HarnessHost.h"
#include "SimProcess.h"
#include "Unit1.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEventLoop>
#include <QLabel>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

using namespace tarmaq;

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-background-networking --disable-component-update --no-first-run --no-proxy-server");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    test::SimProcess sim;
    if (!sim.Start({"--player", "pilot:bench", "--seed", "3"})) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    sim.Control("ready=6&waiting=7&awards=101");

    const auto dir = std::filesystem::temp_directory_path() / ("tarmaq-window-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    platform::SodiumProtector protector(dir / "keys" / "password.key", "machine");
    platform::MemoryHive hive;
    hive.AddKey(u"S-1-5-21-1-1-1-1000\\AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current", u"x.wav");
    hive.SetCurrentUser(u"S-1-5-21-1-1-1-1000");
    app::ActivityLog log(dir / "bot.log");
    app::MessageBox::StartScripting();
    int result = 0;
    {
        app::TForm1 form({dir / "settings.ini", &protector, &hive, &log,
                          {sim.GameUrl(), sim.PortalGameUrl(), sim.PortalUrl(), "Tarmaq Airport", "Playport"}});
        form.show();
        auto& ui = form.Controls();
        form.AuthButtons().button(1)->setChecked(true);
        ui.LoginEdit->setText("pilot");
        ui.PassEdit->setText("bench");
        ui.TimerEdit->setText("1");
        ui.PageControl->setCurrentWidget(ui.SettingsPage);
        ui.StartButton->click();
        while (test::JsonNumber(sim.State(), "transits_sent") < 7)
            test::PumpFor(200);
        test::PumpFor(2000);
        std::printf("cycle done, status: %s\n", form.StatusPanel(0).text().toUtf8().constData());

        // Idle between cycles: the main timer runs, nothing else happens.
        const double cpu0 = test::TreeCpuSeconds(getpid());
        test::PumpFor(20000);
        const double idle = (test::TreeCpuSeconds(getpid()) - cpu0) / 20.0 * 100;

        QProcess floor;
        floor.start(TARMAQ_CYCLE_BENCH_EXE, {"--floor", QString::fromStdString(sim.PortalUrl()),
                                             QString::fromStdString(sim.PortalGameUrl() + "/runways"), "3"});
        QByteArray out;
        while (floor.waitForReadyRead(60000)) {
            out += floor.readAll();
            if (out.contains("ready"))
                break;
        }
        const double pss = test::TreePssMiB(getpid(), {int(sim.ProcessId()), int(floor.processId())}, "program");
        const double floorPss = test::TreePssMiB(int(floor.processId()), {}, "bare view");
        const double floorCpu0 = test::TreeCpuSeconds(int(floor.processId()));
        test::PumpFor(20000);
        const double floorIdle = (test::TreeCpuSeconds(int(floor.processId())) - floorCpu0) / 20.0 * 100;
        floor.kill();
        floor.waitForFinished();

        std::printf("program tree PSS after one cycle: %.1f MiB; bare view: %.1f MiB\n", pss, floorPss);
        std::printf("idle CPU between cycles: %.2f%% of one core; bare view: %.2f%%\n", idle, floorIdle);
        std::printf("memory ratio: %.2f\n", floorPss > 0 ? pss / floorPss : 0);
        result = app::MessageBox::ShownBoxes().empty() ? 0 : 1;
    }
    sim.Stop();
    std::filesystem::remove_all(dir);
    return result;
}
