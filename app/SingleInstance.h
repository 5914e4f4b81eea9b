#pragma once

#include "SettingsFiles.h"

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalSocket;

namespace tarmaq::app {

// One program per settings file, so that one account is never driven twice: the first
// start holds a lock file beside the settings and listens on a local socket of its user
// (in platform::UserRuntimeFolder, which no other user can reach or plant);
// a later start for the same file reaches it there, asks it to show its window (or to
// start or stop the bot), waits for its confirmation and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const std::filesystem::path& settingsFile, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Outcome {
        First,          // this program holds the settings file now
        AskedTheOther,  // another one holds it and confirmed the request
        OtherNotReached // another one holds it but did not answer
    };
    // What a later start asks of the first program: to show its window, start or stop the
    // bot, tell how it stands, or take the values of these keys from the settings file.
    enum class Request { Show, Start, Stop, Status, Settings };
    Outcome Claim(Request request = Request::Show, const std::vector<std::string>& keys = {});
    // Claims the settings file where no program holds it, asking nothing of one that does:
    // false then (that program keeps it).
    bool ClaimIfFree();
    // What the first program answered besides its confirmation (a later start's).
    const QByteArray& Reply() const { return reply_; }

    // Called in the first program, once the request has been confirmed, for each later
    // start that asks something.
    std::function<void(Request)> OnRequest;
    // In the first program: what it answers a request with after its confirmation (the
    // status, that it has no window, how a Start went); none, nothing. Called before the
    // answer is sent, so what it does is done by then.
    std::function<QByteArray(Request)> ReplyTo;
    // In the first program: the keys a later start has written to the settings file, to be
    // taken from there; what it answers.
    std::function<QByteArray(const std::vector<std::string>& keys)> TakeSettings;

    // The lock file and the socket's name, for messages and tests.
    QString LockPath() const;
    QString SocketName() const { return socketName_; }
    // Why the socket's folder could not be used (it is another user's, a link, open to
    // others), in the user's words; empty when it could.
    const QString& Problem() const { return problem_; }

private:
    bool TryLock(const QString& path);
    bool AskTheOther(Request request, const std::vector<std::string>& keys);
    void Answer(QLocalSocket& peer, const QByteArray& line);
    void Listen();
    // Makes the runtime folder or checks it; when it will not do, says why in Problem.
    bool ClaimTheRuntimeFolder();
    bool RuntimeFolderIsPrivate();

    std::unique_ptr<QLockFile> lock_;
    shell::SettingsFiles files_;    // the lock's and the socket's names
    std::filesystem::path runtime_; // the socket's folder, the lock's second place
    QString problem_;
    QString lockPath_;
    QString socketName_;
    QLocalServer server_;
    QByteArray reply_;
};

} // namespace tarmaq::app
