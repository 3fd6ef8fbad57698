/*
 * Checks the window's own view state, the folder chooser its local pane opens, and the texts it
 * formats for dates and tooltips. Each test builds its own Window. initTestCase fixes the time
 * zone to UTC+8 so that local-time labels are predictable, and cleanup puts the default locale
 * back to C after datesFollowTheLocale changes it. The view's setters must notify on every
 * assignment, and the filter fields are bound both ways to the view's queries.
 */
#include "AppFixture.h"
#include "BusyIndicator.h"
#include "FileDates.h"
#include "PlainText.h"
#include "TestMain.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <ctime>

using namespace AppFixture;
using namespace StoreFixture;

// The window's own state, the folder chooser it installs, and the texts it formats.
class ContentViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        clearApplicationFolder();
        qputenv("TZ", "Asia/Shanghai");
        // Setting TZ only changes the environment; tzset makes the C library read it again, so
        // local-time conversion uses UTC+8.
        tzset();
    }

    // The default locale is process-wide; resetting it stops one data row's locale from leaking
    // into later tests.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void freshWindowStartsEmpty()
    {
        Window w;
        QVERIFY(!w.view->editing());
        QVERIFY(!w.view->deleteServer());
        QCOMPARE(w.view->localQuery(), QString());
        QCOMPARE(w.view->remoteQuery(), QString());
        QVERIFY(!w.view->previewLoading());
        QCOMPARE(w.pane(true)->filterField()->text(), QString());
        QCOMPARE(w.pane(false)->filterField()->text(), QString());
        QVERIFY(w.pane(false)->spinner()->isHidden());
    }

    void everyAssignmentNotifies()
    {
        Window w;
        QSignalSpy editing(w.view.get(), &ContentView::editingChanged);
        QSignalSpy deleting(w.view.get(), &ContentView::deleteServerChanged);
        QSignalSpy local(w.view.get(), &ContentView::localQueryChanged);
        QSignalSpy remote(w.view.get(), &ContentView::remoteQueryChanged);
        QSignalSpy loading(w.view.get(), &ContentView::previewLoadingChanged);
        // Every setter gets the same value twice, and two signals are expected for each: the view
        // notifies even when a value does not change.
        for (int i = 0; i < 2; ++i) {
            w.view->setEditing(std::nullopt);
            w.view->setDeleteServer(std::nullopt);
            w.view->setLocalQuery(QString());
            w.view->setRemoteQuery(QString());
            w.view->setPreviewLoading(false);
        }
        QCOMPARE(editing.size(), 2);
        QCOMPARE(deleting.size(), 2);
        QCOMPARE(local.size(), 2);
        QCOMPARE(remote.size(), 2);
        QCOMPARE(loading.size(), 2);
    }

    void filterTextsAreTwoWayAndSurviveTabSwitches()
    {
        Window w;
        w.pane(true)->filterField()->setText(QStringLiteral("报"));
        QCOMPARE(w.view->localQuery(), QStringLiteral("报"));
        w.view->setRemoteQuery(QStringLiteral("log"));
        QCOMPARE(w.pane(false)->filterField()->text(), QStringLiteral("log"));

        // Opening a new text tab and going back to the first tab must leave both queries as they
        // were.
        w.workspace.newText();
        QCOMPARE(w.workspace.tabs().size(), 2);
        w.workspace.setSelected(w.workspace.tabs().constFirst()->id());
        QCOMPARE(w.view->localQuery(), QStringLiteral("报"));
        QCOMPARE(w.view->remoteQuery(), QStringLiteral("log"));
    }

    void folderChooserIsADirectoriesOnlyDialog()
    {
        Window w;
        QTemporaryDir folder;
        QDir().mkpath(folder.path() + QStringLiteral("/选中"));
        const QString start = w.store.localPath();
        bool checked = false;

        // Cancelled: nothing changes.
        QTimer::singleShot(0, [&] {
            // click() blocks in the dialog's own event loop, so this zero-delay timer runs while
            // the chooser is the active modal widget. It must open at the store's current local
            // path.
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
            QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
            QCOMPARE(QDir(dialog->directory()).absolutePath(), QDir(start).absolutePath());
            checked = true;
            dialog->reject();
        });
        w.pane(true)->folderButton()->click();
        // A QVERIFY inside the lambda returns only from the lambda, so this flag proves its checks
        // actually ran.
        QVERIFY(checked);
        QCOMPARE(w.store.localPath(), start);

        // A folder chosen is listed.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->setDirectory(folder.path() + QStringLiteral("/选中"));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        w.pane(true)->folderButton()->click();
        // The chosen folder becomes the store's local path once the dialog is accepted.
        QCOMPARE(w.store.localPath(), folder.path() + QStringLiteral("/选中"));
    }

    void datesFollowTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Chinese") << QStringLiteral("zh_CN") << QStringLiteral("3月5日 下午2:07");
        // The C locale is expected to format dates the same as Chinese.
        QTest::newRow("C as Chinese") << QStringLiteral("C") << QStringLiteral("3月5日 下午2:07");
        QTest::newRow("US English") << QStringLiteral("en_US") << QStringLiteral("Mar 5 2:07 PM");
        QTest::newRow("British English") << QStringLiteral("en_GB") << QStringLiteral("5 Mar 14:07");
    }

    void datesFollowTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QLocale::setDefault(QLocale(locale));
        // Held in UTC, shown in local time (UTC+8 here), without year or seconds.
        const QDateTime modified(QDate(2026, 3, 5), QTime(6, 7, 30), Qt::UTC);
        // 06:07:30 UTC is 14:07 at UTC+8, so it is shown as "下午2:07", "2:07 PM" or "14:07", with
        // the seconds and the year dropped.
        QCOMPARE(FileDates::label(modified), expected);
    }

    void tooltipsShowDataVerbatim()
    {
        // The text mixes markup, an ampersand, quotes and a newline. The tip is rich text, yet
        // rendered as HTML it gives back the text exactly, so each of these is escaped rather than
        // interpreted.
        const QString text = QStringLiteral("失败：<b>bold</b> & \"quoted\"\nsecond line");
        const QString tip = PlainText::toolTip(text);
        QVERIFY(Qt::mightBeRichText(tip));
        QTextDocument document;
        document.setHtml(tip);
        QCOMPARE(document.toPlainText(), text);
    }
};

PELVAR_TEST_MAIN_WITH(QApplication, ContentViewTest)
#include "tst_content_view.moc"
