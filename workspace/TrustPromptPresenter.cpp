/*
 * Opens and closes a TrustPrompt so that it follows the workspace's pending scan. Every change
 * goes through sync(), which runs queued after the workspace's trust and quick-connect signals,
 * once after construction, and from the gate. sync() compares the shown prompt's id with the
 * pending scan, closes a stale prompt, and opens a new one only when the gate allows it.
 */
#include "TrustPromptPresenter.h"

#include "SheetGate.h"
#include "TrustPrompt.h"
#include "Workspace.h"

TrustPromptPresenter::TrustPromptPresenter(Workspace* workspace, QWidget* parent,
                                           std::function<bool()> active)
    : QObject(parent), m_workspace(workspace), m_parent(parent), m_active(std::move(active)),
      m_gate(new SheetGate(
          parent, [this] { sync(); }, this))
{
    // Queued: the prompt is opened and closed outside the workspace's notification.
    connect(workspace, &Workspace::pendingTrustChanged, this, &TrustPromptPresenter::sync,
            Qt::QueuedConnection);
    // The main window's presenter is active only while the quick-connect sheet is closed.
    connect(workspace, &Workspace::quickSSHChanged, this, &TrustPromptPresenter::sync, Qt::QueuedConnection);
    // The first sync is queued as well, so a scan that is already pending at construction appears
    // once the event loop runs.
    QMetaObject::invokeMethod(this, &TrustPromptPresenter::sync, Qt::QueuedConnection);
}

TrustPromptPresenter::~TrustPromptPresenter()
{
    // The prompt is deleted at once instead of later, because the presenter holding it goes away
    // now.
    if (m_prompt) {
        m_prompt->done(QDialog::Rejected);
        delete m_prompt;
    }
}

void TrustPromptPresenter::sync()
{
    const bool active = m_workspace && m_parent && (!m_active || m_active());
    const std::optional<HostTrust> pending = active ? m_workspace->pendingTrust() : std::nullopt;
    // The prompt closes when the presenter is inactive, when the scan is cleared, or when a scan
    // with another id replaces it. m_prompt is cleared before done() so the field never points at
    // a closing prompt.
    if (m_prompt && (!pending || pending->id != m_prompt->trust().id)) {
        TrustPrompt* shown = m_prompt;
        m_prompt = nullptr;
        shown->done(QDialog::Accepted);
        shown->deleteLater();
    }
    if (!pending || m_prompt || !m_gate->mayOpen()) {
        return;
    }
    QPointer<Workspace> workspace = m_workspace;
    m_prompt = new TrustPrompt(
        *pending,
        [workspace] {
            if (workspace) {
                workspace->cancelConnection();
            }
        },
        [workspace] {
            if (workspace) {
                workspace->approveTrust();
            }
        },
        m_parent);
    m_prompt->open();
}
