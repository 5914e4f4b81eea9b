#include "WebEngineBridge.h"

#include "WebEngineSetup.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <memory>
#include <utility>

namespace tarmaq::browser {
namespace {

QString ToQString(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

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
    case QWebEnginePage::NormalTerminationStatus:
        return QStringLiteral("завершился");
    case QWebEnginePage::AbnormalTerminationStatus:
        return QStringLiteral("завершился с ошибкой");
    case QWebEnginePage::CrashedTerminationStatus:
        return QStringLiteral("аварийно завершился");
    case QWebEnginePage::KilledTerminationStatus:
        return QStringLiteral("был остановлен");
    }
    return QStringLiteral("завершился");
}

} // namespace

WebEngineBridge::WebEngineBridge(QObject* view, QObject* parent)
    : QObject(parent), profile_(new QWebEngineProfile(this)) {
    // A profile without a storage name is off the record: memory only.
    profile_->setHttpCacheType(QWebEngineProfile::NoCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->setUrlRequestInterceptor(new RefererTrimmer(profile_));
    // Without a view the page is the bridge's own: nothing shows it.
    auto* page = new BotPage(
        profile_, view ? view : this,
        [this](const QString& text) {
            if (OnLog)
                OnLog(text.toStdString());
        },
        [this](const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame) {
            return AcceptNavigation(url, int(type), isMainFrame);
        });
    page_ = page;

    QFile helper(QStringLiteral(":/browser/helper.js"));
    if (helper.open(QIODevice::ReadOnly))
        helperSource_ = QString::fromUtf8(helper.readAll());

    watchdog_.setSingleShot(true);
    watchdog_.setInterval(DefaultWatchdogMs);
    connect(&watchdog_, &QTimer::timeout, this,
            [this] { book_.WatchdogFired(watchdog_.interval()); });
    connect(page, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) { LoadingChanged(info); });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                RendererGone(int(status), exitCode);
            });
}

QWebEnginePage* WebEngineBridge::Page() const {
    return page_;
}

void WebEngineBridge::Rest() {
    if (page_)
        book_.Rest();
}

void WebEngineBridge::Wake() {
    if (page_)
        book_.Wake();
}

bool WebEngineBridge::Resting() const {
    return page_ && page_->lifecycleState() == QWebEnginePage::LifecycleState::Discarded;
}

void WebEngineBridge::LoadingChanged(const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
        return book_.LoadStarted();
    LoadBook::End end;
    if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus) {
        end.status = LoadBook::End::Status::Stopped;
    } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
        end.status = LoadBook::End::Status::Failed;
        end.error = info.errorString().toStdString();
    }
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        end.httpStatus = info.errorCode();
    else
        end.aborted = info.errorCode() == -3; // the engine's "aborted"
    book_.LoadEnded(end);
}

void WebEngineBridge::RendererGone(int status, int exitCode) {
    if (!book_.RenderProcessEnded() || !OnLog)
        return;
    const auto text =
        QStringLiteral("Процесс страницы %1 (код %2)").arg(RendererEnd(status)).arg(exitCode);
    OnLog(text.toStdString());
}

bool WebEngineBridge::AcceptNavigation(const QUrl& url, int type, bool isMainFrame) {
    if (!isMainFrame || type != QWebEnginePage::NavigationTypeRedirect ||
        book_.RedirectAsked(url.toString().toStdU16String()))
        return true;
    if (OnLog)
        OnLog(("Переадресация вне игры не выполнена: " + url.toString().left(200)).toStdString());
    return false;
}

void WebEngineBridge::Load(const std::u16string& url) {
    if (page_)
        page_->load(url.empty() ? QUrl(QStringLiteral("about:blank"))
                                : QUrl(ToQString(url), QUrl::TolerantMode));
}

void WebEngineBridge::LoadBlank() {
    if (page_)
        page_->load(QUrl(QStringLiteral("about:blank")));
}

bool WebEngineBridge::Discard() {
    if (!page_)
        return false;
    page_->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
    return page_->lifecycleState() == QWebEnginePage::LifecycleState::Discarded;
}

void WebEngineBridge::Activate() {
    if (page_)
        page_->setLifecycleState(QWebEnginePage::LifecycleState::Active);
}

bool WebEngineBridge::PageActive() const {
    return page_ && page_->lifecycleState() == QWebEnginePage::LifecycleState::Active;
}

bool WebEngineBridge::ViewShown() const {
    return viewShown_ && viewShown_();
}

void WebEngineBridge::StartWakeWait() {
    QTimer::singleShot(WakeWaitMs, this, [this] { book_.WakeWaitOver(); });
}

void WebEngineBridge::StopLoading() {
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

void WebEngineBridge::ForgetSession() {
    // The profile keeps no HTTP cache, so none is cleared: clearing it anyway held the
    // next page's load until the watchdog under a real display.
    profile_->cookieStore()->deleteAllCookies();
    profile_->clearAllVisitedLinks();
}

void WebEngineBridge::NavigateTo(const std::u16string& url) {
    try {
        if (page_)
            book_.NavigateTo(url);
    } catch (...) {
        // A navigation that cannot be started is dropped without a word.
    }
}

namespace {

ReadAnswer Failed(const BridgeError& error) {
    return {{}, std::make_exception_ptr(error)};
}

// The helper's answer as a read's: its value, or what it says went wrong.
ReadAnswer HelperAnswer(const QVariant& answer) {
    const auto map = answer.toMap();
    if (map.isEmpty())
        return Failed(BridgeError("Страница не дала ответа"));
    if (map.value(QStringLiteral("missing")).toBool())
        return Failed(
            PageNotLoadedError("Страница загрузилась не полностью: " +
                               map.value(QStringLiteral("error")).toString().toStdString()));
    if (!map.value(QStringLiteral("ok")).toBool())
        return Failed(BridgeError("Не удалось прочитать свойство страницы: " +
                                  map.value(QStringLiteral("error")).toString().toStdString()));
    return {map.value(QStringLiteral("value")).toString().toStdU16String(), {}};
}

} // namespace

void WebEngineBridge::RunHelper(const QString& call, ReadCallback answer) {
    QPointer<QWebEnginePage> page = page_;
    if (!page)
        return answer(Failed(BridgeError("Страница закрыта: читать нечего")));
    if (book_.RendererGone())
        return answer(Failed(PageNotLoadedError("Процесс страницы завершился: читать нечего")));

    // The first of the script's answer, the page's end, its render process's end and the
    // timeout answers the read; the others then find it answered.
    struct Pending {
        ReadCallback answer;
        QPointer<QTimer> timeout;
        QMetaObject::Connection destroyed;
        QMetaObject::Connection gone;
    };
    auto pending = std::make_shared<Pending>();
    pending->answer = std::move(answer);
    const auto finish = [pending](ReadAnswer result) {
        if (!pending->answer)
            return;
        QObject::disconnect(pending->destroyed);
        QObject::disconnect(pending->gone);
        if (pending->timeout)
            pending->timeout->deleteLater();
        std::exchange(pending->answer, nullptr)(std::move(result));
    };
    pending->destroyed = connect(page, &QObject::destroyed, this, [finish] {
        finish(Failed(BridgeError("Страница закрыта, не дождавшись ответа")));
    });
    pending->gone = connect(page, &QWebEnginePage::renderProcessTerminated, this, [finish] {
        finish(Failed(PageNotLoadedError("Процесс страницы завершился, не дождавшись ответа")));
    });
    auto* timeout = new QTimer(this);
    timeout->setSingleShot(true);
    pending->timeout = timeout;
    connect(timeout, &QTimer::timeout, this, [finish, ms = readTimeoutMs_] {
        finish(Failed(BridgeError("Страница не ответила за " + std::to_string(ms / 1000) + " с")));
    });
    timeout->start(readTimeoutMs_);

    QPointer<WebEngineBridge> self(this);
    page->runJavaScript(
        helperSource_ + QStringLiteral("\n;") + call, QWebEngineScript::ApplicationWorld,
        [finish, self, page](const QVariant& value) {
            if (!self)
                return;
            if (!value.toMap().isEmpty())
                return finish(HelperAnswer(value));
            // No answer at all, as a page being destroyed gives: told once it is gone.
            QMetaObject::invokeMethod(
                self,
                [finish, page, value] {
                    if (!page)
                        finish(Failed(BridgeError("Страница закрыта, не дождавшись ответа")));
                    else
                        finish(HelperAnswer(value));
                },
                Qt::QueuedConnection);
        });
}

void WebEngineBridge::ReadDocumentProperty(const std::vector<std::u16string>& path,
                                           ReadCallback answer) {
    QJsonArray names;
    for (const auto& name : path)
        names.append(ToQString(name));
    QJsonArray args;
    args.append(names);
    RunHelper(QStringLiteral("__tarmaqHelper.read(%1)").arg(JsonArgs(args)), std::move(answer));
}

void WebEngineBridge::ReadLocationUrl(ReadCallback answer) {
    if (!page_)
        return answer(Failed(BridgeError("Страница закрыта: адреса нет")));
    answer({page_->url().toString().toStdU16String(), {}});
}

void WebEngineBridge::SetInputValue(const std::u16string& name, const std::u16string& value,
                                    ReadCallback done) {
    QJsonArray args;
    args.append(ToQString(name));
    args.append(ToQString(value));
    RunHelper(QStringLiteral("__tarmaqHelper.setInput(%1)").arg(JsonArgs(args)),
              [done = std::move(done)](ReadAnswer answer) {
                  answer.value.clear(); // what was set is no answer
                  done(std::move(answer));
              });
}

} // namespace tarmaq::browser
