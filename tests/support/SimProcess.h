#pragma once

// tarmaq-sim as its own process on a free port, for tests of the whole program.

#include "SimClient.h"

#include <QProcess>
#include <QTest>

#include "Ports.h"

namespace tarmaq::test {

class SimProcess {
public:
    ~SimProcess() { Stop(); }

    // Starts the simulator (on a free port unless told); false when it did not come up.
    bool Start(const QStringList& extra, int port = 0) {
        port_ = port > 0 ? port : FreeLoopbackPort();
        QStringList args{"--port", QString::number(port_), "--seed", "7"};
        args += extra;
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(TARMAQ_SIM_EXE, args);
        if (!process_.waitForStarted(5000))
            return false;
        QByteArray output;
        const QByteArray tokenLine = "tarmaq-sim: control token ";
        const bool up = QTest::qWaitFor(
            [&] {
                output += process_.readAll();
                return output.contains(tokenLine) && output.indexOf('\n', output.indexOf(tokenLine)) > 0;
            },
            10000);
        if (up) {
            const auto from = output.indexOf(tokenLine) + tokenLine.size();
            token_ = output.mid(from, output.indexOf('\n', from) - from).trimmed().toStdString();
        }
        return up;
    }
    void Stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000))
                process_.kill();
        }
    }
    qint64 ProcessId() const { return process_.processId(); }
    std::string Url(const char* host) const { return std::string("http://") + host + ":" + std::to_string(port_); }
    std::string GameUrl() const { return Url("127.0.0.1"); }
    std::string PortalGameUrl() const { return Url("127.0.0.2"); }
    std::string PortalUrl() const { return Url("127.0.0.3"); }

    std::string State() { return client_.Get(GameUrl() + "/__sim/state").body; }
    std::string Control(const std::string& query) {
        return client_.Get(GameUrl() + "/__sim/control?token=" + token_ + "&" + query).body;
    }

private:
    QProcess process_;
    int port_ = 0;
    std::string token_;
    SimClient client_;
};

} // namespace tarmaq::test
