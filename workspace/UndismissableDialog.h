#pragma once

#include <QDialog>

// A sheet that only its own buttons end: Escape, Return and the window's close button do nothing, and
// the presenter closes it with done(). Give none of its buttons auto-default.
class UndismissableDialog : public QDialog
{
    Q_OBJECT

public:
    using QDialog::QDialog;

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
