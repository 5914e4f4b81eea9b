// Windows: the system's per-user data protection (DPAPI).
#include "Protect.h"
#include "SystemError.h"

#include <windows.h>

#include <dpapi.h>

#include <stdexcept>
#include <string>

namespace tarmaq::platform {
namespace {

// Leaves the key to Windows, so unlike a key file there is nothing here to create or keep between
// calls.
class DpapiProtector : public PasswordProtector {
public:
    std::string Seal(std::string_view plain) override {
        // DATA_BLOB has no const form, hence the cast; the call only reads its input.
        DATA_BLOB in{DWORD(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
        DATA_BLOB out{};
        // With CRYPTPROTECT_UI_FORBIDDEN the call fails where it would otherwise show a prompt.
        if (!CryptProtectData(&in, L"Tarmaq Bot", nullptr, nullptr, nullptr,
                              CRYPTPROTECT_UI_FORBIDDEN, &out))
            throw std::runtime_error("Не удалось защитить пароль: " +
                                     WindowsErrorText(GetLastError()));
        // The system allocated this buffer: it is copied first and must then be released with
        // LocalFree.
        std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
        LocalFree(out.pbData);
        return result;
    }

    std::optional<std::string> Open(std::string_view sealed) override {
        DATA_BLOB in{DWORD(sealed.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
        DATA_BLOB out{};
        // Every failure becomes nullopt, which UnprotectPassword reads as an empty password.
        if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                &out))
            return std::nullopt;
        std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
        // This buffer holds the plain password, so it is wiped before it is freed.
        SecureZeroMemory(out.pbData, out.cbData);
        LocalFree(out.pbData);
        return result;
    }
};

} // namespace

std::unique_ptr<PasswordProtector> CurrentUserProtector() {
    return std::make_unique<DpapiProtector>();
}

} // namespace tarmaq::platform
