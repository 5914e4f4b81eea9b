#pragma once

#include <QCoreApplication>
#include <QString>

namespace tarmaq::app {

// Qt's own texts in Russian, as the program's are, whatever the system's language: the
// standard buttons, the text fields' and the page's context menus. Returns how many of the
// translation files were loaded; without them the texts stay as Qt has them.
int LoadQtTexts(QCoreApplication& application, const QString& directory = {});

} // namespace tarmaq::app
