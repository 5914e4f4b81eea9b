/*
 * Hashes the bytes in a single call and has libsodium spell out the hex; sodium_init may be
 * repeated, answering 1 once it has run.
 */
#include "Digest.h"

#include <sodium.h>

#include <stdexcept>

namespace tarmaq::platform {

std::string Sha256Hex(std::string_view bytes) {
    if (sodium_init() < 0)
        throw std::runtime_error("библиотека libsodium не запустилась");
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // Two digits a byte and the closing zero.
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

} // namespace tarmaq::platform
