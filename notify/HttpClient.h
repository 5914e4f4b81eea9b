#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tarmaq::notify {

// One request to a notice channel's server (Telegram's Bot API, an ntfy topic, a webhook).
struct HttpRequest {
    std::string method = "POST";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // A server that accepts and never answers is given up after this long.
    int timeoutMs = 30000;
};

// How a request went. status 0: no answer came, and error says why in the user's words
// (no connection, a certificate that does not verify, no answer in time).
struct HttpAnswer {
    int status = 0;
    std::string body;
    std::string error;
    bool Delivered() const { return error.empty() && status >= 200 && status < 300; }
};

// Sends requests away from the bot's steps: Send returns at once, and done is called
// later on the thread that called Send, never from inside Send.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual void Send(HttpRequest request, std::function<void(HttpAnswer)> done) = 0;
};

} // namespace tarmaq::notify
