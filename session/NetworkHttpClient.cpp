/*
 * Carries an HTTP request from the caller's thread to a worker thread and its answer back, both by
 * queued calls. Send checks the address first, then posts the request to Worker, which sends it
 * and turns the finished reply into a status, a body and, where no HTTP status came, an error
 * text. The answer is posted to answers_, so the thread that made the client must run an event
 * loop for done to be called.
 */
#include "NetworkHttpClient.h"

#include "ChannelRequests.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QUrl>

#include <memory>
#include <utility>

namespace tarmaq::app {

namespace {

// The certificates a store named in the environment holds, as curl and OpenSSL read it:
// SSL_CERT_FILE a file of PEM certificates, SSL_CERT_DIR a folder of them. Empty when none
// is named, and the system's own are used.
QList<QSslCertificate> StoreOfTheEnvironment() {
    QList<QSslCertificate> certificates;
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    if (!file.isEmpty())
        certificates += QSslCertificate::fromPath(file, QSsl::Pem);
    const QString dir = qEnvironmentVariable("SSL_CERT_DIR");
    // Several folders may be named, split as PATH is: on Unix /a:/b reads the files of /a and of
    // /b, without their subfolders. Empty parts are skipped because QDir takes an empty path as
    // the working directory.
    if (!dir.isEmpty())
        for (const QString& each : dir.split(QDir::listSeparator(), Qt::SkipEmptyParts))
            for (const QFileInfo& entry : QDir(each).entryInfoList(QDir::Files))
                certificates += QSslCertificate::fromPath(entry.filePath(), QSsl::Pem);
    return certificates;
}

// Asked apart from the list above, because an empty list cannot tell "no store named" from a named
// one that gave no certificates.
bool StoreNamed() {
    return !qEnvironmentVariable("SSL_CERT_FILE").isEmpty() ||
           !qEnvironmentVariable("SSL_CERT_DIR").isEmpty();
}

// What went wrong, in the user's words; never the address.
std::string ErrorText(QNetworkReply::NetworkError error, const QString& tlsProblem, int timeoutMs) {
    using E = QNetworkReply::NetworkError;
    switch (error) {
    case E::ConnectionRefusedError:
        return "нет соединения с сервером: он отказал в подключении";
    case E::HostNotFoundError:
        return "нет соединения с сервером: имя сервера не найдено";
    case E::RemoteHostClosedError:
        return "нет соединения с сервером: он закрыл соединение, не ответив";
    // A transfer timeout aborts the reply, which Qt reports as cancelled; Worker itself aborts
    // none, so both cases read as no answer in time. Whole seconds are shown: 15500 ms gives 15.
    case E::TimeoutError:
    case E::OperationCanceledError:
        return "сервер не ответил за " + std::to_string(timeoutMs / 1000) + " с";
    case E::SslHandshakeFailedError:
        return "ошибка TLS: " +
               (tlsProblem.isEmpty()
                    ? std::string("защищенное соединение не установлено")
                    : "сертификат сервера не прошел проверку (" + tlsProblem.toStdString() + ")");
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::ProxyTimeoutError:
    case E::ProxyAuthenticationRequiredError:
        return "нет соединения с сервером: прокси-сервер не пропустил запрос";
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::UnknownNetworkError:
        return "нет соединения с сервером: сеть недоступна";
    default:
        return "нет соединения с сервером (ошибка сети " + std::to_string(int(error)) + ")";
    }
}

// The worker's side: one manager, on the transport's thread.
class Worker : public QObject {
public:
    void Send(notify::HttpRequest request, std::function<void(notify::HttpAnswer)> answered) {
        // Made at the first request because the manager has to belong to the thread that uses it,
        // while Worker is built on the caller's. moveToThread would not take the manager along, as
        // it is no child of Worker. The environment is read at this moment too, so later changes
        // to it have no effect.
        if (!manager_) {
            manager_ = std::make_unique<QNetworkAccessManager>();
            manager_->setAutoDeleteReplies(true);
            tls_ = QSslConfiguration::defaultConfiguration();
            if (StoreNamed())
                tls_.setCaCertificates(StoreOfTheEnvironment());
            tls_.setPeerVerifyMode(QSslSocket::VerifyPeer);
        }
        QNetworkRequest asked(QUrl(QString::fromStdString(request.url)));
        for (const auto& [name, value] : request.headers)
            asked.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        asked.setTransferTimeout(request.timeoutMs);
        asked.setSslConfiguration(tls_);
        // A redirect is never followed: a notice goes where the player said, or nowhere.
        asked.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                           QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply =
            manager_->sendCustomRequest(asked, QByteArray::fromStdString(request.method),
                                        QByteArray::fromStdString(request.body));
        // Shared by the two handlers below, which run after this call has returned. The first only
        // records the texts and does not call ignoreSslErrors, so a certificate that fails still
        // ends the request.
        auto tlsProblem = std::make_shared<QString>();
        QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                         [tlsProblem](const QList<QSslError>& errors) {
                             QStringList said;
                             for (const auto& error : errors)
                                 said << error.errorString();
                             *tlsProblem = said.join(QStringLiteral("; "));
                         });
        const int timeoutMs = request.timeoutMs;
        QObject::connect(reply, &QNetworkReply::finished, reply,
                         [reply, tlsProblem, timeoutMs, answered = std::move(answered)] {
                             notify::HttpAnswer answer;
                             // Without an HTTP response the attribute is missing and toInt gives
                             // 0. A 404 or an unfollowed 302 keeps its status and body and leaves
                             // error empty.
                             answer.status =
                                 reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                             answer.body = reply->readAll().toStdString();
                             if (answer.status == 0)
                                 answer.error = ErrorText(reply->error(), *tlsProblem, timeoutMs);
                             answered(std::move(answer));
                         });
    }

private:
    std::unique_ptr<QNetworkAccessManager> manager_;
    QSslConfiguration tls_;
};

} // namespace

// worker_ gets no parent, since moveToThread refuses an object that has one. deleteLater is
// connected before the start, so the worker and its manager are destroyed on the thread they
// served.
NetworkHttpClient::NetworkHttpClient() : worker_(new Worker), answers_(new QObject) {
    thread_.setObjectName(QStringLiteral("notices"));
    worker_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

NetworkHttpClient::~NetworkHttpClient() {
    // The worker goes with its thread; answers still on their way are dropped with the
    // object they were posted to: nobody waits for them any more.
    thread_.quit();
    // The wait comes before the delete: until the thread has ended, a finishing reply could still
    // post to answers_.
    thread_.wait();
    delete answers_;
}

void NetworkHttpClient::Send(notify::HttpRequest request,
                             std::function<void(notify::HttpAnswer)> done) {
    QObject* answers = answers_;
    // Both ways out use this, the refusal included, so done is never called from within Send.
    auto reply = [answers, done = std::move(done)](notify::HttpAnswer answer) {
        QMetaObject::invokeMethod(
            answers, [done, answer = std::move(answer)] { done(answer); }, Qt::QueuedConnection);
    };
    if (const auto refused = notify::ChannelUrlRefused(request.url)) {
        notify::HttpAnswer answer;
        // Telegram's address holds the token: the refusal says the rule, not the address.
        answer.error = "адрес не подходит: нужен https:// или адрес этого компьютера";
        reply(std::move(answer));
        return;
    }
    auto* worker = static_cast<Worker*>(worker_);
    QMetaObject::invokeMethod(
        worker,
        [worker, request = std::move(request), reply = std::move(reply)]() mutable {
            worker->Send(std::move(request), std::move(reply));
        },
        Qt::QueuedConnection);
}

} // namespace tarmaq::app
