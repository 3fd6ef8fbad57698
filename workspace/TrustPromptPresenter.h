#pragma once

#include "TrustPrompt.h"

#include <QObject>
#include <QPointer>
#include <functional>

class SheetGate;
class Workspace;

// Shows the workspace's pending host-key scan in a TrustPrompt over a parent widget, for as long as
// it is pending: the prompt closes when the scan is cleared or replaced by one with another id. Its
// buttons call Workspace::cancelConnection() and Workspace::approveTrust(). The quick-connect sheet
// presents the prompt over itself; the main window presents it while that sheet is closed, which it
// tells through `active` (for instance "while Workspace::quickSSH is false"; a change of quickSSH
// syncs by itself, any other condition calls sync() when it changes). A scan that comes while another
// sheet or alert of the window is on screen waits until that one has closed.
class TrustPromptPresenter : public QObject
{
    Q_OBJECT

public:
    TrustPromptPresenter(Workspace* workspace, QWidget* parent, std::function<bool()> active = {});
    ~TrustPromptPresenter() override;

    // The prompt on screen, if any.
    TrustPrompt* prompt() const { return m_prompt; }

public Q_SLOTS:
    // Compares what is shown with the workspace's pending scan and opens or closes the prompt.
    void sync();

private:
    QPointer<Workspace> m_workspace;
    QPointer<QWidget> m_parent;
    std::function<bool()> m_active;
    QPointer<TrustPrompt> m_prompt;
    SheetGate* m_gate;
};
