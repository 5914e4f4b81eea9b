/*
 * Feeds the bytes to a CNG hash object and spells its digest out as hex. Once the provider is
 * open, a failing step is only noted in the status; both handles are closed first, and Check
 * throws afterwards.
 */
#include "Digest.h"

#include <windows.h>

#include <bcrypt.h>

#include <stdexcept>

namespace tarmaq::platform {
namespace {

// Negative NTSTATUS values are failures; zero and above, informational codes included, pass.
void Check(NTSTATUS status, const char* step) {
    if (status < 0)
        throw std::runtime_error(std::string("SHA-256 недоступен: ") + step + " (код " +
                                 std::to_string(long(status)) + ")");
}

} // namespace

std::string Sha256Hex(std::string_view bytes) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    Check(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0),
          "BCryptOpenAlgorithmProvider");
    unsigned char digest[32];
    BCRYPT_HASH_HANDLE hash = nullptr;
    NTSTATUS status = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
    if (status >= 0) {
        status = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                ULONG(bytes.size()), 0);
        if (status >= 0)
            status = BCryptFinishHash(hash, digest, ULONG(sizeof digest), 0);
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    Check(status, "BCryptHashData");
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : digest) {
        // The high half goes first: 0xA7 gives Digits[10], 'a', then Digits[7], '7'.
        hex.push_back(Digits[byte >> 4]);
        hex.push_back(Digits[byte & 15]);
    }
    return hex;
}

} // namespace tarmaq::platform
