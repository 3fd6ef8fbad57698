#pragma once

#include <QAbstractButton>

// A button without bezel or background of its own: its look is the child widgets laid out in it.
// The whole rectangle is the hit area; the children pass their mouse presses on to it.
class PlainButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PlainButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
