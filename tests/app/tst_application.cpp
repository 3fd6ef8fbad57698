#include "EventLoopWait.h"
#include "PelvarApp.h"
#include "ScriptedDialogs.h"
#include "Store.h"
#include "TestMain.h"
#include "Workspace.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>

namespace {

QStringList buttonTexts(QWidget* container)
{
    QStringList texts;
    for (const QPushButton* button : container->findChildren<QPushButton*>()) {
        texts.append(button->text());
    }
    texts.sort();
    return texts;
}

QStringList standardButtons()
{
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                         QDialogButtonBox::No | QDialogButtonBox::Save | QDialogButtonBox::Open);
    return buttonTexts(&box);
}

} // namespace

// The application's start-up as the executable runs it, in the C locale (LANG=C): Qt's own panels
// and standard buttons speak the application's language.
class ApplicationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(QLocale::system().name(), QStringLiteral("C")); }

    void qtsOwnTextsAreChinese()
    {
        const QStringList english = standardButtons();
        QVERIFY(english.contains(QStringLiteral("Cancel")));
        {
            PelvarApp app;
            QCOMPARE(standardButtons(),
                     (QStringList{QStringLiteral("保存"), QStringLiteral("取消"), QStringLiteral("否(&N)"),
                                  QStringLiteral("打开"), QStringLiteral("是(&Y)"), QStringLiteral("确定")}));
            QMessageBox alert(QMessageBox::Warning, QStringLiteral("标题"), QStringLiteral("正文"),
                              QMessageBox::Yes | QMessageBox::No);
            QCOMPARE(buttonTexts(&alert), (QStringList{QStringLiteral("否(&N)"), QStringLiteral("是(&Y)")}));

            // Qt's own save panel, as drawn where the desktop has no panel of its own.
            QFileDialog panel;
            panel.setOption(QFileDialog::DontUseNativeDialog);
            panel.setAcceptMode(QFileDialog::AcceptSave);
            QCOMPARE(buttonTexts(&panel), (QStringList{QStringLiteral("保存(&S)"), QStringLiteral("取消")}));
            QCOMPARE(panel.labelText(QFileDialog::FileName), QStringLiteral("文件名称(&N)："));
            QCOMPARE(panel.labelText(QFileDialog::LookIn), QStringLiteral("查找范围："));
        }
        // The translation goes with the application.
        QCOMPARE(standardButtons(), english);
    }

    // The terminal view's own texts speak Chinese too, whatever the locale.
    void theTerminalViewsOwnTextsAreChinese()
    {
        const auto text = [] {
            return QCoreApplication::translate("Konsole::TerminalDisplay",
                                               "Are you sure you want to paste this text?");
        };
        QCOMPARE(text(), QStringLiteral("Are you sure you want to paste this text?"));
        {
            PelvarApp app;
            QCOMPARE(text(), QStringLiteral("确定你想要粘贴此文本？"));
        }
        QCOMPARE(text(), QStringLiteral("Are you sure you want to paste this text?"));
    }

    // The application hands the local pane's folder to the panels: the open panel and the save panel
    // of an untitled text start where the pane is.
    void panelsStartInTheLocalPane()
    {
        QTemporaryDir pane;
        QVERIFY(pane.isValid());
        ScriptedDialogs dialogs;
        PelvarApp app;
        app.store().refreshLocal(pane.path());
        QCOMPARE(app.store().localPath(), pane.path());
        dialogs.answerPanel(std::nullopt);
        app.workspace().pickText();
        app.workspace().newText();
        dialogs.answerPanel(std::nullopt);
        app.workspace().save(true);
        QVERIFY(EventLoopWait::until([&] { return dialogs.panelsShown() == 2; }, 5000));
        QCOMPARE(dialogs.panelPaths(),
                 (QStringList{pane.path(), pane.filePath(QStringLiteral("未命名.txt"))}));
    }

    // Without the translation file the application still starts; Qt's texts stay English and no
    // dialog says anything.
    void aMissingTranslationLeavesEnglish()
    {
        const QStringList english = standardButtons();
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("qtbase_zh_CN.*stay English")));
        const std::unique_ptr<QTranslator> translation = PelvarApp::installQtTranslation(empty.path());
        QVERIFY(!translation);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("qtermwidget_zh_CN.*stay English")));
        QVERIFY(!PelvarApp::installTerminalTranslation(empty.path()));
        QCOMPARE(standardButtons(), english);
        QVERIFY(english.contains(QStringLiteral("Cancel")));
        QVERIFY(!QApplication::activeModalWidget());
        for (const QWidget* window : QApplication::topLevelWidgets()) {
            QVERIFY(!window->isVisible());
        }
    }
};

PELVAR_TEST_MAIN_WITH(QApplication, ApplicationTest)

#include "tst_application.moc"
