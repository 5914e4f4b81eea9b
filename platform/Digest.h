#pragma once

#include <string>
#include <string_view>

namespace tarmaq::platform {

// The SHA-256 digest of the bytes as 64 lowercase hexadecimal digits, made by the
// system's own cryptography (CNG on Windows, libsodium elsewhere). Throws
// std::runtime_error when that cannot be used.
std::string Sha256Hex(std::string_view bytes);

} // namespace tarmaq::platform
