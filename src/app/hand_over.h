// One reader per program folder, and files opened from outside: a reader
// started on a folder that another reader holds hands its files to that one
// over a local socket in the folder, and ends.
//
// The running reader listens on kHandOverSocketName in its program folder
// (made for the same user only); a socket file left there by a reader that
// crashed is replaced, since only the holder of the folder's lock listens.
// A message is one QDataStream of a tag and the list of paths; the reader
// answers one byte as soon as it has the list, and loads it afterwards.
#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <vector>

#include "store/load_request.h"

class QLocalServer;
class QLocalSocket;

namespace qm {

inline constexpr const char *kHandOverSocketName = "quillmere.sock";
// How long a new reader tries to reach the running one, and then waits for
// its answer, in milliseconds.
inline constexpr int kHandOverWait = 5000;

// The paths that the command line's first load names, each made absolute
// against `folder` (the starting process's current folder): the words of a
// request of mode 2 and more, the one file or pattern of a mode 0 request;
// none for mode 1 (the saved filters of the running reader's own settings).
std::vector<std::string> handOverPaths(const LoadRequest &request, const std::string &folder);

// Hands `paths` (maybe none) to the reader listening in `programFolder`.
// True once that reader has answered; false when none could be reached or
// none answered within the waits.
bool handOver(const std::string &programFolder, const std::vector<std::string> &paths,
              int waitMs = kHandOverWait);

// The running reader's end: listens from construction on, and calls
// `receive` on the window thread with each list handed over.
class HandOverServer : public QObject {
public:
    using Receiver = std::function<void(std::vector<std::string> paths)>;

    HandOverServer(const std::string &programFolder, Receiver receive, QObject *parent = nullptr);
    ~HandOverServer() override;

    // False when the socket could not be made (the reason is on standard
    // error); the reader runs on without it.
    bool listening() const;

private:
    void takeConnections();
    void readFrom(QLocalSocket *socket);

    QLocalServer *server_;
    Receiver receive_;
};

} // namespace qm
