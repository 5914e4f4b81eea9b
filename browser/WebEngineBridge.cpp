#include "WebEngineBridge.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>

namespace tarmaq::browser {
namespace {

QString ToQString(const std::u16string& text) { return QString::fromStdU16String(text); }

QString JsonArgs(const QJsonArray& args) {
    const auto json = QJsonDocument(args).toJson(QJsonDocument::Compact);
    // Strip the brackets: the call takes the elements as its arguments.
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

} // namespace

WebEngineBridge::WebEngineBridge(QWebEngineView* view, QObject* parent)
    : QObject(parent), view_(view), profile_(new QWebEngineProfile(this)) {
    // A profile without a storage name is off the record: memory only.
    profile_->setHttpCacheType(QWebEngineProfile::NoCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    auto* page = new QWebEnginePage(profile_, view);
    page_ = page;
    view->setPage(page);

    QFile helper(QStringLiteral(":/browser/helper.js"));
    if (helper.open(QIODevice::ReadOnly))
        helperSource_ = QString::fromUtf8(helper.readAll());

    connect(page, &QWebEnginePage::loadFinished, this,
            [this](bool) {
                if (OnDocumentComplete)
                    OnDocumentComplete();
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
        const QUrl target = url.empty() ? QUrl(QStringLiteral("about:blank"))
                                        : QUrl(ToQString(url), QUrl::TolerantMode);
        page_->load(target);
    } catch (...) {
        // A navigation that cannot be started is dropped without a word.
    }
}

QString WebEngineBridge::RunHelper(const QString& call) {
    QPointer<QWebEnginePage> page = page_;
    if (!page)
        throw BridgeError("Страница закрыта: читать нечего");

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
    if (!answer->done) {
        throw BridgeError("Страница не ответила за " + std::to_string(readTimeoutMs_ / 1000) +
                          " с");
    }
    const auto map = answer->value.toMap();
    if (map.isEmpty())
        throw BridgeError("Страница не дала ответа");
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
