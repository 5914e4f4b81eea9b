#include "Navigator.h"

#include "CharacterReferences.h"
#include "StringRules.h"

#include <utility>

namespace tarmaq::bot {

Navigator::Navigator(BotState& state, browser::Bridge& bridge, BotListener& news,
                     const EventGate& gate, AddressFence fence)
    : state_(state), bridge_(bridge), news_(news), gate_(gate), fence_(std::move(fence)) {}

void Navigator::Navigate(std::u16string url) {
    state_.TargetUrl = std::move(url);
    Load(state_.TargetUrl);
}

void Navigator::Load(const std::u16string& url) {
    if (gate_.Stopped())
        return; // a handler of the stopped run, still on its way to its next wait
    if (!url.empty() && !fence_.Allows(url)) {
        news_.Noted(u"Адрес вне игры не открыт: " + Cut(url, 1, 200));
        return;
    }
    ++loads_;
    try {
        bridge_.NavigateTo(url);
    } catch (...) {
        // A navigation that cannot be started is dropped; the next tick navigates again.
    }
}

std::optional<std::u16string> Navigator::LinkToFollow(std::u16string_view cut) const {
    auto link = DecodeCharacterReferences(cut);
    if (!link.empty() && !fence_.Allows(link)) {
        news_.Noted(u"Ссылка вне игры не открыта: " + Cut(link, 1, 200));
        return std::nullopt; // as if the page had no such link
    }
    return link;
}

bool Navigator::OnOwnHost(const std::u16string& location, const std::u16string& origin) const {
    const auto page = AddressFence::OriginOf(location);
    if (page && page == AddressFence::OriginOf(origin))
        return true;
    news_.Noted(u"Форма входа не заполнена: страница не на сайте входа: " + Cut(location, 1, 200));
    return false;
}

} // namespace tarmaq::bot
