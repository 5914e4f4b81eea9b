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
