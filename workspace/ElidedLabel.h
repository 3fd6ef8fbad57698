#pragma once

#include <QFrame>
#include <QString>

// A one-line plain-text label that shortens its text with an ellipsis when it is too narrow: in the
// middle for paths (start and end stay visible), at the end for titles. text(), the tooltip and the
// accessible name keep the whole text.
class ElidedLabel : public QFrame
{
    Q_OBJECT

public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    // `keptTail` characters at the end of the text are never shortened (a marker such as " · 未保存"):
    // the ellipsis goes into the text before them.
    void setText(const QString& text, qsizetype keptTail = 0);
    const QString& text() const { return m_text; }
    // The text as drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode m_mode;
    QString m_text;
    qsizetype m_keptTail = 0;
};
