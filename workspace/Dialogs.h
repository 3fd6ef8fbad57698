#pragma once

#include <QList>
#include <QString>
#include <optional>

class QWidget;

// One button of an application-modal alert.
struct AlertButton
{
    enum class Role
    {
        Accept,      // the confirming button; Return presses it when it is the default
        Cancel,      // "取消": Escape and the window's close button answer it
        Destructive, // never pressed by Return
        Other,
    };

    QString text;
    Role role = Role::Other;
};

// An application-modal alert: a message, an informative line and its buttons, shown as plain text.
struct Alert
{
    enum class Icon
    {
        None,
        Information,
        Warning,
        Critical,
    };

    QString message;
    QString informative;
    QList<AlertButton> buttons;
    // The index of the button that Return presses; by default the first.
    int defaultButton = 0;
    Icon icon = Icon::Warning;
    // A longer text the user may open below the buttons (the box's details); none when empty.
    QString detail = QString();
};

// Presents alerts and file panels. The application shows Qt dialogs; tests install scripted answers.
class DialogPresenter
{
public:
    virtual ~DialogPresenter();

    // The index of the button pressed.
    virtual int alert(QWidget* parent, const Alert& alert) = 0;
    // The chosen file's path, or nothing when the panel was cancelled.
    virtual std::optional<QString> openFile(QWidget* parent, const QString& title, const QString& folder) = 0;
    // The chosen file's path, or nothing when the panel was cancelled.
    virtual std::optional<QString> saveFile(QWidget* parent, const QString& title,
                                            const QString& suggestedPath) = 0;
};

// The one place that shows alerts and file panels.
class Dialogs
{
public:
    Dialogs() = delete;

    // Shows the alert and returns the index of the button pressed. Escape and the close button answer
    // the Cancel button (or, without one, the last button).
    static int alert(QWidget* parent, const Alert& alert);
    static std::optional<QString> openFile(QWidget* parent, const QString& title, const QString& folder);
    static std::optional<QString> saveFile(QWidget* parent, const QString& title,
                                           const QString& suggestedPath);

    // Replaces the presenter (tests); nullptr restores the Qt dialogs. The caller keeps ownership.
    static void setPresenter(DialogPresenter* presenter);
    static DialogPresenter& presenter();
};
