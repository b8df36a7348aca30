/*
 * Runs openssl to make a certificate authority and a server certificate for one host in a
 * temporary folder, and certutil to put that authority into a home's NSS database. The constructor
 * does all the making and stops at the first failure, whose text it keeps in error_; an empty
 * error_ is what ready() takes as success. trust_in_home() needs the finished authority file, so
 * it hands back the kept error when there is none.
 */
#include "tests/support/test_authority.h"

#include <filesystem>

#include <QProcess>
#include <QStringList>

#include "tests/support/temp_home.h"

namespace quendal::test {

namespace {

// Runs a tool with its arguments (no shell in between); its output when it fails.
std::expected<void, std::string> run_tool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Merged, so that what a tool writes to standard error is part of the text read for the
    // failure message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return std::unexpected(program.toStdString() + " could not be started");
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Gives the killed process time to end before the QProcess is destroyed.
        process.waitForFinished(5000);
        return std::unexpected(program.toStdString() + " did not finish");
    }
    // The exit code means something only after a normal exit, so a crash is checked for first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::unexpected(program.toStdString() + " " + arguments.join(' ').toStdString() + ": " +
                               process.readAll().toStdString());
    return {};
}

}  // namespace

TestAuthority::TestAuthority(std::string host) : host_(std::move(host))
{
    if (!dir_.isValid()) {
        error_ = "no temporary folder";
        return;
    }
    const QString authority_key = dir_.filePath("authority.key");
    const QString request = dir_.filePath("server.csr");
    const QString extensions = dir_.filePath("server.ext");
    const QString host_name = QString::fromStdString(host_);
    // The server certificate names its host in the subject alternative name, which is all a browser
    // reads; two days of validity outlast any test.
    write_file(extensions.toStdString(),
               "basicConstraints=critical,CA:FALSE\n"
               "keyUsage=critical,digitalSignature,keyEncipherment\n"
               "extendedKeyUsage=serverAuth\n"
               "subjectAltName=DNS:" +
                   host_ + "\n");
    // The order matters: the first step makes the authority's key and certificate, the second the
    // server's key and request, and the third signs that request with the files of the first,
    // adding the extensions written above.
    const QList<QStringList> steps = {
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", authority_key, "-out",
         QString::fromStdString(authority_file()), "-days", "2", "-subj", "/CN=Quendal test authority", "-addext",
         "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
        {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", QString::fromStdString(key_file()), "-out", request,
         "-subj", "/CN=" + host_name},
        {"x509", "-req", "-in", request, "-CA", QString::fromStdString(authority_file()), "-CAkey", authority_key,
         "-CAcreateserial", "-days", "2", "-extfile", extensions, "-out", QString::fromStdString(certificate_file())},
    };
    for (const QStringList& step : steps) {
        if (auto done = run_tool("openssl", step); !done) {
            error_ = done.error();
            return;
        }
    }
}

std::expected<void, std::string> TestAuthority::trust_in_home(const std::string& home) const
{
    if (!ready())
        return std::unexpected(error_);
    const std::string folder = home + "/.pki/nssdb";
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    if (failed)
        return std::unexpected("cannot make " + folder + ": " + failed.message());
    const QString database = QString::fromStdString("sql:" + folder);
    // "-N" makes a new database, so a home that already has cert9.db skips it and keeps its
    // entries.
    if (!std::filesystem::exists(folder + "/cert9.db"))
        if (auto made = run_tool("certutil", {"-N", "-d", database, "--empty-password"}); !made)
            return made;
    // The three fields of "-t" stand for TLS, email and object signing; "C,," sets only the first,
    // as an issuer of server certificates.
    return run_tool("certutil", {"-A", "-d", database, "-n", "Quendal test authority", "-t", "C,,", "-i",
                                 QString::fromStdString(authority_file())});
}

}  // namespace quendal::test
