#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarmaq::platform {

// Turns a secret into bytes that only the same user on the same machine can turn back.
class PasswordProtector {
public:
    virtual ~PasswordProtector() = default;
    // Throws std::runtime_error when the secret cannot be protected.
    virtual std::string Seal(std::string_view plain) = 0;
    // nullopt when the bytes were sealed by another user or machine, or are damaged.
    // Throws std::runtime_error when the user's own key is there but cannot be read.
    virtual std::optional<std::string> Open(std::string_view sealed) = 0;
};

// Every protected value in the settings file starts with this marker, followed by base64.
inline constexpr std::string_view ProtectedMarker = "tqprot1:";

// The stored form of a password: the marker and the sealed bytes as base64.
std::string ProtectPassword(PasswordProtector& protector, std::string_view plain);
// The password of a stored value: an unmarked value is a plain password from an older
// file and comes back unchanged; a marked value that cannot be opened reads as empty.
std::string UnprotectPassword(PasswordProtector& protector, std::string_view stored);

std::string Base64Encode(std::string_view bytes);
std::optional<std::string> Base64Decode(std::string_view text);

#ifndef _WIN32
// libsodium XChaCha20-Poly1305 under a key made from a random per-user key file and the
// machine id. The key file is created on the first Seal (mode 0600, directory 0700), only
// when there is none; one that cannot be read, belongs to another user or that others can
// read is an error naming it, never replaced.
class SodiumProtector : public PasswordProtector {
public:
    SodiumProtector(std::filesystem::path keyFile, std::string machineId);
    std::string Seal(std::string_view plain) override;
    std::optional<std::string> Open(std::string_view sealed) override;

private:
    std::optional<std::string> DeriveKey(bool create);
    std::filesystem::path keyFile_;
    std::string machineId_;
};

// The machine id of /etc/machine-id (or D-Bus's copy); empty when there is none.
std::string ReadMachineId();
#endif

// The protector for the user running the program.
std::unique_ptr<PasswordProtector> CurrentUserProtector();

} // namespace tarmaq::platform
