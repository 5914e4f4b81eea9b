#pragma once

#include <QApplication>

namespace tarmaq::app {

// The application object, with the program's visual style.
class TarmaqApplication : public QApplication {
    Q_OBJECT
public:
    TarmaqApplication(int& argc, char** argv);

    // Applies the named visual style from the resources; false when it cannot be applied.
    bool ApplyStyle(const QString& name);
};

// Qt's own texts in Russian, as the program's are, whatever the system's language: the
// standard buttons, the text fields' and the page's context menus. Returns how many of the
// translation files were loaded; without them the texts stay as Qt has them.
int LoadQtTexts(QCoreApplication& application, const QString& directory = {});

} // namespace tarmaq::app
