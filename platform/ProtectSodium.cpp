#include "FileSystem.h"
#include "Protect.h"

#include <sodium.h>

#include <cerrno>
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

constexpr std::size_t KeyFileSize = 32;
constexpr std::string_view KeyContext = "tarmaq-bot password key v1";

void EnsureSodium() {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

std::optional<std::string> ReadKeyFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes(KeyFileSize + 1, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    if (in.gcount() != std::streamsize(KeyFileSize))
        return std::nullopt;
    bytes.resize(KeyFileSize);
    return bytes;
}

std::string CreateKeyFile(const fs::path& path) {
    CreatePrivateDirectory(path.parent_path());
    std::string bytes(KeyFileSize, '\0');
    randombytes_buf(bytes.data(), bytes.size());
    // A new file under a temporary name, renamed into place: a half-written key never
    // stands under the real name.
    WriteFileAtomically(path, bytes);
    ::chmod(path.c_str(), 0600);
    return bytes;
}

} // namespace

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

std::optional<std::string> SodiumProtector::DeriveKey(bool create) {
    EnsureSodium();
    auto secret = ReadKeyFile(keyFile_);
    if (!secret) {
        if (!create)
            return std::nullopt;
        try {
            secret = CreateKeyFile(keyFile_);
        } catch (const std::exception& e) {
            throw std::runtime_error("Не удалось создать ключ для защиты пароля \"" +
                                     PathToUtf8(keyFile_) + "\": " + e.what());
        }
    }
    std::string key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES, '\0');
    crypto_generichash_state state;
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

std::string SodiumProtector::Seal(std::string_view plain) {
    auto key = DeriveKey(true);
    std::string out(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + plain.size() +
                        crypto_aead_xchacha20poly1305_ietf_ABYTES,
                    '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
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
    sodium_memzero(key->data(), key->size());
    if (rc != 0)
        return std::nullopt;
    plain.resize(length);
    return plain;
}

std::unique_ptr<PasswordProtector> CurrentUserProtector() {
    return std::make_unique<SodiumProtector>(UserDataDir() / "tarmaq-bot" / "password.key",
                                             ReadMachineId());
}

} // namespace tarmaq::platform
