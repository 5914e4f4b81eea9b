// The bot's browser over a view, for a program with a window: the only part of the
// browser that needs the widget libraries.

#include "WebEngineSetup.h"

#include "WebEngineBridge.h"

#include <QPointer>
#include <QQuickWidget>
#include <QWebEngineView>

namespace tarmaq::browser {

void PrepareView(QWebEngineView& view) {
    constexpr auto Name = "SurfaceHolder";
    if (view.findChild<QQuickWidget*>(QString::fromLatin1(Name), Qt::FindDirectChildrenOnly))
        return;
    // The view draws through a render-to-texture child that the page makes only when it
    // first shows; a window that gains such a child after it was shown is re-created by
    // the system. A hidden child of the same kind, there from the start, has the window
    // made for it at once.
    auto* surface = new QQuickWidget(&view);
    surface->setObjectName(QString::fromLatin1(Name));
    surface->setAttribute(Qt::WA_TransparentForMouseEvents);
    surface->hide();
}

void ShowPageIn(WebEngineBridge& bridge, QWebEngineView& view) {
    view.setPage(bridge.Page());
    bridge.SetViewShown(
        [shown = QPointer<QWebEngineView>(&view)] { return shown && shown->isVisible(); });
}

Bridge& MakeBridge(QWebEngineView& view, QObject& owner,
                   std::function<bool(const std::u16string&)> redirectFence) {
    auto* bridge = new WebEngineBridge(&view, &owner);
    ShowPageIn(*bridge, view);
    bridge->SetRedirectFence(std::move(redirectFence));
    PrepareView(view);
    return *bridge;
}

} // namespace tarmaq::browser
