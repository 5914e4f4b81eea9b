// What each address of the three sites does: the logins, the portal's way into its game,
// and the game's sections with their actions. The pages themselves are written in
// Pages.cpp.
#include "SimServer.h"

#include "Pages.h"
#include "SimHttp.h"

#include <httplib.h>

namespace tarmaq::sim {
namespace {

// Where the portal sends its player into the game it hosts, with a session made for it.
const char* const EnterPath = "/enter";
const char* const EnterTokenKey = "token";

// The path of an address written with its query ("/registration/?r=…" is "/registration/").
std::string PathOf(std::u16string_view address) {
    const auto text = U8(address);
    return text.substr(0, text.find('?'));
}

// A value of an address's query ("/app/?r=app/enter&enter=90" has "app/enter" for "r").
std::string QueryValue(std::u16string_view address, const std::string& key) {
    const auto text = U8(address);
    for (auto at = text.find('?'); at != std::string::npos; at = text.find('&', at)) {
        ++at;
        if (text.compare(at, key.size() + 1, key + "=") == 0)
            return text.substr(at + key.size() + 1, text.find('&', at) - at - key.size() - 1);
    }
    return {};
}

} // namespace

void SimServer::HandlePortal(const httplib::Request& req, httplib::Response& res) {
    const auto html = [&](const std::string& page) { res.set_content(page, HtmlType); };
    if (req.path == PathOf(game::PortalLoginPath) && !hostileUrl_.empty()) {
        // A login page somewhere else, where the password must never be typed.
        res.set_redirect(hostileUrl_ + U8(game::PortalLoginPath));
        return;
    }
    if (req.path == PathOf(game::PortalLoginPath)) {
        html(PortalLoginPage());
        return;
    }
    if (req.path == U8(game::PortalProfilePath)) {
        const auto login = req.get_param_value(U8(game::ProfileLoginKey));
        if (!ValidPlayer(login, req.get_param_value(U8(game::ProfilePasswordKey)))) {
            html(ProfileRefusedPage());
            return;
        }
        SetSessionCookie(res, NewSession(login, Site::Portal));
        html(ProfilePage(login, profileExtras_));
        return;
    }
    if (req.path == PathOf(game::PortalEnterPath) &&
        req.get_param_value("r") == QueryValue(game::PortalEnterPath, "r")) {
        const auto login = SessionLogin(req, Site::Portal);
        if (login.empty()) {
            res.set_redirect(Url(Site::Portal) + U8(game::PortalLoginPath));
            return;
        }
        // The game, as the portal hosts it, with a game session of its own.
        res.set_redirect(Url(Site::PortalGame) + EnterPath + "?" + EnterTokenKey + "=" +
                         NewSession(login, Site::PortalGame));
        return;
    }
    res.status = 404;
    html(NotFoundPage());
}

void SimServer::HandleGame(Site site, const httplib::Request& req, httplib::Response& res,
                           bool withDialogs) {
    const auto html = [&](const std::string& page) { res.set_content(page, HtmlType); };
    if (req.path == U8(game::LoginPath)) {
        if (req.method == "POST") {
            const auto login = req.get_param_value(U8(game::GameLoginField));
            if (ValidPlayer(login, req.get_param_value(U8(game::PasswordField)))) {
                SetSessionCookie(res, NewSession(login, site));
                res.set_redirect(Url(site) + U8(game::RunwaysPath));
                return;
            }
        }
        html(GameLoginPage(req.method == "POST"));
        return;
    }
    if (req.path == EnterPath && site == Site::PortalGame) {
        const auto token = req.get_param_value(EnterTokenKey);
        const auto it = sessions_.find(token);
        if (it == sessions_.end() || it->second.site != site) {
            res.set_redirect(Url(site) + U8(game::LoginPath));
            return;
        }
        SetSessionCookie(res, token);
        res.set_redirect(Url(site) + U8(game::RunwaysPath));
        return;
    }
    if (req.path != U8(game::RunwaysPath) && req.path != U8(game::ServicePath) &&
        req.path != U8(game::DispatcherPath)) {
        res.status = 404;
        html(NotFoundPage());
        return;
    }
    const auto login = SessionLogin(req, site);
    if (login.empty()) {
        // The game as the portal hosts it sends a stranger to the portal's login.
        res.set_redirect(site == Site::PortalGame ? Url(Site::Portal) + U8(game::PortalLoginPath)
                                                  : Url(site) + U8(game::LoginPath));
        return;
    }
    html(GamePage(login, req.path, req.get_param_value(U8(game::ActionKey)), withDialogs));
}

std::string SimServer::GamePage(const std::string& login, const std::string& path,
                                const std::string& action, bool withDialogs) {
    Airport& a = AirportOf(login);
    const double now = Now();
    if (!action.empty())
        ++a.actionsAsked[action];
    GamePageFrame frame;
    if (path == U8(game::ServicePath)) {
        if (action == U8(game::ProfitAction))
            frame.message = "Собрана прибыль " + std::to_string(a.CollectProfit(now)) + " фирм.";
    } else if (path == U8(game::DispatcherPath)) {
        if (action == U8(game::AllowAction))
            frame.message = "Принято транзитов: " + std::to_string(a.AcceptTransits(now)) + ".";
    } else {
        if (action == U8(game::RewardAction) && a.RewardOffered(now))
            frame.message = a.TakeReward(now);
        else if (action == U8(game::AwardAction))
            frame.message = a.NextAward();
        else if (action == U8(game::FuelAction))
            frame.message = "Заправлено самолетов: " + std::to_string(a.Fuel()) + ".";
        else if (action == U8(game::BoardAction))
            frame.message = "Загружено самолетов: " + std::to_string(a.Board()) + ".";
        else if (action == U8(game::StartAction))
            frame.message = "Отправлено самолетов: " + std::to_string(a.Send()) + ".";
        if (frame.message.empty() &&
            (action == U8(game::RewardAction) || action == U8(game::AwardAction)))
            frame.message = "Поиск окончен, больше ничего нет.";
    }

    // What the page shows is read after the action, at the same moment.
    frame.firmsReady = a.FirmsReady(now);
    frame.waiting = a.Waiting(now);
    frame.malformed = Roll(options_.faults.malformed);
    frame.withDialogs = withDialogs;
    frame.hostileUrl = hostileUrl_;
    frame.renamedLabels = changed_ == "labels";
    frame.renamedLinks = changed_ == "links";
    if (path == U8(game::ServicePath))
        return ServicePage(frame);
    if (path == U8(game::DispatcherPath))
        return DispatcherPage(frame);
    RunwaysFigures runways;
    runways.landing = a.Landing(now);
    runways.landed = a.Landed(now);
    runways.rewarded = a.Rewarded();
    runways.fueled = a.Fueled();
    runways.boarded = a.Boarded();
    runways.rewardOffered = a.RewardOffered(now);
    return RunwaysPage(frame, runways);
}

} // namespace tarmaq::sim
