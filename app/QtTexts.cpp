/*
 * Loads two Russian Qt translation files and installs each independently, so one that is missing
 * does not keep the other out.
 */
#include "QtTexts.h"

#include <QLibraryInfo>
#include <QTranslator>

namespace tarmaq::app {

int LoadQtTexts(QCoreApplication& application, const QString& directory) {
    const QString from =
        directory.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : directory;
    // Counts a translator only once it is both loaded and installed: one failure gives 1.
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

} // namespace tarmaq::app
