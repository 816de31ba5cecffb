// orvalisPublicar as the vendor runs it (the built executable), and the signing code it
// shares with the test stand-in of the vendor.
#include "app/Erros.h"
#include "liberacao/AssinaturaLiberacao.h"
#include "liberacao/ChavePrivadaEd25519.h"
#include "liberacao/ChavePublicaEd25519.h"
#include "liberacao/ConferenciaLiberacao.h"
#include "liberacao/ManifestoLiberacao.h"
#include "liberacao/PublicadorLiberacao.h"
#include "liberacao/ResumoSha256.h"
#include "platform/PlatformWrapper.h"
#include "platform/PosixPlatform.h"
#include "tests/support/ImpressaoQt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>

namespace orvalis {
namespace {

struct Saida {
    int status = -1;
    QString padrao;
    QString erro;
};

void Escrever(const QString& caminho, const QByteArray& conteudo) {
    QFile arquivo(caminho);
    ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));
    arquivo.write(conteudo);
}

QByteArray Ler(const QString& caminho) {
    QFile arquivo(caminho);
    return arquivo.open(QIODevice::ReadOnly) ? arquivo.readAll() : QByteArray();
}

class Publicar : public ::testing::Test {
  protected:
    QTemporaryDir raiz;
    QString pasta = raiz.filePath("liberacao");
    QString chave = raiz.filePath("fornecedor.pem");

    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(pasta));
        Escrever(pasta + "/WinRAR.exe", "winrar");
        Escrever(pasta + "/orvalisService.rar", QByteArray(300000, 's'));
        Escrever(pasta + "/sql.rar", "");
    }
    static Saida Executar(const QStringList& argumentos) {
        QProcess programa;
        programa.setStandardInputFile(QProcess::nullDevice());
        programa.start(
            QString::fromLocal8Bit(std::getenv("ORVALIS_BINARY_DIR")) + "/orvalisPublicar",
            argumentos);
        EXPECT_TRUE(programa.waitForFinished(60000)) << "the tool never asks anything";
        return {programa.exitStatus() == QProcess::NormalExit ? programa.exitCode() : -1,
                QString::fromUtf8(programa.readAllStandardOutput()),
                QString::fromUtf8(programa.readAllStandardError())};
    }
    // A key made by the tool; its public half as the tool printed it.
    QString GerarChave() {
        const Saida saida = Executar({"gerar-chave", chave});
        EXPECT_EQ(saida.status, 0) << saida.erro.toStdString();
        return saida.padrao.trimmed();
    }
    QStringList Arquivos() const {
        return QDir(pasta).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

TEST_F(Publicar, MakesAKeyOnlyItsOwnerReadsAndPrintsItsPublicHalf) {
    const Saida saida = Executar({"gerar-chave", chave});
    ASSERT_EQ(saida.status, 0) << saida.erro.toStdString();
    EXPECT_TRUE(saida.padrao.endsWith('\n'));
    const QString publica = saida.padrao.trimmed();
    EXPECT_EQ(publica.size(), 44);
    struct stat info;
    ASSERT_EQ(stat(QFile::encodeName(chave).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const auto privada = ChavePrivadaEd25519::DePem(Ler(chave));
    ASSERT_TRUE(privada);
    EXPECT_EQ(privada->Publica().Texto(), publica);
}

TEST_F(Publicar, SignsEveryFileOfTheFolderSortedByName) {
    const QString publica = GerarChave();
    QDir(pasta).mkdir("subpasta");
    Escrever(pasta + "/subpasta/fora.rar", "não vai");
    // Files of an earlier signature are never listed: they are replaced.
    Escrever(pasta + "/orvalisLiberacao.ini", "antigo");
    Escrever(pasta + "/orvalisLiberacao.sig.novo", "resto de uma execução interrompida");
    const Saida saida = Executar({"assinar", chave, pasta, "2.8"});
    ASSERT_EQ(saida.status, 0) << saida.erro.toStdString();
    EXPECT_EQ(saida.padrao, "Liberação 2.8 assinada em " + pasta + ": 3 arquivos no manifesto.\n");
    EXPECT_EQ(Arquivos(), QStringList({"WinRAR.exe", "orvalisLiberacao.ini", "orvalisLiberacao.sig",
                                       "orvalisService.rar", "sql.rar"}))
        << "no temporary file left";

    const QByteArray ini = Ler(pasta + "/orvalisLiberacao.ini");
    EXPECT_EQ(ini,
              "[liberacao]\r\nversao=2.8\r\n\r\n[pacotes]\r\n"
              "WinRAR.exe=6 " +
                  ResumoSha256::De("winrar").toHex() +
                  "\r\n"
                  "orvalisService.rar=300000 " +
                  ResumoSha256::De(QByteArray(300000, 's')).toHex() +
                  "\r\n"
                  "sql.rar=0 " +
                  ResumoSha256::De("").toHex() + "\r\n");
    const auto chavePublica = ChavePublicaEd25519::DeTexto(publica);
    ASSERT_TRUE(chavePublica);
    std::optional<ManifestoLiberacao> lido;
    EXPECT_EQ(ConferenciaLiberacao::ConferirManifesto(
                  *chavePublica, ini, Ler(pasta + "/orvalisLiberacao.sig"), "2.8", &lido),
              ConferenciaLiberacao::Manifesto::kAceito);
    EXPECT_TRUE(Ler(pasta + "/orvalisLiberacao.sig").endsWith("=\r\n"));

    // A second run signs the folder as it now stands.
    Escrever(pasta + "/sql.rar", "novo");
    ASSERT_EQ(Executar({"assinar", chave, pasta, "2.8.1"}).status, 0);
    EXPECT_TRUE(Ler(pasta + "/orvalisLiberacao.ini").contains("versao=2.8.1\r\n"));
    EXPECT_TRUE(Ler(pasta + "/orvalisLiberacao.ini").contains("sql.rar=4 "));
}

TEST_F(Publicar, AcceptsAKeyThatOpensslMade) {
    QProcess openssl;
    openssl.start("openssl", {"genpkey", "-algorithm", "ed25519", "-out", chave});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    ASSERT_EQ(openssl.exitCode(), 0);
    const Saida saida = Executar({"assinar", chave, pasta, "2.8"});
    EXPECT_EQ(saida.status, 0) << saida.erro.toStdString();
}

struct Erro {
    const char* caso;
    // Prepares the folders and gives the arguments; `raiz`, `pasta` and `chave` as in the
    // fixture (the key made by the tool before, unless the case removes it).
    std::function<QStringList(const QString& raiz, const QString& pasta, const QString& chave)>
        preparar;
    int status;
    QString mensagem;  // the standard error output, exactly; "%1" is the folder's parent
};

void PrintTo(const Erro& caso, std::ostream* saida) {
    *saida << caso.caso;
}

class ErroPublicar : public Publicar, public ::testing::WithParamInterface<Erro> {};

TEST_P(ErroPublicar, ExplainsAndWritesNothing) {
    GerarChave();
    const QByteArray chaveAntes = Ler(chave);
    const QStringList argumentos = GetParam().preparar(raiz.path(), pasta, chave);
    const QStringList antes = Arquivos();
    const Saida saida = Executar(argumentos);
    EXPECT_EQ(saida.status, GetParam().status);
    EXPECT_EQ(saida.erro, QString(GetParam().mensagem).replace("%1", raiz.path()));
    EXPECT_TRUE(saida.padrao.isEmpty());
    EXPECT_EQ(Arquivos(), antes) << "no manifest, no signature, no temporary file";
    if (QFile::exists(chave)) {
        EXPECT_EQ(Ler(chave), chaveAntes);
    }
}

QStringList Assinar(const QString& chave, const QString& pasta, const QString& versao) {
    return {"assinar", chave, pasta, versao};
}

const QString kUso = QStringLiteral(
    "Uso:\n"
    "  orvalisPublicar gerar-chave ARQUIVO\n"
    "      Grava uma nova chave privada Ed25519 em ARQUIVO (PEM, legível só pelo dono;\n"
    "      nunca sobre um arquivo existente) e mostra a chave pública, que vai para o\n"
    "      atualizador em -DORVALIS_CHAVE_PUBLICA=... ou em chave_publica de [fornecedor].\n"
    "  orvalisPublicar assinar ARQUIVO-CHAVE PASTA VERSAO\n"
    "      Grava orvalisLiberacao.ini e orvalisLiberacao.sig em PASTA: a versão VERSAO\n"
    "      (a liberação como o FTP a publica, sem \".ERP\") e o tamanho e o SHA-256 de cada\n"
    "      arquivo da pasta, assinados com a chave de ARQUIVO-CHAVE. Publique os dois\n"
    "      arquivos junto com os pacotes.\n");

QString VersaoRecusada(const QString& versao) {
    return "orvalisPublicar: A versão \"" + versao +
           "\" não pode ir para o manifesto da liberação: use de 1 a 64 caracteres ASCII "
           "visíveis (espaços só entre eles), sem = [ ] ; \".\n";
}

auto ComVersao(const QString& versao) {
    return [versao](const QString&, const QString& pasta, const QString& chave) {
        return Assinar(chave, pasta, versao);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Publicar, ErroPublicar,
    ::testing::Values(
        Erro{"NoArguments",
             [](const QString&, const QString&, const QString&) { return QStringList(); }, 2, kUso},
        Erro{"AnUnknownCommand",
             [](const QString&, const QString&, const QString& chave) {
                 return QStringList({"verificar", chave});
             },
             2, kUso},
        Erro{"AMissingArgument",
             [](const QString&, const QString& pasta, const QString& chave) {
                 return QStringList({"assinar", chave, pasta});
             },
             2, kUso},
        Erro{"AKeyOverAnExistingFile",
             [](const QString&, const QString&, const QString& chave) {
                 return QStringList({"gerar-chave", chave});
             },
             1,
             "orvalisPublicar: O arquivo \"%1/fornecedor.pem\" já existe; a chave não foi "
             "gravada (uma chave nunca é gravada sobre outro arquivo).\n"},
        Erro{"AKeyInAFolderThatIsNotThere",
             [](const QString& raiz, const QString&, const QString&) {
                 return QStringList({"gerar-chave", raiz + "/nao/existe.pem"});
             },
             1,
             "orvalisPublicar: Não foi possível criar o arquivo \"%1/nao/existe.pem\": O sistema "
             "não pode encontrar o caminho especificado.\n"},
        Erro{"AMissingKey",
             [](const QString& raiz, const QString& pasta, const QString&) {
                 return Assinar(raiz + "/outra.pem", pasta, "2.8");
             },
             1, "orvalisPublicar: A chave privada \"%1/outra.pem\" não existe.\n"},
        Erro{"AKeyThatIsNotAKey",
             [](const QString& raiz, const QString& pasta, const QString&) {
                 Escrever(raiz + "/texto.pem", "-----BEGIN PRIVATE KEY-----\nxx\n");
                 return Assinar(raiz + "/texto.pem", pasta, "2.8");
             },
             1,
             "orvalisPublicar: O arquivo \"%1/texto.pem\" não é uma chave privada Ed25519 em PEM "
             "sem senha.\n"},
        Erro{"AFolderThatIsNotThere",
             [](const QString& raiz, const QString&, const QString& chave) {
                 return Assinar(chave, raiz + "/nenhuma", "2.8");
             },
             1, "orvalisPublicar: A pasta \"%1/nenhuma\" não existe.\n"},
        Erro{"AFileInPlaceOfTheFolder",
             [](const QString&, const QString& pasta, const QString& chave) {
                 return Assinar(chave, pasta + "/WinRAR.exe", "2.8");
             },
             1, "orvalisPublicar: A pasta \"%1/liberacao/WinRAR.exe\" não existe.\n"},
        Erro{"AnEmptyVersion", ComVersao(""), 1, VersaoRecusada("")},
        Erro{"AVersionWithAnEquals", ComVersao("2=8"), 1, VersaoRecusada("2=8")},
        Erro{"AVersionWithBrackets", ComVersao("[2.8]"), 1, VersaoRecusada("[2.8]")},
        Erro{"AVersionWithASemicolon", ComVersao("2.8;"), 1, VersaoRecusada("2.8;")},
        Erro{"AVersionWithAQuote", ComVersao("\"2.8\""), 1, VersaoRecusada("\"2.8\"")},
        Erro{"AVersionWithALineBreak", ComVersao("2.8\r\n"), 1, VersaoRecusada("2.8\r\n")},
        Erro{"AVersionWithABlankAtTheEnd", ComVersao("2.8 "), 1, VersaoRecusada("2.8 ")},
        Erro{"AVersionWithAnAccent", ComVersao("versão"), 1, VersaoRecusada("versão")},
        Erro{"AFileNameThatCannotGoIntoTheManifest",
             [](const QString&, const QString& pasta, const QString& chave) {
                 Escrever(pasta + "/a=b.rar", "x");
                 return Assinar(chave, pasta, "2.8");
             },
             1,
             "orvalisPublicar: O nome do arquivo \"a=b.rar\" não pode ir para o manifesto da "
             "liberação: use só caracteres ASCII visíveis e espaços, sem = \\ / : * ? \" < > "
             "|.\n"},
        Erro{"TwoNamesThatDifferInLetterCase",
             [](const QString&, const QString& pasta, const QString& chave) {
                 Escrever(pasta + "/winrar.exe", "x");
                 return Assinar(chave, pasta, "2.8");
             },
             1,
             "orvalisPublicar: Os arquivos \"WinRAR.exe\" e \"winrar.exe\" diferem só em "
             "maiúsculas e minúsculas.\n"},
        Erro{"AFolderWithoutFiles",
             [](const QString&, const QString& pasta, const QString& chave) {
                 for (const char* nome : {"WinRAR.exe", "orvalisService.rar", "sql.rar"}) {
                     QFile::remove(pasta + "/" + nome);
                 }
                 QDir(pasta).mkdir("so-pastas");
                 return Assinar(chave, pasta, "2.8");
             },
             1, "orvalisPublicar: A pasta da liberação não tem nenhum arquivo para assinar.\n"}),
    [](const ::testing::TestParamInfo<Erro>& info) { return info.param.caso; });

// The platform of the tool, with one file deleted as the signing comes to read it.
class PlataformaQueApaga : public PlatformWrapper {
  public:
    using PlatformWrapper::PlatformWrapper;
    QString apagar;
    std::unique_ptr<SequentialFile> NewSequentialFile(const QString& path) override {
        if (path.endsWith("\\" + apagar)) DeleteFile(path);
        return PlatformWrapper::NewSequentialFile(path);
    }
};

TEST_F(Publicar, AFileThatVanishesWhileTheFolderIsReadSignsNothing) {
    PosixPlatform real{QString()};
    PlataformaQueApaga plataforma(real);
    const QString windows = real.WindowsPath(QFile::encodeName(pasta).toStdString());
    const ChavePrivadaEd25519 chavePrivada = ChavePrivadaEd25519::Gerar();
    for (const char* nome : {"WinRAR.exe", "sql.rar"}) {
        SCOPED_TRACE(nome);
        plataforma.apagar = nome;
        try {
            PublicadorLiberacao::Assinar(plataforma, windows, chavePrivada, "2.8");
            ADD_FAILURE() << "signed a folder whose file vanished";
        } catch (const ErroOrvalis& erro) {
            EXPECT_EQ(erro.mensagem(), QString("O arquivo \"") + nome +
                                           "\" sumiu enquanto era lido; nada foi assinado.");
        }
        EXPECT_FALSE(QFile::exists(pasta + "/orvalisLiberacao.ini"));
        EXPECT_FALSE(QFile::exists(pasta + "/orvalisLiberacao.sig"));
    }
}

}  // namespace
}  // namespace orvalis
