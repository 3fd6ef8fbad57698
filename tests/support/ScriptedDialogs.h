#pragma once

#include "Dialogs.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <stdexcept>

// Answers alerts and file panels from a script instead of showing them, and records what was asked.
// Installed for its lifetime; an alert or panel with no scripted answer left fails the test loudly.
// Requires a test that links pelvar_workspace.
class ScriptedDialogs final : public DialogPresenter
{
public:
    ScriptedDialogs() { Dialogs::setPresenter(this); }
    ~ScriptedDialogs() override { Dialogs::setPresenter(nullptr); }
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // The next alert is answered with the button of this index.
    void answerAlert(int buttonIndex) { m_alertAnswers.enqueue(buttonIndex); }
    // The next alert is answered with the button of this text.
    void answerAlert(const QString& buttonText) { m_alertTexts.enqueue(buttonText); }
    // The next open or save panel answers this path, or is cancelled when nothing is given.
    void answerPanel(std::optional<QString> path) { m_panelAnswers.enqueue(path); }

    const QList<Alert>& alerts() const { return m_alerts; }
    int panelsShown() const { return m_panels; }
    // What each panel was shown with, in order: the open panel's folder, the save panel's suggested path.
    const QStringList& panelPaths() const { return m_panelPaths; }
    bool allAnswersUsed() const
    {
        return m_alertAnswers.isEmpty() && m_alertTexts.isEmpty() && m_panelAnswers.isEmpty();
    }

    int alert(QWidget*, const Alert& alert) override
    {
        m_alerts.append(alert);
        if (!m_alertTexts.isEmpty()) {
            const QString text = m_alertTexts.dequeue();
            for (int i = 0; i < alert.buttons.size(); ++i) {
                if (alert.buttons.at(i).text == text) {
                    return i;
                }
            }
            throw std::logic_error("scripted answer names no button of the alert: " + text.toStdString());
        }
        if (m_alertAnswers.isEmpty()) {
            throw std::logic_error("an alert was shown with no scripted answer: " + alert.message.toStdString());
        }
        return m_alertAnswers.dequeue();
    }
    std::optional<QString> openFile(QWidget*, const QString&, const QString& folder) override
    {
        return panel(folder);
    }
    std::optional<QString> saveFile(QWidget*, const QString&, const QString& suggestedPath) override
    {
        return panel(suggestedPath);
    }

private:
    std::optional<QString> panel(const QString& path)
    {
        ++m_panels;
        m_panelPaths.append(path);
        if (m_panelAnswers.isEmpty()) {
            throw std::logic_error("a file panel was shown with no scripted answer");
        }
        return m_panelAnswers.dequeue();
    }

    QQueue<int> m_alertAnswers;
    QQueue<QString> m_alertTexts;
    QQueue<std::optional<QString>> m_panelAnswers;
    QList<Alert> m_alerts;
    int m_panels = 0;
    QStringList m_panelPaths;
};
