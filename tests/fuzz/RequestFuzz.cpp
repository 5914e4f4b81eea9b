// libFuzzer target: the line a later start sends over the local socket, as the program that
// holds the settings file reads it.
#include "InstanceRequest.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace tarmaq::shell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto request = ParseInstanceRequest(line);
    if (!request)
        return 0;
    // What is taken is a request that writes back as one line and reads again the same.
    const std::string written = InstanceRequestLine(*request);
    if (written.find('\n') != written.size() - 1 || written.size() > LongestInstanceRequest)
        std::abort();
    if (ParseInstanceRequest(written) != request)
        std::abort();
    return 0;
}
