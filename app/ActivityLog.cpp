/*
 * Appends time-stamped lines to a log file, masking one secret and moving the file aside once it
 * is large enough. SetSecret prepares the forms of the secret that Mask looks for, so it has to
 * run before a Write whose text may hold it. Write rotates first, then opens, appends to and
 * closes the file for each entry.
 */
#include "ActivityLog.h"

#include "BotCycle.h"
#include "Text.h"

#include <ctime>
#include <fstream>
#include <system_error>

namespace tarmaq::app {

ActivityLog::ActivityLog(std::filesystem::path file) : file_(std::move(file)) {}

void ActivityLog::SetSecret(const std::string& secret) {
    secrets_.clear();
    if (secret.empty())
        return;
    secrets_.push_back(secret);
    const auto encoded = bot::Utf16ToUtf8(bot::EncodeQueryValue(bot::Utf8ToUtf16(secret)));
    if (encoded != secret)
        secrets_.push_back(encoded);
}

std::string ActivityLog::Mask(std::string text) const {
    for (const auto& secret : secrets_) {
        // The search resumes after the three asterisks, so it cannot match inside its own
        // replacement.
        for (auto at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    }
    // One entry is one line.
    for (auto& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

void ActivityLog::Write(const char* kind, const std::string& text) {
    std::error_code ec;
    // For a file that does not exist file_size returns the largest uintmax_t, which passes the
    // size test, so ec has to be checked too.
    if (std::filesystem::file_size(file_, ec) >= RotateAtBytes && !ec) {
        auto older = file_;
        older += ".1";
        std::filesystem::rename(file_, older, ec);
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::ofstream out(file_, std::ios::app | std::ios::binary);
    if (!out)
        return; // the log is a convenience: the bot goes on without it
    out << stamp << ' ' << kind << ' ' << Mask(text) << '\n';
}

} // namespace tarmaq::app
