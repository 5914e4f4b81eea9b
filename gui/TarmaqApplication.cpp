#include "TarmaqApplication.h"

#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>

namespace tarmaq::app {

TarmaqApplication::TarmaqApplication(int& argc, char** argv) : QApplication(argc, argv) {}

int LoadQtTexts(QCoreApplication& application, const QString& directory) {
    const QString from =
        directory.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : directory;
    int loaded = 0;
    for (const auto* name : {"qtbase_ru", "qtwebengine_ru"}) {
        auto* translator = new QTranslator(&application);
        if (translator->load(QString::fromLatin1(name), from) &&
            QCoreApplication::installTranslator(translator))
            ++loaded;
        else
            delete translator;
    }
    return loaded;
}

bool TarmaqApplication::ApplyStyle(const QString& name) {
    QFile file(QStringLiteral(":/styles/%1.qss").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    setStyleSheet(QString::fromUtf8(file.readAll()));
    return true;
}

} // namespace tarmaq::app
