// What ends the program from outside it: a signal reaches the ProgramEnd that listens now,
// whichever came before it, and is told once with its name.
#include "ProgramEnd.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using tarmaq::app::ProgramEnd;

namespace {

struct Heard {
    QStringList by;
    std::unique_ptr<ProgramEnd> end = std::make_unique<ProgramEnd>();
    Heard() {
        end->OnEnd = [this](const QString& what) { by << what; };
    }
    bool Wait() {
        return QTest::qWaitFor([&] { return !by.isEmpty(); }, 10000);
    }
};

} // namespace

TEST(ProgramEnd, EachSignalReachesTheOneThatListensNow) {
    struct Case {
        int signal;
        const char* name;
    };
    // One signal each: a second one to the same ProgramEnd ends the process at once.
    const Case cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& c : cases) {
        Heard heard;
        std::raise(c.signal);
        ASSERT_TRUE(heard.Wait()) << c.name;
        EXPECT_EQ(heard.by, QStringList{c.name});
    }

    // Two at once (a window made again while the first goes): the newer one hears it and
    // the older one, then gone, takes nothing with it.
    auto older = std::make_unique<Heard>();
    Heard newer;
    older.reset();
    std::raise(SIGTERM);
    ASSERT_TRUE(newer.Wait());
    EXPECT_EQ(newer.by, QStringList{"SIGTERM"});
}

// A signal that came before any ProgramEnd listened (the program still starting) is kept,
// and taken by the first one made, as if it came then: a SIGHUP as a reload where the
// program reloads, otherwise as the end it names.
TEST(ProgramEnd, ASignalBeforeAnyListensIsTakenByTheFirstMade) {
    struct Case {
        int signal;
        bool reloads;
        QStringList ended;
        int reloaded;
    };
    const Case cases[] = {
        {SIGTERM, false, {"SIGTERM"}, 0},
        {SIGINT, false, {"SIGINT"}, 0},
        {SIGHUP, false, {"SIGHUP"}, 0},
        {SIGHUP, true, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        ProgramEnd::HoldSignals();
        std::raise(c.signal);
        QStringList ended;
        int reloaded = 0;
        ProgramEnd end;
        end.OnEnd = [&](const QString& by) { ended << by; };
        if (c.reloads)
            end.ReloadOnHangup([&] { ++reloaded; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty() || reloaded > 0; }, 10000));
        QTest::qWait(50); // nothing more comes
        EXPECT_EQ(ended, c.ended);
        EXPECT_EQ(reloaded, c.reloaded);
    }
}
