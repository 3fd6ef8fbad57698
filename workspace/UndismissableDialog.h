#pragma once

#include <QDialog>

// A sheet that only its own buttons end: Escape, Return and the window's close button do nothing, and
// the presenter closes it with done(). Give none of its buttons auto-default. The application-wide
// keys of the windows below it (those of actions with Qt::ApplicationShortcut, such as quitting) work
// over it: the user need not answer it first.
class UndismissableDialog : public QDialog
{
    Q_OBJECT

public:
    using QDialog::QDialog;

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
