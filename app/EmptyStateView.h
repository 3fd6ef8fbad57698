#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

// A centred empty state: a large symbol, a title, a description and optional buttons.
class EmptyStateView : public QWidget
{
    Q_OBJECT

public:
    EmptyStateView(const QString& symbol, const QString& title, QWidget* parent = nullptr);

    void setDescription(const QString& text);
    QString description() const;
    QString title() const;
    // Adds a button below the description.
    QPushButton* addButton(const QString& text);

private:
    QLabel* m_title;
    QLabel* m_description;
    QVBoxLayout* m_buttons;
};
