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

} // namespace tarmaq::app
