#pragma once
// A throw-away certificate for 127.0.0.1 that no one vouches for, written as PEM files into a folder, for tests of
// what a client does with an untrusted server.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace quiven::test {

struct SelfSignedCertificate {
    std::filesystem::path certificate;
    std::filesystem::path key;

    explicit SelfSignedCertificate(const std::filesystem::path& folder)
        : certificate(folder / "server.crt"), key(folder / "server.key") {
        EVP_PKEY* pkey = EVP_EC_gen("prime256v1");
        X509* x = X509_new();
        if (!pkey || !x) throw std::runtime_error("cannot make a key");
        // The value 2 means X.509 version 3, which the subject alternative name extension needs.
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
        // Backdated by a minute, so a client whose clock runs slightly behind still finds it
        // valid.
        X509_gmtime_adj(X509_getm_notBefore(x), -60);
        X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
        X509_set_pubkey(x, pkey);
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        // The issuer is the subject itself, which with signing by its own key makes it
        // self-signed.
        X509_set_issuer_name(x, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
        X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
        X509_add_ext(x, san, -1);
        X509_EXTENSION_free(san);
        X509_sign(x, pkey, EVP_sha256());
        FILE* c = std::fopen(certificate.c_str(), "w");
        FILE* k = std::fopen(key.c_str(), "w");
        // If either file fails to open or either write fails, ok is false; the certificate and key
        // are freed before the throw.
        bool ok = c && k && PEM_write_X509(c, x) && PEM_write_PrivateKey(k, pkey, nullptr, nullptr, 0, nullptr, nullptr);
        if (c) std::fclose(c);
        if (k) std::fclose(k);
        X509_free(x);
        EVP_PKEY_free(pkey);
        if (!ok) throw std::runtime_error("cannot write the certificate");
    }
};

}  // namespace quiven::test
