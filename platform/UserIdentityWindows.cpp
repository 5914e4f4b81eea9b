/*
 * Returns the SID of the process token's user in string form, or an empty string when a step
 * fails.
 */
#include "UserIdentity.h"

#include <windows.h>

#include <sddl.h>

#include <vector>

namespace tarmaq::platform {

std::u16string CurrentUserIdentity() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    // This call only reports the size needed; the SID itself lies inside the buffer, which must
    // outlive the conversion.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    std::u16string name;
    wchar_t* text = nullptr;
    if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        for (const wchar_t* c = text; *c; ++c)
            name.push_back(char16_t(*c));
        LocalFree(text);
    }
    CloseHandle(token);
    return name;
}

} // namespace tarmaq::platform
