#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

namespace tarmaq::app {

// What ends the program from outside it: SIGTERM, SIGINT and SIGHUP, and the end of the
// desktop session (on Windows, WM_ENDSESSION). The first is handed to the event loop, where
// OnEnd is called with what it was; a second signal ends the program at once.
class ProgramEnd : public QObject {
    Q_OBJECT
public:
    explicit ProgramEnd(QObject* parent = nullptr);
    ~ProgramEnd() override;

    std::function<void(const QString& by)> OnEnd;

private:
    void Ended(const QString& by);

    QSocketNotifier* notifier_ = nullptr;
    bool ended_ = false;
};

} // namespace tarmaq::app
