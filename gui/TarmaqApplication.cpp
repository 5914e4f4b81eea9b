/*
 * Reads a Qt style sheet from the program's resources by name and applies it to the whole
 * application, keeping the current style when the resource cannot be opened.
 */
#include "TarmaqApplication.h"

#include <QFile>

namespace tarmaq::app {

TarmaqApplication::TarmaqApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TarmaqApplication::ApplyStyle(const QString& name) {
    QFile file(QStringLiteral(":/styles/%1.qss").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    setStyleSheet(QString::fromUtf8(file.readAll()));
    return true;
}

} // namespace tarmaq::app
