// The simulator's own endpoints, for the tests on this machine: /__sim/control sets and
// resets the game, /__sim/state tells its figures and the requests seen.
#include "SimServer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tarmaq::sim {
namespace {

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (const unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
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

} // namespace

// The Host is checked first, for every path; the token is asked only of the control, since the
// state endpoint sets nothing. A wrong Host gets a bare 403 and a wrong token one with a text, so
// a test can tell them apart.
void SimServer::HandleSimEndpoint(const httplib::Request& req, httplib::Response& res) {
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
}

// One request may combine several settings, and the order matters: clearing comes before the
// player's airport is fetched, so reset with ready=3 sets the three firms on the airport found
// after the reset.
void SimServer::HandleControl(const httplib::Request& req, httplib::Response& res) {
    const auto param = [&](const char* name) { return req.get_param_value(name); };
    // A missing or empty parameter gives the fallback; callers pass the present value to leave a
    // setting alone. std::stod would accept "5abc" as 5, so each name read through this needs an
    // entry in the range table below, which refuses such text.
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
    // Both limits are allowed values. fault_500=0.3 passes, while fault_500=1.5 and ready=12x are
    // answered with 400 and the parameter's name.
    for (const auto& [name, lo, hi] :
         {Range{"fault_slow", 0, 1}, Range{"fault_500", 0, 1}, Range{"fault_drop", 0, 1},
          Range{"fault_expire", 0, 1}, Range{"fault_malformed", 0, 1},
          Range{"fault_slow_ms", 0, 600000}, Range{"ready", 0, 1000}, Range{"waiting", 0, 1000},
          Range{"landing_s", 0, 3600}, Range{"left_landed", 0, 1000},
          Range{"left_rewarded", 0, 1000}, Range{"left_fueled", 0, 1000},
          Range{"left_boarded", 0, 1000}}) {
        if (!req.has_param(name))
            continue;
        const auto text = param(name);
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // strtod stops at the first character it cannot use, so *end shows trailing text. The
        // finite check is needed for "nan", which compares false with both limits and would
        // otherwise pass. A parameter given without a value is refused too.
        if (text.empty() || *end != '\0' || !std::isfinite(value) || value < lo || value > hi) {
            res.status = 400;
            res.set_content(std::string("bad number for ") + name + ": " + text, "text/plain");
            return;
        }
    }
    // Collected apart from nextFaults_, so one unknown kind refuses the whole list and none of it
    // is queued.
    std::vector<std::string> faults;
    if (req.has_param("next_faults")) {
        // A comma-separated list, taken in order by the coming requests.
        const std::string list = param("next_faults") + ",";
        for (std::size_t at = 0, comma; (comma = list.find(',', at)) != std::string::npos;
             at = comma + 1) {
            const auto kind = list.substr(at, comma - at);
            // Once the kind is known to be three digits, comparing it as text orders it like a
            // number, so 400 to 599 pass and 600 does not.
            const bool status = kind.size() == 3 &&
                                std::all_of(kind.begin(), kind.end(),
                                            [](unsigned char c) { return std::isdigit(c); }) &&
                                kind >= "400" && kind <= "599";
            if (!status && kind != "drop" && kind != "hang" && kind != "expire" &&
                kind != "alert") {
                res.status = 400;
                res.set_content("unknown fault: " + kind, "text/plain");
                return;
            }
            faults.push_back(kind);
        }
    }
    // Appended behind faults still queued. The whole list shares one next_faults_path, which is
    // empty when not given.
    for (const auto& kind : faults)
        nextFaults_.push_back({kind, param("next_faults_path")});
    // When given, any value but 1 switches the extras off; when absent, the setting stays.
    if (req.has_param("profile_extras"))
        profileExtras_ = param("profile_extras") == "1";
    if (req.has_param("changed")) {
        const auto changed = param("changed");
        if (changed != "labels" && changed != "links" && changed != "0") {
            res.status = 400;
            res.set_content("changed takes labels, links or 0", "text/plain");
            return;
        }
        changed_ = changed == "0" ? std::string() : changed;
    }
    // 0 stores an empty address, which in the page frame means ordinary links.
    if (req.has_param("hostile"))
        hostileUrl_ = param("hostile") == "0" ? std::string() : param("hostile");
    // Any value that is not empty triggers this, even 0. It clears airports, sessions and seen
    // requests, but queued faults, fault rates, page changes and the hostile address stay.
    if (!param("reset").empty()) {
        airports_.clear();
        sessions_.clear();
        requests_.clear();
    }
    if (!param("clear_requests").empty())
        requests_.clear();
    if (!param("logout").empty())
        sessions_.clear();
    // A reference, so these assignments change the server's own options. A rate the request does
    // not name is written back with its present value.
    auto& f = options_.faults;
    f.slow = number("fault_slow", f.slow);
    f.slowMs = int(number("fault_slow_ms", f.slowMs));
    f.error500 = number("fault_500", f.error500);
    f.drop = number("fault_drop", f.drop);
    f.expire = number("fault_expire", f.expire);
    f.malformed = number("fault_malformed", f.malformed);
    // How long accepted aircraft take to land, for every airport from now on.
    options_.model.landingSeconds = number("landing_s", options_.model.landingSeconds);

    // Without a player the first configured one is meant, so the list of players must not be
    // empty.
    const auto player = param("player").empty() ? options_.players.front().first : param("player");
    Airport& a = AirportOf(player);
    // Read once, so firms and waiting aircraft are set for the same moment.
    const double now = Now();
    // Tests for text, not for a number above zero: ready=0 is a real setting and clears the ready
    // firms. A fraction is cut off, so 2.7 sets 2.
    if (!param("ready").empty())
        a.SetFirmsReady(int(number("ready", 0)), now);
    if (!param("waiting").empty())
        a.SetWaiting(int(number("waiting", 0)), now);
    if (!param("land").empty())
        a.LandNow();
    using Left = Airport::Left;
    for (const auto& [name, step] :
         {std::pair{"left_landed", Left::Landed}, std::pair{"left_rewarded", Left::Rewarded},
          std::pair{"left_fueled", Left::Fueled}, std::pair{"left_boarded", Left::Boarded}})
        if (!param(name).empty())
            a.LeaveOnRunways(step, int(number(name, 0)));
    // Tested by presence, so an empty value passes on an empty list. Characters other than 0 and 1
    // are skipped: "1,0,1" and "101" both give true, false, true.
    if (req.has_param("awards")) {
        std::vector<bool> keys;
        for (const char c : param("awards"))
            if (c == '0' || c == '1')
                keys.push_back(c == '1');
        a.SetNextAwards(std::move(keys));
    }
    // Answers with the state after the changes, so a test can check their effect without a second
    // request.
    res.set_content(StateJson(), "application/json");
}

std::string SimServer::StateJson() {
    // One reading of the clock serves all players and game_time, so the figures in an answer
    // belong together.
    const double now = Now();
    int profit = 0, accepted = 0, sent = 0, keys = 0, awards = 0;
    std::map<std::string, int> actions;
    std::string players;
    // Writes one object of name and count pairs, used for each player and for the totals. An empty
    // map gives {}.
    const auto actionsJson = [](const std::map<std::string, int>& counts) {
        std::string json;
        for (const auto& [name, count] : counts)
            json += (json.empty() ? "" : ",") + JsonString(name) + ":" + std::to_string(count);
        return "{" + json + "}";
    };
    // Adds up the totals and writes the players' entries in the same pass. Names in actions start
    // from 0 on first use, so an action asked 2 times by one player and 3 by another is reported
    // as 5.
    for (auto& [login, a] : airports_) {
        for (const auto& [name, count] : a->actionsAsked)
            actions[name] += count;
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
                   ",\"keys_found\":" + std::to_string(a->keysFound) +
                   ",\"actions\":" + actionsJson(a->actionsAsked) + "}";
    }
    std::string requests;
    for (const auto& r : requests_) {
        if (!requests.empty())
            requests += ",";
        // The referer key is written only when the request had one, so a test can check for its
        // absence.
        requests += "{\"method\":" + JsonString(r.method) + ",\"host\":" + JsonString(r.host) +
                    ",\"path\":" + JsonString(r.target) +
                    (r.referer.empty() ? std::string() : ",\"referer\":" + JsonString(r.referer)) +
                    "}";
    }
    int sessions = int(sessions_.size());
    // Joins the finished pieces without escaping them again; every text inside has been through
    // JsonString. std::to_string gives the game time six decimals, so 12.5 is written 12.500000.
    return "{\"profit_collected\":" + std::to_string(profit) +
           ",\"transits_accepted\":" + std::to_string(accepted) +
           ",\"transits_sent\":" + std::to_string(sent) +
           ",\"keys_found\":" + std::to_string(keys) +
           ",\"awards_found\":" + std::to_string(awards) + ",\"actions\":" + actionsJson(actions) +
           ",\"sessions\":" + std::to_string(sessions) + ",\"game_time\":" + std::to_string(now) +
           ",\"players\":{" + players + "},\"requests\":[" + requests + "]}";
}

} // namespace tarmaq::sim
