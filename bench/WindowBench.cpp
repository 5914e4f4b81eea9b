// bench-window: the program's own window and bot (TForm1, as tarmaq-bot builds it) for one
// full cycle against the simulator, then its whole process tree's PSS and idle CPU against
// a bare QWebEngineView showing the same page, both measured at the same moment.
#include "ActivityLog.h"
#include "MessageBox.h"
#include "ProcessStats.h"
#include "Protect.h"
#include "Registry.h"
#include "SimClient.h"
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

namespace {
void Sleep(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-background-networking --disable-component-update --no-first-run --no-proxy-server");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    const int port = 20000 + int(getpid() % 20000);
    QProcess sim;
    sim.start(TARMAQ_SIM_EXE, {"--port", QString::number(port), "--player", "pilot:bench", "--seed", "3"});
    sim.waitForReadyRead(5000);
    const auto url = [&](int host) { return "http://127.0.0." + std::to_string(host) + ":" + std::to_string(port); };
    test::SimClient http;
    http.Get(url(1) + "/__sim/control?ready=6&waiting=7&awards=101");

    const auto dir = std::filesystem::temp_directory_path() / ("tarmaq-window-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    platform::SodiumProtector protector(dir / "keys" / "password.key", "machine");
    platform::MemoryHive hive;
    hive.AddKey(u"S-1-5-21-1-1-1-1000\\AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current", u"x.wav");
    app::ActivityLog log(dir / "bot.log");
    app::MessageBox::StartScripting();
    int result = 0;
    {
        app::TForm1 form({dir / "settings.ini", &protector, &hive, &log,
                          {url(1), url(2), url(3), "Tarmaq Airport", "Playport"}});
        form.show();
        auto& ui = form.Controls();
        form.AuthButtons().button(1)->setChecked(true);
        ui.LoginEdit->setText("pilot");
        ui.PassEdit->setText("bench");
        ui.TimerEdit->setText("1");
        ui.PageControl->setCurrentWidget(ui.SettingsPage);
        ui.StartButton->click();
        while (test::JsonNumber(http.Get(url(1) + "/__sim/state").body, "transits_sent") < 7)
            Sleep(200);
        Sleep(2000);
        std::printf("cycle done, status: %s\n", form.StatusPanel(0).text().toUtf8().constData());

        // Idle between cycles: the main timer runs, nothing else happens.
        const double cpu0 = test::TreeCpuSeconds(getpid());
        Sleep(20000);
        const double idle = (test::TreeCpuSeconds(getpid()) - cpu0) / 20.0 * 100;

        QProcess floor;
        floor.start(TARMAQ_CYCLE_BENCH_EXE, {"--floor", QString::fromStdString(url(3)),
                                             QString::fromStdString(url(2) + "/runways"), "3"});
        QByteArray out;
        while (floor.waitForReadyRead(60000)) {
            out += floor.readAll();
            if (out.contains("ready"))
                break;
        }
        const double pss = test::TreePssMiB(getpid(), {int(sim.processId()), int(floor.processId())}, "program");
        const double floorPss = test::TreePssMiB(int(floor.processId()), {}, "bare view");
        const double floorCpu0 = test::TreeCpuSeconds(int(floor.processId()));
        Sleep(20000);
        const double floorIdle = (test::TreeCpuSeconds(int(floor.processId())) - floorCpu0) / 20.0 * 100;
        floor.kill();
        floor.waitForFinished();

        std::printf("program tree PSS after one cycle: %.1f MiB; bare view: %.1f MiB\n", pss, floorPss);
        std::printf("idle CPU between cycles: %.2f%% of one core; bare view: %.2f%%\n", idle, floorIdle);
        std::printf("memory ratio: %.2f\n", floorPss > 0 ? pss / floorPss : 0);
        result = app::MessageBox::ShownBoxes().empty() ? 0 : 1;
    }
    sim.kill();
    sim.waitForFinished();
    std::filesystem::remove_all(dir);
    return result;
}
