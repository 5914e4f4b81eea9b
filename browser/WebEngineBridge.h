#pragma once

#include "Bridge.h"
#include "LoadBook.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <functional>

class QWebEngineProfile;
class QWebEnginePage;
class QWebEngineLoadingInfo;

namespace tarmaq::browser {

// The bridge over a QWebEngineView. The view's page is replaced by one on an
// off-the-record profile, so nothing the bot visits (cookies, cache, the addresses it
// opens) is written to disk. Reads run the helper in the isolated script world and answer
// from its callback; none waits.
//
// Every finished top-level load is reported with how it ended: whether it was one of the
// bot's own navigations, its HTTP status, a load that did not end within the watchdog
// time, a render process that ended; LoadBook decides which is which and when the page
// rests, and this bridge carries it out. The page's dialogs never wait for a person: they
// are logged and dismissed.
class WebEngineBridge : public QObject, public Bridge, private LoadBook::Engine {
    Q_OBJECT
public:
    static constexpr int DefaultReadTimeoutMs = 15000;
    static constexpr int DefaultWatchdogMs = 45000;
    static constexpr int WakeWaitMs = 3000;

    // On a page of its own, owned by the view that will show it (MakeBridge gives it to the
    // view), or by the bridge where no view shows it (none). The bridge itself knows no
    // widgets: a program without a window loads none.
    explicit WebEngineBridge(QObject* view, QObject* parent = nullptr);
    ~WebEngineBridge() override;

    QWebEnginePage* Page() const;
    // Whether the view that shows the page is visible now; without one, never.
    void SetViewShown(std::function<bool()> shown) { viewShown_ = std::move(shown); }

    // At rest the page is blank and discarded, and its render process ends. It does not
    // rest while a load is under way or the view is shown.
    void Rest() override;
    void Wake() override;
    bool Resting() const override;

    void NavigateTo(const std::u16string& url) override;
    void ReadDocumentProperty(const std::vector<std::u16string>& path,
                              ReadCallback answer) override;
    void ReadLocationUrl(ReadCallback answer) override;
    void SetInputValue(const std::u16string& name, const std::u16string& value,
                       ReadCallback done) override;

    void SetReadTimeout(int ms) { readTimeoutMs_ = ms; }
    // Clicks in the view and the pages' own loads are not held to the redirect fence.
    void SetRedirectFence(std::function<bool(const std::u16string&)> allows) override {
        book_.SetRedirectFence(std::move(allows));
    }
    void SetWatchdog(int ms) { watchdog_.setInterval(ms); }
    // The profile's cookies and visited links go; the deletion is queued on the engine's
    // network thread ahead of every request of a later navigation.
    void ForgetSession() override;

private:
    // Runs the helper in the isolated world; its answer, or why there is none, comes later.
    void RunHelper(const QString& call, ReadCallback answer);
    void LoadingChanged(const QWebEngineLoadingInfo& info);
    void RendererGone(int status, int exitCode);
    bool AcceptNavigation(const QUrl& url, int type, bool isMainFrame);

    // What the book asks of the engine.
    void Load(const std::u16string& url) override;
    void LoadBlank() override;
    bool Discard() override;
    void Activate() override;
    bool PageActive() const override;
    bool ViewShown() const override;
    void StartWatchdog() override { watchdog_.start(); }
    void StopWatchdog() override { watchdog_.stop(); }
    void StartWakeWait() override;
    void StopLoading() override;
    void Report(LoadOutcome outcome) override;

    std::function<bool()> viewShown_;
    QPointer<QWebEnginePage> page_;
    QWebEngineProfile* profile_;
    QString helperSource_;
    int readTimeoutMs_ = DefaultReadTimeoutMs;
    QTimer watchdog_;
    LoadBook book_{*this};
};

} // namespace tarmaq::browser
