#pragma once

#include "HostTrust.h"
#include "UndismissableDialog.h"

#include <functional>

class QLabel;
class QPushButton;

// The workbench's own host-key sheet: the scanned fingerprint of the server the file workbench
// connects to. It never closes itself: Return, Escape and the window's close button do nothing; the
// main window closes it (done()) once the store's pending scan is cleared or replaced. "取消" runs
// reject, "信任并连接" runs approve.
class WorkbenchTrustSheet : public UndismissableDialog
{
    Q_OBJECT

public:
    WorkbenchTrustSheet(const HostTrust& trust, std::function<void()> rejectTrust,
                        std::function<void()> approveTrust, QWidget* parent = nullptr);

    const HostTrust& trust() const { return m_trust; }

    // "首次连接 <host>:<port>。请与服务器管理员提供的指纹核对，确认后保存。"
    static QString sentence(const Server& server);

    QLabel* sentenceLabel() const { return m_sentence; }
    QLabel* fingerprintLabel() const { return m_fingerprint; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* approveButton() const { return m_approveButton; }

private:
    HostTrust m_trust;
    QLabel* m_sentence;
    QLabel* m_fingerprint;
    QPushButton* m_cancelButton;
    QPushButton* m_approveButton;
};
