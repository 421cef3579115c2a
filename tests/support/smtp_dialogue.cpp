/*
 * Holds one blocking TCP connection to the loopback address, opened in the constructor and closed
 * in the destructor. say() writes its bytes in full, then gathers input until whole() accepts it,
 * the peer hangs up or the deadline passes. An fd_ of -1 means no connection.
 */
#include "support/smtp_dialogue.h"

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qm::test {
namespace {

// A reply is whole once its last line (a code and a blank) has its CR LF.
bool whole(const std::string &reply)
{
    if (reply.size() < 2 || reply.compare(reply.size() - 2, 2, "\r\n") != 0)
        return false;
    // Looks for the CR LF before the closing one to find where the last line starts: in
    // "250-a\r\n250 b\r\n" it is at 5, so the last line starts at 7 and the blank is at 10.
    const std::size_t previous = reply.size() > 2 ? reply.rfind("\r\n", reply.size() - 3) : std::string::npos;
    const std::size_t start = previous == std::string::npos ? 0 : previous + 2;
    return reply.size() - start > 4 && reply[start + 3] == ' ';
}

} // namespace

SmtpDialogue::SmtpDialogue(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

SmtpDialogue::~SmtpDialogue()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::string SmtpDialogue::say(const std::string &bytes, std::chrono::milliseconds limit)
{
    if (fd_ < 0)
        return "(no connection)";
    for (std::size_t sent = 0; sent < bytes.size();) {
        // send() may take only part of the bytes; MSG_NOSIGNAL turns a closed peer into an error
        // instead of SIGPIPE.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return "(no connection)";
        sent += static_cast<std::size_t>(n);
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    std::string reply;
    while (!whole(reply)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd wait = {fd_, POLLIN, 0};
        // Waits at most 100 ms at a time; a timeout goes back to the deadline test.
        if (::poll(&wait, 1, static_cast<int>(std::min<long long>(left, 100))) <= 0)
            continue;
        char chunk[1024];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        reply.append(chunk, static_cast<std::size_t>(n));
    }
    return reply;
}

} // namespace qm::test
