/*
 * Seals passwords with an authenticated cipher whose key is derived anew for each call and wiped
 * after use. Seal and Open both go through DeriveKey, which reads the key file and hashes its
 * contents together with the machine id. When Seal finds no key file, CreateKeyFile makes one;
 * Open never makes one. The sealed bytes are the nonce, then the ciphertext with its tag, and Open
 * relies on that layout.
 */
#include "FileSystem.h"
#include "Protect.h"
#include "SystemError.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tarmaq::platform {
namespace fs = std::filesystem;
namespace {

// ReadKeyFile accepts exactly this many bytes, so another value would turn existing key files
// away.
constexpr std::size_t KeyFileSize = 32;
// Hashed into each key. Changing even one character gives a different key, and passwords sealed
// before no longer open.
constexpr std::string_view KeyContext = "tarmaq-bot password key v1";

// sodium_init may be called again and again: it returns 1 when the library is already set up, and
// only a negative result is a failure.
void EnsureSodium() {
    if (sodium_init() < 0)
        throw std::runtime_error(
            "Не удалось подготовить шифрование пароля: библиотека libsodium не запустилась");
}

// The key file as it stands: missing, a key, or something wrong with it.
struct KeyFile {
    enum class State { Missing, Key, Bad } state;
    std::string bytes;
    std::string problem; // what is wrong, in the user's words
};

// Opens the file first and checks it through the descriptor, so that type, owner, rights and
// contents all belong to the same file even if the name is replaced meanwhile. Problems are
// returned, not thrown; DeriveKey turns them into the user's message.
KeyFile ReadKeyFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // A missing folder gives ENOENT too, so it also counts as a missing key; CreateKeyFile
        // then makes the folder.
        if (errno == ENOENT)
            return {KeyFile::State::Missing, {}, {}};
        // O_NOFOLLOW makes the open fail with ELOOP when the last part of the path is a symbolic
        // link.
        if (errno == ELOOP)
            return {KeyFile::State::Bad, {}, "это символическая ссылка"};
        return {KeyFile::State::Bad, {}, SystemErrorText(errno)};
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {KeyFile::State::Bad, {}, SystemErrorText(errno)};
    if (!S_ISREG(st.st_mode))
        return {KeyFile::State::Bad, {}, "это не обычный файл"};
    // As password managers do: a key that others could have read or replaced is not used.
    if (st.st_uid != ::geteuid())
        return {KeyFile::State::Bad, {}, "файл принадлежит другому пользователю"};
    // Any right for group or others is refused: 0640 & 077 leaves 040, while 0600 & 077 leaves 0.
    if ((st.st_mode & 077) != 0)
        return {KeyFile::State::Bad, {}, "файл доступен другим пользователям (нужны права 600)"};
    // One byte more than a key, so that a longer file shows itself: got reaches 33 and the size
    // check fails, instead of the first 32 bytes passing for the key.
    std::string bytes(KeyFileSize + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {KeyFile::State::Bad, {}, SystemErrorText(errno)};
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    if (got != KeyFileSize)
        return {
            KeyFile::State::Bad, {}, "файл поврежден (" + std::to_string(got) + " байт вместо 32)"};
    bytes.resize(KeyFileSize);
    return {KeyFile::State::Key, std::move(bytes), {}};
}

// Makes the key file unless one exists. The key is written in full under a name of its
// own and then linked to the real name, which fails rather than replaces: a half-written
// key never stands under the real name, and of two programs making the first key at once
// one wins and the other uses its key. Nullopt when another key was there first.
std::optional<std::string> CreateKeyFile(const fs::path& path) {
    CreatePrivateDirectory(path.parent_path());
    std::string bytes(KeyFileSize, '\0');
    randombytes_buf(bytes.data(), bytes.size());
    char suffix[32];
    // The ".new-" start must stay the same as the one DeriveKey gives to RemoveLeftovers, or files
    // left by a killed program would stay.
    std::snprintf(suffix, sizeof suffix, ".new-%d-%08x", int(::getpid()), randombytes_random());
    auto temp = path;
    temp += suffix;
    // The temporary file stands in the key's own folder because a hard link cannot cross file
    // systems. O_EXCL refuses a name already taken.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error(SystemErrorText(errno));
    // The fsync comes before the link, so the real name is not given to a key whose bytes have yet
    // to reach the disk.
    const bool written =
        ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && ::fsync(fd) == 0;
    // Kept at once, since close and unlink may change errno before the message is made.
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        throw std::runtime_error(SystemErrorText(writeError));
    }
    const int linked = ::link(temp.c_str(), path.c_str());
    const int linkError = errno;
    ::unlink(temp.c_str());
    if (linked != 0) {
        if (linkError == EEXIST)
            return std::nullopt;
        throw std::runtime_error(SystemErrorText(linkError));
    }
    // Failure to open or sync the folder is passed over: the key is already in place and usable.
    if (const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
        ::fsync(dir); // the new name survives a power cut
        ::close(dir);
    }
    return bytes;
}

} // namespace

// Takes the first line of the first file that has a non-empty one. The id goes into the key, so
// passwords sealed under one id do not open under another.
std::string ReadMachineId() {
    for (const char* candidate : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(candidate);
        std::string id;
        if (in && std::getline(in, id) && !id.empty())
            return id;
    }
    return {};
}

SodiumProtector::SodiumProtector(fs::path keyFile, std::string machineId)
    : keyFile_(std::move(keyFile)), machineId_(std::move(machineId)) {}

// Returns the cipher key, which the caller must wipe. With create false a missing key file gives
// nullopt; a bad one throws either way.
std::optional<std::string> SodiumProtector::DeriveKey(bool create) {
    EnsureSodium();
    if (create)
        RemoveLeftovers(keyFile_, ".new-"); // what a program killed while making the key left
    auto file = ReadKeyFile(keyFile_);
    if (file.state == KeyFile::State::Missing) {
        if (!create)
            return std::nullopt;
        try {
            if (auto made = CreateKeyFile(keyFile_))
                file = {KeyFile::State::Key, std::move(*made), {}};
            else
                file = ReadKeyFile(keyFile_); // another copy of the program made it first
        } catch (const std::exception& e) {
            throw std::runtime_error("Не удалось создать ключ для защиты пароля \"" +
                                     PathToUtf8(keyFile_) + "\": " + e.what());
        }
    }
    // The state can still be Missing here if the file vanished between CreateKeyFile and the
    // second read; problem is then empty and the message says there is no file.
    if (file.state != KeyFile::State::Key) {
        // Never a new key in place of one that cannot be read now: every password stored
        // under it would be lost for good.
        throw std::runtime_error("Не удалось прочитать ключ защиты пароля \"" +
                                 PathToUtf8(keyFile_) +
                                 "\": " + (file.problem.empty() ? "его нет" : file.problem) +
                                 ". Новый ключ не создан, чтобы сохраненные пароли не пропали.");
    }
    auto secret = std::optional<std::string>(std::move(file.bytes));
    std::string key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES, '\0');
    crypto_generichash_state state;
    // An unkeyed BLAKE2b hash over context, secret and machine id, in this order. The first two
    // have fixed lengths, so the variable id at the end cannot blur where one part stops and the
    // next begins.
    crypto_generichash_init(&state, nullptr, 0, key.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(KeyContext.data()),
                              KeyContext.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(secret->data()),
                              secret->size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(machineId_.data()),
                              machineId_.size());
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(key.data()), key.size());
    sodium_memzero(secret->data(), secret->size());
    return key;
}

// The result is 40 bytes longer than the password: a 24-byte nonce in front and a 16-byte tag
// behind. Eight characters give 48 bytes, which become 64 in base64.
std::string SodiumProtector::Seal(std::string_view plain) {
    auto key = DeriveKey(true);
    std::string out(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + plain.size() +
                        crypto_aead_xchacha20poly1305_ietf_ABYTES,
                    '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    // A fresh nonce for each call: repeating one under the same key would break the cipher's
    // secrecy. It also makes the same password seal to different bytes each time.
    randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &written,
        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nullptr, 0, nullptr,
        nonce, reinterpret_cast<const unsigned char*>(key->data()));
    sodium_memzero(key->data(), key->size());
    out.resize(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + written);
    return out;
}

std::optional<std::string> SodiumProtector::Open(std::string_view sealed) {
    constexpr auto nonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    // Anything under 40 bytes cannot hold nonce and tag, and would make the size subtraction below
    // wrap around. Exactly 40 bytes can be a sealed empty password.
    if (sealed.size() < nonceSize + crypto_aead_xchacha20poly1305_ietf_ABYTES)
        return std::nullopt;
    auto key = DeriveKey(false);
    if (!key)
        return std::nullopt;
    std::string plain(sealed.size() - nonceSize, '\0');
    unsigned long long length = 0;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
        reinterpret_cast<unsigned char*>(plain.data()), &length, nullptr, nonce + nonceSize,
        sealed.size() - nonceSize, nullptr, 0, nonce,
        reinterpret_cast<const unsigned char*>(key->data()));
    // Wiped before the result is looked at, so the failure path clears the key as well.
    sodium_memzero(key->data(), key->size());
    // The tag did not match: the bytes were changed, or sealed under another key file or machine
    // id.
    if (rc != 0)
        return std::nullopt;
    // The buffer had room for the tag too; this cuts it to the password's real length.
    plain.resize(length);
    return plain;
}

std::unique_ptr<PasswordProtector> CurrentUserProtector() {
    return std::make_unique<SodiumProtector>(UserDataDir() / "tarmaq-bot" / "password.key",
                                             ReadMachineId());
}

} // namespace tarmaq::platform
