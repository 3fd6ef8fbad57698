/*
 * Builds the sheet that asks the user to confirm a server's identity: a title with a shield
 * symbol, a sentence naming the server's host and port, the scanned fingerprint in a selectable
 * monospace box, and the cancel and approve buttons. The constructor lays these out in one
 * fixed-size column and connects each button to the callback it was given. The dialog never closes
 * itself, so what follows a click is left to those callbacks and to whoever presents the sheet.
 */
#include "TrustPrompt.h"

#include "Buttons.h"
#include "Style.h"
#include "SymbolLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The fingerprint box: a faint tint of the text colour behind rounded corners.
QString boxStyle(const QColor& text)
{
    // Only the alpha changes and the RGB of the text colour stays, so the box follows a light or
    // dark palette: black text gives rgba(0, 0, 0, 0.08).
    QColor fill = text;
    fill.setAlphaF(0.08);
    return QStringLiteral(
               "QLabel { background-color: rgba(%1, %2, %3, %4); border-radius: 8px; padding: 8px; }")
        .arg(fill.red())
        .arg(fill.green())
        .arg(fill.blue())
        .arg(fill.alphaF());
}

} // namespace

TrustPrompt::TrustPrompt(const HostTrust& trust, std::function<void()> cancel, std::function<void()> approve,
                         QWidget* parent)
    : UndismissableDialog(parent), m_trust(trust), m_cancel(std::move(cancel)), m_approve(std::move(approve)),
      m_fingerprint(new QLabel(this)), m_cancelButton(new QPushButton(QStringLiteral("取消"), this)),
      m_approveButton(new QPushButton(QStringLiteral("信任并连接"), this))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("确认服务器身份"));
    setFixedWidth(580);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(26, 26, 26, 26);
    stack->setSpacing(18);
    // SetFixedSize makes the dialog take its layout's size hint, so a long wrapped fingerprint
    // makes the sheet taller and the user cannot resize it.
    stack->setSizeConstraint(QLayout::SetFixedSize);

    QFont titleFont = Style::font(Style::TextStyle::Title2);
    titleFont.setWeight(QFont::DemiBold);
    stack->addWidget(new SymbolLabel(QStringLiteral("checkmark.shield"), QStringLiteral("确认服务器身份"),
                                     titleFont, this));

    auto* sentenceLabel = new QLabel(this);
    sentenceLabel->setTextFormat(Qt::PlainText);
    sentenceLabel->setWordWrap(true);
    sentenceLabel->setText(sentence(trust.server));
    // The sheet's 580 less 26 of margin on each side gives 528, so word wrap breaks at the
    // column's edge instead of widening the fixed-size layout.
    sentenceLabel->setFixedWidth(580 - 2 * 26);
    stack->addWidget(sentenceLabel);

    QFont mono = Style::monospace(Style::font(Style::TextStyle::Caption).pointSizeF());
    m_fingerprint->setFont(mono);
    m_fingerprint->setTextFormat(Qt::PlainText);
    m_fingerprint->setText(trust.fingerprint);
    m_fingerprint->setWordWrap(true);
    m_fingerprint->setFixedWidth(580 - 2 * 26);
    m_fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The palette colour is read once, here; a later palette change does not restyle the box.
    m_fingerprint->setStyleSheet(boxStyle(palette().color(QPalette::WindowText)));
    stack->addWidget(m_fingerprint);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_approveButton);
    stack->addLayout(buttons);
    Buttons::makeNotAutoDefault(m_cancelButton);
    Buttons::makeProminent(m_approveButton);

    // An empty std::function is checked before it is called, so a prompt built without a callback
    // ignores that button.
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        if (m_cancel) {
            m_cancel();
        }
    });
    connect(m_approveButton, &QPushButton::clicked, this, [this] {
        if (m_approve) {
            m_approve();
        }
    });
}

QString TrustPrompt::sentence(const Server& server)
{
    return QStringLiteral("首次连接 ") + server.host + QLatin1Char(':') + QString::number(server.port) +
           QStringLiteral("。请核对服务器指纹，确认后保存。");
}
