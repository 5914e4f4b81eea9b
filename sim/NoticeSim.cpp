// tarmaq-notice-sim: the servers the bot's notices go to, on loopback, for the tests: Telegram's
// Bot API (sendMessage, and getUpdates answering with what the control queued), an ntfy
// server (a POST to a topic, with or without a Bearer token) and a webhook receiver. Over
// HTTPS with the certificate and key it is given (a certificate authority of the test's
// own), or plain HTTP without them. It keeps what it got, and on its control port it can
// refuse connections for a while or accept them and never answer.
//
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Json(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (c == '\n') {
            json += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", unsigned(c));
            json += code;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

struct Received {
    // A fourth value, ntfy-refused, marks a POST to a topic whose bearer token was missing or
    // wrong.
    std::string channel; // telegram, ntfy, webhook
    std::string path;
    std::string authorization;
    std::string contentType;
    std::string body;
    long long atMs;
};

class NoticeSim {
public:
    NoticeSim(std::string cert, std::string key, std::string ntfyToken)
        : cert_(std::move(cert)), key_(std::move(key)), ntfyToken_(std::move(ntfyToken)) {}

    // Binds before the thread starts, so on return Port() is final and a client can connect at
    // once. Port 0 lets the system choose; on failure port_ is -1 and no thread is started.
    bool Listen(int port) {
        std::lock_guard lock(serverMutex_);
        server_ = Make();
        if (port == 0)
            port_ = server_->bind_to_any_port("127.0.0.1");
        else
            port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
        if (port_ <= 0)
            return false;
        // The thread gets the bare pointer and does not touch server_. The object must outlive it,
        // which is why RefuseFor joins the thread before a later Listen replaces the server.
        httplib::Server* s = server_.get();
        serving_ = std::thread([s] { s->listen_after_bind(); });
        return true;
    }

    int Port() const { return port_; }
    bool Tls() const { return !cert_.empty(); }

    // Not listening for `seconds`: a connection is refused by the system, then the same
    // port takes them again.
    void RefuseFor(int seconds) {
        {
            std::lock_guard lock(serverMutex_);
            server_->stop();
        }
        // Joined outside the lock, so Stop can take serverMutex_ meanwhile. It has to happen
        // before Listen assigns serving_: assigning to a std::thread that is still joinable ends
        // the process.
        if (serving_.joinable())
            serving_.join();
        // The pause runs on its own thread, so the control request that asked for it is answered
        // without waiting the seconds out. The first try passes the port bound before, so one
        // chosen by the system is asked for again.
        std::thread([this, seconds] {
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            for (int i = 0; i < 50 && !Listen(port_); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }).detach();
    }

    void Hang(bool hang) {
        std::lock_guard lock(mutex_);
        hang_ = hang;
        // Wakes every request waiting in Take. Each checks hang_ again, so a call with true leaves
        // them waiting.
        wake_.notify_all();
    }
    void AnswerWith(const std::string& channel, int status) {
        std::lock_guard lock(mutex_);
        statusOf_[channel] = status;
    }
    // The text goes into the getUpdates answer as it stands, so it must already be one JSON
    // object.
    void QueueUpdate(std::string update) {
        std::lock_guard lock(mutex_);
        updates_.push_back(std::move(update));
    }
    // Drops only the kept requests; queued updates, set statuses and the hang stay as they are.
    void Forget() {
        std::lock_guard lock(mutex_);
        received_.clear();
    }

    // Built under the mutex, so the list and the hang flag belong to the same moment. Texts go
    // through Json; at_ms is written as a bare number.
    std::string State() {
        std::lock_guard lock(mutex_);
        std::string json = "{\"received\": [";
        for (std::size_t i = 0; i < received_.size(); ++i) {
            const auto& r = received_[i];
            json += std::string(i ? ", " : "") + "{\"channel\": " + Json(r.channel) +
                    ", \"path\": " + Json(r.path) +
                    ", \"authorization\": " + Json(r.authorization) +
                    ", \"content_type\": " + Json(r.contentType) + ", \"body\": " + Json(r.body) +
                    ", \"at_ms\": " + std::to_string(r.atMs) + "}";
        }
        json += "], \"hang\": " + std::string(hang_ ? "true" : "false") + "}";
        return json;
    }

    void Stop() {
        // Must come first: a handler still waiting in Take would keep the serving thread from
        // ending, and Join would never return.
        Hang(false);
        std::lock_guard lock(serverMutex_);
        if (server_)
            server_->stop();
    }
    void Join() {
        if (serving_.joinable())
            serving_.join();
    }

private:
    // Called for each Listen, so after a refusal the routes are set up again on a new server. What
    // was kept, queued or set lives in NoticeSim and outlasts the change.
    std::unique_ptr<httplib::Server> Make() {
        std::unique_ptr<httplib::Server> server;
        if (Tls())
            server = std::make_unique<httplib::SSLServer>(cert_.c_str(), key_.c_str());
        else
            server = std::make_unique<httplib::Server>();
        // Takes whatever bot token the path holds, such as /bot123:abc/sendMessage; the token can
        // be checked afterwards in the kept path.
        server->Post(R"(/bot([^/]+)/sendMessage)", [this](const auto& req, auto& res) {
            Take("telegram", req, res, R"({"ok": true, "result": {"message_id": 1}})");
        });
        // Registered for POST and GET alike, since the Bot API allows both. These calls are not
        // kept, so polling does not fill the state.
        server->Post(R"(/bot([^/]+)/getUpdates)",
                     [this](const auto& req, auto& res) { GiveUpdates(req, res); });
        server->Get(R"(/bot([^/]+)/getUpdates)",
                    [this](const auto& req, auto& res) { GiveUpdates(req, res); });
        server->Post(R"(/ntfy/.+)", [this](const auto& req, auto& res) {
            // Without a configured token the header is not looked at. With one it must equal
            // "Bearer " plus the token exactly; a refused request is still recorded, but under a
            // name of its own.
            if (!ntfyToken_.empty() &&
                req.get_header_value("Authorization") != "Bearer " + ntfyToken_) {
                Record("ntfy-refused", req);
                res.status = 401;
                res.set_content(R"({"code": 40101, "error": "unauthorized"})", "application/json");
                return;
            }
            Take("ntfy", req, res, R"({"id": "n1", "event": "message"})");
        });
        // The empty answer makes Take reply 200 without a body.
        server->Post(R"(/hook/.*)",
                     [this](const auto& req, auto& res) { Take("webhook", req, res, ""); });
        return server;
    }

    void Record(const std::string& channel, const httplib::Request& req) {
        // Wall-clock milliseconds since the epoch, so a test can compare them with its own clock.
        // A header the request lacks is stored as an empty string.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        received_.push_back({channel, req.path, req.get_header_value("Authorization"),
                             req.get_header_value("Content-Type"), req.body, ms});
    }

    // A request is kept, then answered; while hanging, it waits without an answer.
    void Take(const std::string& channel, const httplib::Request& req, httplib::Response& res,
              const std::string& answer) {
        std::unique_lock lock(mutex_);
        if (hang_) {
            // Waiting releases the mutex, so the control can still read the state and end the
            // hang. A request let go this way gets 503 and is not recorded.
            wake_.wait(lock, [this] { return !hang_; });
            res.status = 503;
            return;
        }
        // A status set for the channel replaces the normal answer, and the request is not
        // recorded. Setting 200 restores normal service, so no separate call is needed to remove
        // the entry.
        const auto status = statusOf_.find(channel);
        if (status != statusOf_.end() && status->second != 200) {
            res.status = status->second;
            res.set_content(R"({"ok": false, "description": "refused by the test"})",
                            "application/json");
            return;
        }
        Record(channel, req);
        res.status = 200;
        if (!answer.empty())
            res.set_content(answer, "application/json");
    }

    void GiveUpdates(const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        std::string json = R"({"ok": true, "result": [)";
        for (std::size_t i = 0; i < updates_.size(); ++i)
            json += (i ? ", " : "") + updates_[i];
        // Each update is handed out once, whatever offset the request asks for. Neither the hang
        // nor a set status affects this answer.
        updates_.clear();
        res.set_content(json + "]}", "application/json");
    }

    std::string cert_, key_, ntfyToken_;
    // Held while the server is bound, replaced or told to stop. It is separate from mutex_, so
    // handlers and State need not wait for those.
    std::mutex serverMutex_;
    std::unique_ptr<httplib::Server> server_;
    std::thread serving_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool hang_ = false;
    std::map<std::string, int> statusOf_;
    std::deque<std::string> updates_;
    std::vector<Received> received_;
};

// The signal handlers do nothing but set this flag, as little else is allowed inside one; main
// polls it and does the real shutdown.
volatile std::sig_atomic_t stopRequested = 0;

} // namespace

int main(int argc, char** argv) {
    std::string cert, key, ntfyToken;
    int port = 0;
    // Flags are read in pairs, so a last flag without a value is not looked at. An unknown flag
    // ends with 2, a port that cannot be bound with 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i], value = argv[i + 1];
        if (arg == "--cert")
            cert = value;
        else if (arg == "--key")
            key = value;
        else if (arg == "--ntfy-token")
            ntfyToken = value;
        else if (arg == "--port")
            port = std::stoi(value);
        else {
            std::cerr << "usage: tarmaq-notice-sim [--cert PEM --key PEM] [--ntfy-token T] "
                         "[--port N]\n";
            return 2;
        }
    }
    NoticeSim sim(cert, key, ntfyToken);
    if (!sim.Listen(port)) {
        std::cerr << "tarmaq-notice-sim: cannot listen\n";
        return 1;
    }
    // The control: plain HTTP on loopback, on a port of its own, so that it answers while the
    // service refuses connections or hangs.
    httplib::Server control;
    control.Get("/state",
                [&](const auto&, auto& res) { res.set_content(sim.State(), "application/json"); });
    control.Get("/control", [&](const httplib::Request& req, httplib::Response& res) {
        // One request may carry several settings, applied in this order. channel and status count
        // only when both are given.
        if (req.has_param("refuse"))
            sim.RefuseFor(std::stoi(req.get_param_value("refuse")));
        if (req.has_param("hang"))
            sim.Hang(req.get_param_value("hang") == "1");
        if (req.has_param("forget"))
            sim.Forget();
        if (req.has_param("channel") && req.has_param("status"))
            sim.AnswerWith(req.get_param_value("channel"),
                           std::stoi(req.get_param_value("status")));
        res.set_content("ok\n", "text/plain");
    });
    control.Post("/updates", [&](const httplib::Request& req, httplib::Response& res) {
        sim.QueueUpdate(req.body);
        res.set_content("ok\n", "text/plain");
    });
    // The system always chooses this port, so the line printed below is how a test learns it.
    // std::endl flushes that line, so it arrives at once even through a pipe.
    const int controlPort = control.bind_to_any_port("127.0.0.1");
    if (controlPort <= 0) {
        std::cerr << "tarmaq-notice-sim: cannot listen for the control\n";
        return 1;
    }
    std::signal(SIGTERM, [](int) { stopRequested = 1; });
    std::signal(SIGINT, [](int) { stopRequested = 1; });
    std::thread controlThread([&] { control.listen_after_bind(); });
    std::cout << "tarmaq-notice-sim: " << (sim.Tls() ? "https" : "http")
              << "://127.0.0.1:" << sim.Port() << ", control http://127.0.0.1:" << controlPort
              << std::endl;
    while (!stopRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Both servers are told to stop before either thread is joined; the joins then wait only for
    // requests in hand.
    sim.Stop();
    control.stop();
    controlThread.join();
    sim.Join();
    return 0;
}
