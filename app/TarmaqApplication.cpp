#include "TarmaqApplication.h"

#include "MessageBox.h"

#include <QFile>

#include <exception>

namespace tarmaq::app {

TarmaqApplication::TarmaqApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool ShowApplicationError(const QString& text) {
    // One box at a time: a bot left alone overnight must not pile them up for nobody.
    static bool open = false;
    if (open)
        return false;
    open = true;
    MessageBox::Error(QApplication::activeWindow(), text);
    open = false;
    return true;
}

bool TarmaqApplication::notify(QObject* receiver, QEvent* event) {
    QString error;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("Неизвестная ошибка");
    }
    // The handler has ended by now; its error is shown and the program goes on.
    ShowApplicationError(error);
    return false;
}

bool TarmaqApplication::ApplyStyle(const QString& name) {
    QFile file(QStringLiteral(":/styles/%1.qss").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    setStyleSheet(QString::fromUtf8(file.readAll()));
    return true;
}

namespace {

// Engine switches that open the page, its traffic or the password in it to other
// programs: remote debugging and the engine's own logs.
bool IsEngineDebugSwitch(const QByteArray& argument) {
    // The engine takes its switches with one dash or two.
    const QByteArray name = argument.startsWith("--") ? argument.mid(2)
                            : argument.startsWith('-') ? argument.mid(1)
                                                       : QByteArray();
    for (const char* prefix : {"remote-debugging", "enable-logging", "log-file", "log-level", "v=",
                               "vmodule", "auto-open-devtools"})
        if (name.startsWith(prefix))
            return true;
    return false;
}

} // namespace

void DropEngineDebugSwitches(int& argc, char** argv) {
    int kept = 0;
    for (int i = 0; i < argc; ++i)
        if (i == 0 || !IsEngineDebugSwitch(QByteArray(argv[i])))
            argv[kept++] = argv[i];
    argc = kept;
    argv[argc] = nullptr;
}

void PrepareWebEngineEnvironment() {
    qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    QByteArray flags;
    for (const auto& flag : qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' '))
        if (!flag.isEmpty() && !IsEngineDebugSwitch(flag))
            flags += flag + ' ';
    for (const char* flag : {"--disable-background-networking", "--disable-component-update",
                             "--no-first-run", "--disable-sync"}) {
        if (!flags.contains(flag))
            flags += QByteArray(" ") + flag;
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

} // namespace tarmaq::app
