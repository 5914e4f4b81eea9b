#include "WebEngineBridge.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickWidget>
#include <QTimer>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <memory>
#include <utility>

namespace tarmaq::browser {
namespace {

QString ToQString(const std::u16string& text) { return QString::fromStdU16String(text); }

QString JsonArgs(const QJsonArray& args) {
    const auto json = QJsonDocument(args).toJson(QJsonDocument::Compact);
    // Strip the brackets: the call takes the elements as its arguments.
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// Page text quoted in the log is kept short.
QString Quote(const QString& text) {
    constexpr int Max = 200;
    return QStringLiteral("«") + (text.size() > Max ? text.left(Max) + QStringLiteral("…") : text) +
           QStringLiteral("»");
}

// A page whose dialogs never wait for a person: nobody may be at the machine, and a box
// left open would stop the bot. Each one is logged and answered as a careful user would:
// an alert is closed, a question or a prompt is cancelled, leaving the page is allowed.
class BotPage : public QWebEnginePage {
public:
    using Accept = std::function<bool(const QUrl&, NavigationType, bool)>;
    BotPage(QWebEngineProfile* profile, QObject* parent, std::function<void(const QString&)> log,
            Accept accept)
        : QWebEnginePage(profile, parent), log_(std::move(log)), accept_(std::move(accept)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        return accept_(url, type, isMainFrame);
    }
    // The page's console is no business of the player's, and its messages carry the page's
    // address (the profile page's holds the password): they are dropped, not printed.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}
    void javaScriptAlert(const QUrl&, const QString& message) override {
        log_(QStringLiteral("Страница показала сообщение %1: закрыто").arg(Quote(message)));
    }
    bool javaScriptConfirm(const QUrl&, const QString& message) override {
        // The engine asks about leaving a page through this call, with its own words.
        if (message == QCoreApplication::translate("QWebEnginePage",
                                                   "Are you sure you want to leave this page? "
                                                   "Changes that you made may not be saved.")) {
            log_(QStringLiteral("Страница спросила, можно ли уйти с нее: уходим"));
            return true;
        }
        log_(QStringLiteral("Страница задала вопрос %1: отмена").arg(Quote(message)));
        return false;
    }
    bool javaScriptPrompt(const QUrl&, const QString& message, const QString&, QString*) override {
        log_(QStringLiteral("Страница запросила ввод %1: отмена").arg(Quote(message)));
        return false;
    }

private:
    std::function<void(const QString&)> log_;
    Accept accept_;
};

// An address with a query can carry what only its own request may carry (the portal's
// profile address holds the login and the password): no request made from such a page
// tells it as its Referer.
class RefererTrimmer : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (info.firstPartyUrl().hasQuery() || info.requestUrl().hasQuery())
            info.setHttpHeader("Referer", QByteArray());
    }
};

QString RendererEnd(int status) {
    switch (QWebEnginePage::RenderProcessTerminationStatus(status)) {
    case QWebEnginePage::NormalTerminationStatus: return QStringLiteral("завершился");
    case QWebEnginePage::AbnormalTerminationStatus: return QStringLiteral("завершился с ошибкой");
    case QWebEnginePage::CrashedTerminationStatus: return QStringLiteral("аварийно завершился");
    case QWebEnginePage::KilledTerminationStatus: return QStringLiteral("был остановлен");
    }
    return QStringLiteral("завершился");
}

} // namespace

WebEngineBridge::WebEngineBridge(QWebEngineView* view, QObject* parent)
    : QObject(parent), view_(view), profile_(new QWebEngineProfile(this)) {
    // A profile without a storage name is off the record: memory only.
    profile_->setHttpCacheType(QWebEngineProfile::NoCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->setUrlRequestInterceptor(new RefererTrimmer(profile_));
    auto* page = new BotPage(
        profile_, view,
        [this](const QString& text) {
            if (OnLog)
                OnLog(text.toStdString());
        },
        [this](const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame) {
            return AcceptNavigation(url, int(type), isMainFrame);
        });
    page_ = page;
    view->setPage(page);

    QFile helper(QStringLiteral(":/browser/helper.js"));
    if (helper.open(QIODevice::ReadOnly))
        helperSource_ = QString::fromUtf8(helper.readAll());

    watchdog_.setSingleShot(true);
    watchdog_.setInterval(DefaultWatchdogMs);
    connect(&watchdog_, &QTimer::timeout, this, [this] { WatchdogFired(); });
    connect(page, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) { LoadingChanged(info); });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                RendererGone(int(status), exitCode);
            });
}

void WebEngineBridge::PrepareView() {
    // The view draws through a render-to-texture child that the page makes only when it
    // first shows; a window that gains such a child after it was shown is re-created by
    // the system. A hidden child of the same kind, there from the start, has the window
    // made for it at once.
    auto* surface = new QQuickWidget(view_);
    surface->setObjectName(QStringLiteral("SurfaceHolder"));
    surface->setAttribute(Qt::WA_TransparentForMouseEvents);
    surface->hide();
}

void WebEngineBridge::Rest() {
    if (!page_ || rest_ != RestState::Awake || !load_.reported || botLoadPending_ || view_->isVisible() ||
        page_->lifecycleState() != QWebEnginePage::LifecycleState::Active)
        return;
    // A blank page first: waking a discarded page reloads what it showed, and the page the
    // bot left may be an action of the game's. The blank load is no request and nobody
    // is told of it; once it is there, the page and its render process are let go.
    rest_ = RestState::Clearing;
    page_->load(QUrl(QStringLiteral("about:blank")));
}

void WebEngineBridge::Wake() {
    if (!page_)
        return;
    switch (rest_) {
    case RestState::Awake:
    case RestState::Waking:
        return;
    case RestState::Clearing:
        // The blank load ends first; then the page stays awake.
        cancelRest_ = true;
        return;
    case RestState::Discarded:
        rest_ = RestState::Waking;
        page_->setLifecycleState(QWebEnginePage::LifecycleState::Active);
        return;
    }
}

void WebEngineBridge::EndRest() {
    rest_ = RestState::Awake;
    cancelRest_ = false;
    if (const QUrl target = std::exchange(wakeTarget_, QUrl()); !target.isEmpty())
        page_->load(target);
}

bool WebEngineBridge::Resting() const {
    return page_ && page_->lifecycleState() == QWebEnginePage::LifecycleState::Discarded;
}

void WebEngineBridge::LoadingChanged(const QWebEngineLoadingInfo& info) {
    if (rest_ == RestState::Clearing || rest_ == RestState::Waking) {
        // The blank page before the rest, and the one a woken page reloads by itself:
        // nobody's loads. A load asked for meanwhile starts once they end.
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            return;
        const bool discard = rest_ == RestState::Clearing && !cancelRest_ && wakeTarget_.isEmpty() &&
                             info.status() == QWebEngineLoadingInfo::LoadSucceededStatus &&
                             !view_->isVisible();
        if (!discard)
            return EndRest();
        page_->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
        rest_ = page_->lifecycleState() == QWebEnginePage::LifecycleState::Discarded ? RestState::Discarded
                                                                                    : RestState::Awake;
        return;
    }
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        rendererGone_ = false;
        load_ = {navigations_, botLoadPending_, false};
        botLoadPending_ = false;
        return;
    }
    // A load stopped or replaced by another: whatever replaces it is told when it ends,
    // and a stop that nothing follows is caught by the watchdog.
    if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus ||
        (info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain &&
         info.errorCode() == -3)) // the engine's "aborted"
        return;
    if (load_.reported)
        return; // already told: the watchdog or the render process ended it
    load_.reported = true;

    LoadOutcome outcome;
    outcome.byBot = load_.byBot;
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        outcome.httpStatus = info.errorCode();
    if (load_.navigation != navigations_ || botLoadPending_) {
        outcome.kind = LoadOutcome::Kind::Superseded;
    } else {
        watchdog_.stop();
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
            outcome.kind = LoadOutcome::Kind::Failed;
            outcome.error = info.errorString().toStdString();
        }
    }
    Report(std::move(outcome));
}

void WebEngineBridge::RendererGone(int status, int exitCode) {
    if (rest_ == RestState::Clearing || rest_ == RestState::Discarded)
        return; // let go on purpose, between cycles
    rendererGone_ = true; // until the next load brings a new one
    if (OnLog)
        OnLog(QStringLiteral("Процесс страницы %1 (код %2)").arg(RendererEnd(status)).arg(exitCode).toStdString());
    load_.reported = true; // whatever was loading is gone with it
    botLoadPending_ = false;
    watchdog_.stop();
    LoadOutcome outcome;
    outcome.kind = LoadOutcome::Kind::RendererGone;
    Report(std::move(outcome));
}

bool WebEngineBridge::AcceptNavigation(const QUrl& url, int type, bool isMainFrame) {
    const bool botsLoad = botLoadPending_ || (!load_.reported && load_.byBot);
    if (!isMainFrame || type != QWebEnginePage::NavigationTypeRedirect || !botsLoad || !redirectFence_ ||
        redirectFence_(url.toString().toStdU16String()))
        return true;
    if (OnLog)
        OnLog(("Переадресация вне игры не выполнена: " + url.toString().left(200)).toStdString());
    // The load ends here without a page: it failed.
    load_.reported = true;
    botLoadPending_ = false;
    watchdog_.stop();
    LoadOutcome outcome;
    outcome.kind = LoadOutcome::Kind::Failed;
    outcome.error = "redirect outside the game refused";
    Report(std::move(outcome));
    return false;
}

void WebEngineBridge::WatchdogFired() {
    load_.reported = true;
    botLoadPending_ = false;
    LoadOutcome outcome;
    outcome.kind = LoadOutcome::Kind::NeverCompleted;
    outcome.error = "no end of the load within " + std::to_string(watchdog_.interval() / 1000) + " s";
    Report(std::move(outcome));
    if (page_)
        page_->triggerAction(QWebEnginePage::Stop);
}

void WebEngineBridge::Report(LoadOutcome outcome) {
    if (page_) {
        outcome.url = page_->url().toString().toStdU16String();
        outcome.title = page_->title().toStdU16String();
    }
    // Never from inside NavigateTo or a read: the bot hears of it from the event loop.
    QMetaObject::invokeMethod(
        this,
        [this, outcome = std::move(outcome)] {
            if (OnDocumentComplete)
                OnDocumentComplete(outcome);
        },
        Qt::QueuedConnection);
}

WebEngineBridge::~WebEngineBridge() {
    // The page uses the profile: it must go first.
    delete page_.data();
}

void WebEngineBridge::NavigateTo(const std::u16string& url) {
    try {
        if (!page_)
            return;
        Wake();
        const QUrl target = url.empty() ? QUrl(QStringLiteral("about:blank"))
                                        : QUrl(ToQString(url), QUrl::TolerantMode);
        ++navigations_;
        if (load_.reported) {
            botLoadPending_ = true; // the next load that starts is this one
        } else {
            // The engine goes on with the load under way and ends it with this address.
            load_.navigation = navigations_;
            load_.byBot = true;
        }
        watchdog_.start();
        if (rest_ == RestState::Clearing || rest_ == RestState::Waking) {
            // Loaded once the blank page is there, or after a moment at the latest.
            wakeTarget_ = target;
            QTimer::singleShot(WakeWaitMs, this, [this] {
                if (rest_ != RestState::Awake && !wakeTarget_.isEmpty())
                    EndRest();
            });
        } else {
            page_->load(target);
        }
    } catch (...) {
        // A navigation that cannot be started is dropped without a word.
    }
}

QString WebEngineBridge::RunHelper(const QString& call) {
    QPointer<QWebEnginePage> page = page_;
    if (!page)
        throw BridgeError("Страница закрыта: читать нечего");
    if (rendererGone_)
        throw PageNotLoadedError("Процесс страницы завершился: читать нечего");

    struct Answer {
        bool done = false;
        QVariant value;
    };
    auto answer = std::make_shared<Answer>();
    QEventLoop loop;
    QPointer<QEventLoop> loopGuard(&loop);
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(page, &QObject::destroyed, &loop, &QEventLoop::quit);
    bool rendererGone = false;
    connect(page, &QWebEnginePage::renderProcessTerminated, &loop, [&] {
        rendererGone = true;
        loop.quit();
    });

    page->runJavaScript(helperSource_ + QStringLiteral("\n;") + call,
                        QWebEngineScript::ApplicationWorld,
                        [answer, loopGuard](const QVariant& value) {
                            answer->done = true;
                            answer->value = value;
                            if (loopGuard)
                                loopGuard->quit();
                        });
    if (!answer->done) {
        timeout.start(readTimeoutMs_);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!page)
        throw BridgeError("Страница закрыта, не дождавшись ответа");
    if (rendererGone && !answer->done)
        throw PageNotLoadedError("Процесс страницы завершился, не дождавшись ответа");
    if (!answer->done) {
        throw BridgeError("Страница не ответила за " + std::to_string(readTimeoutMs_ / 1000) +
                          " с");
    }
    const auto map = answer->value.toMap();
    if (map.isEmpty())
        throw BridgeError("Страница не дала ответа");
    if (map.value(QStringLiteral("missing")).toBool())
        throw PageNotLoadedError("Страница загрузилась не полностью: " +
                                 map.value(QStringLiteral("error")).toString().toStdString());
    if (!map.value(QStringLiteral("ok")).toBool())
        throw BridgeError("Не удалось прочитать свойство страницы: " +
                          map.value(QStringLiteral("error")).toString().toStdString());
    return map.value(QStringLiteral("value")).toString();
}

std::u16string WebEngineBridge::ReadDocumentProperty(const std::vector<std::u16string>& path) {
    QJsonArray names;
    for (const auto& name : path)
        names.append(ToQString(name));
    QJsonArray args;
    args.append(names);
    return RunHelper(QStringLiteral("__tarmaqHelper.read(%1)").arg(JsonArgs(args))).toStdU16String();
}

std::u16string WebEngineBridge::ReadLocationUrl() {
    if (!page_)
        throw BridgeError("Страница закрыта: адреса нет");
    return page_->url().toString().toStdU16String();
}

void WebEngineBridge::SetInputValue(const std::u16string& name, const std::u16string& value) {
    QJsonArray args;
    args.append(ToQString(name));
    args.append(ToQString(value));
    RunHelper(QStringLiteral("__tarmaqHelper.setInput(%1)").arg(JsonArgs(args)));
}

} // namespace tarmaq::browser
