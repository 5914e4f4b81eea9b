// libFuzzer target: --set's KEY=VALUE text as the settings take it.
#include "Settings.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tarmaq::shell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string pair(reinterpret_cast<const char*>(data), size);
    const auto equals = pair.find('=');
    const std::string name = pair.substr(0, equals);
    const std::string text = equals == std::string::npos ? std::string() : pair.substr(equals + 1);

    const SettingsValues before;
    SettingsValues values = before;
    const auto refused = SetSettingFromText(values, name, text);
    if (refused) {
        if (refused->empty() || !(values == before))
            std::abort(); // a refusal says why and changes nothing
        return 0;
    }
    const SettingKey* key = FindSettingKey(name);
    if (!key)
        std::abort(); // only a key of the table is taken
    // Only that key changed: putting its old value back gives the defaults again.
    SettingsValues restored = values;
    if (SetSettingFromText(restored, name, StoredText(*key, before)) || !(restored == before))
        std::abort();
    // What is written is taken again as it stands, and gives the same values.
    const std::string written = StoredText(*key, values);
    SettingsValues again = before;
    if (SetSettingFromText(again, name, written) || !(again == values) ||
        StoredText(*key, again) != written)
        std::abort();
    if (written.find_first_of("\r\n") != std::string::npos)
        std::abort(); // a settings line cannot hold a break
    return 0;
}
