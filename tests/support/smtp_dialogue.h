// A plain SMTP client for tests that says exactly what it is told to: one
// connection to a server on 127.0.0.1, in the clear. Every wait is bounded.
#pragma once

#include <chrono>
#include <string>

namespace qm::test {

class SmtpDialogue {
public:
    // Connects at once; see connected().
    explicit SmtpDialogue(int port);
    ~SmtpDialogue();
    SmtpDialogue(const SmtpDialogue &) = delete;
    SmtpDialogue &operator=(const SmtpDialogue &) = delete;

    bool connected() const { return fd_ >= 0; }

    // Sends `bytes` (nothing when empty: the greeting is read so) and gives
    // the reply that follows, every line of it, or what had come when the
    // server hung up or `limit` passed; "(no connection)" when the bytes
    // could not be sent.
    std::string say(const std::string &bytes = {}, std::chrono::milliseconds limit = std::chrono::seconds(20));

    // The first three characters of `reply`: its code.
    static std::string code(const std::string &reply) { return reply.substr(0, 3); }

private:
    int fd_ = -1;
};

} // namespace qm::test
