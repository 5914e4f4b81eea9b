// Serving: the three sites bound and run, and each request taken in turn through the
// simulator's own endpoints (SimControl.cpp), its faults (SimFaults.cpp) and the sites'
// pages (SimSites.cpp); the sessions and players they share.
#include "SimServer.h"

#include "SimHttp.h"

#include <httplib.h>

#include <cstdio>
#include <sstream>

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

namespace tarmaq::sim {
namespace {

// Walks the header item by item. With "a=1; sid=ab" the first pass sees "a=1" and moves past the
// semicolon; the second strips the space from " sid=ab" and returns "ab". Matching on name plus
// "=" keeps a cookie called "sid2" from answering for "sid". A missing header gives an empty
// string, as does an absent cookie.
std::string CookieValue(const httplib::Request& req, const std::string& name) {
    const auto header = req.get_header_value("Cookie");
    std::size_t pos = 0;
    while (pos < header.size()) {
        auto end = header.find(';', pos);
        if (end == std::string::npos)
            end = header.size();
        auto item = header.substr(pos, end - pos);
        while (!item.empty() && item.front() == ' ')
            item.erase(0, 1);
        if (item.rfind(name + "=", 0) == 0)
            return item.substr(name.size() + 1);
        pos = end + 1;
    }
    return {};
}

// A loopback address as the system parses it: 127.0.0.0/8 or ::1, nothing by name.
bool IsLoopback(const std::string& host) {
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string RandomToken() {
    std::random_device device;
    std::string token;
    for (int i = 0; i < 4; ++i) {
        // Eight hex digits and the closing zero; four such parts make a token of 32 characters.
        char part[9];
        std::snprintf(part, sizeof part, "%08x", device());
        token += part;
    }
    return token;
}

const char* SiteName(SimServer::Site site) {
    switch (site) {
    case SimServer::Site::Game:
        return "game";
    case SimServer::Site::PortalGame:
        return "portal-game";
    case SimServer::Site::Portal:
        return "portal";
    }
    return "";
}

} // namespace

std::string SessionId(const httplib::Request& req) {
    return CookieValue(req, "sid");
}

// No Domain is given, so the browser returns the cookie only to the host that set it, and each of
// the three sites keeps its own "sid".
void SetSessionCookie(httplib::Response& res, const std::string& sid) {
    res.set_header("Set-Cookie", "sid=" + sid + "; Path=/; HttpOnly");
}

std::string MaskSecrets(const std::string& target) {
    std::string out = target;
    std::size_t pos = 0;
    while ((pos = out.find("password=", pos)) != std::string::npos) {
        // Only a whole parameter name counts: "oldpassword=" is stepped over, while a match at the
        // very start or after '?' or '&' is masked. "/p?password=xy&b=2" becomes
        // "/p?password=***&b=2".
        if (pos > 0 && out[pos - 1] != '?' && out[pos - 1] != '&') {
            pos += 9;
            continue;
        }
        const auto start = pos + 9;
        auto end = out.find('&', start);
        if (end == std::string::npos)
            end = out.size();
        out.replace(start, end - start, "***");
        // Goes on behind the three stars, since the replacement may have changed the length of the
        // string.
        pos = start + 3;
    }
    return out;
}

// options_ is declared before the generators, so their seeds can be read from it. Faults draw from
// a generator of their own, so rolling them does not shift the sequence rng_ gives; seed 1 makes
// the fault seed 7920.
SimServer::SimServer(SimOptions options)
    : options_(std::move(options)), rng_(options_.model.seed),
      faultRng_(options_.model.seed * 7919u + 1), started_(std::chrono::steady_clock::now()),
      controlToken_(RandomToken()) {
    if (options_.players.empty())
        options_.players.emplace_back("demo", "demo");
}

SimServer::~SimServer() {
    Stop();
}

// Game seconds since construction: at a time scale of 30, two real seconds count as 60.
double SimServer::Now() const {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started_;
    return elapsed.count() * options_.timeScale;
}

bool SimServer::OwnHost(const std::string& hostHeader) const {
    for (const auto site : {Site::Game, Site::PortalGame, Site::Portal})
        if ("http://" + hostHeader == Url(site))
            return true;
    return false;
}

std::string SimServer::Url(Site site) const {
    const auto& host = site == Site::Game         ? options_.gameHost
                       : site == Site::PortalGame ? options_.portalGameHost
                                                  : options_.portalHost;
    return "http://" + host + ":" + std::to_string(port_);
}

bool SimServer::Start() {
    // Set again here because Stop leaves it true, and a hanging answer would then end at once.
    stopping_ = false;
    for (const auto* host : {&options_.gameHost, &options_.portalGameHost, &options_.portalHost}) {
        if (!IsLoopback(*host)) {
            error_ = "refusing to listen beyond loopback: " + *host;
            return false;
        }
    }
    const Site sites[] = {Site::Game, Site::PortalGame, Site::Portal};
    port_ = options_.port;
    for (const Site site : sites) {
        auto server = std::make_unique<httplib::Server>();
        server->set_keep_alive_max_count(100);
        server->set_payload_max_length(64 * 1024); // no page takes more; a flood is refused
        const auto handler = [this, site](const httplib::Request& req, httplib::Response& res) {
            Handle(site, req, res);
        };
        server->Get(".*", handler);
        server->Post(".*", handler);
        const std::string host = site == Site::Game         ? options_.gameHost
                                 : site == Site::PortalGame ? options_.portalGameHost
                                                            : options_.portalHost;
        bool bound;
        // With port 0 the first site picks a free port; port_ is then no longer 0, so the other
        // two must bind to that same number.
        if (port_ == 0) {
            port_ = server->bind_to_any_port(host);
            bound = port_ > 0;
        } else {
            bound = server->bind_to_port(host, port_);
        }
        if (!bound) {
            error_ = "cannot listen on " + host + ":" + std::to_string(port_);
            Stop();
            return false;
        }
        servers_.push_back(std::move(server));
    }
    // Threads start only once all three sites are bound, so a failed bind has no thread to wind
    // up. Each holds a bare pointer to its server, which servers_ must keep alive until the thread
    // is joined.
    for (auto& server : servers_)
        threads_.emplace_back([s = server.get()] { s->listen_after_bind(); });
    for (auto& server : servers_)
        while (!server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// The order matters: the flag frees answers that hang, stop() makes the listening calls return,
// and only then can the joins finish. The servers are destroyed last, as the threads use them
// until they end. A second call finds both lists empty.
void SimServer::Stop() {
    stopping_ = true; // lets hanging answers go
    for (auto& server : servers_)
        server->stop();
    for (auto& thread : threads_)
        if (thread.joinable())
            thread.join();
    threads_.clear();
    servers_.clear();
}

bool SimServer::ValidPlayer(const std::string& login, const std::string& password) const {
    for (const auto& [l, p] : options_.players)
        if (l == login && p == password)
            return true;
    return false;
}

// Keyed by login alone, so a player meets the same airport on the game's own site and on the
// portal's. The first lookup inserts a null pointer, which is filled before it is dereferenced.
Airport& SimServer::AirportOf(const std::string& login) {
    auto& airport = airports_[login];
    if (!airport)
        airport = std::make_unique<Airport>(options_.model, rng_, Now());
    return *airport;
}

std::string SimServer::NewSession(const std::string& login, Site site) {
    std::ostringstream token;
    token << std::hex << rng_() << rng_() << ++tokenCounter_;
    sessions_[token.str()] = {login, site};
    return token.str();
}

// Empty means logged out: the cookie is missing or unknown, or its session was made for another
// site.
std::string SimServer::SessionLogin(const httplib::Request& req, Site site) {
    const auto it = sessions_.find(SessionId(req));
    if (it == sessions_.end() || it->second.site != site)
        return {};
    return it->second.login;
}

void SimServer::EndSessions(const std::string& sid) {
    // The game ends the player's sessions: every site logs them out.
    if (const auto it = sessions_.find(sid); it != sessions_.end()) {
        // A copy, because the loop also erases the session that `it` points to. An unknown id ends
        // nothing.
        const auto who = it->second.login;
        for (auto s = sessions_.begin(); s != sessions_.end();)
            s = s->second.login == who ? sessions_.erase(s) : std::next(s);
    }
}

void SimServer::Handle(Site site, const httplib::Request& req, httplib::Response& res) {
    // Not a lock_guard: a slow page lets go of the lock while it waits (RandomFaultAnswered).
    std::unique_lock lock(mutex_);
    // Control requests leave before the log and the faults, so they cannot use up a fault queued
    // for a page.
    if (req.path.rfind("/__sim/", 0) == 0) {
        HandleSimEndpoint(req, res);
        return;
    }
    const std::string target = req.target.empty() ? req.path : req.target;
    // At 20000 entries the older half goes in one step, which spares shifting the whole vector on
    // each later request.
    if (requests_.size() >= 20000)
        requests_.erase(requests_.begin(), requests_.begin() + 10000);
    requests_.push_back({req.method, SiteName(site), MaskSecrets(target),
                         MaskSecrets(req.get_header_value("Referer"))});

    bool withDialogs = false;
    // A fault set on purpose comes first, and when it answers, no random one is rolled. Faults
    // that only end sessions or ask for dialogs return false, and the page is then served with
    // that change in effect.
    if (NextFaultAnswered(site, req, res, withDialogs) || RandomFaultAnswered(req, res, lock))
        return;
    if (site == Site::Portal)
        HandlePortal(req, res);
    else
        HandleGame(site, req, res, withDialogs);
}

} // namespace tarmaq::sim
