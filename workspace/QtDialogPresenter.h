#pragma once

#include "Dialogs.h"

// Alerts as QMessageBox run with exec(), file panels as QFileDialog.
class QtDialogPresenter final : public DialogPresenter
{
public:
    int alert(QWidget* parent, const Alert& alert) override;
    std::optional<QString> openFile(QWidget* parent, const QString& title, const QString& folder) override;
    std::optional<QString> saveFile(QWidget* parent, const QString& title, const QString& suggestedPath) override;
};
