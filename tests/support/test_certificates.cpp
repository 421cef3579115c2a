/*
 * Makes throwaway keys and X.509 certificates with OpenSSL and writes them as PEM files. The
 * constructor first makes a self-signed authority, then uses its key to sign the server
 * certificates, apart from the one that signs itself. certify() builds and signs in memory, and
 * the two write functions put the results on disk. Any failure leaves the constructor early, with
 * made_ still false.
 */
#include "support/test_certificates.h"

#include <cstdio>
#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace qm::test {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

constexpr long kDay = 24 * 60 * 60;

bool addExtension(X509 *certificate, X509V3_CTX *context, int nid, const char *value)
{
    // The extension made here belongs to this function; X509_add_ext stores a copy, so it is freed
    // whether or not adding it worked.
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, context, nid, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A certificate for `key` named `commonName` with the alternative names
// `names`, valid from `fromDays` to `toDays` days from now, signed by
// `issuer` with `issuerKey` (by itself when issuer is null).
Certificate certify(EVP_PKEY *key, const char *commonName, const char *names, long fromDays, long toDays,
                    bool authority, X509 *issuer, EVP_PKEY *issuerKey)
{
    // Static, so that certificates made in one process get different serial numbers even across
    // several TestCertificates objects. It is raised before use, so the first certificate has
    // serial 2. An issuer must not give the same serial twice.
    static long serial = 1;
    Certificate certificate(X509_new());
    X509 *c = certificate.get();
    // The version field counts from zero: 2 means X.509 v3, the version that allows the extensions
    // added below.
    if (!c || X509_set_version(c, 2) != 1 || ASN1_INTEGER_set(X509_get_serialNumber(c), ++serial) != 1 ||
        !X509_gmtime_adj(X509_getm_notBefore(c), fromDays * kDay) ||
        !X509_gmtime_adj(X509_getm_notAfter(c), toDays * kDay) || X509_set_pubkey(c, key) != 1)
        return nullptr;
    X509_NAME *name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1,
                               -1, 0);
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Must be set before the extensions are made, because they are built against this context. A
    // self-signed certificate is its own issuer here, as in the issuer name above.
    X509V3_set_ctx(&context, issuer ? issuer : c, c, nullptr, nullptr, 0);
    const bool extended =
        addExtension(c, &context, NID_basic_constraints, authority ? "critical,CA:TRUE" : "critical,CA:FALSE") &&
        addExtension(c, &context, NID_key_usage,
                     authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,keyEncipherment") &&
        (authority || addExtension(c, &context, NID_ext_key_usage, "serverAuth")) &&
        (!names || addExtension(c, &context, NID_subject_alt_name, names));
    // Signing comes last because the signature covers the names, dates, key and extensions; a
    // change after it would make the signature invalid.
    if (!extended || X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        return nullptr;
    return certificate;
}

bool writeCertificate(const std::string &path, X509 *certificate)
{
    FILE *file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    const bool written = PEM_write_X509(file, certificate) == 1;
    // fclose() runs first so that the file is closed even when writing failed, and its result
    // counts because buffered bytes may only reach the disk there.
    return std::fclose(file) == 0 && written;
}

bool writeKey(const std::string &path, EVP_PKEY *key)
{
    FILE *file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    const bool written = PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(file) == 0 && written;
}

} // namespace

TestCertificates::TestCertificates(const std::string &folder)
{
    const std::string base = folder.ends_with('/') ? folder : folder + "/";
    Key authorityKey(EVP_EC_gen("P-256"));
    Key serverKey(EVP_EC_gen("P-256"));
    if (!authorityKey || !serverKey)
        return;
    Certificate authority =
        certify(authorityKey.get(), "Quillmere Test Authority", nullptr, -1, 30, true, nullptr, nullptr);
    if (!authority)
        return;
    caFile = base + "ca.pem";
    if (!writeCertificate(caFile, authority.get()))
        return;

    constexpr const char *kLocal = "DNS:localhost,IP:127.0.0.1,IP:::1";
    struct Made {
        Server *server;
        const char *file;
        const char *names;
        long from, to;
        bool self;
    };
    // Dates are days from now: -1 to 30 is valid with a day to spare for clock differences, while
    // -30 to -1 ended a day ago. wrongHost differs from valid in its names alone.
    const Made all[] = {
        {&valid, "valid", kLocal, -1, 30, false},
        {&expired, "expired", kLocal, -30, -1, false},
        {&wrongHost, "wrong-host", "DNS:mail.example.org", -1, 30, false},
        {&selfSigned, "self-signed", kLocal, -1, 30, true},
    };
    // All four server certificates carry the same public key, so one private key file serves them
    // all.
    const std::string keyFile = base + "server-key.pem";
    if (!writeKey(keyFile, serverKey.get()))
        return;
    for (const Made &m : all) {
        // A null issuer and issuer key make certify() sign with the server key itself.
        Certificate certificate = certify(serverKey.get(), m.self ? "localhost" : m.file, m.names, m.from, m.to,
                                          false, m.self ? nullptr : authority.get(),
                                          m.self ? nullptr : authorityKey.get());
        m.server->certFile = base + m.file + ".pem";
        m.server->keyFile = keyFile;
        if (!certificate || !writeCertificate(m.server->certFile, certificate.get()))
            return;
    }
    // Reached only when every file has been written, so made() never reports a partial set.
    made_ = true;
}

} // namespace qm::test
