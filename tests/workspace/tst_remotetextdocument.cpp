#include "ScriptedDialogs.h"
#include "StoreFixture.h"
#include "TestMain.h"
#include "TextDocument.h"

#include <QApplication>
#include <QSignalSpy>

using namespace StoreFixture;

namespace {

const QString kConflict =
    QStringLiteral("远程文件已被其他程序修改。请另存为本机文件，重新打开远程文件后再合并修改。");

} // namespace

// Remote texts against the loopback sshd: open, save, a conflict, edits during the upload, save as.
class RemoteTextDocumentTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RemoteFolder> m_remote;
    std::optional<SSHService> m_service;
    QTemporaryDir m_local;

    // A remote text opened the way the workspace opens it: the bytes read from the server.
    std::unique_ptr<TextDocument> open(const QString& name, const QByteArray& bytes)
    {
        m_remote->write(name, bytes);
        const QString path = m_remote->file(name);
        const QByteArray fetched = TestTasks::wait(m_service->readTextFile(path));
        return std::make_unique<TextDocument>(RemoteDocumentSource(*m_service, path), fetched);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_local.isValid());
        clearApplicationFolder();
        const Server server = TestHosts::passwordServer();
        trust(server);
        m_service.emplace(server);
        m_remote = std::make_unique<RemoteFolder>(TestHosts::passwordUser(), QStringLiteral("text"));
    }

    void cleanupTestCase() { m_remote.reset(); }

    void openAndSave()
    {
        auto document = open(QStringLiteral("notes.txt"), "one\r\ntwo\xE2\x80\xA8\n");
        QVERIFY(!document->modified());
        QCOMPARE(document->title(), QStringLiteral("notes.txt · ") + m_service->server.title());
        QCOMPARE(document->location(), QStringLiteral("ssh://%1@%2:%3%4")
                                           .arg(m_service->server.username, m_service->server.host)
                                           .arg(m_service->server.port)
                                           .arg(m_remote->file(QStringLiteral("notes.txt"))));
        document->setText(document->text() + QStringLiteral("三\r\n"));
        QSignalSpy modified(document.get(), &TextDocument::modifiedChanged);
        QVERIFY(TestTasks::wait(document->save()));
        QCOMPARE(readFile(m_remote->file(QStringLiteral("notes.txt"))),
                 QByteArray("one\r\ntwo\xE2\x80\xA8\n三\r\n"));
        QVERIFY(!document->modified());
        QVERIFY(!document->saving());
        QVERIFY(modified.count() >= 1);
        QVERIFY(document->url().isEmpty());

        // The next save compares against the bytes just written.
        document->setText(QStringLiteral("four"));
        QVERIFY(TestTasks::wait(document->save()));
        QCOMPARE(readFile(m_remote->file(QStringLiteral("notes.txt"))), QByteArray("four"));
    }

    // Another program changed the file: the save fails, nothing changes on either side, and a retry
    // meets the same conflict.
    void conflict()
    {
        auto document = open(QStringLiteral("conflict.txt"), "base\n");
        document->setText(QStringLiteral("mine\n"));
        m_remote->write(QStringLiteral("conflict.txt"), "theirs\n");
        QCOMPARE(TestTasks::failureOf(document->save()), kConflict);
        QVERIFY(document->modified());
        QVERIFY(!document->saving());
        QCOMPARE(readFile(m_remote->file(QStringLiteral("conflict.txt"))), QByteArray("theirs\n"));
        QCOMPARE(TestTasks::failureOf(document->save()), kConflict);
    }

    // Edits made while the upload runs stay modified afterwards; meanwhile a second save and the
    // close approval refuse at once, without a dialog.
    void editsDuringUpload()
    {
        ScriptedDialogs dialogs; // any dialog would fail the test
        auto document = open(QStringLiteral("busy.txt"), "start\n");
        document->setText(QStringLiteral("sent\n"));
        QCoro::Task<bool> running = document->save();
        QVERIFY(document->saving());
        QVERIFY(!TestTasks::wait(document->save()));
        QVERIFY(!TestTasks::wait(document->approveClose()));
        document->setText(QStringLiteral("sent\nand typed during the upload\n"));
        QVERIFY(TestTasks::wait(std::move(running)));
        QVERIFY(!document->saving());
        QCOMPARE(readFile(m_remote->file(QStringLiteral("busy.txt"))), QByteArray("sent\n"));
        QVERIFY(document->modified());
        QCOMPARE(dialogs.alerts().size(), 0);

        // The baseline is the bytes sent: the next save goes through.
        QVERIFY(TestTasks::wait(document->save()));
        QCOMPARE(readFile(m_remote->file(QStringLiteral("busy.txt"))),
                 QByteArray("sent\nand typed during the upload\n"));
        QVERIFY(!document->modified());
    }

    // Save As of a remote text writes a local copy; the text stays remote, as modified as before, and
    // its server file is untouched.
    void saveAs()
    {
        ScriptedDialogs dialogs;
        auto document = open(QStringLiteral("export.txt"), "remote\r\n");
        document->setText(QStringLiteral("remote\r\nedited"));
        const QString copy = m_local.filePath(QStringLiteral("export copy.txt"));
        dialogs.answerPanel(copy);
        QVERIFY(TestTasks::wait(document->save(true)));
        QCOMPARE(readFile(copy), QByteArray("remote\r\nedited"));
        QVERIFY(document->modified());
        QVERIFY(document->remote());
        QCOMPARE(document->title(), QStringLiteral("export.txt · ") + m_service->server.title());
        QCOMPARE(readFile(m_remote->file(QStringLiteral("export.txt"))), QByteArray("remote\r\n"));

        // The close approval's "保存" saves to the server.
        dialogs.answerAlert(QStringLiteral("保存"));
        QVERIFY(TestTasks::wait(document->approveClose()));
        QCOMPARE(readFile(m_remote->file(QStringLiteral("export.txt"))), QByteArray("remote\r\nedited"));
    }
};

PELVAR_TEST_MAIN_WITH(QApplication, RemoteTextDocumentTest)

#include "tst_remotetextdocument.moc"
