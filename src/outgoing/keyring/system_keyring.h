// The SMTP password in the system keyring, through QtKeychain (the Secret
// Service on Linux). Entries live under the service "Quillmere" with the key
// "smtp:USER@SERVER"; the password is never written anywhere else.
//
// When no D-Bus session bus can be reached (no DBUS_SESSION_BUS_ADDRESS and
// no $XDG_RUNTIME_DIR/bus), the keyring counts as unavailable at once and
// QtKeychain is not asked, so nothing waits for a bus that is not there.
// A keyring that does not answer within the time limit counts as
// unavailable too.
//
// Thread: the calls run a local event loop, so they belong on the thread of
// the QCoreApplication (made for the call when there is none, for
// quillmere-send).
#pragma once

#include <chrono>
#include <string>

namespace qm {

enum class KeyringStatus { Found, NotFound, Unavailable };

class Keyring {
public:
    virtual ~Keyring() = default;
    // Whether asking makes sense at all (a session bus is there).
    virtual bool available() = 0;
    // The stored password of `user` at `server` into *password.
    virtual KeyringStatus read(const std::string &server, const std::string &user, std::string *password) = 0;
    // Stores it; false when it could not be stored.
    virtual bool write(const std::string &server, const std::string &user, const std::string &password) = 0;
};

class SystemKeyring final : public Keyring {
public:
    explicit SystemKeyring(std::chrono::milliseconds limit = std::chrono::seconds(20)) : limit_(limit) {}

    bool available() override;
    KeyringStatus read(const std::string &server, const std::string &user, std::string *password) override;
    bool write(const std::string &server, const std::string &user, const std::string &password) override;

    // "smtp:USER@SERVER".
    static std::string keyFor(const std::string &server, const std::string &user);

private:
    std::chrono::milliseconds limit_;
};

} // namespace qm
