#pragma once

#include <QLineEdit>

// The path of a pane: one line, shortened in the middle when it does not fit, selectable. While it
// has the focus it holds the whole path, so what the user selects and copies is the real path, never
// the shortened text on screen.
class PathField : public QLineEdit
{
    Q_OBJECT

public:
    explicit PathField(QWidget* parent = nullptr);

    void setPath(const QString& path);
    const QString& path() const { return m_path; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPath();

    QString m_path;
};
