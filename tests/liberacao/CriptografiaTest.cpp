// The cryptography of signed releases against published vectors and its refusals: what
// another tool that reads or writes the same files computes too.
#include "liberacao/Base64.h"
#include "liberacao/ChavePrivadaEd25519.h"
#include "liberacao/ChavePublicaEd25519.h"
#include "liberacao/ResumoSha256.h"
#include "platform/PosixPlatform.h"
#include "tests/support/ImpressaoQt.h"

#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <memory>

namespace orvalis {
namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    // RFC 4648, section 10.
    const std::pair<const char*, const char*> vetores[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, texto] : vetores) {
        SCOPED_TRACE(texto);
        EXPECT_EQ(Base64::Codificar(bytes), QByteArray(texto));
        EXPECT_EQ(Base64::Decodificar(texto), std::optional<QByteArray>(bytes));
    }
    const QByteArray todos = [] {
        QByteArray b;
        for (int i = 0; i < 256; ++i) b.append(static_cast<char>(i));
        return b;
    }();
    EXPECT_EQ(Base64::Decodificar(Base64::Codificar(todos)), std::optional<QByteArray>(todos));
    EXPECT_EQ(Base64::Codificar(QByteArray("\xfb\xff", 2)), "+/8=") << "the standard alphabet";
}

TEST(Base64, RefusesEveryTextButTheCanonicalOne) {
    for (const char* texto : {
             "Zg=",                   // length not a multiple of 4
             "Zg",                    // padding missing
             "Zh==",                  // unused bits set: a second spelling of "f"
             "Zm9=",                  // likewise for "fo"
             "Z===",                  // three padding characters
             "=Zg=",                  // padding first
             "Zg==Zg==",              // padding in the middle
             "Zm9v\n",                // line break
             " Zm9v",                 // blank before
             "Zm9v    ",              // blanks after
             "Zm-v",                  // the URL alphabet
             "Zm_v",                  //
             "Zm9v\x80\x80\x80\x80",  // not ASCII
         }) {
        SCOPED_TRACE(texto);
        EXPECT_EQ(Base64::Decodificar(texto), std::nullopt);
    }
}

TEST(ResumoSha256, GivesTheStandardDigests) {
    // FIPS 180-2 examples.
    EXPECT_EQ(ResumoSha256::De("").toHex(),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(ResumoSha256::De("abc").toHex(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ResumoSha256 emPartes;
    emPartes.Acrescentar("a", 1);
    emPartes.Acrescentar("bc", 2);
    EXPECT_EQ(emPartes.Concluir(), ResumoSha256::De("abc"));
}

class ResumoDeArquivo : public ::testing::Test {
  protected:
    QTemporaryDir pasta;
    PosixPlatform plataforma{QStringLiteral("B=") + pasta.path()};
    QByteArray conteudo;

    void SetUp() override {
        // Several read buffers and a piece of one.
        for (int i = 0; i < 3 * 1024 * 1024 + 77; ++i) conteudo.append(static_cast<char>(i * 7));
        QFile arquivo(pasta.filePath("pacote.rar"));
        ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));
        arquivo.write(conteudo);
    }
    std::unique_ptr<SequentialFile> Abrir() {
        return plataforma.NewSequentialFile("B:\\pacote.rar");
    }
};

TEST_F(ResumoDeArquivo, StreamsTheWholeFile) {
    QByteArray resumo;
    uint64_t tamanho = 0;
    ASSERT_TRUE(ResumoSha256::DeArquivo(*Abrir(), &resumo, &tamanho));
    EXPECT_EQ(tamanho, static_cast<uint64_t>(conteudo.size()));
    EXPECT_EQ(resumo, ResumoSha256::De(conteudo));
}

TEST_F(ResumoDeArquivo, StopsOnceTheFileIsLongerThanTheLimit) {
    QByteArray resumo;
    uint64_t tamanho = 0;
    EXPECT_FALSE(ResumoSha256::DeArquivo(*Abrir(), &resumo, &tamanho, 1000));
    EXPECT_GT(tamanho, 1000u);
    EXPECT_LT(tamanho, static_cast<uint64_t>(conteudo.size())) << "not read to its end";
    EXPECT_TRUE(resumo.isEmpty());
    EXPECT_TRUE(ResumoSha256::DeArquivo(*Abrir(), &resumo, &tamanho, conteudo.size()))
        << "a file exactly at the limit";
}

// RFC 8032, section 7.1, test 1 (the empty message).
const char* kChaveRfc = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
const char* kAssinaturaRfc =
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9"
    "b46bd25bf5f0595bbe24655141438e7a100b";

TEST(Ed25519, VerifiesThePublishedSignatureAndNothingElse) {
    const auto chave = ChavePublicaEd25519::DeBytes(QByteArray::fromHex(kChaveRfc));
    ASSERT_TRUE(chave);
    const QByteArray assinatura = QByteArray::fromHex(kAssinaturaRfc);
    EXPECT_TRUE(chave->Verificar("", assinatura));
    EXPECT_FALSE(chave->Verificar("x", assinatura)) << "another message";
    for (int byte : {0, 31, 32, 63}) {
        QByteArray alterada = assinatura;
        alterada[byte] = static_cast<char>(alterada[byte] ^ 0x01);
        EXPECT_FALSE(chave->Verificar("", alterada)) << "bit flipped in byte " << byte;
    }
    EXPECT_FALSE(chave->Verificar("", assinatura.left(63)));
    EXPECT_FALSE(chave->Verificar("", assinatura + '\0'));
    EXPECT_FALSE(chave->Verificar("", QByteArray()));
}

TEST(Ed25519, AKeyOfItsOwnSignsWhatItsPublicHalfVerifies) {
    const ChavePrivadaEd25519 chave = ChavePrivadaEd25519::Gerar();
    const QByteArray mensagem = "[liberacao]\r\nversao=2.8\r\n";
    const QByteArray assinatura = chave.Assinar(mensagem);
    EXPECT_EQ(assinatura.size(), 64);
    EXPECT_TRUE(chave.Publica().Verificar(mensagem, assinatura));
    EXPECT_FALSE(ChavePrivadaEd25519::Gerar().Publica().Verificar(mensagem, assinatura))
        << "another key";

    // The PEM reads back as the same key, and its public half travels as text.
    const auto relida = ChavePrivadaEd25519::DePem(chave.Pem());
    ASSERT_TRUE(relida);
    EXPECT_EQ(relida->Publica().Bytes(), chave.Publica().Bytes());
    EXPECT_TRUE(chave.Pem().startsWith("-----BEGIN PRIVATE KEY-----\n"));
    const QString texto = chave.Publica().Texto();
    EXPECT_EQ(texto.size(), 44);
    const auto publica = ChavePublicaEd25519::DeTexto(texto);
    ASSERT_TRUE(publica);
    EXPECT_TRUE(publica->Verificar(mensagem, assinatura));
}

TEST(Ed25519, APublicKeyTextIsTheBase64OfExactly32Bytes) {
    const QString boa = QString::fromLatin1(Base64::Codificar(QByteArray::fromHex(kChaveRfc)));
    EXPECT_EQ(boa, "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
    ASSERT_TRUE(ChavePublicaEd25519::DeTexto(boa));
    for (const QString& texto : {
             QString(),
             boa.chopped(1),       // padding missing
             boa + "\n",           // line break
             " " + boa,            // blank
             boa.left(42) + "p=",  // unused bits set
             QString::fromLatin1(Base64::Codificar(QByteArray(31, 'a'))),
             QString::fromLatin1(Base64::Codificar(QByteArray(33, 'a'))),
             QString::fromLatin1(Base64::Codificar(QByteArray(64, 'a'))),
             boa.left(43) + QChar(0x00E9),  // not ASCII
         }) {
        SCOPED_TRACE(texto.toStdString());
        EXPECT_FALSE(ChavePublicaEd25519::DeTexto(texto));
    }
}

QByteArray PemDe(EVP_PKEY* chave, const EVP_CIPHER* cifra = nullptr) {
    BIO* saida = BIO_new(BIO_s_mem());
    char senha[] = "segredo";
    PEM_write_bio_PrivateKey(saida, chave, cifra, nullptr, 0, nullptr,
                             cifra != nullptr ? senha : nullptr);
    char* dados = nullptr;
    const long tamanho = BIO_get_mem_data(saida, &dados);
    QByteArray pem(dados, tamanho);
    BIO_free(saida);
    return pem;
}

TEST(Ed25519, OnlyAnUnencryptedEd25519PemIsAPrivateKey) {
    EVP_PKEY* ec = EVP_EC_gen("P-256");
    EVP_PKEY* ed = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    ASSERT_NE(ec, nullptr);
    ASSERT_NE(ed, nullptr);
    EXPECT_TRUE(ChavePrivadaEd25519::DePem(PemDe(ed)));
    for (const QByteArray& pem : {
             PemDe(ec),                     // another algorithm
             PemDe(ed, EVP_aes_256_cbc()),  // encrypted: no pass phrase is ever asked
             PemDe(ed).left(60),            // cut
             QByteArray("não é uma chave"),
             QByteArray(),
         }) {
        SCOPED_TRACE(pem.toStdString());
        EXPECT_FALSE(ChavePrivadaEd25519::DePem(pem));
    }
    EVP_PKEY_free(ec);
    EVP_PKEY_free(ed);
}

}  // namespace
}  // namespace orvalis
