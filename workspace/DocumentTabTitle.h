#pragma once

#include <QWidget>
#include <memory>

class ElidedLabel;
class TextDocument;

// The title part of a text tab's chip: the document's title on one line and, while the text has
// unsaved changes, a small accent-coloured dot (announced as "未保存"). Follows the document.
class DocumentTabTitle : public QWidget
{
    Q_OBJECT

public:
    explicit DocumentTabTitle(std::shared_ptr<TextDocument> document, QWidget* parent = nullptr);

    ElidedLabel* titleLabel() const { return m_title; }
    QWidget* dot() const { return m_dot; }

private:
    void refresh();

    std::shared_ptr<TextDocument> m_document;
    ElidedLabel* m_title;
    QWidget* m_dot;
};
