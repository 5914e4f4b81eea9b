#pragma once

// What SimServer's source files share about requests and answers; not for its users.

#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace tarmaq::sim {

inline constexpr const char* HtmlType = "text/html; charset=utf-8";

// The session the request's cookie names; empty when none.
std::string SessionId(const httplib::Request& req);
// Gives the browser the session.
void SetSessionCookie(httplib::Response& res, const std::string& sid);

} // namespace tarmaq::sim
