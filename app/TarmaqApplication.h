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

// Chromium flags for the embedded browser: no background traffic of its own, and no
// remote debugging or engine logs from the environment.
void PrepareWebEngineEnvironment();
// Takes the engine's debugging switches out of the command line, which the engine
// would otherwise read too.
void DropEngineDebugSwitches(int& argc, char** argv);

} // namespace tarmaq::app
