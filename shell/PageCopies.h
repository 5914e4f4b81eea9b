#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace tarmaq::shell {

// Copies of the game's pages that were not as the bot expects, kept for whoever mends the
// bot: the body as the bot read it, in "pages/" beside settings.ini (see SettingsFiles),
// named by the time and the page's path ("2026-12-17_14-03-05_runways.html"). At most
// `Kept` copies stay, the oldest going first. Every copy is masked as bot.log is, so that
// it can be sent on. The folder is made 0700 and each copy 0600 (ReplaceFileContent).
class PageCopies {
public:
    static constexpr int Kept = 20;
    using Mask = std::function<std::string(std::string)>; // takes secrets out, keeps lines

    PageCopies(std::filesystem::path folder, Mask mask);

    // Writes the copy and returns its file name; throws std::runtime_error saying why
    // when it cannot be written.
    std::string Keep(std::int64_t unixSeconds, const std::string& pagePath,
                     const std::string& body);

    const std::filesystem::path& Folder() const { return folder_; }

private:
    void DropTheOldest();

    std::filesystem::path folder_;
    Mask mask_;
};

} // namespace tarmaq::shell
