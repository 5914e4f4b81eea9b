/*
 * Converts requests to one-line texts and back, with the Words table serving both directions. The
 * writer does not check the keys it is given; the parser accepts only exact, known keys, once
 * each, and gives nullopt at the first thing out of place.
 */
#include "InstanceRequest.h"

#include "Settings.h"

#include <algorithm>
#include <utility>

namespace tarmaq::shell {
namespace {

// A word must be unique and hold no space, since the parser cuts at the first one. A kind without
// a row here would be written as a bare line break, which the parser refuses.
constexpr std::pair<InstanceRequest::Kind, std::string_view> Words[] = {
    {InstanceRequest::Kind::Show, "show"},         {InstanceRequest::Kind::Start, "start"},
    {InstanceRequest::Kind::Stop, "stop"},         {InstanceRequest::Kind::Status, "status"},
    {InstanceRequest::Kind::Settings, "settings"},
};

} // namespace

std::string InstanceRequestLine(const InstanceRequest& request) {
    std::string line;
    for (const auto& [kind, word] : Words)
        if (kind == request.kind)
            line = word;
    if (request.kind == InstanceRequest::Kind::Settings)
        for (const auto& key : request.keys)
            line += ' ' + key;
    return line + '\n';
}

std::optional<InstanceRequest> ParseInstanceRequest(std::string_view line) {
    if (line.size() > LongestInstanceRequest)
        return std::nullopt;
    // Only one line break is taken off: "show\r\n" leaves "show\r", which is no known word.
    if (line.ends_with('\n'))
        line.remove_suffix(1);
    const auto space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    InstanceRequest request;
    const auto known = std::find_if(std::begin(Words), std::end(Words),
                                    [&](const auto& entry) { return entry.second == word; });
    if (known == std::end(Words))
        return std::nullopt;
    request.kind = known->first;
    if (space == std::string_view::npos)
        return request;
    if (request.kind != InstanceRequest::Kind::Settings)
        return std::nullopt; // only the settings name anything after the word
    std::string_view rest = line.substr(space + 1);
    while (true) {
        const auto next = rest.find(' ');
        const std::string_view key = rest.substr(0, next);
        const SettingKey* described = FindSettingKey(key);
        // The spelling must match exactly, whatever FindSettingKey accepts, so the plain
        // comparison below is enough to find a key named twice.
        if (!described || std::string_view(described->key) != key)
            return std::nullopt;
        if (std::find(request.keys.begin(), request.keys.end(), key) != request.keys.end())
            return std::nullopt;
        request.keys.emplace_back(key);
        if (next == std::string_view::npos)
            return request;
        rest = rest.substr(next + 1);
    }
}

} // namespace tarmaq::shell
