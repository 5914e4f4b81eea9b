#pragma once

#include "HttpClient.h"

#include <QObject>
#include <QThread>

#include <functional>

namespace tarmaq::app {

// The notices' transport: Qt's network access on a thread of its own, so that a server that
// is slow or never answers holds up nothing of the caller's. HTTPS is verified against the
// system's certificates, or the store SSL_CERT_FILE / SSL_CERT_DIR name (as curl takes them);
// a certificate that does not verify is said, never passed over. Plain http:// goes only to
// this machine. What went wrong is said in Russian and never names the address (Telegram's
// holds the token).
class NetworkHttpClient : public notify::HttpClient {
public:
    NetworkHttpClient();
    ~NetworkHttpClient() override;
    NetworkHttpClient(const NetworkHttpClient&) = delete;
    NetworkHttpClient& operator=(const NetworkHttpClient&) = delete;

    // Returns at once; `done` is called later on this object's thread (the one that made it).
    void Send(notify::HttpRequest request, std::function<void(notify::HttpAnswer)> done) override;

private:
    QThread thread_;
    QObject* worker_;  // lives on thread_
    QObject* answers_; // lives on the caller's thread: the answers come to it
};

} // namespace tarmaq::app
