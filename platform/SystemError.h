#pragma once

#include <string>
#include <system_error>

namespace tarmaq::platform {

// Why the system refused, in the user's words. What a user of files meets (no permission,
// no such file or folder, a folder where a file should be and the other way round, a full
// disk or quota, a read-only file system, a file too large, too many open files, links that
// go round) is said in Russian here, in one place; anything else keeps the system's own
// text. Callers name the file themselves.
std::string SystemErrorText(int errnoValue);

// The same for an error code: errno values in the generic category (and, outside Windows,
// in the system category), Win32 codes in the system category on Windows; any other
// category is said through what it maps to, else by its own message.
std::string SystemErrorText(const std::error_code& code);

#ifdef _WIN32
// A Win32 error code (GetLastError): the codes that match the errno values above in
// Russian, the rest as FormatMessage gives them, in UTF-8.
std::string WindowsErrorText(unsigned long win32Error);
#endif

} // namespace tarmaq::platform
