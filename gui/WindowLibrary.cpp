#include "WindowLibrary.h"

#include "AppIcon.h"
#include "Fonts.h"
#include "MessageBoxes.h"
#include "TarmaqApplication.h"
#include "TrayIcon.h"
#include "Unit1.h"

#include <utility>

namespace tarmaq::app {

namespace {

class Window final : public ProgramWindow {
public:
    // The session first, then the window that shows it; the window ends first.
    Window(SessionEnvironment session, MessageBoxes& boxes, std::function<bool()> autostartEnabled,
           std::function<void(bool)> setAutostart)
        : shown_(std::move(session)),
          form_(FormEnvironment{shown_, boxes, std::move(autostartEnabled),
                                std::move(setAutostart)}) {}

    void Show() override { form_.show(); }
    void RestoreFromTray() override { form_.RestoreFromTray(); }
    bool BotRunning() const override { return form_.BotRunning(); }
    bool StartWaiting() const override { return form_.StartWaiting(); }
    void StartWithSavedSettings() override { form_.StartWithSavedSettings(); }
    void StopBot(notify::StopBy who) override { form_.StopBot(who); }
    std::optional<QString> TakeSettingsFromFile(const std::vector<std::string>& keys) override {
        return form_.TakeSettingsFromFile(keys);
    }
    QJsonObject Status() override { return form_.Session().Status().Json(/* window */ true); }
    void Note(const std::string& text) override { form_.Session().Note(text); }

private:
    ShownSession shown_;
    TForm1 form_;
};

class Toolkit final : public WindowToolkit {
public:
    Toolkit(int& argc, char** argv) : application_(argc, argv) {}

    void Prepare() override {
        QApplication::setWindowIcon(AppIcon());
        // The window hides to the notification area; the program ends only by "Закрыть".
        QApplication::setQuitOnLastWindowClosed(false);
        if (!application_.ApplyStyle(QStringLiteral("Amakrits")))
            boxes_.Error(nullptr, QStringLiteral("Не удалось применить оформление "
                                                 "\"Amakrits\"; используется обычное."));
        ProvideTahoma();
    }
    void Error(const QString& text) override { boxes_.Error(nullptr, text); }
    void ShowError(const QString& text) override { boxes_.ShowError(text); }
    bool TrayAvailable() const override { return TrayIcon::Available(); }
    std::unique_ptr<ProgramWindow> MakeWindow(SessionEnvironment session,
                                              std::function<bool()> autostartEnabled,
                                              std::function<void(bool)> setAutostart) override {
        return std::make_unique<Window>(std::move(session), boxes_, std::move(autostartEnabled),
                                        std::move(setAutostart));
    }

private:
    TarmaqApplication application_;
    QtMessageBoxes boxes_; // outlives the window, which the caller ends first
};

} // namespace

} // namespace tarmaq::app

extern "C" Q_DECL_EXPORT tarmaq::app::WindowToolkit* TarmaqMakeWindowToolkit(int& argc,
                                                                             char** argv) {
    return new tarmaq::app::Toolkit(argc, argv);
}
