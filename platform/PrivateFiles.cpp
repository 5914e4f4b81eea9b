#include "PrivateFiles.h"

#include "FileSystem.h"
#include "SystemError.h"

#include <stdexcept>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <fstream>
#else
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>
#endif

namespace tarmaq::platform {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void Refuse(const fs::path& folder, const std::string& why) {
    throw std::runtime_error("Папка \"" + PathToUtf8(folder) +
                             "\" не годится для сокета бота: " + why);
}

} // namespace

#ifdef _WIN32

bool MakePrivateFile(const fs::path& file) {
    std::error_code ec;
    if (fs::exists(file, ec))
        return true;
    std::ofstream made(file, std::ios::app | std::ios::binary);
    return bool(made);
}

void KeepPrivate(const fs::path&) {}

bool AppendToPrivateFile(const fs::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::app | std::ios::binary);
    out.write(text.data(), std::streamsize(text.size()));
    return bool(out);
}

fs::path UserRuntimeFolder() {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    return (ec ? UserDataDir() : temp) / "tarmaq-bot";
}

void ClaimPrivateFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        Refuse(folder, SystemErrorText(ec));
    CheckPrivateFolder(folder);
}

void CheckPrivateFolder(const fs::path& folder) {
    // In the user's profile the folder has the user's rights; a link is still no folder.
    std::error_code ec;
    const auto status = fs::symlink_status(folder, ec);
    if (ec)
        Refuse(folder, SystemErrorText(ec));
    if (fs::is_symlink(status) || !fs::is_directory(status))
        Refuse(folder, "это не папка, а ссылка или файл");
}

#else

namespace {

// Never through a link planted at the file's name, and never waiting on a named pipe
// planted there.
int OpenPrivate(const fs::path& file, int flags) {
    int fd;
    do
        fd = ::open(file.c_str(), flags | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                    0600);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0)
        ::fchmod(fd, 0600); // the umask took nothing, and an older file is made private too
    return fd;
}

} // namespace

bool MakePrivateFile(const fs::path& file) {
    const int fd = OpenPrivate(file, O_RDONLY);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void KeepPrivate(const fs::path& path) {
    // Through a path descriptor of the file itself: a link in its place is left alone, and
    // closing it costs the process none of its record locks on the file. Closing a
    // descriptor opened for reading would drop every one of them, those SQLite holds on a
    // journal this process has open included.
    int fd;
    do
        fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !S_ISLNK(st.st_mode)) {
        // A path descriptor takes no fchmod; its name under /proc stands for the file.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const mode_t mode = S_ISDIR(st.st_mode) ? 0700 : 0600;
        // Without /proc (some containers), by its name: what the descriptor found there
        // was no link.
        if (::chmod(self.c_str(), mode) != 0 && errno == ENOENT)
            ::chmod(path.c_str(), mode);
    }
    ::close(fd);
}

bool AppendToPrivateFile(const fs::path& file, std::string_view text) {
    const int fd = OpenPrivate(file, O_WRONLY | O_APPEND);
    if (fd < 0)
        return false;
    const char* data = text.data();
    std::size_t left = text.size();
    bool written = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            written = false;
            break;
        }
        data += n;
        left -= std::size_t(n);
    }
    return ::close(fd) == 0 && written;
}

fs::path UserRuntimeFolderIn(const fs::path& given) {
    const fs::path shared = fs::path("/tmp") / ("tarmaq-bot-" + std::to_string(::getuid()));
    if (given.empty() || !given.is_absolute())
        return shared;
    fs::path home = given.lexically_normal();
    if (!home.has_filename() && home != home.root_path())
        home = home.parent_path(); // "/home/pilot/" is "/home/pilot"
    const fs::path folder = home / ".cache" / "tarmaq-bot" / "run";
    // A socket's path, its end included, must fit the 108 bytes of sun_path.
    if (folder.native().size() + 1 + LongestRuntimeName + 1 > 108)
        return shared;
    // The folder, or the nearest folder above it that is there, must be one the user can
    // make the rest in; a home that is not there (a service's "/nonexistent") is no place.
    struct stat st {};
    for (fs::path at = folder;; at = at.parent_path()) {
        if (::stat(at.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode) || (at != folder && ::access(at.c_str(), W_OK | X_OK) != 0))
                return shared;
            return folder;
        }
        if (errno != ENOENT || at == home)
            return shared;
    }
}

fs::path UserRuntimeFolder() {
    // Not $HOME, TMPDIR or XDG_RUNTIME_DIR: each environment of the user's (a service, a
    // shell from su) may set them otherwise. The user database says the same to all.
    std::string home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(std::size_t(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (std::size_t(1) << 20))
        buffer.resize(buffer.size() * 2);
    if (found && found->pw_dir)
        home = found->pw_dir;
    return UserRuntimeFolderIn(home);
}

void ClaimPrivateFolder(const fs::path& folder) {
    // The folders above it that are missing are made as the user's alone too.
    std::vector<fs::path> missing;
    struct stat st {};
    for (fs::path at = folder.parent_path(); !at.empty() && at != at.parent_path();
         at = at.parent_path()) {
        if (::lstat(at.c_str(), &st) == 0)
            break;
        missing.push_back(at);
    }
    for (auto at = missing.rbegin(); at != missing.rend(); ++at)
        if (::mkdir(at->c_str(), 0700) == 0)
            ::chmod(at->c_str(), 0700);
        else if (errno != EEXIST)
            Refuse(folder, SystemErrorText(errno));
    if (::mkdir(folder.c_str(), 0700) == 0)
        ::chmod(folder.c_str(), 0700); // whatever the umask
    else if (errno != EEXIST)
        Refuse(folder, SystemErrorText(errno));
    CheckPrivateFolder(folder);
}

void CheckPrivateFolder(const fs::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        Refuse(folder, SystemErrorText(errno));
    if (S_ISLNK(st.st_mode))
        Refuse(folder, "это ссылка, а не папка");
    if (!S_ISDIR(st.st_mode))
        Refuse(folder, "это не папка");
    if (st.st_uid != ::getuid())
        Refuse(folder, "она принадлежит другому пользователю");
    if ((st.st_mode & 0777) != 0700)
        Refuse(folder, "доступ к ней есть не только у владельца");
}

#endif

} // namespace tarmaq::platform
