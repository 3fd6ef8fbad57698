/*
 * Turns each remote operation into runs of the OpenSSH clients. Every public method copies the
 * service and forwards to a coroutine in the anonymous namespace. The ssh and sftp runs get the
 * common options and the askpass environment, a timeout and the caller's cancellation; the
 * coroutine then interprets their output. Listing, walking the local tree and hashing go through
 * BackgroundWork after the remote step. Saving a text file chains the other operations: it rereads
 * the file, compares it with the baseline, uploads to a staged copy beside the target and runs the
 * verified replace, removing the staged copy when any step fails.
 */
#include "SSHService.h"

#include "AppError.h"
#include "AtomicFile.h"
#include "BackgroundWork.h"
#include "Command.h"
#include "LeftOutEntries.h"
#include "ListingParser.h"
#include "Paths.h"
#include "PlatformError.h"
#include "RemoteScripts.h"
#include "SftpBatch.h"
#include "Utf8.h"
#include "WorkingFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QUuid>
#include <exception>

namespace {

// Absolute paths, so the client programs are never looked up through PATH.
const QString kSsh = QStringLiteral("/usr/bin/ssh");
const QString kSftp = QStringLiteral("/usr/bin/sftp");
const QString kKeyscan = QStringLiteral("/usr/bin/ssh-keyscan");
const QString kKeygen = QStringLiteral("/usr/bin/ssh-keygen");
constexpr double kRemoteCommandTimeout = 60;
constexpr double kKeyscanTimeout = 15;
constexpr double kKeygenTimeout = 30;
constexpr double kTransferTimeout = 86400;

// The askpass program is the explicit executable when one is given, else the running application's
// own file. When Qt cannot tell that path it falls back to argv[0], and without an application
// object it is empty.
QString askpassProgram(const SSHService& service)
{
    if (service.askpassExecutable) {
        return *service.askpassExecutable;
    }
    if (!QCoreApplication::instance()) {
        return QString();
    }
    const QString program = QCoreApplication::applicationFilePath();
    return program.isEmpty() ? QCoreApplication::arguments().value(0) : program;
}

QCoro::Task<QByteArray> executeTask(SSHService service, QString script, CancellationPtr cancellation)
{
    service.server.validate();
    QStringList arguments = service.options();
    // The script never passes through the login shell's parser: that shell only starts /bin/sh, which
    // reads the script from ssh's standard input.
    arguments << QStringLiteral("-p") << QString::number(service.server.port) << QStringLiteral("-l")
              << service.server.username << service.server.host << RemoteScripts::loginCommand();
    // environment() rewrites askpass.sh before every run, so the script always names the current
    // askpass program. It can throw before any process starts.
    const Command::Environment environment = service.environment();
    const CommandResult result = co_await Command::run(kSsh, arguments, environment, kRemoteCommandTimeout,
                                                       cancellation, RemoteScripts::standardInput(script));
    // Cancellation is checked before the status, so a run ended by SIGTERM reports cancellation
    // rather than the failed status that Command::checked would turn into an error.
    throwIfCancelled(cancellation);
    co_return Command::checked(result);
}

QCoro::Task<HostTrust> scanHostTask(SSHService service, CancellationPtr cancellation)
{
    service.server.validate();
    Paths::prepare();
    const QStringList scanArguments = {QStringLiteral("-T"), QStringLiteral("8"),
                                       QStringLiteral("-p"), QString::number(service.server.port),
                                       QStringLiteral("-t"), QStringLiteral("ed25519,ecdsa,rsa"),
                                       service.server.host};
    // No askpass variables are added here: neither ssh-keyscan nor ssh-keygen authenticates
    // against the server.
    const Command::Environment ownEnvironment;
    // The scan's outcome is decided by what ssh-keyscan printed, not by its status; a cancellation
    // ends it like any other early end.
    const CommandResult scan =
        co_await Command::run(kKeyscan, scanArguments, ownEnvironment, kKeyscanTimeout, cancellation);
    // Empty output means no host key came back, whatever the exit status. The scanner's error text
    // is appended to the message.
    if (scan.output.isEmpty()) {
        throw AppError(QStringLiteral("无法获取服务器指纹。请检查网络、地址、端口或 VPN。\n") + scan.error);
    }
    // ssh-keygen -l reads keys from a file name, so the scanned lines are first written to a fresh
    // working file.
    const WorkingFile keys(WorkingFile::freshPath(QString(), QString()));
    keys.write(scan.output);
    const QStringList keygenArguments = {QStringLiteral("-lf"), keys.path()};
    const CommandResult fingerprints =
        co_await Command::run(kKeygen, keygenArguments, ownEnvironment, kKeygenTimeout, cancellation);
    // HostTrust takes the raw scan output and the fingerprint listing, decoded leniently. A
    // failing ssh-keygen run throws through Command::checked.
    co_return HostTrust(service.server, scan.output, Utf8::decodeLossy(Command::checked(fingerprints)));
}

QCoro::Task<SSHService::Listing> listTask(SSHService service, QString path, CancellationPtr cancellation)
{
    const QString script = SSHService::listingScript(path);
    const QByteArray reply = co_await service.execute(script, cancellation);
    // The lambda captures the reply by value, so the background job owns its own bytes while it
    // parses and sorts them.
    auto parse = [reply] {
        return SSHService::parseListing(reply);
    };
    QCoro::Task<SSHService::Listing> parsing = BackgroundWork::run(std::move(parse));
    co_return co_await std::move(parsing);
}

QCoro::Task<bool> existsTask(SSHService service, QString path, CancellationPtr cancellation)
{
    const QString script = RemoteScripts::existence(path);
    const QByteArray reply = co_await service.execute(script, cancellation);
    // The test uses endsWith rather than equality because login output may come before the answer:
    // a reply of "Welcome\nyes" counts as yes.
    co_return Utf8::decodeLossy(reply).endsWith(QLatin1String("yes"));
}

QCoro::Task<void> transferTask(SSHService service, bool upload, QString source, QString destination,
                               CancellationPtr cancellation)
{
    // The batch file holds the sftp commands. With -b, sftp reads its commands from that file and
    // stops at the first one that fails.
    const QByteArray batchText = SftpBatch::text(upload, source, destination);
    const WorkingFile batch(WorkingFile::freshPath(QStringLiteral("transfer-"), QStringLiteral(".txt")));
    batch.write(batchText);
    QStringList arguments = service.options();
    arguments << QStringLiteral("-P") << QString::number(service.server.port) << QStringLiteral("-b")
              << batch.path() << SftpBatch::login(service.server);
    const Command::Environment environment = service.environment();
    const CommandResult result =
        co_await Command::run(kSftp, arguments, environment, kTransferTimeout, cancellation);
    throwIfCancelled(cancellation);
    // The status is checked first, so a failed sftp run throws before any search for skipped
    // entries.
    Command::checked(result);
    QStringList leftOut;
    if (upload) {
        // sftp names a skipped upload entry without its folder: the local tree itself tells.
        auto walk = [source] {
            return LeftOutEntries::ofLocalTree(source);
        };
        QCoro::Task<QStringList> walking = BackgroundWork::run(std::move(walk));
        leftOut = co_await std::move(walking);
        throwIfCancelled(cancellation);
    } else {
        // For a download, the skipped entries are worked out from the source and sftp's error
        // text.
        leftOut = LeftOutEntries::ofDownload(source, result.error);
    }
    if (!leftOut.isEmpty()) {
        throw AppError(LeftOutEntries::message(leftOut));
    }
}

QCoro::Task<QByteArray> readTextFileTask(SSHService service, QString path, CancellationPtr cancellation)
{
    // The script asks for limit + 1 bytes so an oversize file can be told apart. A file of exactly
    // 5242880 bytes arrives whole and passes, while a larger one arrives as 5242881 bytes and is
    // refused rather than shown cut short.
    const QString script = RemoteScripts::textRead(path, SSHService::textLimit);
    const QByteArray reply = co_await service.execute(script, cancellation);
    // Whatever the login printed comes before the marker; the file's bytes follow it.
    const QByteArray marker = RemoteScripts::textMarker();
    const int start = reply.indexOf(marker);
    if (start < 0) {
        throw AppError(QStringLiteral("服务器返回了无法识别的文件内容。"));
    }
    // Everything after the first marker is the file's content, trailing newline included.
    const QByteArray bytes = reply.mid(start + marker.size());
    if (bytes.size() > SSHService::textLimit) {
        throw AppError(QStringLiteral("文本文件超过 5 MB，请下载后编辑；不会打开截断内容。"));
    }
    // A NUL byte passes the UTF-8 check, so it is refused separately.
    if (bytes.contains('\0') || !Utf8::isValid(bytes)) {
        throw AppError(QStringLiteral("该文件不是 UTF-8 文本，请下载后使用其他应用打开。"));
    }
    co_return bytes;
}

QCoro::Task<QString> digestOf(const QByteArray& bytes)
{
    // toHex() gives lower-case hex, the form that sha256sum and shasum print, so the replace
    // script can compare the two as plain text.
    auto hash = [bytes] {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    };
    return BackgroundWork::run(std::move(hash));
}

// Copy of the target beside it, the new content uploaded onto the copy, then the verified replace.
QCoro::Task<void> replaceThroughStagedCopy(SSHService service, QString path, QString staged, QString staging,
                                           QByteArray baseline, CancellationPtr cancellation)
{
    // The copy is made first, so the staged file already carries the target's attributes when the
    // upload overwrites its content.
    const QString copy = RemoteScripts::stagedCopy(path, staged);
    co_await service.execute(copy, cancellation);
    co_await service.transfer(true, staging, staged, cancellation);
    // The digest is taken over the baseline, not the new data. The remote replace therefore
    // refuses when the target no longer matches what the editor opened.
    QCoro::Task<QString> hashing = digestOf(baseline);
    const QString digest = co_await std::move(hashing);
    const QString replace = RemoteScripts::replace(path, staged, digest);
    co_await service.execute(replace, cancellation);
}

QCoro::Task<void> saveTextFileTask(SSHService service, QString path, QByteArray data, QByteArray baseline,
                                   CancellationPtr cancellation)
{
    // This check comes before any remote work. At exactly 5242880 bytes the save still goes on.
    if (data.size() > SSHService::textLimit) {
        throw AppError(QStringLiteral("文本超过 5 MB，请另存为本机文件。"));
    }
    // This reread catches changes made before anything is uploaded. The digest check inside the
    // replace script catches changes made after this read.
    const QByteArray current = co_await service.readTextFile(path, cancellation);
    if (current != baseline) {
        throw AppError(
            QStringLiteral("远程文件已被其他程序修改。请另存为本机文件，重新打开远程文件后再合并修改。"));
    }
    const QString stagingPath = WorkingFile::freshPath(QStringLiteral("edit-"), QStringLiteral(".txt"));
    // The staged name sits in the target's own folder, so the final mv stays within that folder.
    // The random UUID keeps two saves of the same folder from sharing a staged name.
    const QString staged = Paths::join(Paths::parent(path), QStringLiteral(".pelvar-edit-") +
                                                                Server::uuidText(QUuid::createUuid()));
    // The local staging file is private (mode 0600). The mode on the server comes from the target,
    // through chmod in the replace script.
    AtomicFile::write(stagingPath, data, 0600);
    WorkingFile staging(stagingPath);

    // The exception is kept and handled after the try block because co_await may not appear inside
    // a catch handler. The clean-up runs afterwards and the original exception is rethrown.
    std::exception_ptr failure;
    try {
        co_await replaceThroughStagedCopy(service, path, staged, stagingPath, baseline, cancellation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            // rm -f succeeds even when the staged copy was never made, for example when the copy
            // step itself failed.
            const QString cleanup = RemoteScripts::stagedCleanup(staged);
            co_await service.execute(cleanup, cancellation);
        } catch (...) {
            // The clean-up is best effort; the save reports its own failure.
        }
        staging.remove();
        std::rethrow_exception(failure);
    }
}

} // namespace

SSHService::SSHService(Server server_, std::optional<QString> askpassExecutable_)
    : server(std::move(server_)), askpassExecutable(std::move(askpassExecutable_))
{}

QString SSHService::knownHosts() const
{
    // Each server has its own known-hosts file named by its id, so a key trusted for one server is
    // never accepted for another.
    return Paths::support() + QStringLiteral("/known_hosts_") + server.idString();
}

QStringList SSHService::options() const
{
    // -F /dev/null ignores the user's ssh configuration. StrictHostKeyChecking=yes with only the
    // per-server file makes an unknown host key fail the run, so scanHost and trust must come
    // first. BatchMode=no leaves password prompts to askpass, and NumberOfPasswordPrompts=1 makes
    // a wrong password fail at once instead of asking again. The known-hosts path is double-quoted
    // inside the option value so that a path with spaces stays whole.
    QStringList options = {
        QStringLiteral("-F"), QStringLiteral("/dev/null"),
        QStringLiteral("-o"), QStringLiteral("ConnectTimeout=12"),
        QStringLiteral("-o"), QStringLiteral("ServerAliveInterval=15"),
        QStringLiteral("-o"), QStringLiteral("ServerAliveCountMax=2"),
        QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=yes"),
        QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=\"") + knownHosts() + QLatin1Char('"'),
        QStringLiteral("-o"), QStringLiteral("GlobalKnownHostsFile=/dev/null"),
        QStringLiteral("-o"), QStringLiteral("NumberOfPasswordPrompts=1"),
        QStringLiteral("-o"), QStringLiteral("BatchMode=no"),
        QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR"),
        QStringLiteral("-o"), QStringLiteral("ForwardAgent=no"),
        QStringLiteral("-o"), QStringLiteral("ClearAllForwardings=yes"),
    };
    if (server.auth == Server::Auth::key) {
        options << QStringLiteral("-o") << QStringLiteral("PreferredAuthentications=publickey");
        // IdentitiesOnly=yes restricts ssh to the given key file.
        if (!server.keyPath.isEmpty()) {
            options << QStringLiteral("-i") << Paths::expandTilde(server.keyPath) << QStringLiteral("-o")
                    << QStringLiteral("IdentitiesOnly=yes");
        }
    } else {
        options << QStringLiteral("-o")
                << QStringLiteral("PreferredAuthentications=password,keyboard-interactive")
                << QStringLiteral("-o") << QStringLiteral("PubkeyAuthentication=no");
    }
    return options;
}

QMap<QString, QString> SSHService::environment() const
{
    Paths::prepare();
    const QString script = Paths::support() + QStringLiteral("/askpass.sh");
    const QString text = QStringLiteral("#!/bin/sh\nexec ") + Paths::shell(askpassProgram(*this)) +
                         QStringLiteral(" --askpass \"$@\"\n");
    // Mode 0700 lets ssh run the script directly. The script execs this program with --askpass, so
    // ProcessEntry answers the prompt instead of starting the application.
    AtomicFile::write(script, text.toUtf8(), 0700);
    QMap<QString, QString> environment;
    // SSH_ASKPASS_REQUIRE=force makes ssh use the askpass program even when a terminal is
    // attached. PELVAR_CREDENTIAL passes the server id on to the askpass process.
    environment.insert(QStringLiteral("SSH_ASKPASS"), script);
    environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral("pelvar:0"));
    environment.insert(QStringLiteral("PELVAR_CREDENTIAL"), server.idString());
    return environment;
}

QCoro::Task<QByteArray> SSHService::execute(QString script, CancellationPtr cancellation) const
{
    return executeTask(*this, std::move(script), std::move(cancellation));
}

QCoro::Task<HostTrust> SSHService::scanHost(CancellationPtr cancellation) const
{
    return scanHostTask(*this, std::move(cancellation));
}

void SSHService::trust(const QByteArray& keys) const
{
    // The whole file is written anew, so keys trusted earlier for this server are dropped.
    AtomicFile::write(knownHosts(), keys, 0600);
}

QString SSHService::listingScript(const QString& path)
{
    return RemoteScripts::listing(path);
}

SSHService::Listing SSHService::parseListing(const QByteArray& reply)
{
    ListingParser::Result parsed = ListingParser::parse(reply);
    // Entries are sorted once here, so every caller of list() gets them in pane order.
    return Listing{std::move(parsed.directory), FileEntry::sorted(parsed.entries)};
}

QCoro::Task<SSHService::Listing> SSHService::list(QString path, CancellationPtr cancellation) const
{
    return listTask(*this, std::move(path), std::move(cancellation));
}

QCoro::Task<bool> SSHService::exists(QString path, CancellationPtr cancellation) const
{
    return existsTask(*this, std::move(path), std::move(cancellation));
}

QCoro::Task<void> SSHService::transfer(bool upload, QString source, QString destination,
                                       CancellationPtr cancellation) const
{
    return transferTask(*this, upload, std::move(source), std::move(destination), std::move(cancellation));
}

QCoro::Task<QByteArray> SSHService::readTextFile(QString path, CancellationPtr cancellation) const
{
    return readTextFileTask(*this, std::move(path), std::move(cancellation));
}

QCoro::Task<void> SSHService::saveTextFile(QString path, QByteArray data, QByteArray baseline,
                                           CancellationPtr cancellation) const
{
    return saveTextFileTask(*this, std::move(path), std::move(data), std::move(baseline),
                            std::move(cancellation));
}
