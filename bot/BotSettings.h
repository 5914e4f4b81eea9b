#pragma once

#include "WayIn.h"
#include "WorkHours.h"

#include <cstdint>
#include <string>
#include <utility>

namespace tarmaq::bot {

// The settings the bot works by.
struct BotSettings {
    WayIn way = WayIn::GameSite;
    std::u16string login;
    std::u16string password;
    // The thresholds as typed: the bot's texts quote them ("Прибыль 5 фирм еще не
    // доступна..."), and the section check reads them as numbers where it compares.
    std::u16string serviceThreshold = u"5";
    std::u16string transitThreshold = u"5";
    bool transitChecked = true;
    // The pause after a cycle, in minutes; the main timer runs a minute longer.
    std::int32_t pauseMinutes = 7;
    WorkHours hours;
};

// Where the bot reads its settings, at the moment it uses them: the login and password
// of "Авторизация" can be changed while the bot runs, and the next phase that needs them
// takes them as they are then. The window reads its controls; a bot without one reads
// the settings file.
class SettingsSource {
public:
    virtual ~SettingsSource() = default;
    virtual BotSettings Settings() = 0;
};

// The source of a bot without a window: the settings as last set, whole (from the
// settings file, or from whoever steers the bot), read as they are at each use.
class HeldSettings : public SettingsSource {
public:
    HeldSettings() = default;
    explicit HeldSettings(BotSettings settings) : settings_(std::move(settings)) {}

    void Set(BotSettings settings) { settings_ = std::move(settings); }
    BotSettings Settings() override { return settings_; }

private:
    BotSettings settings_;
};

} // namespace tarmaq::bot
