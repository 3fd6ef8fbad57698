/*
 * Exercises the server editor sheet against a real Store and keyring. Each test slot gets a fresh
 * support folder, store and shown host window from init, opens an editor through open(), and
 * drives it with simulated keys and clicks. It then checks both the widgets and what the store and
 * Secrets hold afterwards. The helpers retype and toggle go through real input events, so the
 * editor's own edit-end and toggle handling runs. Data-driven slots pair a _data function that
 * declares columns and rows with a body that fetches one row per run.
 */
#include "Paths.h"
#include "SSHService.h"
#include "Secrets.h"
#include "ServerEditor.h"
#include "Store.h"
#include "SymbolLabel.h"
#include "TestMain.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <memory>

namespace {

// Error text the store gives when host, user name or port fail its check; portField and
// failedSaveShowsTheErrorInside compare it verbatim.
const QString kInvalid = QStringLiteral("请填写有效的主机地址、用户名和端口。主机地址不包含 ssh://。");

// Replaces the text of a field as a user would: select everything, type the new text.
void retype(QLineEdit* field, const QString& text)
{
    // Focus first so the key events reach this field, and select all so the typing replaces the
    // old text instead of inserting into it.
    field->setFocus();
    field->selectAll();
    if (text.isEmpty()) {
        // For empty text Backspace deletes the selection, because keyClicks with an empty string
        // would type nothing and leave the old text in place.
        QTest::keyClick(field, Qt::Key_Backspace);
    } else {
        QTest::keyClicks(field, text);
    }
}

// Clicks the switch on its indicator.
void toggle(QCheckBox* box)
{
    // The point is 6 pixels in from the left edge at half the box's height, so the click lands
    // before the box's text.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
}

// Fills name, host and user; every other field keeps Server's defaults, so a save with it passes
// the store's check.
Server validServer()
{
    Server server;
    server.name = QStringLiteral("开发");
    server.host = QStringLiteral("127.0.0.1");
    server.username = QStringLiteral("someone");
    return server;
}

} // namespace

// The server editor sheet against a real store (saved-server file, keyring).
class ServerEditorTest : public QObject
{
    Q_OBJECT

private:
    // Recreated in init for every test slot, so no test sees servers saved by another.
    std::unique_ptr<Store> m_store;
    // Parent for each editor, so the sheet opens over a shown, active window.
    std::unique_ptr<QWidget> m_window;

    // QDialog::open shows the sheet window-modal and returns at once, so the test can keep driving
    // it; a failed exposure wait only warns, leaving the test's own checks to report. The editor
    // is destroyed when the caller's pointer goes out of scope.
    std::unique_ptr<ServerEditor> open(const Server& server)
    {
        auto editor = std::make_unique<ServerEditor>(*m_store, server, m_window.get());
        editor->open();
        if (!QTest::qWaitForWindowExposed(editor.get())) {
            qWarning("editor not exposed");
        }
        return editor;
    }

private Q_SLOTS:
    void init()
    {
        // The folder must be wiped before the Store is built, so init starts from no saved
        // servers.
        QDir(Paths::support()).removeRecursively();
        m_store = std::make_unique<Store>();
        m_store->init();
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 700);
        m_window->show();
        m_window->activateWindow();
    }

    void cleanup()
    {
        // Writes an empty secret under each saved server's id before the store goes, overwriting
        // what the test put in the keyring.
        for (const Server& server : m_store->servers()) {
            Secrets::save(QString(), server.idString());
        }
        m_window.reset();
        m_store.reset();
    }

    // A default Server opens at the fixed 540×620 size with port 22, the current user name and
    // password login. The key path is hidden, the toggle is off and no error shows, and save is
    // the default button.
    void newServerStartsWithDefaults()
    {
        auto editor = open(Server());
        QCOMPARE(editor->size(), QSize(540, 620));
        QCOMPARE(editor->nameField()->text(), QString());
        QCOMPARE(editor->nameField()->placeholderText(), QStringLiteral("例如：开发服务器"));
        QCOMPARE(editor->hostField()->text(), QString());
        QCOMPARE(editor->portField()->text(), QStringLiteral("22"));
        QCOMPARE(editor->userField()->text(), Server::currentUserName());
        QVERIFY(editor->passwordButton()->isChecked());
        QVERIFY(!editor->keyPathField()->isVisible());
        QCOMPARE(editor->secretLabel()->text(), QStringLiteral("密码"));
        QCOMPARE(editor->secretField()->text(), QString());
        QCOMPARE(editor->secretField()->echoMode(), QLineEdit::Password);
        // A screen reader names the secret field by its label.
        QCOMPARE(QAccessible::queryAccessibleInterface(editor->secretField())->text(QAccessible::Name),
                 QStringLiteral("密码"));
        QVERIFY(!editor->clearSecretToggle()->isChecked());
        QCOMPARE(editor->initialPathField()->text(), QString());
        QVERIFY(!editor->errorLabel()->isVisible());
        QCOMPARE(editor->hintLabel()->text(),
                 QStringLiteral("凭据保存在系统钥匙串。密钥也支持 ssh-agent；首次连接需要确认服务器指纹。 "));
        QVERIFY(editor->saveButton()->isDefault());
    }

    // The title sits at the top of the sheet and the buttons at its bottom, whichever rows show.
    void titleAtTheTopButtonsAtTheBottom_data()
    {
        // Key login adds the key path row and a failed save adds the error line, so the rows
        // change how much the sheet holds.
        QTest::addColumn<bool>("keyLogin");
        QTest::addColumn<bool>("withError");
        QTest::newRow("password login") << false << false;
        QTest::newRow("key login") << true << false;
        QTest::newRow("key login, error line") << true << true;
    }

    void titleAtTheTopButtonsAtTheBottom()
    {
        QFETCH(bool, keyLogin);
        QFETCH(bool, withError);
        Server server = validServer();
        server.auth = keyLogin ? Server::Auth::key : Server::Auth::password;
        // An empty host makes the save fail, which brings up the error line.
        server.host = withError ? QString() : server.host;
        auto editor = open(server);
        if (withError) {
            editor->save();
            QVERIFY(editor->errorLabel()->isVisible());
        }
        // Delivers pending layout requests so the geometry below includes the newly shown error
        // row.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(editor->size(), QSize(540, 620));
        auto* title = editor->findChild<SymbolLabel*>();
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("SSH 服务器"));
        // The title's top edge sits 24 pixels below the sheet's top.
        QCOMPARE(title->mapTo(editor.get(), QPoint()).y(), 24);
        const QRect save(editor->saveButton()->mapTo(editor.get(), QPoint()), editor->saveButton()->size());
        // QRect::bottom is the last pixel row, so +1 gives the button's lower edge, which must be
        // 620 − 24 = 596.
        QCOMPARE(save.bottom() + 1, 620 - 24);
        // The lowest content row is the error line when it shows, else the hint; it must end above
        // the save button so the rows never overlap the buttons.
        QWidget* lowest = withError ? static_cast<QWidget*>(editor->errorLabel()) : editor->hintLabel();
        QVERIFY(lowest->mapTo(editor.get(), QPoint(0, lowest->height())).y() < save.top());
    }

    // Host and user name lose surrounding blanks; every other field goes to the store as typed, and
    // the form keeps what was typed.
    void saveTrimsHostAndUserOnly()
    {
        auto editor = open(Server());
        editor->nameField()->setText(QStringLiteral("  名字 "));
        editor->hostField()->setText(QStringLiteral(" 127.0.0.1\t "));
        editor->userField()->setText(QStringLiteral("\tsomeone  "));
        editor->initialPathField()->setText(QStringLiteral(" /tmp "));
        // Counts finished signals, so the check below proves the sheet closed exactly once.
        QSignalSpy finished(editor.get(), &QDialog::finished);
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);

        QCOMPARE(finished.size(), 1);
        QCOMPARE(editor->result(), int(QDialog::Accepted));
        QCOMPARE(m_store->servers().size(), 1);
        const Server saved = m_store->servers().constFirst();
        QCOMPARE(saved.name, QStringLiteral("  名字 "));
        QCOMPARE(saved.host, QStringLiteral("127.0.0.1"));
        QCOMPARE(saved.username, QStringLiteral("someone"));
        QCOMPARE(saved.initialPath, QStringLiteral(" /tmp "));
        // The stored id comes from the editor's server, so the caller can find the saved entry.
        QCOMPARE(saved.id, editor->server().id);
        // A successful save also selects the saved server.
        QCOMPARE(m_store->selectedServer(), saved.id);
        // Trimming applies only to the stored copy; the editor's server keeps the host as typed.
        QCOMPARE(editor->server().host, QStringLiteral(" 127.0.0.1\t "));
    }

    // The port field takes digits only; what is not a whole number keeps the last value, shown again
    // when editing ends; ports out of range reach the store's check.
    void portField_data()
    {
        // saves is false where the store rejects the port, which keeps the sheet open with the
        // error.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shownAfter");
        QTest::addColumn<bool>("saves");
        QTest::newRow("2222") << QStringLiteral("2222") << QStringLiteral("2222") << true;
        // Under the German default locale a locale-formatted number would read 65.535; the row
        // expects plain digits.
        QTest::newRow("65535 without grouping") << QStringLiteral("65535") << QStringLiteral("65535") << true;
        QTest::newRow("0 to the error") << QStringLiteral("0") << QStringLiteral("0") << false;
        QTest::newRow("65536 to the error") << QStringLiteral("65536") << QStringLiteral("65536") << false;
        // An empty field is no whole number, so the previous 22 stays and is shown again when
        // editing ends.
        QTest::newRow("empty keeps 22") << QString() << QStringLiteral("22") << true;
        // The field refuses letters, so nothing changes and 22 stays.
        QTest::newRow("letters are not typed") << QStringLiteral("ab") << QStringLiteral("22") << true;
    }

    void portField()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shownAfter);
        QFETCH(bool, saves);
        // German groups thousands with a dot, so any locale-based formatting of the port would
        // show up in the comparisons.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); // a locale that groups digits
        auto editor = open(validServer());
        retype(editor->portField(), typed);
        // Moving focus away ends the port's editing; processEvents delivers the focus change
        // before the checks.
        editor->nameField()->setFocus(); // editing ends
        QApplication::processEvents();
        QCOMPARE(editor->portField()->text(), shownAfter);
        // The editor's server follows the shown text as soon as editing ends, not only on save.
        QCOMPARE(QString::number(editor->server().port), shownAfter);

        editor->save();
        // Back to the C locale so later tests do not run under German formatting.
        QLocale::setDefault(QLocale::c());
        if (saves) {
            QVERIFY(!editor->error());
            QCOMPARE(QString::number(m_store->servers().constFirst().port), shownAfter);
        } else {
            // On rejection the error is the store's text, the sheet stays visible and nothing
            // reaches the store.
            QCOMPARE(editor->error(), kInvalid);
            QVERIFY(editor->isVisible());
            QVERIFY(m_store->servers().isEmpty());
        }
    }

    // Return runs the save from any field; it ends the port's editing first, so the shown port is saved.
    void returnSavesEscapeCancels()
    {
        {
            auto editor = open(validServer());
            // Empties the port and presses Return in the same field, so the 22 restored at edit
            // end is what gets saved.
            retype(editor->portField(), QString());
            QTest::keyClick(editor->portField(), Qt::Key_Return);
            QCOMPARE(editor->result(), int(QDialog::Accepted));
            QCOMPARE(m_store->servers().size(), 1);
            QCOMPARE(m_store->servers().constFirst().port, qint64(22));
        }
        {
            // The second block reopens the server the first block saved.
            Server saved = m_store->servers().constFirst();
            auto editor = open(saved);
            // Replaces the file dialog with a chooser that returns a fixed path, so no dialog
            // blocks the test.
            editor->setKeyFileChooser(
                [](QWidget*) { return std::optional<QString>(QStringLiteral("/etc/hostname")); });
            QTest::mouseClick(editor->keyButton(), Qt::LeftButton);
            QTest::mouseClick(editor->chooseButton(), Qt::LeftButton);
            QCOMPARE(editor->keyPathField()->text(), QStringLiteral("/etc/hostname"));
            retype(editor->hostField(), QStringLiteral("example.org"));
            // Escape rejects the sheet; the key login, key path and new host must all be dropped.
            QTest::keyClick(editor->hostField(), Qt::Key_Escape);
            QVERIFY(!editor->isVisible());
            QCOMPARE(editor->result(), int(QDialog::Rejected));
            // Relies on Server's equality operator to show that the stored server is untouched.
            QCOMPARE(m_store->servers().constFirst(), saved);
        }
    }

    // A failed save shows the store's text inside the sheet, verbatim, and keeps every field; the line
    // stays while the user corrects a field, until the next save.
    void failedSaveShowsTheErrorInside()
    {
        // Recorded so the test can show that a failed save leaves the selection where it was.
        const std::optional<QUuid> before = m_store->selectedServer();
        Server server = validServer();
        // Blanks only, which trim to an empty user name and fail the store's check.
        server.username = QStringLiteral("   ");
        auto editor = open(server);
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QVERIFY(editor->isVisible());
        QVERIFY(editor->errorLabel()->isVisible());
        QCOMPARE(editor->errorLabel()->text(), kInvalid);
        // Plain text, so store messages that contain markup are shown literally.
        QCOMPARE(editor->errorLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(editor->userField()->text(), QStringLiteral("   "));
        QCOMPARE(m_store->selectedServer(), before);
        QVERIFY(m_store->servers().isEmpty());

        retype(editor->userField(), QStringLiteral("someone"));
        // Correcting the field does not hide the error; only the next save replaces it.
        QVERIFY(editor->errorLabel()->isVisible());

        QTest::mouseClick(editor->keyButton(), Qt::LeftButton);
        // A missing path containing markup-like text; the save must report the missing key file
        // instead of the earlier invalid-input text.
        editor->keyPathField()->setText(QStringLiteral("/nonexistent/<b>key</b>"));
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QCOMPARE(editor->errorLabel()->text(), QStringLiteral("找不到指定的私钥文件。"));
        QVERIFY(editor->isVisible());

        editor->keyPathField()->clear(); // key login without a path: ssh-agent or the default key
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QCOMPARE(editor->result(), int(QDialog::Accepted));
        QCOMPARE(m_store->servers().constFirst().auth, Server::Auth::key);
    }

    // A save whose file cannot be written (a folder has its name) shows the write's error inside the
    // sheet, which stays open, and changes nothing: the saved secret and host keys stay.
    void failedWriteShowsItsErrorAndChangesNothing()
    {
        const Server server = validServer();
        // Stores the server with the secret "old" so both the servers file and the keyring entry
        // exist before the failing save.
        m_store->save(server, QStringLiteral("old"), false);
        // The known-hosts path for this server; writing 5 bytes creates the file so the test can
        // show it survives.
        const QString knownHosts = SSHService(server).knownHosts();
        QFile hostKeys(knownHosts);
        QVERIFY(hostKeys.open(QIODevice::WriteOnly) && hostKeys.write("keys\n") == 5);
        hostKeys.close();
        // Replaces the servers file with a folder of the same path; mkpath also creates a child
        // folder inside it, so writing the file at that path fails.
        QVERIFY(QFile::remove(m_store->profilesURL()));
        QVERIFY(QDir().mkpath(m_store->profilesURL() + QStringLiteral("/blocked")));

        auto editor = open(server);
        // A new port and a new secret, neither of which may reach the store or the keyring.
        retype(editor->portField(), QStringLiteral("2222"));
        QTest::keyClicks(editor->secretField(), QStringLiteral("new"));
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);

        QVERIFY(editor->isVisible());
        QVERIFY(editor->errorLabel()->isVisible());
        // QVERIFY2 prints the shown text if the file name is missing from it.
        QVERIFY2(editor->errorLabel()->text().contains(QStringLiteral("servers.json")),
                 qPrintable(editor->errorLabel()->text()));
        QCOMPARE(m_store->servers(), QList<Server>{server});
        QCOMPARE(m_store->selectedServer(), server.id);
        QCOMPARE(Secrets::read(server.idString()), QStringLiteral("old"));
        QVERIFY(QFileInfo::exists(knownHosts));
    }

    // A key path typed under key login survives the switch back to password: the row is hidden,
    // yet the path is saved alongside auth password.
    void loginMethodSwitchKeepsTheKeyPath()
    {
        auto editor = open(validServer());
        QTest::mouseClick(editor->keyButton(), Qt::LeftButton);
        QVERIFY(editor->keyPathField()->isVisible());
        QCOMPARE(editor->secretLabel()->text(), QStringLiteral("私钥口令"));
        editor->keyPathField()->setText(QStringLiteral("/etc/hostname"));
        QTest::mouseClick(editor->passwordButton(), Qt::LeftButton);
        QVERIFY(!editor->keyPathField()->isVisible());
        QCOMPARE(editor->secretLabel()->text(), QStringLiteral("密码"));
        editor->save();
        QCOMPARE(m_store->servers().constFirst().auth, Server::Auth::password);
        QCOMPARE(m_store->servers().constFirst().keyPath, QStringLiteral("/etc/hostname"));
    }

    // Typing into the secret field turns the clear toggle off, and turning the toggle on empties
    // the field.
    void secretAndToggleClearEachOther()
    {
        auto editor = open(validServer());
        QTest::keyClicks(editor->secretField(), QStringLiteral("pw"));
        QCOMPARE(editor->secret(), QStringLiteral("pw"));
        toggle(editor->clearSecretToggle());
        QVERIFY(editor->clearSecret());
        QCOMPARE(editor->secretField()->text(), QString());
        QTest::keyClicks(editor->secretField(), QStringLiteral("x"));
        QVERIFY(!editor->clearSecret());
        QVERIFY(!editor->clearSecretToggle()->isChecked());
        // On then off again: the field stays empty, since the toggle does not keep the text it
        // cleared.
        toggle(editor->clearSecretToggle());
        toggle(editor->clearSecretToggle());
        QCOMPARE(editor->secretField()->text(), QString()); // the cleared text does not come back
    }

    // What the typed secret and the toggle do to the saved one, through the real keyring.
    void savedSecret_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("clear");
        QTest::addColumn<bool>("switchToKey");
        // An empty optional means Secrets::read finds no entry for the server after the save.
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("empty and off keeps it")
            << QString() << false << false << std::optional<QString>(QStringLiteral("old"));
        QTest::newRow("typed replaces it")
            << QStringLiteral("new 密") << false << false << std::optional<QString>(QStringLiteral("new 密"));
        QTest::newRow("toggle removes it") << QString() << true << false << std::optional<QString>();
        QTest::newRow("login method switch removes it")
            << QString() << false << true << std::optional<QString>();
    }

    void savedSecret()
    {
        QFETCH(QString, typed);
        QFETCH(bool, clear);
        QFETCH(bool, switchToKey);
        QFETCH(std::optional<QString>, expected);
        const Server server = validServer();
        m_store->save(server, QStringLiteral("old"), false);
        auto editor = open(server);
        QCOMPARE(editor->secretField()->text(), QString()); // the sheet never reads the keyring
        if (!typed.isEmpty()) {
            // One real keystroke sends the field's user-edit signal, which setText does not;
            // setText then puts in the full value, non-Latin characters included.
            QTest::keyClicks(editor->secretField(), QStringLiteral("x"));
            editor->secretField()->setText(typed);
        }
        if (clear) {
            toggle(editor->clearSecretToggle());
        }
        if (switchToKey) {
            // Only the switch to key login, with nothing typed, must remove the stored password.
            QTest::mouseClick(editor->keyButton(), Qt::LeftButton);
        }
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        // QVERIFY2 prints the editor's error if the save failed.
        QVERIFY2(!editor->error(), qPrintable(editor->error().value_or(QString())));
        QCOMPARE(Secrets::read(server.idString()), expected);
    }
};

PELVAR_TEST_MAIN_WITH(QApplication, ServerEditorTest)
#include "tst_server_editor.moc"
