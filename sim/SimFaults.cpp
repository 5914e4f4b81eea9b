// The faults a request can meet before its page: the one set for it through the control
// endpoint, then the random ones at their rates.
#include "SimServer.h"

#include "Pages.h"
#include "SimHttp.h"

#include <httplib.h>

#include <algorithm>

namespace tarmaq::sim {
namespace {

// Half an answer, then the connection goes.
void Drop(httplib::Response& res) {
    res.set_content_provider(1000, "text/html",
                             [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 sink.write("<html><body>", 12);
                                 return false;
                             });
}

} // namespace

bool SimServer::Roll(double rate) {
    return rate > 0 && std::uniform_real_distribution<double>(0, 1)(faultRng_) < rate;
}

bool SimServer::NextFaultAnswered(Site site, const httplib::Request& req, httplib::Response& res,
                                  bool& withDialogs) {
    const auto it = std::find_if(nextFaults_.begin(), nextFaults_.end(), [&](const NextFault& f) {
        // The browser's own requests (the site's icon) are no page of the game.
        return f.path.empty() ? site != Site::Portal && req.path != "/favicon.ico"
                              : f.path == req.path;
    });
    if (it == nextFaults_.end())
        return false;
    const std::string kind = it->kind;
    nextFaults_.erase(it);
    if (kind == "expire") {
        EndSessions(SessionId(req));
        return false;
    }
    if (kind == "alert") {
        withDialogs = true;
        return false;
    }
    if (kind == "drop") {
        Drop(res);
        return true;
    }
    if (kind == "hang") {
        // The answer starts and never ends; the connection stays open until the browser
        // gives up.
        res.set_content_provider("text/html", [this](std::size_t, httplib::DataSink& sink) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
            while (!stopping_ && sink.is_writable() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return false;
        });
        return true;
    }
    res.status = std::stoi(kind);
    res.set_content(StatusPage(kind), HtmlType);
    return true;
}

bool SimServer::RandomFaultAnswered(const httplib::Request& req, httplib::Response& res,
                                    std::unique_lock<std::mutex>& lock) {
    const auto& faults = options_.faults;
    if (Roll(faults.drop)) {
        Drop(res);
        return true;
    }
    if (Roll(faults.error500)) {
        res.status = 500;
        res.set_content(ServerErrorPage(), HtmlType);
        return true;
    }
    if (Roll(faults.slow)) {
        // The wait is read under the lock; other requests are answered meanwhile.
        const auto wait = std::chrono::milliseconds(faults.slowMs);
        lock.unlock();
        std::this_thread::sleep_for(wait);
        lock.lock();
    }
    if (Roll(faults.expire))
        EndSessions(SessionId(req));
    return false;
}

} // namespace tarmaq::sim
