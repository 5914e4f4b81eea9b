#pragma once

// A notice channel's transport for the tests: plain HTTP through Qt's network access, the
// answer on the thread that sent the request. The tests' servers are on loopback.

#include "HttpClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <functional>
#include <utility>

namespace tarmaq::test {

class LoopbackHttpClient : public notify::HttpClient {
public:
    void Send(notify::HttpRequest request, std::function<void(notify::HttpAnswer)> done) override {
        QNetworkRequest asked(QUrl(QString::fromStdString(request.url)));
        for (const auto& [name, value] : request.headers)
            asked.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        asked.setTransferTimeout(request.timeoutMs);
        QNetworkReply* reply =
            manager_.sendCustomRequest(asked, QByteArray::fromStdString(request.method),
                                       QByteArray::fromStdString(request.body));
        QObject::connect(
            reply, &QNetworkReply::finished, &manager_, [reply, done = std::move(done)] {
                reply->deleteLater();
                notify::HttpAnswer answer;
                answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                answer.body = reply->readAll().toStdString();
                if (answer.status == 0)
                    answer.error = reply->errorString().toStdString();
                done(std::move(answer));
            });
    }

private:
    QNetworkAccessManager manager_;
};

} // namespace tarmaq::test
