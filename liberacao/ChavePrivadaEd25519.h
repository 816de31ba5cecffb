#pragma once

#include "liberacao/ChavePublicaEd25519.h"

#include <QByteArray>

#include <openssl/types.h>

#include <memory>
#include <optional>

namespace orvalis {

// An Ed25519 private key: the vendor's signing key. Its file form is PEM (PKCS#8,
// "-----BEGIN PRIVATE KEY-----", unencrypted), as `openssl genpkey -algorithm ed25519`
// writes it too. OpenSSL's failures become ErroOrvalis.
class ChavePrivadaEd25519 {
  public:
    // A new key from OpenSSL's random generator.
    static ChavePrivadaEd25519 Gerar();
    // The key of a PEM text; nullopt when the text holds no private key that can be read
    // without a pass phrase (nothing is ever asked on the terminal), or the key is not
    // Ed25519.
    static std::optional<ChavePrivadaEd25519> DePem(const QByteArray& pem);

    QByteArray Pem() const;
    // The 64-byte signature of `mensagem`.
    QByteArray Assinar(const QByteArray& mensagem) const;
    ChavePublicaEd25519 Publica() const;

  private:
    explicit ChavePrivadaEd25519(std::shared_ptr<EVP_PKEY> chave);

    std::shared_ptr<EVP_PKEY> chave_;
};

}  // namespace orvalis
