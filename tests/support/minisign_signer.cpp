/*
 * Produces signatures with the real minisign program. The constructor creates a key pair in a
 * temporary directory, and each signing writes the content there, runs the program and reads the
 * signature file back. Signings reuse the same file names, so they must not overlap. The public
 * key and the result of `sign` are the base64 of the whole file text, comment lines included.
 */
#include "tests/support/minisign_signer.h"

#include <QByteArray>
#include <QProcess>

#include "tests/support/temp_home.h"

namespace quendal::test {

namespace {

bool run_minisign(const QStringList& args)
{
    QProcess process;
    // A prompt meets end of input here and can't wait for someone to type.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("minisign"), args);
    // A program that could not be started also makes `waitForFinished` return false.
    return process.waitForFinished(30'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace

std::string base64(const std::string& bytes)
{
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

MinisignSigner::MinisignSigner()
{
    // -W creates the secret key without a password, so later signings need no prompt.
    ok_ = dir_.isValid() && run_minisign({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"),
                                          dir_.filePath(QStringLiteral("key.pub")), QStringLiteral("-s"),
                                          dir_.filePath(QStringLiteral("key.sec"))});
}

std::string MinisignSigner::configured_public_key() const
{
    return base64(read_file(dir_.filePath(QStringLiteral("key.pub")).toStdString()));
}

std::string MinisignSigner::signature_file(const std::string& content, const std::string& trusted_comment,
                                           bool legacy) const
{
    const QString file = dir_.filePath(QStringLiteral("signed"));
    const QString signature = dir_.filePath(QStringLiteral("signed.minisig"));
    write_file(file.toStdString(), content);
    QStringList args{QStringLiteral("-S"),
                     QStringLiteral("-s"),
                     dir_.filePath(QStringLiteral("key.sec")),
                     QStringLiteral("-m"),
                     file,
                     QStringLiteral("-x"),
                     signature,
                     QStringLiteral("-t"),
                     QString::fromStdString(trusted_comment)};
    if (legacy)
        args << QStringLiteral("-l");
    // An empty string reports the failure, and `sign` passes it on.
    if (!run_minisign(args))
        return {};
    return read_file(signature.toStdString());
}

std::string MinisignSigner::sign(const std::string& content, const std::string& trusted_comment, bool legacy) const
{
    const std::string file = signature_file(content, trusted_comment, legacy);
    return file.empty() ? std::string() : base64(file);
}

}  // namespace quendal::test
