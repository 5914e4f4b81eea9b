#include "Recovery.h"

#include "Address.h"
#include "AddressFence.h"
#include "GamePages.h"
#include "NumberText.h"
#include "TextSearch.h"

#include <utility>

namespace tarmaq::bot {

using Kind = browser::LoadOutcome::Kind;

bool IsFailedLoad(const browser::LoadOutcome& load) {
    switch (load.kind) {
    case Kind::Succeeded:
    case Kind::Superseded:
        return false;
    case Kind::NeverCompleted:
    case Kind::RendererGone:
        return true;
    case Kind::Failed:
        break;
    }
    const int status = load.httpStatus;
    return status == 0 || status >= 500 || status == 408 || status == 429;
}

LoadFailure FailureReason(const browser::LoadOutcome& load) {
    switch (load.kind) {
    case Kind::NeverCompleted:
        return {u"страница не загрузилась вовремя", u"нет ответа"};
    case Kind::RendererGone:
        return {u"процесс страницы завершился", u"сбой страницы"};
    default:
        break;
    }
    const auto status = IntToText(load.httpStatus);
    if (load.httpStatus >= 500)
        return {u"ошибка сервера " + status, u"ошибка " + status};
    if (load.httpStatus != 0)
        return {u"ответ сервера " + status, u"ответ " + status};
    return {u"нет связи с сервером", u"нет связи"};
}

Recovery::Recovery(BotHost& host, SettingsSource& settings, PageScanner& scanner, BotListener& news)
    : host_(host), settings_(settings), scanner_(scanner), news_(news) {}

void Recovery::LoadFailed(const LoadFailure& failure) {
    if (retryPending_)
        return; // the same failure told twice (a render process that ended during a read)
    if (retries_ >= MaxRetries) {
        retries_ = 0;
        // A way in whose pages never loaded was not refused: what the main tick finds
        // then is an ended session, as after any lost session.
        if (!sessionStarted_)
            wayInBegun_ = false;
        news_.StatusSaid(Status::LeftForNextCycle(failure));
        news_.LoadFailed(failure.words, 0);
        news_.LeftForMainTick();
        return;
    }
    const int pauseMs = RetryPausesMs[retries_++];
    news_.StatusSaid(Status::RetryIn(pauseMs / 1000, failure));
    news_.LoadFailed(failure.words, pauseMs);
    retryFor_ = RetryFor::FailedLoad;
    retryPending_ = true;
    host_.SetRetryTimer(pauseMs);
}

void Recovery::PageCame() {
    if (std::exchange(retryPending_, false))
        host_.SetRetryTimer(0); // the page came after all
}

void Recovery::NewAddress() {
    retries_ = 0;
    PageCame();
}

Recovery::Due Recovery::RetryTick() {
    if (!std::exchange(retryPending_, false))
        return Due::Nothing; // cancelled meanwhile
    if (retryFor_ == RetryFor::RewardLook)
        return Due::RewardLook;
    news_.StatusSaid(Status::Reloading(retries_ + 1));
    return Due::Reload;
}

bool Recovery::LookAgainForTheReward(Step step) {
    if (step != Step::Reward || rewardLooks_ < 0)
        return false; // only after the transit wait
    if (rewardLooks_ == MaxRewardLooks) {
        rewardLooks_ = -1;
        news_.StatusSaid(StatusOf(StatusKind::NoReward));
        return false;
    }
    ++rewardLooks_;
    news_.StatusSaid(
        Status::RewardLookAgain(RewardLookPauseMs / 1000, rewardLooks_, MaxRewardLooks));
    retryFor_ = RetryFor::RewardLook;
    retryPending_ = true;
    host_.SetRetryTimer(RewardLookPauseMs);
    return true;
}

void Recovery::WayInBegun() {
    sessionStarted_ = false;
    wayInBegun_ = true;
    wayInRefused_ = false;
    userAsked_ = false;
    rewardLooks_ = -1;
}

void Recovery::NewMainPeriod() {
    reloginAllowed_ = true;
    rewardLooks_ = -1;
}

Task<bool> Recovery::IsLoginPage(const browser::LoadOutcome& load) {
    // The login page as the login phase recognises it on the chosen way in.
    if (settings_.Settings().way == WayIn::Portal ? Pos(game::PortalLoginTitleMark, load.title) > 0
                                                  : Pos(game::GameLoginAddressMark, load.url) > 0)
        co_return true;
    if (load.httpStatus != 401 && load.httpStatus != 403)
        co_return false;
    // Refused: logged out unless the page still carries the game's menu.
    co_await scanner_.LoadPageLines();
    co_return !scanner_.PageTextContains(game::ServiceLabel) &&
        !scanner_.PageTextContains(game::DispatcherLabel);
}

Task<bool> Recovery::ShowsLoggedOut(const browser::LoadOutcome& load, const BotState& state) {
    // Only a page of a running cycle: the way in recognises its own login page itself.
    if (state.LoginPhase == 1 || state.EntryPhase == 1 ||
        (state.ServicePhase == 0 && state.TransitPhase == 0))
        co_return false;
    // On the game's site a login still waiting for the user's "Войти" is no ended session;
    // through the portal the bot logs in by itself, so a login page always means one.
    if (settings_.Settings().way != WayIn::Portal && !sessionStarted_)
        co_return false;
    const bool loginPage = co_await IsLoginPage(load);
    co_return loginPage;
}

Task<> Recovery::NoteSessionStarted(const browser::LoadOutcome& load, const BotState& state) {
    // Also a page the user's own "Войти" led to.
    if (sessionStarted_ || state.LoginPhase != 0 || state.EntryPhase != 0 ||
        load.kind != Kind::Succeeded)
        co_return;
    const bool loginPage = co_await IsLoginPage(load);
    if (!loginPage) {
        sessionStarted_ = true;
        wayInBegun_ = false;
        refusals_ = 0; // the game let the player in: a later refusal is the first again
    }
}

Task<bool> Recovery::IsGamePage(const browser::LoadOutcome& load, const BotState& state) {
    const auto origin = AddressFence::OriginOf(load.url);
    if (!origin || origin != AddressFence::OriginOf(state.BaseUrl))
        co_return false;
    // The game's own login page, as it sends a stranger there.
    const bool loginPage = co_await IsLoginPage(load);
    if (loginPage || Pos(game::GameLoginAddressMark, PathOf(load.url)) > 0)
        co_return false;
    co_return load.httpStatus < 400 || load.httpStatus == 401 || load.httpStatus == 403;
}

Task<bool> Recovery::RefusesWayIn(const browser::LoadOutcome& load, const BotState& state) {
    // A page of the bot's (the main tick's) replaces the form that was filled for the user:
    // what the user sends from the page then is not the bot's login.
    if (load.byBot && !sessionStarted_)
        userAsked_ = false;
    // Only once the way in's own pages are behind it, and before the game let it in.
    if (!wayInBegun_ || sessionStarted_ || state.LoginPhase == 1 || state.EntryPhase == 1 ||
        (state.ServicePhase == 0 && state.TransitPhase == 0))
        co_return false;
    bool refused = false;
    if (settings_.Settings().way == WayIn::Portal) {
        if (load.byBot) {
            const bool gamePage = co_await IsGamePage(load, state);
            refused = !gamePage;
        }
    } else if (!load.byBot && userAsked_ && load.kind == Kind::Succeeded) {
        // until the user has pressed "Войти", the login form is only waiting
        refused = co_await IsLoginPage(load);
    }
    if (refused && !std::exchange(wayInRefused_, true))
        ++refusals_;
    co_return refused;
}

void Recovery::LoggingInAgain() {
    news_.StatusSaid(StatusOf(StatusKind::SessionEnded));
    news_.LoggingInAgain();
    reloginAllowed_ = false;
}

void Recovery::Stop() {
    userAsked_ = false;
    rewardLooks_ = -1;
    retries_ = 0;
    PageCame();
}

} // namespace tarmaq::bot
