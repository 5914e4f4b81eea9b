#pragma once

#include "Bridge.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class QWebEngineView;
class QWebEngineProfile;
class QWebEnginePage;

namespace tarmaq::browser {

// The bridge over a QWebEngineView. The view's page is replaced by one on an
// off-the-record profile, so nothing the bot visits (cookies, cache, the addresses it
// opens) is written to disk. Reads run the helper in the isolated script world and wait
// for its answer in a local event loop that takes no user input.
class WebEngineBridge : public QObject, public Bridge {
    Q_OBJECT
public:
    static constexpr int DefaultReadTimeoutMs = 15000;

    explicit WebEngineBridge(QWebEngineView* view, QObject* parent = nullptr);
    ~WebEngineBridge() override;

    void NavigateTo(const std::u16string& url) override;
    std::u16string ReadDocumentProperty(const std::vector<std::u16string>& path) override;
    std::u16string ReadLocationUrl() override;
    void SetInputValue(const std::u16string& name, const std::u16string& value) override;

    void SetReadTimeout(int ms) { readTimeoutMs_ = ms; }

private:
    QString RunHelper(const QString& call);

    QPointer<QWebEngineView> view_;
    QPointer<QWebEnginePage> page_;
    QWebEngineProfile* profile_;
    QString helperSource_;
    int readTimeoutMs_ = DefaultReadTimeoutMs;
};

} // namespace tarmaq::browser
