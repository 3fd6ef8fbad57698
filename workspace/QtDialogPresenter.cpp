/*
 * Carries out the DialogPresenter calls with Qt's own dialogs: an Alert becomes a QMessageBox
 * built on the stack and run with exec(), and file panels go through QFileDialog's static
 * functions. The two helpers in the anonymous namespace map the Alert's button roles and icons
 * onto Qt's enums. alert() reports the user's choice as an index into the Alert's own buttons, and
 * the file calls turn a cancelled panel's empty path into nullopt.
 */
#include "QtDialogPresenter.h"

#include "PlainMessageBox.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Other, and any value no case names, fall through to ActionRole.
QMessageBox::ButtonRole qtRole(AlertButton::Role role)
{
    switch (role) {
    case AlertButton::Role::Accept:
        return QMessageBox::AcceptRole;
    case AlertButton::Role::Cancel:
        return QMessageBox::RejectRole;
    case AlertButton::Role::Destructive:
        return QMessageBox::DestructiveRole;
    case AlertButton::Role::Other:
        break;
    }
    return QMessageBox::ActionRole;
}

// Critical, and any value no case names, end as QMessageBox::Critical.
QMessageBox::Icon qtIcon(Alert::Icon icon)
{
    switch (icon) {
    case Alert::Icon::None:
        return QMessageBox::NoIcon;
    case Alert::Icon::Information:
        return QMessageBox::Information;
    case Alert::Icon::Warning:
        return QMessageBox::Warning;
    case Alert::Icon::Critical:
        break;
    }
    return QMessageBox::Critical;
}

} // namespace

int QtDialogPresenter::alert(QWidget* parent, const Alert& alert)
{
    QMessageBox box(parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    box.setIcon(qtIcon(alert.icon));
    box.setText(alert.message);
    box.setInformativeText(alert.informative);
    if (!alert.detail.isEmpty()) {
        box.setDetailedText(alert.detail);
    }
    // The informative text has no format of its own: a label with AutoText would render markup.
    for (QLabel* label : box.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
    }
    PlainMessageBox::keepAlertWidth(&box);

    // Keeps the Qt buttons in the Alert's order, so a position in this list is the index alert()
    // returns.
    QList<QPushButton*> buttons;
    QPushButton* escape = nullptr;
    for (const AlertButton& button : alert.buttons) {
        QPushButton* pushButton = box.addButton(button.text, qtRole(button.role));
        pushButton->setAutoDefault(false);
        buttons.append(pushButton);
        if (button.role == AlertButton::Role::Cancel) {
            escape = pushButton;
        }
    }
    // Without a Cancel button the last button answers Escape. With two Cancel buttons the later
    // one does, since the loop overwrites escape. Example: buttons [Save, Discard] make Escape
    // count as Discard, index 1.
    if (!escape && !buttons.isEmpty()) {
        escape = buttons.last();
    }
    box.setEscapeButton(escape);
    // A defaultButton out of range, such as -1, leaves the default to Qt.
    if (alert.defaultButton >= 0 && alert.defaultButton < buttons.size()) {
        box.setDefaultButton(buttons.at(alert.defaultButton));
    }
    box.exec();
    // Closing the box without a click gives the escape button's index. With no buttons at all both
    // lookups fail and -1 is returned.
    const int index = buttons.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
    return index >= 0 ? index : int(buttons.indexOf(qobject_cast<QPushButton*>(escape)));
}

std::optional<QString> QtDialogPresenter::openFile(QWidget* parent, const QString& title,
                                                   const QString& folder)
{
    // A cancelled panel returns an empty path.
    const QString path = QFileDialog::getOpenFileName(parent, title, folder);
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

std::optional<QString> QtDialogPresenter::saveFile(QWidget* parent, const QString& title,
                                                   const QString& suggestedPath)
{
    const QString path = QFileDialog::getSaveFileName(parent, title, suggestedPath);
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}
