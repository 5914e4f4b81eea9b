#include "ProgramEnd.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <iterator>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tarmaq::app {

namespace {

#ifdef _WIN32

// The session's end reaches a windowed program as a message to its windows; the process
// may be ended as soon as the message has been answered, so it is handled there and then.
class EndSessionFilter : public QAbstractNativeEventFilter {
public:
    explicit EndSessionFilter(std::function<void()> ended) : ended_(std::move(ended)) {}
    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
        const auto* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_ENDSESSION && msg->wParam)
            ended_();
        return false;
    }

private:
    std::function<void()> ended_;
};

#else

// The signal handler only writes the signal's number into the pipe of the ProgramEnd that
// listens (the one made last), which its event loop reads. All the handler may touch are
// these two numbers: the pipe's writing end, or -1 while none listens.
volatile std::sig_atomic_t endPipeWriter = -1;
volatile std::sig_atomic_t received = 0;
volatile std::sig_atomic_t hangupReloads = 0; // SIGHUP asks for a reload, not an end

// Held until a ProgramEnd is made: SIGTERM, SIGINT, SIGHUP, in the order of the list.
constexpr int HeldSignals[] = {SIGTERM, SIGINT, SIGHUP};
volatile std::sig_atomic_t held[std::size(HeldSignals)] = {};

void OnHeldSignal(int signal) {
    for (std::size_t i = 0; i < std::size(HeldSignals); ++i) {
        if (HeldSignals[i] != signal)
            continue;
        if (held[i] && signal != SIGHUP) {
            // Asked twice (Ctrl+C again): end now, as the signal would have without us.
            std::signal(signal, SIG_DFL);
            std::raise(signal);
            return;
        }
        held[i] = 1;
    }
}

void OnSignal(int signal) {
    const int savedErrno = errno; // the interrupted code may be about to look at it
    if (signal == SIGHUP && hangupReloads) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        if (const int writer = endPipeWriter; writer >= 0) {
            [[maybe_unused]] const auto written = ::write(writer, &byte, 1);
        }
        errno = savedErrno;
        return;
    }
    if (received) {
        // Asked twice: end now, as the signal would have without us.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    received = signal;
    const unsigned char byte = static_cast<unsigned char>(signal);
    if (const int writer = endPipeWriter; writer >= 0) {
        [[maybe_unused]] const auto written = ::write(writer, &byte, 1);
    }
    errno = savedErrno;
}

QString SignalName(int signal) {
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("сигнал %1").arg(signal);
    }
}

#endif

} // namespace

void ProgramEnd::HoldSignals() {
#ifndef _WIN32
    struct sigaction action = {};
    action.sa_handler = OnHeldSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : HeldSignals) {
        struct sigaction before = {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue; // started with it ignored: it stays so
        ::sigaction(signal, &action, nullptr);
    }
#endif
}

void ProgramEnd::LetHeldSignalsGo() {
#ifndef _WIN32
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (std::size_t i = 0; i < std::size(HeldSignals); ++i) {
        struct sigaction now = {};
        if (::sigaction(HeldSignals[i], nullptr, &now) != 0 || now.sa_handler != OnHeldSignal)
            continue;
        ::sigaction(HeldSignals[i], &action, nullptr);
        if (std::exchange(held[i], 0))
            std::raise(HeldSignals[i]);
    }
#endif
}

ProgramEnd::ProgramEnd(QObject* parent) : QObject(parent) {
#ifdef _WIN32
    filter_ = std::make_unique<EndSessionFilter>(
        [this] { Ended(QStringLiteral("конец сеанса Windows")); });
    QCoreApplication::instance()->installNativeEventFilter(filter_.get());
#else
    received = 0;
    hangupReloads = 0;
    if (::pipe(pipe_) == 0) {
        for (const int fd : pipe_)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC); // the browser's processes inherit nothing
        ::fcntl(pipe_[1], F_SETFL,
                ::fcntl(pipe_[1], F_GETFL) | O_NONBLOCK); // a handler never waits
        notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            unsigned char byte = 0;
            if (::read(pipe_[0], &byte, 1) != 1)
                return;
            if (byte == SIGHUP && reload_)
                reload_();
            else
                Ended(SignalName(byte));
        });
        endPipeWriter = pipe_[1];
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            // Started with it ignored (nohup, a background job): it stays ignored.
            struct sigaction before = {};
            if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
                continue;
            ::sigaction(signal, &action, nullptr);
        }
        // What came before, from the first moment on: taken now, by the event loop, as if it
        // came now (a SIGHUP then finds the reload set up after this).
        for (std::size_t i = 0; i < std::size(HeldSignals); ++i) {
            if (!held[i])
                continue;
            held[i] = 0;
            const unsigned char byte = static_cast<unsigned char>(HeldSignals[i]);
            [[maybe_unused]] const auto written = ::write(pipe_[1], &byte, 1);
        }
    }
#endif
    // The desktop asks the program to be ready for the session's end; the end itself comes
    // after (as a signal, or the session manager's own), unless the user cancels it.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
            if (OnSessionEnding && !ended_)
                OnSessionEnding();
        });
}

ProgramEnd::~ProgramEnd() {
#ifdef _WIN32
    if (auto* application = QCoreApplication::instance())
        application->removeNativeEventFilter(filter_.get());
#else
    if (pipe_[0] < 0)
        return;
    if (endPipeWriter == pipe_[1]) {
        // The last one to listen: the signals go back to their own ends first, so that no
        // handler writes to the pipe as it closes.
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            struct sigaction now = {};
            if (::sigaction(signal, nullptr, &now) == 0 && now.sa_handler == OnSignal)
                ::sigaction(signal, &action, nullptr);
        }
        endPipeWriter = -1;
    }
    delete notifier_; // before the descriptor it watches
    for (const int fd : pipe_)
        ::close(fd);
#endif
}

void ProgramEnd::ReloadOnHangup(std::function<void()> reload) {
    reload_ = std::move(reload);
#ifndef _WIN32
    hangupReloads = reload_ ? 1 : 0;
#endif
}

void ProgramEnd::Ended(const QString& by) {
    if (std::exchange(ended_, true))
        return;
    if (OnEnd)
        OnEnd(by);
}

} // namespace tarmaq::app
