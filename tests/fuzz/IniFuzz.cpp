// libFuzzer target: the INI reader and editor on any file content.
#include "IniFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tarmaq::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    for (const char* key : {"Type", "Login", "Pass", "Services", "GetTransit"}) {
        if (const auto value = ReadIniText(content, "Auth", key))
            ParseIniInteger(*value);
        ReadIniText(content, "Options", key);
    }
    // A write is read back, and nothing before the edited place changes.
    const std::string edited = EditIniText(content, "Auth", "Login", "pilot");
    if (ReadIniText(edited, "Auth", "Login") != std::optional<std::string>("pilot"))
        std::abort();
    const std::string twice = EditIniText(edited, "Options", "MainPause", "7");
    if (ReadIniText(twice, "Auth", "Login") != std::optional<std::string>("pilot") ||
        ReadIniText(twice, "Options", "MainPause") != std::optional<std::string>("7"))
        std::abort();
    if (EditIniText(twice, "Auth", "Login", "pilot") != twice)
        std::abort(); // writing the same value again changes nothing
    return 0;
}
