#pragma once

// tarmaq-notice-sim as its own process, over HTTPS with a certificate authority made for the
// test (the openssl program), for the tests of the notices' transport and of the whole program.

#include "TempDir.h"

#include <httplib.h>

#include <QProcess>
#include <QTest>

#include <string>

namespace tarmaq::test {

class NoticeSimProcess {
public:
    ~NoticeSimProcess() { Stop(); }

    // A certificate authority of the test's own, and the server's certificate for 127.0.0.1
    // and localhost signed by it; beside them another authority that signed nothing here.
    bool MakeCertificates() {
        const auto run = [&](const QStringList& arguments) {
            QProcess openssl;
            openssl.setWorkingDirectory(QString::fromStdString(dir_.Path().string()));
            openssl.start("openssl", arguments);
            return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit &&
                   openssl.exitCode() == 0;
        };
        const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                "-nodes"};
        std::ofstream(dir_ / "ext.cnf")
            << "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n";
        return run(QStringList{"req", "-x509"} + ec +
                   QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                               "/CN=Tarmaq Test CA"}) &&
               run(QStringList{"req", "-x509"} + ec +
                   QStringList{"-keyout", "other.key", "-out", "other-ca.pem", "-days", "2",
                               "-subj", "/CN=Another Test CA"}) &&
               run(QStringList{"req"} + ec +
                   QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj",
                               "/CN=127.0.0.1"}) &&
               run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                    "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf"});
    }
    std::string CaFile() const { return (dir_ / "ca.pem").string(); }
    std::string OtherCaFile() const { return (dir_ / "other-ca.pem").string(); }

    // Starts the servers (HTTPS when the certificates were made); false when they did not
    // come up.
    bool Start(const QStringList& extra = {}) {
        QStringList arguments = extra;
        if (std::filesystem::exists(dir_ / "server.pem"))
            arguments += {"--cert", QString::fromStdString((dir_ / "server.pem").string()), "--key",
                          QString::fromStdString((dir_ / "server.key").string())};
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(TARMAQ_NOTICE_SIM_EXE, arguments);
        if (!process_.waitForStarted(5000))
            return false;
        QByteArray output;
        const bool up = QTest::qWaitFor(
            [&] {
                output += process_.readAll();
                return process_.state() == QProcess::NotRunning || output.contains('\n');
            },
            10000);
        // "tarmaq-notice-sim: https://127.0.0.1:PORT, control http://127.0.0.1:PORT"
        const QByteArray line = output.left(output.indexOf('\n'));
        const auto colon = line.indexOf("127.0.0.1:");
        const auto control = line.lastIndexOf(':');
        if (!up || process_.state() == QProcess::NotRunning || colon < 0)
            return false;
        base_ = line.mid(line.indexOf(' ') + 1, line.indexOf(',') - line.indexOf(' ') - 1)
                    .toStdString();
        controlPort_ = line.mid(control + 1).trimmed().toInt();
        return controlPort_ > 0;
    }
    void Stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000))
                process_.kill();
        }
    }

    // "https://127.0.0.1:PORT": Telegram's API is under it, ntfy's topics under /ntfy/, the
    // webhook under /hook/.
    const std::string& BaseUrl() const { return base_; }
    // What the servers got: {"received": [{"channel", "path", "authorization", "body"...}]}.
    std::string State() { return Get("/state"); }
    // refuse=SECONDS, hang=1|0, forget=1, channel=NAME&status=CODE.
    std::string Control(const std::string& query) { return Get("/control?" + query); }
    bool QueueUpdate(const std::string& update) {
        httplib::Client client("127.0.0.1", controlPort_);
        const auto res = client.Post("/updates", update, "application/json");
        return res && res->status == 200;
    }

private:
    std::string Get(const std::string& target) {
        httplib::Client client("127.0.0.1", controlPort_);
        const auto res = client.Get(target);
        return res ? res->body : std::string();
    }

    TempDir dir_;
    QProcess process_;
    std::string base_;
    int controlPort_ = 0;
};

} // namespace tarmaq::test
