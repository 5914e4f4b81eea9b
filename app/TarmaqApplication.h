#pragma once

#include <QApplication>

namespace tarmaq::app {

// The application object. Whatever escapes an event handler is shown in one error box
// (stop icon, the error's own text, captioned "Tarmaq Bot") and the program goes on.
class TarmaqApplication : public QApplication {
    Q_OBJECT
public:
    TarmaqApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Applies the named visual style from the resources; false when it cannot be applied.
    bool ApplyStyle(const QString& name);
};

// Shows an error the way the application's handler does.
bool ShowApplicationError(const QString& text);

} // namespace tarmaq::app
