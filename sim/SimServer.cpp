#include "SimServer.h"

#include "Pages.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include <cmath>
#include <cstdlib>

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

namespace tarmaq::sim {
namespace {

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (const unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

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
        char part[9];
        std::snprintf(part, sizeof part, "%08x", device());
        token += part;
    }
    return token;
}

// Half an answer, then the connection goes.
void Drop(httplib::Response& res) {
    res.set_content_provider(1000, "text/html",
                             [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 sink.write("<html><body>", 12);
                                 return false;
                             });
}

const char* SiteName(SimServer::Site site) {
    switch (site) {
    case SimServer::Site::Game: return "game";
    case SimServer::Site::PortalGame: return "portal-game";
    case SimServer::Site::Portal: return "portal";
    }
    return "";
}

// The path of an address written with its query ("/registration/?r=…" is "/registration/").
std::string PathOf(std::u16string_view address) {
    const auto text = U8(address);
    return text.substr(0, text.find('?'));
}

// A value of an address's query ("/app/?r=app/enter&enter=90" has "app/enter" for "r").
std::string QueryValue(std::u16string_view address, const std::string& key) {
    const auto text = U8(address);
    for (auto at = text.find('?'); at != std::string::npos; at = text.find('&', at)) {
        ++at;
        if (text.compare(at, key.size() + 1, key + "=") == 0)
            return text.substr(at + key.size() + 1, text.find('&', at) - at - key.size() - 1);
    }
    return {};
}

} // namespace

std::string MaskSecrets(const std::string& target) {
    std::string out = target;
    std::size_t pos = 0;
    while ((pos = out.find("password=", pos)) != std::string::npos) {
        if (pos > 0 && out[pos - 1] != '?' && out[pos - 1] != '&') {
            pos += 9;
            continue;
        }
        const auto start = pos + 9;
        auto end = out.find('&', start);
        if (end == std::string::npos)
            end = out.size();
        out.replace(start, end - start, "***");
        pos = start + 3;
    }
    return out;
}

SimServer::SimServer(SimOptions options)
    : options_(std::move(options)), rng_(options_.model.seed),
      faultRng_(options_.model.seed * 7919u + 1), started_(std::chrono::steady_clock::now()),
      controlToken_(RandomToken()) {
    if (options_.players.empty())
        options_.players.emplace_back("demo", "demo");
}

SimServer::~SimServer() { Stop(); }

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

bool SimServer::Roll(double rate) {
    return rate > 0 && std::uniform_real_distribution<double>(0, 1)(faultRng_) < rate;
}

std::string SimServer::Url(Site site) const {
    const auto& host = site == Site::Game         ? options_.gameHost
                       : site == Site::PortalGame ? options_.portalGameHost
                                                  : options_.portalHost;
    return "http://" + host + ":" + std::to_string(port_);
}

bool SimServer::Start() {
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
    for (auto& server : servers_)
        threads_.emplace_back([s = server.get()] { s->listen_after_bind(); });
    for (auto& server : servers_)
        while (!server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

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

std::string SimServer::SessionLogin(const httplib::Request& req, Site site) {
    const auto it = sessions_.find(CookieValue(req, "sid"));
    if (it == sessions_.end() || it->second.site != site)
        return {};
    return it->second.login;
}

void SimServer::Handle(Site site, const httplib::Request& req, httplib::Response& res) {
    // Not a lock_guard: a slow page lets go of the lock while it waits.
    std::unique_lock lock(mutex_);
    const std::string target = req.target.empty() ? req.path : req.target;
    if (req.path.rfind("/__sim/", 0) == 0) {
        // Only for the tests on this machine: a page elsewhere that makes a browser send
        // here (another site, a rebound name) is refused by its Host.
        if (!OwnHost(req.get_header_value("Host"))) {
            res.status = 403;
            return;
        }
        if (req.path == "/__sim/control" && req.get_param_value("token") != controlToken_) {
            res.status = 403;
            res.set_content("the control token is missing or wrong", "text/plain");
            return;
        }
        if (req.path == "/__sim/state") {
            res.set_content(StateJson(), "application/json");
        } else if (req.path == "/__sim/control") {
            HandleControl(req, res);
        } else {
            res.status = 404;
        }
        return;
    }
    if (requests_.size() >= 20000)
        requests_.erase(requests_.begin(), requests_.begin() + 10000);
    requests_.push_back({req.method, SiteName(site), MaskSecrets(target),
                         MaskSecrets(req.get_header_value("Referer"))});

    bool withDialogs = false;
    if (NextFaultAnswered(site, req, res, withDialogs))
        return;
    const auto& faults = options_.faults;
    if (Roll(faults.drop)) {
        Drop(res);
        return;
    }
    if (Roll(faults.error500)) {
        res.status = 500;
        res.set_content(ServerErrorPage(), "text/html; charset=utf-8");
        return;
    }
    if (Roll(faults.slow)) {
        // The wait is read under the lock; other requests are answered meanwhile.
        const auto wait = std::chrono::milliseconds(faults.slowMs);
        lock.unlock();
        std::this_thread::sleep_for(wait);
        lock.lock();
    }
    if (Roll(faults.expire))
        EndSessions(CookieValue(req, "sid"));
    if (site == Site::Portal)
        HandlePortal(req, res);
    else
        HandleGame(site, req, res, withDialogs);
}

void SimServer::EndSessions(const std::string& sid) {
    // The game ends the player's sessions: every site logs them out.
    if (const auto it = sessions_.find(sid); it != sessions_.end()) {
        const auto who = it->second.login;
        for (auto s = sessions_.begin(); s != sessions_.end();)
            s = s->second.login == who ? sessions_.erase(s) : std::next(s);
    }
}

bool SimServer::NextFaultAnswered(Site site, const httplib::Request& req, httplib::Response& res,
                                  bool& withDialogs) {
    const auto it = std::find_if(nextFaults_.begin(), nextFaults_.end(), [&](const NextFault& f) {
        // The browser's own requests (the site's icon) are no page of the game.
        return f.path.empty() ? site != Site::Portal && req.path != "/favicon.ico" : f.path == req.path;
    });
    if (it == nextFaults_.end())
        return false;
    const std::string kind = it->kind;
    nextFaults_.erase(it);
    if (kind == "expire") {
        EndSessions(CookieValue(req, "sid"));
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
    res.set_content(StatusPage(kind), "text/html; charset=utf-8");
    return true;
}

void SimServer::HandlePortal(const httplib::Request& req, httplib::Response& res) {
    const auto html = [&](const std::string& page) {
        res.set_content(page, "text/html; charset=utf-8");
    };
    if (req.path == PathOf(game::PortalLoginPath) && !hostileUrl_.empty()) {
        // A login page somewhere else, where the password must never be typed.
        res.set_redirect(hostileUrl_ + U8(game::PortalLoginPath));
        return;
    }
    if (req.path == PathOf(game::PortalLoginPath)) {
        html(PortalLoginPage());
        return;
    }
    if (req.path == U8(game::PortalProfilePath)) {
        const auto login = req.get_param_value(U8(game::ProfileLoginKey));
        if (!ValidPlayer(login, req.get_param_value(U8(game::ProfilePasswordKey)))) {
            html(ProfileRefusedPage());
            return;
        }
        res.set_header("Set-Cookie", "sid=" + NewSession(login, Site::Portal) + "; Path=/; HttpOnly");
        html(ProfilePage(login, profileExtras_));
        return;
    }
    if (req.path == PathOf(game::PortalEnterPath) && req.get_param_value("r") == QueryValue(game::PortalEnterPath, "r")) {
        const auto login = SessionLogin(req, Site::Portal);
        if (login.empty()) {
            res.set_redirect(Url(Site::Portal) + U8(game::PortalLoginPath));
            return;
        }
        // The game, as the portal hosts it, with a game session of its own.
        res.set_redirect(Url(Site::PortalGame) + "/enter?token=" + NewSession(login, Site::PortalGame));
        return;
    }
    res.status = 404;
    html(NotFoundPage());
}

void SimServer::HandleGame(Site site, const httplib::Request& req, httplib::Response& res,
                           bool withDialogs) {
    const auto html = [&](const std::string& page) {
        res.set_content(page, "text/html; charset=utf-8");
    };
    if (req.path == U8(game::LoginPath)) {
        if (req.method == "POST") {
            const auto login = req.get_param_value(U8(game::GameLoginField));
            if (ValidPlayer(login, req.get_param_value(U8(game::PasswordField)))) {
                res.set_header("Set-Cookie", "sid=" + NewSession(login, site) + "; Path=/; HttpOnly");
                res.set_redirect(Url(site) + U8(game::RunwaysPath));
                return;
            }
        }
        html(GameLoginPage(req.method == "POST"));
        return;
    }
    if (req.path == "/enter" && site == Site::PortalGame) {
        const auto token = req.get_param_value("token");
        const auto it = sessions_.find(token);
        if (it == sessions_.end() || it->second.site != site) {
            res.set_redirect(Url(site) + U8(game::LoginPath));
            return;
        }
        res.set_header("Set-Cookie", "sid=" + token + "; Path=/; HttpOnly");
        res.set_redirect(Url(site) + U8(game::RunwaysPath));
        return;
    }
    if (req.path != U8(game::RunwaysPath) && req.path != U8(game::ServicePath) &&
        req.path != U8(game::DispatcherPath)) {
        res.status = 404;
        html(NotFoundPage());
        return;
    }
    const auto login = SessionLogin(req, site);
    if (login.empty()) {
        // The game as the portal hosts it sends a stranger to the portal's login.
        res.set_redirect(site == Site::PortalGame
                             ? Url(Site::Portal) + U8(game::PortalLoginPath)
                             : Url(site) + U8(game::LoginPath));
        return;
    }
    html(GamePage(login, req.path, req.get_param_value(U8(game::ActionKey)), withDialogs));
}

std::string SimServer::GamePage(const std::string& login, const std::string& path,
                                const std::string& action, bool withDialogs) {
    Airport& a = AirportOf(login);
    const double now = Now();
    GamePageFrame frame;
    if (path == U8(game::ServicePath)) {
        if (action == U8(game::ProfitAction))
            frame.message = "Собрана прибыль " + std::to_string(a.CollectProfit(now)) + " фирм.";
    } else if (path == U8(game::DispatcherPath)) {
        if (action == U8(game::AllowAction))
            frame.message = "Принято транзитов: " + std::to_string(a.AcceptTransits(now)) + ".";
    } else {
        if (action == U8(game::RewardAction) && a.RewardOffered(now))
            frame.message = a.TakeReward(now);
        else if (action == U8(game::AwardAction))
            frame.message = a.NextAward();
        else if (action == U8(game::FuelAction))
            frame.message = "Заправлено самолетов: " + std::to_string(a.Fuel()) + ".";
        else if (action == U8(game::BoardAction))
            frame.message = "Загружено самолетов: " + std::to_string(a.Board()) + ".";
        else if (action == U8(game::StartAction))
            frame.message = "Отправлено самолетов: " + std::to_string(a.Send()) + ".";
        if (frame.message.empty() &&
            (action == U8(game::RewardAction) || action == U8(game::AwardAction)))
            frame.message = "Поиск окончен, больше ничего нет.";
    }

    // What the page shows is read after the action, at the same moment.
    frame.firmsReady = a.FirmsReady(now);
    frame.waiting = a.Waiting(now);
    frame.malformed = Roll(options_.faults.malformed);
    frame.withDialogs = withDialogs;
    frame.hostileUrl = hostileUrl_;
    if (path == U8(game::ServicePath))
        return ServicePage(frame);
    if (path == U8(game::DispatcherPath))
        return DispatcherPage(frame);
    RunwaysFigures runways;
    runways.landing = a.Landing(now);
    runways.landed = a.Landed(now);
    runways.rewarded = a.Rewarded();
    runways.fueled = a.Fueled();
    runways.boarded = a.Boarded();
    runways.rewardOffered = a.RewardOffered(now);
    return RunwaysPage(frame, runways);
}

void SimServer::HandleControl(const httplib::Request& req, httplib::Response& res) {
    const auto param = [&](const char* name) { return req.get_param_value(name); };
    const auto number = [&](const char* name, double fallback) {
        const auto text = param(name);
        try {
            return text.empty() ? fallback : std::stod(text);
        } catch (const std::exception&) {
            return fallback;
        }
    };
    // Numbers are checked before anything changes.
    struct Range {
        const char* name;
        double lo, hi;
    };
    for (const auto& [name, lo, hi] :
         {Range{"fault_slow", 0, 1}, Range{"fault_500", 0, 1}, Range{"fault_drop", 0, 1},
          Range{"fault_expire", 0, 1}, Range{"fault_malformed", 0, 1}, Range{"fault_slow_ms", 0, 600000},
          Range{"ready", 0, 1000}, Range{"waiting", 0, 1000}, Range{"landing_s", 0, 3600},
          Range{"left_landed", 0, 1000}, Range{"left_rewarded", 0, 1000},
          Range{"left_fueled", 0, 1000}, Range{"left_boarded", 0, 1000}}) {
        if (!req.has_param(name))
            continue;
        const auto text = param(name);
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !std::isfinite(value) || value < lo || value > hi) {
            res.status = 400;
            res.set_content(std::string("bad number for ") + name + ": " + text, "text/plain");
            return;
        }
    }
    std::vector<std::string> faults;
    if (req.has_param("next_faults")) {
        // A comma-separated list, taken in order by the coming requests.
        const std::string list = param("next_faults") + ",";
        for (std::size_t at = 0, comma; (comma = list.find(',', at)) != std::string::npos; at = comma + 1) {
            const auto kind = list.substr(at, comma - at);
            const bool status = kind.size() == 3 &&
                                std::all_of(kind.begin(), kind.end(), [](unsigned char c) { return std::isdigit(c); }) &&
                                kind >= "400" && kind <= "599";
            if (!status && kind != "drop" && kind != "hang" && kind != "expire" && kind != "alert") {
                res.status = 400;
                res.set_content("unknown fault: " + kind, "text/plain");
                return;
            }
            faults.push_back(kind);
        }
    }
    for (const auto& kind : faults)
        nextFaults_.push_back({kind, param("next_faults_path")});
    if (req.has_param("profile_extras"))
        profileExtras_ = param("profile_extras") == "1";
    if (req.has_param("hostile"))
        hostileUrl_ = param("hostile") == "0" ? std::string() : param("hostile");
    if (!param("reset").empty()) {
        airports_.clear();
        sessions_.clear();
        requests_.clear();
    }
    if (!param("clear_requests").empty())
        requests_.clear();
    if (!param("logout").empty())
        sessions_.clear();
    auto& f = options_.faults;
    f.slow = number("fault_slow", f.slow);
    f.slowMs = int(number("fault_slow_ms", f.slowMs));
    f.error500 = number("fault_500", f.error500);
    f.drop = number("fault_drop", f.drop);
    f.expire = number("fault_expire", f.expire);
    f.malformed = number("fault_malformed", f.malformed);
    // How long accepted aircraft take to land, for every airport from now on.
    options_.model.landingSeconds = number("landing_s", options_.model.landingSeconds);

    const auto player = param("player").empty() ? options_.players.front().first : param("player");
    Airport& a = AirportOf(player);
    const double now = Now();
    if (!param("ready").empty())
        a.SetFirmsReady(int(number("ready", 0)), now);
    if (!param("waiting").empty())
        a.SetWaiting(int(number("waiting", 0)), now);
    if (!param("land").empty())
        a.LandNow();
    using Left = Airport::Left;
    for (const auto& [name, step] : {std::pair{"left_landed", Left::Landed}, std::pair{"left_rewarded", Left::Rewarded},
                                     std::pair{"left_fueled", Left::Fueled}, std::pair{"left_boarded", Left::Boarded}})
        if (!param(name).empty())
            a.LeaveOnRunways(step, int(number(name, 0)));
    if (req.has_param("awards")) {
        std::vector<bool> keys;
        for (const char c : param("awards"))
            if (c == '0' || c == '1')
                keys.push_back(c == '1');
        a.SetNextAwards(std::move(keys));
    }
    res.set_content(StateJson(), "application/json");
}

std::string SimServer::StateJson() {
    const double now = Now();
    int profit = 0, accepted = 0, sent = 0, keys = 0, awards = 0;
    std::string players;
    for (auto& [login, a] : airports_) {
        profit += a->profitCollected;
        accepted += a->transitsAccepted;
        sent += a->transitsSent;
        keys += a->keysFound;
        awards += a->awardsFound;
        if (!players.empty())
            players += ",";
        players += JsonString(login) + ":{\"firms_ready\":" + std::to_string(a->FirmsReady(now)) +
                   ",\"waiting\":" + std::to_string(a->Waiting(now)) +
                   ",\"landing\":" + std::to_string(a->Landing(now)) +
                   ",\"landed\":" + std::to_string(a->Landed(now)) +
                   ",\"rewarded\":" + std::to_string(a->Rewarded()) +
                   ",\"fueled\":" + std::to_string(a->Fueled()) +
                   ",\"boarded\":" + std::to_string(a->Boarded()) +
                   ",\"profit_collected\":" + std::to_string(a->profitCollected) +
                   ",\"transits_accepted\":" + std::to_string(a->transitsAccepted) +
                   ",\"transits_sent\":" + std::to_string(a->transitsSent) +
                   ",\"keys_found\":" + std::to_string(a->keysFound) + "}";
    }
    std::string requests;
    for (const auto& r : requests_) {
        if (!requests.empty())
            requests += ",";
        requests += "{\"method\":" + JsonString(r.method) + ",\"host\":" + JsonString(r.host) +
                    ",\"path\":" + JsonString(r.target) +
                    (r.referer.empty() ? std::string() : ",\"referer\":" + JsonString(r.referer)) + "}";
    }
    int sessions = int(sessions_.size());
    return "{\"profit_collected\":" + std::to_string(profit) +
           ",\"transits_accepted\":" + std::to_string(accepted) +
           ",\"transits_sent\":" + std::to_string(sent) + ",\"keys_found\":" + std::to_string(keys) +
           ",\"awards_found\":" + std::to_string(awards) +
           ",\"sessions\":" + std::to_string(sessions) + ",\"game_time\":" + std::to_string(now) +
           ",\"players\":{" + players + "},\"requests\":[" + requests + "]}";
}

} // namespace tarmaq::sim
