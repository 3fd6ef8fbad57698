/*
 * Sends every alert and file panel to one presenter. That is the installed one while it is set,
 * otherwise a Qt presenter built on the first call and kept for the rest of the program.
 */
#include "Dialogs.h"

#include "QtDialogPresenter.h"

namespace {

DialogPresenter* installedPresenter = nullptr;

} // namespace

DialogPresenter::~DialogPresenter() = default;

int Dialogs::alert(QWidget* parent, const Alert& alert)
{
    return presenter().alert(parent, alert);
}

std::optional<QString> Dialogs::openFile(QWidget* parent, const QString& title, const QString& folder)
{
    return presenter().openFile(parent, title, folder);
}

std::optional<QString> Dialogs::saveFile(QWidget* parent, const QString& title, const QString& suggestedPath)
{
    return presenter().saveFile(parent, title, suggestedPath);
}

void Dialogs::setPresenter(DialogPresenter* presenter)
{
    installedPresenter = presenter;
}

DialogPresenter& Dialogs::presenter()
{
    static QtDialogPresenter qtPresenter;
    // The choice is made again on every call, so a presenter installed or cleared later takes
    // effect at the next dialog.
    return installedPresenter ? *installedPresenter : qtPresenter;
}
