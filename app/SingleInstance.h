#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>

namespace tarmaq::app {

// One program per settings file, so that one account is never driven twice: the first
// start holds a lock file beside the settings and listens on a local socket of its user;
// a later start for the same file reaches it there, asks it to show its window and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const std::filesystem::path& settingsFile, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Outcome {
        First,          // this program holds the settings file now
        AskedTheOther,  // another one holds it and was asked to show its window
        OtherNotReached // another one holds it but did not answer
    };
    Outcome Claim();

    // Called in the first program when a later start asks for the window.
    std::function<void()> OnShowRequest;

    // The lock file and the socket's name, for messages and tests.
    QString LockPath() const;
    QString SocketName() const { return socketName_; }

private:
    bool TryLock(const QString& path);
    bool AskTheOther();
    void Listen();

    std::unique_ptr<QLockFile> lock_;
    QString key_; // the user and the settings file, hashed
    QString lockPath_;
    QString socketName_;
    QLocalServer server_;
};

} // namespace tarmaq::app
