#pragma once

#include "ErrorAlert.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class BusyIndicator;
class ElidedLabel;
class QLabel;
class QPushButton;
class RawTextEditor;
class SymbolLabel;
class TextDocument;
class Workspace;

// The page of a text tab: the document's title with its save buttons, the plain-text editor bound to
// the document's text, and a status bar with the location and the character count. Edits the tab's
// document in place. Its own save buttons report their failures in its alert "无法保存"; a failure
// that arrives once the page is gone, or whose alert has not been dismissed when the page goes, is
// handed to the workspace's save failures, which the window's alert shows.
class TextPage : public QWidget
{
    Q_OBJECT

public:
    explicit TextPage(std::shared_ptr<TextDocument> document, Workspace* workspace = nullptr,
                      QWidget* parent = nullptr);
    ~TextPage() override;

    const std::shared_ptr<TextDocument>& document() const { return m_document; }
    // The message of the last failed save started from this page; the alert shows while it is set.
    const std::optional<QString>& error() const { return m_error; }

    // Starts a save of the document (a new local place with `as`) and returns at once.
    void save(bool as = false);

    // The title line: the document's title, and " · 未保存" while it is modified.
    static QString headerTitle(const QString& title, bool modified);
    // "UTF-8 · <n> 字符", counting user-perceived characters.
    static QString characterCount(const QString& text);
    // "UTF-8 · <count> 字符".
    static QString countText(qsizetype count);
    // User-perceived characters (grapheme clusters) of the text.
    static qsizetype graphemeCount(const QString& text);

    SymbolLabel* titleLabel() const { return m_title; }
    QPushButton* saveAsButton() const { return m_saveAsButton; }
    QPushButton* saveButton() const { return m_saveButton; }
    BusyIndicator* spinner() const { return m_spinner; }
    RawTextEditor* editor() const { return m_editor; }
    ElidedLabel* locationLabel() const { return m_location; }
    QLabel* countLabel() const { return m_count; }
    QMessageBox* errorAlert() const { return m_errorAlert->box(); }

private:
    QWidget* makeHeader();
    QWidget* makeStatusBar();
    static QWidget* divider(QWidget* parent);
    void refresh();
    void refreshCount();
    void setError(const std::optional<QString>& error);
    void syncErrorAlert();
    static QCoro::Task<void> runSave(QPointer<TextPage> page, QPointer<Workspace> workspace,
                                     std::shared_ptr<TextDocument> document, bool as);
    static void handOver(const QPointer<Workspace>& workspace, const QString& error);

    std::shared_ptr<TextDocument> m_document;
    QPointer<Workspace> m_workspace;
    std::optional<QString> m_error;

    SymbolLabel* m_title = nullptr;
    QPushButton* m_saveAsButton = nullptr;
    BusyIndicator* m_spinner = nullptr;
    QPushButton* m_saveButton = nullptr;
    RawTextEditor* m_editor = nullptr;
    ElidedLabel* m_location = nullptr;
    QLabel* m_count = nullptr;
    ErrorAlert* m_errorAlert;
};
