#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarmaq::app {
namespace {

constexpr char ShowRequest[] = "show\n";
constexpr int AnswerWaitMs = 3000;

QString PathText(const std::filesystem::path& path) {
    const auto u8 = path.u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(u8.data()), qsizetype(u8.size()));
}

// The settings file as one name, whichever way it was reached (a relative path, a link).
QString CanonicalSettings(const std::filesystem::path& settingsFile) {
    const QFileInfo info(PathText(settingsFile));
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

SingleInstance::SingleInstance(const std::filesystem::path& settingsFile, QObject* parent)
    : QObject(parent) {
    const QString settings = CanonicalSettings(settingsFile);
    const QByteArray key = QCryptographicHash::hash(settings.toUtf8(), QCryptographicHash::Sha256)
                               .toHex()
                               .left(24);
    // Beside the settings; where that directory cannot be written, in the user's own
    // runtime directory under a name made from the settings file's path.
    lockPath_ = settings + QStringLiteral(".lock");
    const QFileInfo dir(QFileInfo(settings).absolutePath());
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!dir.isWritable() && !runtime.isEmpty())
        lockPath_ = runtime + QStringLiteral("/tarmaq-bot-") + QString::fromLatin1(key) +
                    QStringLiteral(".lock");
    lock_ = std::make_unique<QLockFile>(lockPath_);
    lock_->setStaleLockTime(0); // stale only when its program is gone, never by age

    // The runtime directory is the user's alone (mode 0700); the socket is made for the
    // user only as well.
#ifdef _WIN32
    socketName_ = QStringLiteral("tarmaq-bot-") + QString::fromLatin1(key);
#else
    socketName_ = (runtime.isEmpty() ? QDir::tempPath() : runtime) + QStringLiteral("/tarmaq-bot-") +
                  QString::fromLatin1(key) + QStringLiteral(".socket");
#endif
    server_.setSocketOptions(QLocalServer::UserAccessOption);
}

SingleInstance::~SingleInstance() { server_.close(); }

QString SingleInstance::LockPath() const { return lockPath_; }

SingleInstance::Outcome SingleInstance::Claim() {
    if (lock_->tryLock(0)) {
        Listen();
        return Outcome::First;
    }
    return AskTheOther() ? Outcome::AskedTheOther : Outcome::OtherNotReached;
}

void SingleInstance::Listen() {
    // Holding the lock, any socket left by a program that crashed is ours to replace.
    QLocalServer::removeServer(socketName_);
    if (!server_.listen(socketName_))
        return; // the program runs on; a later start then says it could not reach it
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine() && peer->bytesAvailable() < 64)
                    return; // the rest of the line is still coming
                const QByteArray request = peer->readLine(64);
                peer->disconnectFromServer();
                if (request == ShowRequest && OnShowRequest)
                    OnShowRequest();
            });
        }
    });
}

bool SingleInstance::AskTheOther() {
#ifdef _WIN32
    // The first program may then bring its window to the front.
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    QLocalSocket socket;
    socket.connectToServer(socketName_);
    if (!socket.waitForConnected(AnswerWaitMs))
        return false;
    socket.write(ShowRequest, qint64(sizeof ShowRequest - 1));
    if (!socket.waitForBytesWritten(AnswerWaitMs))
        return false;
    // The first program closes the connection once it has read the request.
    socket.waitForDisconnected(AnswerWaitMs);
    return true;
}

} // namespace tarmaq::app
