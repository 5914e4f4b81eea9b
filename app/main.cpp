#include "ActivityLog.h"
#include "AppIcon.h"
#include "FileSystem.h"
#include "MessageBox.h"
#include "Process.h"
#include "Protect.h"
#include "Registry.h"
#include "Settings.h"
#include "SingleInstance.h"
#include "TarmaqApplication.h"
#include "Unit1.h"

#include <exception>

int main(int argc, char** argv) {
    using namespace tarmaq;
    platform::ForbidProcessDumps();
    app::DropEngineDebugSwitches(argc, argv);
    app::PrepareWebEngineEnvironment();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    app::TarmaqApplication application(argc, argv);
    try {
        QApplication::setApplicationName(QStringLiteral("Tarmaq Bot"));
        QApplication::setApplicationDisplayName(QStringLiteral("Tarmaq Bot"));
        QApplication::setWindowIcon(app::AppIcon());
        // The window hides to the notification area; the program ends only by "Закрыть".
        QApplication::setQuitOnLastWindowClosed(false);
        if (!application.ApplyStyle(QStringLiteral("Amakrits")))
            app::MessageBox::Error(nullptr, QStringLiteral("Не удалось применить оформление "
                                                           "\"Amakrits\"; используется обычное."));

        const auto executableDir = platform::ExecutablePath().parent_path();
        const auto settingsPath =
            app::ChooseSettingsPath(executableDir, platform::UserConfigDir());
        // One program per settings file: a second start shows the first one's window.
        app::SingleInstance instance(settingsPath);
        switch (instance.Claim()) {
        case app::SingleInstance::Outcome::First:
            break;
        case app::SingleInstance::Outcome::AskedTheOther:
            return 0;
        case app::SingleInstance::Outcome::OtherNotReached:
            app::MessageBox::Error(
                nullptr, QStringLiteral("Tarmaq Bot уже запущен с файлом настроек \"%1\", но не "
                                        "отвечает. Закройте его или дождитесь, пока он завершится.")
                             .arg(QString::fromStdString(platform::PathToUtf8(settingsPath))));
            return 0;
        }
        auto protector = platform::CurrentUserProtector();
        app::ActivityLog log(settingsPath.parent_path() / "bot.log");

        app::TForm1 form({settingsPath, protector.get(), &platform::SystemHive(), &log});
        instance.OnShowRequest = [&form] { form.RestoreFromTray(); };
        form.show();
        application.exec();
        return 0;
    } catch (const std::exception& e) {
        app::ShowApplicationError(QString::fromUtf8(e.what()));
    }
    return 0;
}
