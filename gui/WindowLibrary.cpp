/*
 * Puts the program's window behind the plain interfaces that the start-up calls, so that the
 * start-up itself needs no widget classes. The exported function makes a toolkit, which holds the
 * application object and the message boxes, and the toolkit makes the window on a list of
 * accounts. A call for one account goes through a small steering object that keeps only the
 * settings path and finds the account's form anew on each call. The toolkit has to outlive the
 * window made from it, because the window keeps a reference to its boxes.
 */
#include "WindowLibrary.h"

#include "AccountWindows.h"
#include "AppIcon.h"
#include "Fonts.h"
#include "MessageBoxes.h"
#include "TarmaqApplication.h"
#include "TrayIcon.h"
#include "Unit1.h"

#include <map>
#include <utility>

namespace tarmaq::app {

namespace {

// One account of the window, steered by its settings file's name: the account is looked up
// at each call, as accounts come and go.
class AccountWindow final : public ProgramWindow {
public:
    AccountWindow(AccountWindows& windows, std::filesystem::path settings)
        : windows_(windows), settings_(std::move(settings)) {}

    bool Exists() const { return windows_.Find(settings_).has_value(); }

    void RestoreFromTray() override { Form().RestoreFromTray(); }
    bool BotRunning() const override { return Form().BotRunning(); }
    bool StartWaiting() const override { return Form().StartWaiting(); }
    void StartWithSavedSettings() override { Form().StartWithSavedSettings(); }
    void StopBot(notify::StopBy who) override { Form().StopBot(who); }
    std::optional<QString> TakeSettingsFromFile(const std::vector<std::string>& keys) override {
        return Form().TakeSettingsFromFile(keys);
    }
    QJsonObject Status() override { return Form().Session().Status().Json(/* window */ true); }
    void Note(const std::string& text) override { Form().Session().Note(text); }

private:
    TForm1& Form() const { return windows_.Form(*windows_.Find(settings_)); }

    AccountWindows& windows_;
    std::filesystem::path settings_;
};

class Window final : public ProgramWindows {
public:
    // The callbacks are moved out of `accounts` while `files` and `shownFirst` are read from it;
    // these are separate members, so the order in which the arguments are evaluated does not
    // matter.
    Window(WindowAccounts accounts, MessageBoxes& boxes)
        : windows_(AccountsEnvironment{boxes, std::move(accounts.sessionOf),
                                       std::move(accounts.autostartEnabled),
                                       std::move(accounts.setAutostart), std::move(accounts.added),
                                       std::move(accounts.removed)},
                   accounts.files, accounts.shownFirst) {}

    void Show() override { windows_.ShownForm().show(); }
    std::size_t Count() const override { return windows_.Count(); }
    // Goes by way of the settings path, so a position and a path lead to the same steering object.
    // The position must be below Count().
    ProgramWindow& Account(std::size_t account) override {
        return *Account(windows_.SettingsPath(account));
    }
    ProgramWindow* Account(const std::filesystem::path& settings) override {
        const auto found = windows_.Find(settings);
        if (!found)
            return nullptr;
        // The key is the path as `windows_` gives it, not as the caller wrote it, which keeps one
        // entry per account.
        const auto file = windows_.SettingsPath(*found);
        // The first request for a path leaves an empty pointer here, filled just below. Entries
        // are not erased, so a pointer handed out earlier stays valid as long as this object.
        auto& steering = steering_[file];
        if (!steering)
            steering = std::make_unique<AccountWindow>(windows_, file);
        return steering.get();
    }

private:
    AccountWindows windows_;
    std::map<std::filesystem::path, std::unique_ptr<AccountWindow>> steering_;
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
    std::unique_ptr<ProgramWindows> MakeWindow(WindowAccounts accounts) override {
        return std::make_unique<Window>(std::move(accounts), boxes_);
    }

private:
    // Declared first, so it is built before the boxes and destroyed after them: Qt widgets need a
    // living application object.
    TarmaqApplication application_;
    QtMessageBoxes boxes_; // outlives the window, which the caller ends first
};

} // namespace

} // namespace tarmaq::app

// C linkage keeps the exported name unmangled; it must stay equal to MakeWindowToolkitName, and
// the signature to MakeWindowToolkitFunction.
extern "C" Q_DECL_EXPORT tarmaq::app::WindowToolkit* TarmaqMakeWindowToolkit(int& argc,
                                                                             char** argv) {
    return new tarmaq::app::Toolkit(argc, argv);
}
