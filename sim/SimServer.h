#pragma once

#include "GameModel.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace tarmaq::sim {

struct Faults {
    double slow = 0;      // rate of pages answered only after slowMs
    int slowMs = 3000;    // how long a slow page takes
    double error500 = 0;  // rate of "500 Internal Server Error"
    double drop = 0;      // rate of connections dropped before the answer is complete
    double expire = 0;    // rate of requests on which the player's session ends
    double malformed = 0; // rate of game pages whose count lines are one character short
};

// A fault for one coming request, set through the control endpoint ("next_faults"): an
// HTTP status (a page without the game's menu), "drop" (half an answer, then the
// connection goes), "hang" (the answer never comes and the connection stays open),
// "expire" (the player's sessions end first) or "alert" (the page opens dialogs).
struct NextFault {
    std::string kind;
    std::string path; // only a request for this path takes it; empty: any game page
};

struct SimOptions {
    std::string gameHost = "127.0.0.1";
    std::string portalGameHost = "127.0.0.2";
    std::string portalHost = "127.0.0.3";
    int port = 8480; // 0: any free port (the same on all three hosts)
    double timeScale = 1;
    std::vector<std::pair<std::string, std::string>> players; // empty: demo / demo
    Faults faults;
    ModelOptions model;
};

// The game's own site, the game as the portal hosts it, and the portal, on three
// loopback addresses, sharing one airport per player.
class SimServer {
public:
    enum class Site { Game, PortalGame, Portal };

    explicit SimServer(SimOptions options);
    ~SimServer();

    // Binds all three sites; false (with the reason in Error()) when one cannot be bound.
    bool Start();
    void Stop();
    const std::string& Error() const { return error_; }

    int Port() const { return port_; }
    // What /__sim/control wants in its "token" parameter: made at random for each run.
    const std::string& ControlToken() const { return controlToken_; }
    std::string Url(Site site) const;
    const SimOptions& Options() const { return options_; }

private:
    struct Session {
        std::string login;
        Site site;
    };
    struct RequestSeen {
        std::string method, host, target, referer;
    };

    // Serving, sessions and players (SimServer.cpp).
    void Handle(Site site, const httplib::Request& req, httplib::Response& res);
    std::string NewSession(const std::string& login, Site site);
    std::string SessionLogin(const httplib::Request& req, Site site);
    // Ends every session of the player this session is of.
    void EndSessions(const std::string& sid);
    bool ValidPlayer(const std::string& login, const std::string& password) const;
    Airport& AirportOf(const std::string& login);
    double Now() const;
    bool OwnHost(const std::string& hostHeader) const;

    // Faults (SimFaults.cpp): each returns true when a fault has answered the request.
    // The next fault meant for this request, if any ("alert" only sets withDialogs).
    bool NextFaultAnswered(Site site, const httplib::Request& req, httplib::Response& res,
                           bool& withDialogs);
    // The random faults at their rates; a slow page lets go of `lock` while it waits.
    bool RandomFaultAnswered(const httplib::Request& req, httplib::Response& res,
                             std::unique_lock<std::mutex>& lock);
    bool Roll(double rate);

    // The simulator's own endpoints, /__sim/control and /__sim/state (SimControl.cpp).
    void HandleSimEndpoint(const httplib::Request& req, httplib::Response& res);
    void HandleControl(const httplib::Request& req, httplib::Response& res);
    std::string StateJson();

    // The sites' pages (SimSites.cpp).
    void HandlePortal(const httplib::Request& req, httplib::Response& res);
    void HandleGame(Site site, const httplib::Request& req, httplib::Response& res,
                    bool withDialogs);
    std::string GamePage(const std::string& login, const std::string& path,
                         const std::string& action, bool withDialogs);

    SimOptions options_;
    std::string error_;
    int port_ = 0;
    std::vector<std::unique_ptr<httplib::Server>> servers_;
    std::vector<std::thread> threads_;

    std::mutex mutex_; // guards everything below
    std::mt19937 rng_;
    std::mt19937 faultRng_;
    std::chrono::steady_clock::time_point started_;
    std::map<std::string, std::unique_ptr<Airport>> airports_;
    std::map<std::string, Session> sessions_;
    std::vector<RequestSeen> requests_;
    std::uint64_t tokenCounter_ = 0;
    std::deque<NextFault> nextFaults_;
    std::string controlToken_;
    // Hostile pages: action links out of the game and a login page on this foreign
    // address ("scheme://host:port"); empty when off.
    std::string hostileUrl_;
    bool profileExtras_ = false; // the profile page with a picture and a console message
    // A game that changed its pages: "labels" (the sections renamed), "links" (the action
    // links' ids renamed), or empty.
    std::string changed_;
    std::atomic<bool> stopping_{false};
};

// The request target with every password value masked.
std::string MaskSecrets(const std::string& target);

} // namespace tarmaq::sim
