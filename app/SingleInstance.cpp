#include "SingleInstance.h"

#include "InstanceRequest.h"
#include "PrivateFiles.h"

#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarmaq::app {
namespace {

using Kind = shell::InstanceRequest::Kind;

// One line a request (shell::InstanceRequest), then the confirmation and the answer.
constexpr std::pair<SingleInstance::Request, Kind> Requests[] = {
    {SingleInstance::Request::Show, Kind::Show},
    {SingleInstance::Request::Start, Kind::Start},
    {SingleInstance::Request::Stop, Kind::Stop},
    {SingleInstance::Request::Status, Kind::Status},
    {SingleInstance::Request::Settings, Kind::Settings},
};
constexpr char Confirmed[] = "ok\n";
constexpr int AnswerWaitMs = 3000;
// A headless copy answers a Start once it has tried it (the settings saved, on a slow disk
// too), and a window or copy takes the settings from the file before it answers.
constexpr int AnswerAfterWorkWaitMs = 30000;

QString PathText(const std::filesystem::path& path) {
    const auto u8 = path.u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(u8.data()), qsizetype(u8.size()));
}

std::filesystem::path PathOf(const QString& text) {
    const QByteArray u8 = text.toUtf8();
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(u8.constData()), std::size_t(u8.size())));
}

} // namespace

SingleInstance::SingleInstance(const std::filesystem::path& settingsFile, QObject* parent)
    : QObject(parent), files_(settingsFile), runtime_(platform::UserRuntimeFolder()) {
    lockPath_ = PathText(files_.Lock());
    socketName_ = QString::fromStdString(files_.SocketName(runtime_));
    server_.setSocketOptions(QLocalServer::UserAccessOption);
}

SingleInstance::~SingleInstance() {
    server_.close();
}

QString SingleInstance::LockPath() const {
    return lockPath_;
}

SingleInstance::Outcome SingleInstance::Claim(Request request,
                                              const std::vector<std::string>& keys) {
    if (TryLock(lockPath_))
        return Outcome::First;
    if (lock_->error() == QLockFile::LockFailedError) {
        if (AskTheOther(request, keys))
            return Outcome::AskedTheOther;
        // Held a moment by a later start that found nothing running (a --status), which
        // lets it go as it ends.
        for (int attempt = 0; attempt < 5; ++attempt, QThread::msleep(100))
            if (TryLock(lockPath_))
                return Outcome::First;
        return Outcome::OtherNotReached;
    }
    // No lock can be made beside the settings (a directory that cannot be written): one
    // in the user's own runtime folder, named after the settings file, does the same.
    if (ClaimTheRuntimeFolder() && TryLock(PathText(files_.LockIn(runtime_))))
        return Outcome::First;
    if (lock_->error() == QLockFile::LockFailedError)
        return AskTheOther(request, keys) ? Outcome::AskedTheOther : Outcome::OtherNotReached;
    // Nowhere to keep a lock: the program runs, as it would have without one.
    lock_.reset();
    Listen();
    return Outcome::First;
}

bool SingleInstance::ClaimIfFree() {
    if (TryLock(lockPath_))
        return true;
    if (lock_->error() == QLockFile::LockFailedError)
        return false;
    if (ClaimTheRuntimeFolder() && TryLock(PathText(files_.LockIn(runtime_))))
        return true;
    if (lock_->error() == QLockFile::LockFailedError)
        return false;
    lock_.reset();
    Listen();
    return true;
}

bool SingleInstance::TryLock(const QString& path) {
    lockPath_ = path;
    lock_ = std::make_unique<QLockFile>(path);
    lock_->setStaleLockTime(0); // stale only when its program is gone, never by age
    if (!lock_->tryLock(0))
        return false;
    platform::KeepPrivate(PathOf(path));
    Listen();
    return true;
}

bool SingleInstance::ClaimTheRuntimeFolder() {
    try {
        platform::ClaimPrivateFolder(runtime_);
        return true;
    } catch (const std::exception& e) {
        problem_ = QString::fromUtf8(e.what());
        return false;
    }
}

bool SingleInstance::RuntimeFolderIsPrivate() {
#ifdef _WIN32
    return true; // the pipe is the user's own, whatever the folder
#else
    try {
        platform::CheckPrivateFolder(runtime_);
        return true;
    } catch (const std::exception& e) {
        problem_ = QString::fromUtf8(e.what());
        return false;
    }
#endif
}

void SingleInstance::Listen() {
#ifndef _WIN32
    // Only in a folder no other user can plant or reach.
    if (!ClaimTheRuntimeFolder())
        return; // the program runs on; a later start then says what is wrong with the folder
#endif
    // Holding the lock, any socket left by a program that crashed is ours to replace.
    QLocalServer::removeServer(socketName_);
    if (!server_.listen(socketName_))
        return; // the program runs on; a later start then says it could not reach it
#ifndef _WIN32
    platform::KeepPrivate(PathOf(socketName_));
#endif
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                const auto longest = qint64(shell::LongestInstanceRequest);
                if (!peer->canReadLine() && peer->bytesAvailable() <= longest)
                    return; // the rest of the line is still coming
                Answer(*peer, peer->readLine(longest + 1));
                peer->disconnectFromServer();
            });
        }
    });
}

void SingleInstance::Answer(QLocalSocket& peer, const QByteArray& line) {
    const auto asked =
        shell::ParseInstanceRequest(std::string_view(line.constData(), std::size_t(line.size())));
    if (!asked || (!line.endsWith('\n')))
        return; // not one of ours: no confirmation
    Request request = Request::Show;
    for (const auto& [known, kind] : Requests)
        if (kind == asked->kind)
            request = known;
    peer.write(Confirmed, qint64(sizeof Confirmed - 1));
    if (request == Request::Settings) {
        if (TakeSettings)
            peer.write(TakeSettings(asked->keys));
    } else if (ReplyTo) {
        peer.write(ReplyTo(request));
    }
    peer.flush();
    // Done after the answer: doing it may open a box that waits.
    QTimer::singleShot(0, this, [this, request] {
        if (OnRequest)
            OnRequest(request);
    });
}

bool SingleInstance::AskTheOther(Request request, const std::vector<std::string>& keys) {
#ifdef _WIN32
    // The first program may then bring its window to the front.
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    // A socket in a folder that another user could have planted is not asked.
    if (!RuntimeFolderIsPrivate())
        return false;
    // The first program may have taken the lock a moment ago and not be listening yet.
    QLocalSocket socket;
    for (int attempt = 0; attempt < 10; ++attempt) {
        socket.connectToServer(socketName_);
        if (socket.waitForConnected(AnswerWaitMs / 10))
            break;
        socket.abort();
        QThread::msleep(100);
    }
    if (socket.state() != QLocalSocket::ConnectedState)
        return false;
    shell::InstanceRequest asked;
    for (const auto& [known, kind] : Requests)
        if (known == request)
            asked.kind = kind;
    asked.keys = keys;
    socket.write(QByteArray::fromStdString(shell::InstanceRequestLine(asked)));
    if (!socket.waitForBytesWritten(AnswerWaitMs))
        return false;
    // The first program confirms, says what it has to say, then closes the connection.
    QByteArray answer;
    const int wait = request == Request::Start || request == Request::Settings
                         ? AnswerAfterWorkWaitMs
                         : AnswerWaitMs;
    while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(wait))
        answer += socket.readAll();
    answer += socket.readAll();
    if (!answer.startsWith(Confirmed))
        return false;
    reply_ = answer.mid(qsizetype(sizeof Confirmed - 1));
    return true;
}

} // namespace tarmaq::app
