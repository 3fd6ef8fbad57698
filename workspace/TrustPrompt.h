#pragma once

#include "HostTrust.h"
#include "UndismissableDialog.h"

#include <functional>

class QLabel;
class QPushButton;

// The sheet that shows the scanned host keys of a terminal connection and asks the user to trust
// them. It never closes itself: Return, Escape and the window's close button do nothing, and its
// presenter closes it (done()) when the workspace's pending scan is cleared or replaced. "取消" runs
// cancel, "信任并连接" runs approve.
class TrustPrompt : public UndismissableDialog
{
    Q_OBJECT

public:
    TrustPrompt(const HostTrust& trust, std::function<void()> cancel, std::function<void()> approve,
                QWidget* parent = nullptr);

    const HostTrust& trust() const { return m_trust; }

    // "首次连接 <host>:<port>。请核对服务器指纹，确认后保存。"
    static QString sentence(const Server& server);

    QLabel* fingerprintLabel() const { return m_fingerprint; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* approveButton() const { return m_approveButton; }

private:
    HostTrust m_trust;
    std::function<void()> m_cancel;
    std::function<void()> m_approve;
    QLabel* m_fingerprint;
    QPushButton* m_cancelButton;
    QPushButton* m_approveButton;
};
