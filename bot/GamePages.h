#pragma once

// The game's pages as the bot reads them, and the addresses it goes to. Every marker,
// label, link id and path lives here once: the phases and the page scanner read pages by
// them, and the simulator and the tests write pages by them.
//
// Pages are read as the embedded browser serialises the body: tag names in capitals,
// attributes in double quotes, links written relative to the site ("./…"). Everything
// is matched exactly, case included.

#include <cstddef>
#include <string_view>
#include <utility>

namespace tarmaq::bot::game {

// --- Addresses -------------------------------------------------------------------------

// On the game's own site or the portal's game, after BaseUrl.
inline constexpr std::u16string_view LoginPath = u"/login";
inline constexpr std::u16string_view RunwaysPath = u"/runways";
inline constexpr std::u16string_view ServicePath = u"/service";
inline constexpr std::u16string_view DispatcherPath = u"/dispatcher";
// Takes what the reward turned up (a key or a bonus) and shows the runways again.
inline constexpr std::u16string_view AwardPath = u"/runways?action=award";

// On the portal, after its address.
inline constexpr std::u16string_view PortalLoginPath = u"/registration/?r=reg/loginform";
// Logs in with the query values `ProfileLoginKey` and `ProfilePasswordKey`.
inline constexpr std::u16string_view PortalProfilePath = u"/mysite/";
inline constexpr std::u16string_view ProfileLoginKey = u"name";
inline constexpr std::u16string_view ProfilePasswordKey = u"password";
inline constexpr std::u16string_view PortalEnterPath = u"/app/?r=app/enter&enter=90";

// --- Logging in ------------------------------------------------------------------------

// The portal's login page is told by its title, the game site's by its address.
inline constexpr std::u16string_view PortalLoginTitleMark = u"Вход";
inline constexpr std::u16string_view GameLoginAddressMark = u"login";
// The ids of the login forms' fields.
inline constexpr std::u16string_view PortalLoginField = u"contact";
inline constexpr std::u16string_view GameLoginField = u"login";
inline constexpr std::u16string_view PasswordField = u"password";

// --- The menu's count lines ------------------------------------------------------------

// A section of the menu, named by its label inside the section's link.
inline constexpr std::u16string_view ServiceLabel = u"<SPAN>Сервис</SPAN>";
inline constexpr std::u16string_view DispatcherLabel = u"<SPAN>Диспетчерская</SPAN>";
// The sections' names as the player reads them, inside their labels.
inline constexpr std::u16string_view ServiceName = u"Сервис";
inline constexpr std::u16string_view DispatcherName = u"Диспетчерская";
static_assert(ServiceLabel.find(ServiceName) != std::u16string_view::npos &&
                  DispatcherLabel.find(DispatcherName) != std::u16string_view::npos,
              "a section's label holds its name");

// A section with something waiting shows the count right after its label:
//
//     <label> (<SPAN>7</SPAN>)<exactly 73 characters of markup></A>
//
// The count is read back from the link's "</A>", the first on the line: the markup
// before it (an icon and a tip, whatever the game puts there) is dropped by its length,
// then the count's wrapping. A section with nothing waiting shows its label, a space and
// the "</A>" (`NoCountEnd`).
inline constexpr std::u16string_view LinkClose = u"</A>";
inline constexpr std::u16string_view CountOpen = u"(<SPAN>"; // after a space
inline constexpr std::u16string_view CountClose = u"</SPAN>)";
inline constexpr std::size_t MarkupAfterCount = 73;
inline constexpr std::u16string_view NoCountEnd = u" </A>";

// --- Action links ----------------------------------------------------------------------

// An action link stands on a line with its id, and its target is the line's first href:
//
//     <A id="profitAllLink" class="action" href="./service?action=profit">…</A>
//
// The target runs from "href" to the first `TargetEnd` on the line; a target written
// `SiteRelativeTarget` ("=\"." then the path from the site's root) is the game's own.
inline constexpr std::u16string_view Href = u"href";
inline constexpr std::u16string_view TargetEnd = u"\">";
inline constexpr std::u16string_view SiteRelativeTarget = u"=\".";

inline constexpr std::u16string_view ProfitAllLink = u"profitAllLink";
inline constexpr std::u16string_view AllowAllLink = u"allowAllLink";
inline constexpr std::u16string_view RewardAllLink = u"rewardAllLink";
inline constexpr std::u16string_view FuelAllLink = u"fuelAllLink";
inline constexpr std::u16string_view BoardAllLink = u"boardAllLink";
inline constexpr std::u16string_view StartAllLink = u"startAllLink";

// The links' captions as the game shows them: a player looks for a missing link by these.
inline constexpr std::u16string_view ProfitAllCaption = u"Собрать всю прибыль";
inline constexpr std::u16string_view AllowAllCaption = u"Принять все";
inline constexpr std::u16string_view RewardAllCaption = u"Наградить всех";
inline constexpr std::u16string_view FuelAllCaption = u"Заправить все";
inline constexpr std::u16string_view BoardAllCaption = u"Загрузить все";
inline constexpr std::u16string_view StartAllCaption = u"Отправить все";
// The caption of the action link with this id; empty for any other id.
constexpr std::u16string_view ActionLinkCaption(std::u16string_view id) {
    constexpr std::pair<std::u16string_view, std::u16string_view> links[] = {
        {ProfitAllLink, ProfitAllCaption}, {AllowAllLink, AllowAllCaption},
        {RewardAllLink, RewardAllCaption}, {FuelAllLink, FuelAllCaption},
        {BoardAllLink, BoardAllCaption},   {StartAllLink, StartAllCaption}};
    for (const auto& [link, caption] : links)
        if (link == id)
            return caption;
    return {};
}

// What an action link asks of its section's page, as a query value: "?action=profit" on
// the service page, "allow" on the dispatcher's, the others on the runways page. The bot
// follows the targets as the page writes them; the award address is the one it writes.
inline constexpr std::u16string_view ActionKey = u"action";
inline constexpr std::u16string_view ProfitAction = u"profit";
inline constexpr std::u16string_view AllowAction = u"allow";
inline constexpr std::u16string_view RewardAction = u"reward";
inline constexpr std::u16string_view AwardAction = u"award";
inline constexpr std::u16string_view FuelAction = u"fuel";
inline constexpr std::u16string_view BoardAction = u"board";
inline constexpr std::u16string_view StartAction = u"start";
static_assert(AwardPath.starts_with(RunwaysPath) && AwardPath.ends_with(AwardAction),
              "the award address asks the runways page for the award");

// --- What the reward turned up ---------------------------------------------------------

// The runways page after a reward tells of a find ("Найден бонус: …"); a key is counted.
inline constexpr std::u16string_view FoundMark = u"Найден";
inline constexpr std::u16string_view KeyFoundMark = u"Найден ключ";

} // namespace tarmaq::bot::game
