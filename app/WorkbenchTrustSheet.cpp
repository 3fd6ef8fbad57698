/*
 * Builds the workbench host-key sheet as a window-modal dialog of fixed size. It stacks a title
 * with a shield symbol, the first-connection sentence, the selectable fingerprint in a tinted box,
 * and a right-aligned row of cancel and approve buttons. The click handlers only call the
 * functions they were given.
 */
#include "WorkbenchTrustSheet.h"

#include "Buttons.h"
#include "Style.h"
#include "SymbolLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kWidth = 580;
constexpr int kPadding = 26;

// The fingerprint box: a faint tint of the text colour behind rounded corners.
QString boxStyle(const QColor& text)
{
    return QStringLiteral(
               "QLabel { background-color: rgba(%1, %2, %3, 0.08); border-radius: 8px; padding: 8px; }")
        .arg(text.red())
        .arg(text.green())
        .arg(text.blue());
}

} // namespace

WorkbenchTrustSheet::WorkbenchTrustSheet(const HostTrust& trust, std::function<void()> rejectTrust,
                                         std::function<void()> approveTrust, QWidget* parent)
    : UndismissableDialog(parent), m_trust(trust), m_sentence(new QLabel(this)), m_fingerprint(new QLabel(this)),
      m_cancelButton(new QPushButton(QStringLiteral("取消"), this)),
      m_approveButton(new QPushButton(QStringLiteral("信任并连接"), this))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("确认服务器身份"));

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(18);
    // The dialog takes the layout's size hint and cannot be resized.
    stack->setSizeConstraint(QLayout::SetFixedSize);

    QFont titleFont = Style::font(Style::TextStyle::Title2);
    titleFont.setWeight(QFont::DemiBold);
    stack->addWidget(new SymbolLabel(QStringLiteral("checkmark.shield"), QStringLiteral("确认服务器身份"),
                                     titleFont, this));

    // Plain text keeps a host name from being read as rich-text markup.
    m_sentence->setTextFormat(Qt::PlainText);
    m_sentence->setWordWrap(true);
    m_sentence->setText(sentence(trust.server));
    // 580 - 2 × 26 = 528 pixels, the width left inside the layout margins, so wrapped text never
    // widens the sheet.
    m_sentence->setFixedWidth(kWidth - 2 * kPadding);
    stack->addWidget(m_sentence);

    m_fingerprint->setFont(Style::monospace(Style::font(Style::TextStyle::Caption).pointSizeF()));
    m_fingerprint->setTextFormat(Qt::PlainText);
    m_fingerprint->setText(trust.fingerprint);
    m_fingerprint->setWordWrap(true);
    m_fingerprint->setFixedWidth(kWidth - 2 * kPadding);
    m_fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The tint follows the palette's text colour; for black text this yields rgba(0, 0, 0, 0.08).
    m_fingerprint->setStyleSheet(boxStyle(palette().color(QPalette::WindowText)));
    stack->addWidget(m_fingerprint);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_approveButton);
    stack->addLayout(buttons);
    Buttons::makeNotAutoDefault(m_cancelButton);
    Buttons::makeProminent(m_approveButton);

    // The lambdas hold copies of the functions, and using this as context drops the connections
    // when the sheet is destroyed.
    connect(m_cancelButton, &QPushButton::clicked, this, [rejectTrust] { rejectTrust(); });
    connect(m_approveButton, &QPushButton::clicked, this, [approveTrust] { approveTrust(); });
}

QString WorkbenchTrustSheet::sentence(const Server& server)
{
    // For example, host h with port 2222 gives "首次连接 h:2222。" followed by the fixed advice.
    return QStringLiteral("首次连接 ") + server.host + QLatin1Char(':') + QString::number(server.port) +
           QStringLiteral("。请与服务器管理员提供的指纹核对，确认后保存。");
}
