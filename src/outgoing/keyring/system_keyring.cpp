/*
 * Stores and fetches an SMTP password as a QtKeychain job, turning its asynchronous answer into a
 * plain return value. Both calls take the same path: available() first, then an application object
 * if the program has none, then a job that finishes() runs in a local event loop for at most
 * limit_. Who frees the job depends on the outcome: the caller after true, the job itself after
 * false.
 */
#include "outgoing/keyring/system_keyring.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include "base/password_source.h"

namespace qm {
namespace {

const QString kService = QStringLiteral("Quillmere");

// A QCoreApplication for the length of a call when the program has none.
class ApplicationForCall {
public:
    ApplicationForCall()
    {
        if (!QCoreApplication::instance())
            own_ = std::make_unique<QCoreApplication>(argc_, argv_);
    }

private:
    int argc_ = 1;
    char name_[16] = "quillmere-send";
    char *argv_[2] = {name_, nullptr};
    // Declared last, so it is destroyed first: QCoreApplication keeps using argc_ and argv_ for as
    // long as it lives.
    std::unique_ptr<QCoreApplication> own_;
};

// Starts `job` and waits for it within `limit`; false when it did not end.
// A job that does not end is left to delete itself whenever it does.
bool finishes(QKeychain::Job *job, std::chrono::milliseconds limit)
{
    // The callers read error() and the text after the finished signal, so the job must outlive it.
    job->setAutoDelete(false);
    QEventLoop loop;
    bool ended = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        ended = true;
        loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    job->start();
    // A job that ended inside start() has called quit() on a loop not yet running, which has no
    // effect; exec() would then wait out the whole limit.
    if (!ended)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!ended) {
        QObject::disconnect(job, nullptr, &loop, nullptr);
        job->setAutoDelete(true);
    }
    return ended;
}

} // namespace

std::string SystemKeyring::keyFor(const std::string &server, const std::string &user)
{
    return "smtp:" + user + "@" + server;
}

bool SystemKeyring::available()
{
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    // The error_code overload gives false instead of throwing when the path cannot be examined.
    return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ignored);
}

KeyringStatus SystemKeyring::read(const std::string &server, const std::string &user, std::string *password)
{
    if (!available())
        return KeyringStatus::Unavailable;
    const ApplicationForCall application;
    auto *job = new QKeychain::ReadPasswordJob(kService);
    job->setInsecureFallback(false); // never a plain-text copy in a settings file
    job->setKey(QString::fromStdString(keyFor(server, user)));
    if (!finishes(job, limit_))
        return KeyringStatus::Unavailable;
    // Owned only from here on: after a false from finishes() the job deletes itself, and a second
    // owner would free it twice.
    const std::unique_ptr<QKeychain::ReadPasswordJob> done(job);
    switch (job->error()) {
    case QKeychain::NoError: {
        QByteArray bytes = job->textData().toUtf8();
        // *password is written in this case only; the other results leave it as it was.
        password->assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        bytes.fill('\0');
        return KeyringStatus::Found;
    }
    case QKeychain::EntryNotFound:
        return KeyringStatus::NotFound;
    default:
        return KeyringStatus::Unavailable;
    }
}

bool SystemKeyring::write(const std::string &server, const std::string &user, const std::string &password)
{
    if (!available())
        return false;
    const ApplicationForCall application;
    auto *job = new QKeychain::WritePasswordJob(kService);
    job->setInsecureFallback(false); // never a plain-text copy in a settings file
    job->setKey(QString::fromStdString(keyFor(server, user)));
    job->setTextData(QString::fromUtf8(password.data(), static_cast<qsizetype>(password.size())));
    if (!finishes(job, limit_))
        return false;
    const std::unique_ptr<QKeychain::WritePasswordJob> done(job);
    return job->error() == QKeychain::NoError;
}

} // namespace qm
