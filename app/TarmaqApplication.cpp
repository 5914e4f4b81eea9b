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

} // namespace tarmaq::app
