/*
 * Sends HTTP requests and gives back the page where the redirects end. Get and Post both go
 * through Send, which splits each address into origin and target, sends the cookie kept for that
 * origin and stores the one the answer sets. The cookies live as long as the client, so later
 * requests send back what earlier ones were given.
 */
#pragma once

// A tiny browser for simulator tests: follows redirects, keeps cookies per host.

#include "SimServer.h"

#include <httplib.h>

#include <map>
#include <regex>
#include <string>

namespace tarmaq::test {

struct SimAnswer {
    int status = 0;  // 0 when the connection failed
    std::string url; // where the redirects ended
    std::string body;
};

class SimClient {
public:
    SimAnswer Get(std::string url) { return Send("GET", std::move(url), {}); }
    SimAnswer Post(std::string url, const httplib::Params& form) {
        return Send("POST", std::move(url), form);
    }

    SimAnswer Send(std::string method, std::string url, httplib::Params form) {
        for (int hop = 0; hop < 10; ++hop) {
            const std::smatch m = Split(url);
            // Copied before url changes, as the match only points into url; an address without a
            // path asks for "/".
            const std::string origin = m[1], target = m[2].length() ? std::string(m[2]) : "/";
            httplib::Client client(origin);
            client.set_read_timeout(10, 0);
            httplib::Headers headers;
            if (cookies_.count(origin))
                headers.emplace("Cookie", cookies_[origin]);
            auto res =
                method == "POST" ? client.Post(target, headers, form) : client.Get(target, headers);
            if (!res)
                return {0, url, {}};
            if (res->has_header("Set-Cookie")) {
                const auto cookie = res->get_header_value("Set-Cookie");
                // Only the pair is kept: "sid=7; Path=/" becomes "sid=7" and replaces the origin's
                // earlier cookie.
                cookies_[origin] = cookie.substr(0, cookie.find(';'));
            }
            if (res->status == 302) {
                url = res->get_header_value("Location");
                // After a redirected POST the form is not sent again.
                method = "GET";
                continue;
            }
            return {res->status, url, res->body};
        }
        return {0, url, "too many redirects"};
    }

    std::map<std::string, std::string>& Cookies() { return cookies_; }

private:
    static std::smatch Split(const std::string& url) {
        static const std::regex parts(R"((https?://[^/]+)(.*))");
        std::smatch m;
        std::regex_match(url, m, parts);
        return m;
    }
    std::map<std::string, std::string> cookies_;
};

// The first "key":number in a JSON text.
inline long JsonNumber(const std::string& json, const std::string& key) {
    // For the key "port" 4 + 3 characters are skipped, the 3 being two quotes and the colon; -1
    // means no such key.
    const auto at = json.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::stol(json.substr(at + key.size() + 3));
}

} // namespace tarmaq::test
