#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAbstractNativeEventFilter;
class QSocketNotifier;

namespace tarmaq::app {

// What ends the program from outside it: SIGTERM, SIGINT and SIGHUP (unless the program
// was started with them ignored), and on Windows the session's end (WM_ENDSESSION). The
// first is handed to the event loop, where OnEnd is called with what it was; a second
// signal ends the program at once. The desktop asking the program to get ready for the
// session's end (which the user may still cancel) is OnSessionEnding.
class ProgramEnd : public QObject {
    Q_OBJECT
public:
    explicit ProgramEnd(QObject* parent = nullptr);
    // The first thing the program does: from then on SIGTERM, SIGINT and SIGHUP (unless
    // ignored) are kept until a ProgramEnd is made, which takes them as if they came then,
    // so that the lock and the socket go with the program's normal end. The same SIGTERM or
    // SIGINT twice before then ends the program at once.
    static void HoldSignals();
    // For a start that only answers and ends (help, --set, --status...): the signals end
    // it as they would have without us, one that came meanwhile now.
    static void LetHeldSignalsGo();
    ~ProgramEnd() override;

    std::function<void(const QString& by)> OnEnd;
    std::function<void()> OnSessionEnding;
    // From now on SIGHUP does not end the program: it calls reload (a service's "read
    // your settings again"), as often as it comes.
    void ReloadOnHangup(std::function<void()> reload);

private:
    void Ended(const QString& by);

#ifdef _WIN32
    std::unique_ptr<QAbstractNativeEventFilter> filter_; // the session's end, for this one
#else
    int pipe_[2] = {-1, -1}; // the signal handler writes to the one that listens last
    QSocketNotifier* notifier_ = nullptr;
#endif
    bool ended_ = false;
    std::function<void()> reload_;
};

} // namespace tarmaq::app
