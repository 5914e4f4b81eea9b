// bench-accounts: the program without a window (--headless --start, no display) with three
// accounts in one process (--accounts DIR) beside the same program with one account, in the
// same run against one simulator, each after its first cycles: the whole process tree's PSS
// between cycles, taken seven times a few seconds apart, alternating, median and spread of
// each. Both run side by side throughout, so the libraries they share count alike in both
// trees. Floor: three accounts at most 1.3 times one account's median, and no cycle begun
// while the figures are taken.
#include "ProcessStats.h"
#include "Protect.h"
#include "Settings.h"
#include "SimProcess.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tarmaq;

namespace {

struct Spread {
    double median, low, high;
};

Spread SpreadOf(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples.front(), samples.back()};
}

int Figure(test::SimProcess& sim, const std::string& login, const char* name) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(sim.State()))
        .object()["players"]
        .toObject()[QString::fromStdString(login)]
        .toObject()[name]
        .toInt();
}

// The tree's PSS as test::TreePssMiB takes it, without a line per process.
double QuietPssMiB(int root) {
    double kb = 0;
    for (const int pid : test::TreeWithout(root, {})) {
        const auto fields = test::StatFields(pid);
        if (!fields.empty() && fields[0] != "Z" && fields[0] != "X")
            kb += test::ProcKiB(pid, "smaps_rollup", "Pss:");
    }
    return kb / 1024;
}

void SaveAccount(const std::filesystem::path& file, const std::string& login) {
    shell::SettingsValues values;
    values.type = 1; // the portal
    values.login = login;
    values.pass = "bench";
    values.services = values.transits = "1";
    values.mainPause = "9"; // no second cycle while the figures are taken
    shell::SaveSettings(file, values, *platform::CurrentUserProtector());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::vector<std::string> three{"alice", "bob", "carol"};
    const std::string one = "pilot";
    QStringList players{"--seed", "3"};
    for (const auto& login : three)
        players << "--player" << QString::fromStdString(login + ":bench");
    players << "--player" << QString::fromStdString(one + ":bench");
    test::SimProcess sim;
    if (!sim.Start(players)) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tarmaq-accounts-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "three");
    std::filesystem::create_directories(dir / "one");
    for (const auto& login : three)
        SaveAccount(dir / "three" / (login + ".ini"), login);
    SaveAccount(dir / "one" / "settings.ini", one);
    std::vector<std::string> all = three;
    all.push_back(one);
    for (const auto& login : all)
        sim.Control("player=" + login + "&ready=6&waiting=7&awards=101");

    // The program as a service runs it: no display, the simulator's port from its
    // environment, time as it is.
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    environment.insert("TARMAQ_SIMULATOR_PORT", QString::number(sim.Port()));
    environment.remove("TARMAQ_TIME_SCALE");
    QProcess threeAccounts, oneAccount;
    for (auto* program : {&threeAccounts, &oneAccount}) {
        program->setProcessEnvironment(environment);
        program->setProcessChannelMode(QProcess::MergedChannels);
    }
    threeAccounts.start(TARMAQ_BOT_EXE, {"--headless", "--start", "--accounts",
                                         QString::fromStdString((dir / "three").string())});
    oneAccount.start(TARMAQ_BOT_EXE,
                     {"--headless", "--start", "--settings",
                      QString::fromStdString((dir / "one" / "settings.ini").string())});
    int result = 0;
    QByteArray saidByThree, saidByOne;
    const auto read = [&] {
        saidByThree += threeAccounts.readAll();
        saidByOne += oneAccount.readAll();
    };
    const auto cycled = [&] {
        read();
        return std::all_of(all.begin(), all.end(),
                           [&](const std::string& login) {
                               return Figure(sim, login, "transits_sent") >= 7;
                           }) &&
               saidByOne.count(" Отправляем самолеты...\n") >= 1 &&
               saidByThree.count(" Отправляем самолеты...\n") >= 3;
    };
    if (!QTest::qWaitFor(cycled, 300000) || threeAccounts.state() != QProcess::Running ||
        oneAccount.state() != QProcess::Running) {
        std::printf("the first cycles did not end: %s\nthree accounts said:\n%s\none said:\n%s\n",
                    sim.State().c_str(), saidByThree.constData(), saidByOne.constData());
        result = 1;
    } else {
        // Settled: each page let go, as between any two cycles.
        QTest::qWait(5000);
        read();
        const auto saidBefore = saidByThree.size() + saidByOne.size();
        std::vector<double> threeSamples, oneSamples;
        constexpr int samples = 7;
        for (int i = 0; i < samples; ++i) {
            // Each process of the trees printed once, on the first take.
            const auto pss = [&](QProcess& program, const char* label) {
                return i == 0 ? test::TreePssMiB(int(program.processId()), {}, label)
                              : QuietPssMiB(int(program.processId()));
            };
            // Alternating, so that both see the same moments of the machine.
            if (i % 2 == 0) {
                threeSamples.push_back(pss(threeAccounts, "three accounts"));
                oneSamples.push_back(pss(oneAccount, "one account"));
            } else {
                oneSamples.push_back(pss(oneAccount, "one account"));
                threeSamples.push_back(pss(threeAccounts, "three accounts"));
            }
            QTest::qWait(3000);
        }
        read();
        const bool stillBetween = saidByThree.size() + saidByOne.size() == saidBefore &&
                                  threeAccounts.state() == QProcess::Running &&
                                  oneAccount.state() == QProcess::Running;
        const auto threeSpread = SpreadOf(threeSamples), oneSpread = SpreadOf(oneSamples);
        const double ratio = oneSpread.median > 0 ? threeSpread.median / oneSpread.median : 0;
        std::printf("process tree PSS between cycles, MiB, median (min-max) of %d:\n", samples);
        std::printf("  three accounts in one program: %.1f (%.1f-%.1f)\n", threeSpread.median,
                    threeSpread.low, threeSpread.high);
        std::printf("  one account: %.1f (%.1f-%.1f)\n", oneSpread.median, oneSpread.low,
                    oneSpread.high);
        std::printf("memory ratio (three accounts / one): %.2f, floor 1.30\n", ratio);
        if (!stillBetween)
            std::printf("a cycle began or a program ended while the figures were taken\n");
        const bool met = ratio > 0 && ratio <= 1.30 && stillBetween;
        std::printf("result: %s\n", met ? "PASS" : "FAIL");
        if (!met)
            result = 1;
    }
    for (auto* program : {&threeAccounts, &oneAccount}) {
        if (program->state() == QProcess::NotRunning)
            continue;
        ::kill(pid_t(program->processId()), SIGTERM); // as systemctl stop ends it
        program->waitForFinished(20000);
    }
    sim.Stop();
    std::filesystem::remove_all(dir);
    return result;
}
