#pragma once

#include "RemoteDocumentSource.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;
class TextEditorState;

// One open text: untitled, a local file or a remote file. Lives on the main thread. Every published
// property tells its observers of every assignment; the derived values (modified, title, location)
// are told whenever what they derive from changes, also the text last loaded or saved and the bytes
// last read or written, which are not published themselves.
//
// The text is the file's text: line endings are left as they are and a leading byte-order mark is
// kept, so a text opened and saved unchanged is byte-identical. A text that holds half of a character
// outside the Basic Multilingual Plane is not saved anywhere: its save fails.
class TextDocument : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(bool saving READ saving WRITE setSaving NOTIFY savingChanged)
    Q_PROPERTY(bool modified READ modified NOTIFY modifiedChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)

public:
    // An untitled text; its text last saved is empty, so a non-empty text is modified from the start.
    explicit TextDocument(const QString& text = QString(), QObject* parent = nullptr);
    // A local text read from the file (a local file URL). Throws AppError or PlatformError.
    explicit TextDocument(const QUrl& url, QObject* parent = nullptr);
    // A remote text made from the bytes fetched from the server. Throws AppError.
    TextDocument(const RemoteDocumentSource& remote, const QByteArray& data, QObject* parent = nullptr);

    QUuid id() const { return m_id; }
    const QString& text() const { return m_text; }
    // The file of a local text; empty for untitled and remote texts.
    const QUrl& url() const { return m_url; }
    bool saving() const { return m_saving; }
    const std::optional<RemoteDocumentSource>& remote() const { return m_remote; }

    void setText(const QString& value);
    void setUrl(const QUrl& value);
    void setSaving(bool value);

    // The text differs from the text last loaded or saved. Compared at most once per change of either,
    // and only when their lengths are equal.
    bool modified() const;
    // User-perceived characters of the text. Counted whole at the first call, then kept up to date
    // around each change of the text.
    qsizetype characterCount() const;
    QString title() const;
    QString location() const;

    // Writes the text to a local file with the conflict test when it is the document's own file, and
    // makes that file the document's file. Throws AppError or PlatformError; unchanged on failure.
    void write(const QUrl& target);
    // Writes the text to a local file and changes nothing else. Throws AppError or PlatformError.
    void exportLocalCopy(const QUrl& target) const;

    // What the text's editors keep between pages: the editor's view with its laid-out document and
    // the undo history. Made on the first call; an editor bound to the text shows it (RawTextEditor).
    const std::shared_ptr<TextEditorState>& editorState();

    // The save command: true when the text was written, false when nothing was done (a save already
    // running, a cancelled panel). Throws the failure of the write or of the server save.
    QCoro::Task<bool> save(bool as = false, QWidget* dialogParent = nullptr);
    // True when the text's tab may close; asks about unsaved changes.
    QCoro::Task<bool> approveClose(QWidget* dialogParent = nullptr);

    // Where the save panel starts for a text without a folder of its own (untitled or remote), asked
    // each time the panel opens; the workspace hands the local pane's folder. None by default.
    void setDefaultFolder(std::function<QString()> folder);

Q_SIGNALS:
    void textChanged();
    void urlChanged();
    void savingChanged();
    void modifiedChanged();
    void titleChanged();
    void locationChanged();
    // After a successful write or server save (the saved text and the baseline changed).
    void changed();

private:
    void markSaved(const QString& text, const QByteArray& data);
    std::optional<QString> chooseTarget(QWidget* dialogParent) const;
    static QCoro::Task<bool> saveToServer(TextDocument* self);

    QUuid m_id;
    QString m_text;
    QUrl m_url;
    bool m_saving = false;
    std::shared_ptr<TextEditorState> m_editorState;
    std::optional<RemoteDocumentSource> m_remote;
    QString m_savedText;
    std::optional<QByteArray> m_diskData;
    std::function<QString()> m_defaultFolder;
    mutable std::optional<bool> m_modified;            // none: not compared since the last change
    mutable std::optional<qsizetype> m_characterCount; // none: not counted yet
};
