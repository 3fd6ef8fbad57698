#include "PlainMessageBox.h"

#include <QLabel>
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
    return box;
}

void PlainMessageBox::setMessage(QMessageBox* box, const QString& message)
{
    box->setInformativeText(message);
    for (QLabel* label : box->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
    }
}
