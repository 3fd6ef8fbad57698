/*
 * Exercises the alert presenter and a few style helpers. The message-box tests queue a zero-delay
 * timer before calling `Dialogs::alert`, so the callback runs inside the alert's own event loop.
 * It then finds the active modal `QMessageBox` and presses keys on it, closes it or measures it,
 * and the index the alert returns is compared with the expected button. Other slots check how
 * `PlainMessageBox` sizes its boxes, that `ScriptedDialogs` answers in place of a real box, that
 * named symbols give a pixmap, and that the monospace font gives every printable ASCII character
 * the same advance.
 */
#include "Dialogs.h"
#include "PlainMessageBox.h"
#include "ScriptedDialogs.h"
#include "Style.h"
#include "TestMain.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

namespace {

// The buttons sit at indices 0 (Accept), 1 (Destructive) and 2 (Cancel), and the tests compare the
// returned answer against these positions. The message carries `<b>` markup, so `textIsShownPlain`
// can tell whether a label shows it verbatim or renders it.
const Alert closeAlert{QStringLiteral("是否保存对“<b>x</b>”的更改？"),
                       QString(),
                       {{QStringLiteral("保存"), AlertButton::Role::Accept},
                        {QStringLiteral("不保存"), AlertButton::Role::Destructive},
                        {QStringLiteral("取消"), AlertButton::Role::Cancel}}};

// Shows the alert with the Qt presenter and acts on the box once it is up.
int showAndAct(const Alert& alert, std::function<void(QMessageBox*)> act)
{
    // A zero-delay single shot only fires once an event loop runs. That happens inside the alert
    // started below, so by then `activeModalWidget()` is the box.
    QTimer::singleShot(0, [act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // `QVERIFY` returns only from this lambda, so without a box `act` is skipped and the alert
        // never returns.
        QVERIFY(box);
        act(box);
    });
    // Returns the index of the chosen button, counted in the order the alert lists its buttons.
    return Dialogs::alert(nullptr, alert);
}

// Sends only a key press, with no release, and `sendEvent` delivers it synchronously before this
// returns.
void press(QMessageBox* box, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(box, &event);
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a key, the index set as `defaultButton`, and the index the alert must return
    // for it.
    void keysAnswerAsTheRolesSay_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<int>("expected");
        QTest::newRow("Return presses the first button") << int(Qt::Key_Return) << 0 << 0;
        // Escape picks the button whose role is Cancel, index 2, and ignores the default of 0.
        QTest::newRow("Escape answers 取消") << int(Qt::Key_Escape) << 0 << 2;
        QTest::newRow("Return presses a chosen default") << int(Qt::Key_Return) << 2 << 2;
    }

    void keysAnswerAsTheRolesSay()
    {
        QFETCH(int, key);
        QFETCH(int, defaultButton);
        QFETCH(int, expected);
        // Works on a copy, so setting `defaultButton` leaves the shared `closeAlert` unchanged for
        // the other slots.
        Alert alert = closeAlert;
        alert.defaultButton = defaultButton;
        QCOMPARE(showAndAct(alert, [key](QMessageBox* box) { press(box, key); }), expected);
    }

    void closingTheBoxAnswersCancel()
    {
        // Closing the window without pressing a button must answer 2, the Cancel-role button.
        QCOMPARE(showAndAct(closeAlert, [](QMessageBox* box) { box->close(); }), 2);
    }

    void textIsShownPlain()
    {
        QString shownFormat;
        // Any label whose text equals the message counts. If none matches, `shownFormat` stays
        // empty and the comparison below fails.
        showAndAct(closeAlert, [&shownFormat](QMessageBox* box) {
            for (QLabel* label : box->findChildren<QLabel*>()) {
                if (label->text() == closeAlert.message) {
                    shownFormat = label->textFormat() == Qt::PlainText ? QStringLiteral("plain")
                                                                       : QStringLiteral("rich");
                }
            }
            // Escape ends the box, so `showAndAct` can return once the label has been inspected.
            press(box, Qt::Key_Escape);
        });
        QCOMPARE(shownFormat, QStringLiteral("plain"));
    }

    // Alerts are as wide as the desktop's own, so a sentence of a message reads on a line or two.
    void alertsAreDesktopWide_data()
    {
        QTest::addColumn<bool>("throughPresenter"); // else the window-modal box of PlainMessageBox
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("maxLines");
        // A short path must fit on one line, while the sentence may wrap to at most two.
        const QString path = QStringLiteral("/tmp/x：No such file or directory");
        const QString sentence =
            QStringLiteral("请填写有效的主机地址、用户名和端口。主机地址不包含 ssh://。");
        QTest::newRow("window alert, a path") << false << path << 1;
        QTest::newRow("window alert, a sentence") << false << sentence << 2;
        QTest::newRow("presenter alert, a sentence") << true << sentence << 2;
    }

    void alertsAreDesktopWide()
    {
        QFETCH(bool, throughPresenter);
        QFETCH(QString, message);
        QFETCH(int, maxLines);
        QSize size;
        int lines = 0;
        // The number of lines is estimated as content height divided by line spacing, using
        // integer division. For example, a height of 40 with a spacing of 18 gives 2.
        auto measure = [&](QMessageBox* box) {
            size = box->size();
            // The label is found by the object name Qt gives the informative-text label, which is
            // where both branches below put `message`.
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
            QVERIFY(label);
            lines = label->contentsRect().height() / label->fontMetrics().lineSpacing();
        };
        if (throughPresenter) {
            Alert alert{
                QStringLiteral("操作未完成"), message, {{QStringLiteral("好"), AlertButton::Role::Accept}}};
            showAndAct(alert, [&](QMessageBox* box) {
                measure(box);
                press(box, Qt::Key_Escape);
            });
        } else {
            // `open()` shows the box window-modal without a nested loop, so the test waits for it
            // to be exposed, measures it, then ends and deletes it itself.
            QWidget window;
            window.resize(900, 600);
            window.show();
            QMessageBox* box = PlainMessageBox::make(&window, QStringLiteral("操作未完成"), message);
            box->addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
            box->open();
            QVERIFY(QTest::qWaitForWindowExposed(box));
            measure(box);
            box->done(0);
            delete box;
        }
        // The width must fall in [kMinimumWidth, 1.5 × kMinimumWidth). If kMinimumWidth were 400,
        // widths 400 through 599 would pass.
        QVERIFY2(size.width() >= PlainMessageBox::kMinimumWidth, qPrintable(QString::number(size.width())));
        QVERIFY2(size.width() < PlainMessageBox::kMinimumWidth * 3 / 2,
                 qPrintable(QString::number(size.width())));
        QVERIFY2(lines >= 1 && lines <= maxLines, qPrintable(QString::number(lines)));
    }

    void scriptedAnswersReplaceTheBox()
    {
        // The answers are queued by text and by path: "不保存" is index 1 of `closeAlert`. The
        // assertions expect that, while `dialogs` lives, `Dialogs` calls consume these answers
        // instead of showing a box, record each alert, and leave nothing unused.
        ScriptedDialogs dialogs;
        dialogs.answerAlert(QStringLiteral("不保存"));
        dialogs.answerPanel(QStringLiteral("/tmp/a b.txt"));
        QCOMPARE(Dialogs::alert(nullptr, closeAlert), 1);
        QCOMPARE(Dialogs::saveFile(nullptr, QString(), QString()),
                 std::optional<QString>(QStringLiteral("/tmp/a b.txt")));
        QCOMPARE(dialogs.alerts().size(), 1);
        QVERIFY(dialogs.allAnswersUsed());
    }

    void symbolsAreBundled_data()
    {
        QTest::addColumn<QString>("name");
        // Each of the five names becomes a data row named after itself.
        for (const char* name : {"folder", "doc.text", "terminal", "server.rack", "chevron.right"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }

    void symbolsAreBundled()
    {
        QFETCH(QString, name);
        // A null 16×16 pixmap means the style could not supply or render the named symbol.
        QVERIFY(!Style::symbol(name).pixmap(16, 16).isNull());
    }

    void monospaceHasOneAdvance_data()
    {
        QTest::addColumn<qreal>("pointSize");
        QTest::newRow("terminal") << 13.0;
        QTest::newRow("editor") << 14.0;
        // This row uses the caption style's point size, so the check also covers the size used in
        // those columns.
        QTest::newRow("fingerprint and size column") << Style::font(Style::TextStyle::Caption).pointSizeF();
    }

    // What the editor and the terminal rely on: every printable ASCII character, plain or bold, has one
    // advance. Not whether fontconfig calls the font monospaced: it does not for Noto Sans Mono, which
    // "Monospace" names where that font is installed.
    void monospaceHasOneAdvance()
    {
        QFETCH(qreal, pointSize);
        QFont font = Style::monospace(pointSize);
        // The family is compared with the requested name. The resolved family from `QFontInfo`
        // appears only in the failure text.
        QCOMPARE(font.family(), QStringLiteral("Monospace"));
        QCOMPARE(font.pointSizeF(), pointSize);
        for (const bool bold : {false, true}) {
            font.setBold(bold);
            const QFontMetricsF metrics(font);
            // The advance of 'M' is the reference. The comparison below is exact equality of
            // floating-point advances, with no tolerance.
            const qreal advance = metrics.horizontalAdvance(QLatin1Char('M'));
            QVERIFY(advance > 0);
            // From ' ' through '~' is 0x20 to 0x7E, which is 95 characters, checked plain and then
            // bold.
            for (char character = ' '; character <= '~'; ++character) {
                const qreal own = metrics.horizontalAdvance(QLatin1Char(character));
                QVERIFY2(own == advance, qPrintable(QStringLiteral("%1 in %2%3: %4, M: %5")
                                                        .arg(QLatin1Char(character))
                                                        .arg(QFontInfo(font).family())
                                                        .arg(bold ? QStringLiteral(" bold") : QString())
                                                        .arg(own)
                                                        .arg(advance)));
            }
        }
    }
};

// Builds `main` around a `QApplication` and runs the `TestDialogs` slots.
PELVAR_TEST_MAIN_WITH(QApplication, TestDialogs)

#include "tst_dialogs.moc"
