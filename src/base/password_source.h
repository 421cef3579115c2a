// Where the sending logic gets the SMTP login password from. The logic asks
// only through this interface; the windows implement it with the system
// keyring and a password dialog, quillmere-send with the keyring and the
// environment, tests with fakes.
//
// A password is a secret: implementations never log, show or store it in
// the clear, and callers wipe their copies (wipeSecret) once used.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qm {

class PasswordSource {
public:
    virtual ~PasswordSource() = default;

    // The password of `user` at the mail server `server` (the server name
    // as the message is sent to it); nullopt when none can be had. May be
    // called from a worker thread.
    virtual std::optional<std::string> password(std::string_view server, std::string_view user) = 0;
};

// Overwrites the bytes of `secret` with zeros, then empties it; the writes
// are not optimised away.
inline void wipeSecret(std::string &secret)
{
    volatile char *bytes = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i)
        bytes[i] = 0;
    secret.clear();
}

// A string that wipes itself when it goes.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string text) : text_(std::move(text)) {}
    ~SecretText() { wipeSecret(text_); }
    SecretText(const SecretText &) = delete;
    SecretText &operator=(const SecretText &) = delete;

    const std::string &text() const { return text_; }
    std::string &edit() { return text_; }

private:
    std::string text_;
};

// One password, handed out only for the server and login name it was given
// for (server names compared ignoring ASCII case), so a message queued for
// another server never carries it there.
class OnePassword final : public PasswordSource {
public:
    OnePassword(std::string server, std::string user, std::string password)
        : server_(std::move(server)), user_(std::move(user)), password_(std::move(password))
    {
    }

    std::optional<std::string> password(std::string_view server, std::string_view user) override
    {
        if (user != user_ || server.size() != server_.size())
            return std::nullopt;
        for (std::size_t i = 0; i < server.size(); ++i)
            if (lower(server[i]) != lower(server_[i]))
                return std::nullopt;
        return password_.text();
    }

private:
    static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

    std::string server_;
    std::string user_;
    SecretText password_;
};

} // namespace qm
