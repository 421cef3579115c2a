/*
 * Passes file paths from one process to another over a local socket in the program folder.
 * handOverPaths makes the paths of a load request absolute; handOver connects, sends tag and list
 * as one message and blocks until the answer byte or a deadline. At the other end takeConnections
 * picks up each connection and readFrom waits for the whole message, answers, and gives the paths
 * to the receiver. Both ends share socketPath, kTag, kTaken and the stream layout, so a change to
 * one of these has to reach both.
 */
#include "app/hand_over.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace qm {

namespace {

constexpr quint32 kTag = 0x514d4831; // "QMH1"
constexpr char kTaken = 'A';
constexpr int kRetryMs = 100;

QString socketPath(const std::string &programFolder)
{
    std::string path = programFolder;
    if (path.empty() || path.back() != '/')
        path += '/';
    return QString::fromStdString(path + kHandOverSocketName);
}

std::string absoluteIn(const std::string &path, const std::string &folder)
{
    // The receiving process has its own current folder, where a relative path would name another
    // file. "mail/a.txt" with "/home/u" becomes "/home/u/mail/a.txt"; an empty or absolute path
    // passes unchanged.
    if (path.empty() || path.front() == '/' || folder.empty())
        return path;
    return folder.back() == '/' ? folder + path : folder + "/" + path;
}

} // namespace

std::vector<std::string> handOverPaths(const LoadRequest &request, const std::string &folder)
{
    std::vector<std::string> paths;
    if (request.mode == 0) {
        if (!request.spec.empty())
            paths.push_back(absoluteIn(request.spec, folder));
    } else if (request.mode >= 2) {
        // Word 0 is the program name, so the paths begin at 1.
        for (std::size_t i = 1; i < request.words.size(); ++i)
            paths.push_back(absoluteIn(request.words[i], folder));
    }
    return paths;
}

bool handOver(const std::string &programFolder, const std::vector<std::string> &paths, int waitMs)
{
    const QString path = socketPath(programFolder);
    QLocalSocket socket;
    // The running reader may still be starting: it holds the folder before
    // it listens.
    const QDeadlineTimer connecting(waitMs);
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(static_cast<int>(connecting.remainingTime())))
            break;
        // Puts the socket back to unconnected, so that the next round can call connectToServer
        // again.
        socket.abort();
        if (connecting.hasExpired())
            return false;
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(kRetryMs, connecting.remainingTime())));
    }

    QStringList list;
    for (const std::string &p : paths)
        list << QString::fromStdString(p);
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << kTag << list;
    socket.write(message);
    // One deadline covers both sending and waiting for the answer. Connecting had its own, so the
    // call can block for about twice waitMs.
    const QDeadlineTimer answering(waitMs);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(static_cast<int>(answering.remainingTime())))
            return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(static_cast<int>(answering.remainingTime())))
            return false;
    char answer = 0;
    return socket.getChar(&answer) && answer == kTaken;
}

HandOverServer::HandOverServer(const std::string &programFolder, Receiver receive, QObject *parent)
    : QObject(parent), server_(new QLocalServer(this)), receive_(std::move(receive))
{
    const QString path = socketPath(programFolder);
    // This process holds the folder: a socket file there is a crashed
    // reader's.
    QLocalServer::removeServer(path);
    // Takes effect when listen creates the socket, so it has to come before it.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        std::fprintf(stderr, "Files cannot be handed to this reader: %s: %s\n", path.toLocal8Bit().constData(),
                     server_->errorString().toLocal8Bit().constData());
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, &HandOverServer::takeConnections);
}

HandOverServer::~HandOverServer()
{
    server_->close();
}

bool HandOverServer::listening() const
{
    return server_->isListening();
}

void HandOverServer::takeConnections()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Bytes may have arrived before readyRead was connected, and no later signal need announce
        // them.
        readFrom(socket);
    }
}

void HandOverServer::readFrom(QLocalSocket *socket)
{
    QDataStream in(socket);
    // A message may arrive in pieces. If the list is incomplete, commitTransaction puts back what
    // was read, and the next readyRead starts again from the tag.
    in.startTransaction();
    quint32 tag = 0;
    QStringList list;
    in >> tag >> list;
    if (!in.commitTransaction())
        return; // not all there yet
    if (tag != kTag) {
        socket->abort();
        return;
    }
    socket->putChar(kTaken);
    socket->flush();
    socket->disconnectFromServer();
    std::vector<std::string> paths;
    for (const QString &p : list)
        paths.push_back(p.toStdString());
    // An empty list is passed on too, so the receiver also learns of a start that named no files.
    if (receive_)
        receive_(std::move(paths));
}

} // namespace qm
