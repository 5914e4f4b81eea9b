// The game's markers as the game writes them. The bot, the simulator and the other tests
// all take them from GamePages.h, so a slip there would pass everywhere else: here each
// is written out by hand.
#include "GamePages.h"

#include "Utf8.h"

#include <gtest/gtest.h>

using namespace tarmaq::bot;
using tarmaq::text::Utf16ToUtf8;

TEST(GamePages, TheGamesOwnMarkers) {
    const struct {
        std::u16string_view constant;
        std::u16string_view written;
    } markers[] = {
        {game::LoginPath, u"/login"},
        {game::RunwaysPath, u"/runways"},
        {game::ServicePath, u"/service"},
        {game::DispatcherPath, u"/dispatcher"},
        {game::AwardPath, u"/runways?action=award"},
        {game::PortalLoginPath, u"/registration/?r=reg/loginform"},
        {game::PortalProfilePath, u"/mysite/"},
        {game::ProfileLoginKey, u"name"},
        {game::ProfilePasswordKey, u"password"},
        {game::PortalEnterPath, u"/app/?r=app/enter&enter=90"},
        {game::PortalLoginTitleMark, u"Вход"},
        {game::GameLoginAddressMark, u"login"},
        {game::PortalLoginField, u"contact"},
        {game::GameLoginField, u"login"},
        {game::PasswordField, u"password"},
        {game::ServiceLabel, u"<SPAN>Сервис</SPAN>"},
        {game::DispatcherLabel, u"<SPAN>Диспетчерская</SPAN>"},
        {game::LinkClose, u"</A>"},
        {game::CountOpen, u"(<SPAN>"},
        {game::CountClose, u"</SPAN>)"},
        {game::NoCountEnd, u" </A>"},
        {game::Href, u"href"},
        {game::TargetEnd, u"\">"},
        {game::SiteRelativeTarget, u"=\"."},
        {game::ProfitAllLink, u"profitAllLink"},
        {game::AllowAllLink, u"allowAllLink"},
        {game::RewardAllLink, u"rewardAllLink"},
        {game::FuelAllLink, u"fuelAllLink"},
        {game::BoardAllLink, u"boardAllLink"},
        {game::StartAllLink, u"startAllLink"},
        {game::ActionKey, u"action"},
        {game::ProfitAction, u"profit"},
        {game::AllowAction, u"allow"},
        {game::RewardAction, u"reward"},
        {game::AwardAction, u"award"},
        {game::FuelAction, u"fuel"},
        {game::BoardAction, u"board"},
        {game::StartAction, u"start"},
        {game::FoundMark, u"Найден"},
        {game::KeyFoundMark, u"Найден ключ"},
    };
    for (const auto& marker : markers)
        EXPECT_EQ(marker.constant, marker.written) << Utf16ToUtf8(marker.written);
    // The labels' lengths the count cut starts after, and the markup the count ends before.
    EXPECT_EQ(game::ServiceLabel.size(), 19u);
    EXPECT_EQ(game::DispatcherLabel.size(), 26u);
    EXPECT_EQ(game::MarkupAfterCount, 73u);
}
