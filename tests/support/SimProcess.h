/*
 * Runs the simulator as a child process and talks to it over HTTP. Start reads the child's output
 * until the control token has come, and takes the port from it too when none was given. The
 * addresses and Control are built from these two values, so they are of use only once Start has
 * returned true. Stop ends the child, and the destructor calls it as well.
 */
#pragma once

// tarmaq-sim as its own process on a port of its own, for tests of the whole program.

#include "SimClient.h"

#include <QProcess>
#include <QTest>

namespace tarmaq::test {

class SimProcess {
public:
    ~SimProcess() { Stop(); }

    // Starts the simulator (on a port of its own choosing unless told, which it says);
    // false when it did not come up.
    bool Start(const QStringList& extra, int port = 0) {
        port_ = port;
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
                                // An early exit ends the wait too, and the state check after it
                                // turns that into a failure. The token counts only once its line
                                // is complete, since output can arrive in pieces.
                                return process_.state() == QProcess::NotRunning ||
                                       (output.contains(tokenLine) &&
                                        output.indexOf('\n', output.indexOf(tokenLine)) > 0);
                            },
                            10000) &&
                        process_.state() != QProcess::NotRunning;
        if (up && port_ == 0) {
            // "tarmaq-sim: game site http://127.0.0.1:PORT, ..."
            const QByteArray siteLine = "tarmaq-sim: game site http://127.0.0.1:";
            const auto at = output.indexOf(siteLine);
            // Six characters hold the longest port and its comma: "43211," gives 43211, and "8080,
            // " is cut at the comma to 8080.
            if (at >= 0)
                port_ = output.mid(at + siteLine.size(), 6).split(',').value(0).toInt();
            if (port_ <= 0)
                return false;
        }
        if (up) {
            const auto from = output.indexOf(tokenLine) + tokenLine.size();
            token_ = output.mid(from, output.indexOf('\n', from) - from).trimmed().toStdString();
        }
        return up;
    }
    void Stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            // A child that has not ended five seconds after being asked is killed.
            if (!process_.waitForFinished(5000))
                process_.kill();
        }
    }
    qint64 ProcessId() const { return process_.processId(); }
    int Port() const { return port_; }
    // The hosts share one port but differ in address, so SimClient keeps a separate cookie for
    // each.
    std::string Url(const char* host) const {
        return std::string("http://") + host + ":" + std::to_string(port_);
    }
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
