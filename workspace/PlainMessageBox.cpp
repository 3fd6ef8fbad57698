#include "PlainMessageBox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>

QMessageBox* PlainMessageBox::make(QWidget* parent, const QString& title, const QString& message)
{
    auto* box = new QMessageBox(parent);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(title);
    box->setText(title);
    setMessage(box, message);
    keepAlertWidth(box);
    return box;
}

void PlainMessageBox::setMessage(QMessageBox* box, const QString& message)
{
    box->setInformativeText(message);
    for (QLabel* label : box->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
    }
}

// The row of buttons spans the whole box, and the box takes at least the width of its layout: a
// minimum on that row widens the box and the lines of its message with it.
void PlainMessageBox::keepAlertWidth(QMessageBox* box)
{
    auto* buttons = box->findChild<QDialogButtonBox*>();
    if (!buttons) {
        return;
    }
    const QMargins margins = box->layout() ? box->layout()->contentsMargins() : QMargins();
    buttons->setMinimumWidth(kMinimumWidth - margins.left() - margins.right());
}
