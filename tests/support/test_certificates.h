// Certificates for TLS tests, made at run time with the TLS library into a
// folder: a certificate authority and server certificates signed by it or
// by themselves.
#pragma once

#include <string>

namespace qm::test {

class TestCertificates {
public:
    // A certificate file and its key file, both PEM.
    struct Server {
        std::string certFile;
        std::string keyFile;
    };

    // Writes every file into `folder` (which must exist).
    explicit TestCertificates(const std::string &folder);

    bool made() const { return made_; }

    std::string caFile;  // the authority's certificate: trust it to trust the servers below
    Server valid;        // for "localhost" and 127.0.0.1, signed by the authority, valid now
    Server expired;      // the same names, signed by the authority, expired yesterday
    Server wrongHost;    // for "mail.example.org" only, signed by the authority
    Server selfSigned;   // for "localhost" and 127.0.0.1, signed by itself

private:
    bool made_ = false;
};

} // namespace qm::test
