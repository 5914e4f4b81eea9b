#pragma once

// tarmaq-sim as its own process on a free port, for tests of the whole program.

#include "SimClient.h"

#include <QProcess>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarmaq::test {

inline int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(fd);
    return ntohs(addr.sin_port);
}

class SimProcess {
public:
    ~SimProcess() { Stop(); }

    // Starts the simulator; false when it did not come up.
    bool Start(const QStringList& extra) {
        port_ = FreeLoopbackPort();
        QStringList args{"--port", QString::number(port_), "--seed", "7"};
        args += extra;
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(TARMAQ_SIM_EXE, args);
        if (!process_.waitForStarted(5000))
            return false;
        QByteArray output;
        return QTest::qWaitFor(
            [&] {
                output += process_.readAll();
                return output.contains("tarmaq-sim: game site");
            },
            10000);
    }
    void Stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000))
                process_.kill();
        }
    }
    std::string Url(const char* host) const { return std::string("http://") + host + ":" + std::to_string(port_); }
    std::string GameUrl() const { return Url("127.0.0.1"); }
    std::string PortalGameUrl() const { return Url("127.0.0.2"); }
    std::string PortalUrl() const { return Url("127.0.0.3"); }

    std::string State() { return client_.Get(GameUrl() + "/__sim/state").body; }
    std::string Control(const std::string& query) {
        return client_.Get(GameUrl() + "/__sim/control?" + query).body;
    }

private:
    QProcess process_;
    int port_ = 0;
    SimClient client_;
};

} // namespace tarmaq::test
