/*
 * Keeps one text together with its baseline, the text last loaded or saved and the bytes last read
 * or written. Both reading initializers accept bytes only when they hold no NUL and decode as
 * UTF-8, and every save encodes through a check that refuses half characters. Local saves go
 * through write, which compares the file's current bytes with the baseline before overwriting the
 * document's own file; remote saves upload with the baseline bytes, and "save as" of a remote text
 * only exports a local copy. save holds the saving flag for its whole run, so a second save or a
 * close request made meanwhile returns false. The modified flag and the character count are cached
 * lazily and reset by setText and markSaved.
 */
#include "TextDocument.h"

#include "AppError.h"
#include "Dialogs.h"
#include "GraphemeCount.h"
#include "LocalTextFile.h"
#include "TextEditorState.h"
#include "Utf8.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {

const QString kLocalNotText = QStringLiteral("此文件不是 UTF-8 文本，请使用其他应用打开。");
const QString kRemoteNotText = QStringLiteral("该文件不是 UTF-8 文本。");
const QString kRemoteWrite = QStringLiteral("远程文件请使用保存到服务器或另存到本机。");
const QString kLocalConflict = QStringLiteral("文件已被其他程序修改或移除。请使用“另存为”保留你的编辑。");
const QString kNoBaseline = QStringLiteral("缺少远程文件原始内容，请重新打开文件。");
const QString kHalfCharacter = QStringLiteral("文本含有不完整的字符，无法按 UTF-8 保存。");

// The acceptance test of both reading initializers: no NUL byte, valid UTF-8. A leading byte-order
// mark stays in the text.
std::optional<QString> accepted(const QByteArray& bytes)
{
    // Refused even though NUL is valid UTF-8, so bytes holding it never become a text.
    if (bytes.contains('\0')) {
        return std::nullopt;
    }
    return Utf8::decode(bytes);
}

// The UTF-8 bytes of the text. A text holding half of a character outside the Basic Multilingual Plane
// has none: it is refused rather than written with other bytes.
QByteArray encoded(const QString& text)
{
    if (!text.isValidUtf16()) {
        throw AppError(kHalfCharacter);
    }
    return text.toUtf8();
}

// The last path component: trailing slashes ignored, "/" alone stays "/".
QString lastComponent(const QString& path)
{
    // "/a/b//" trims to "/a/b" and gives "b"; "///" stops at one slash and gives "/"; "name" has
    // no slash, so lastIndexOf gives -1 and the whole string is returned.
    int end = path.size();
    while (end > 1 && path.at(end - 1) == QLatin1Char('/')) {
        --end;
    }
    const QString trimmed = path.left(end);
    if (trimmed == QStringLiteral("/")) {
        return trimmed;
    }
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

// Sets the flag back when the save ends, whichever way it ends.
class SavingReset
{
public:
    explicit SavingReset(TextDocument* document) : m_document(document) {}
    ~SavingReset()
    {
        if (m_document) {
            m_document->setSaving(false);
        }
    }
    SavingReset(const SavingReset&) = delete;
    SavingReset& operator=(const SavingReset&) = delete;

private:
    // A QPointer, so the destructor does nothing when the document was destroyed while a save was
    // suspended.
    QPointer<TextDocument> m_document;
};

} // namespace

TextDocument::TextDocument(const QString& text, QObject* parent)
    : QObject(parent), m_id(QUuid::createUuid()), m_text(text)
{}

// The text last saved and the baseline bytes both start as what was read, so the document opens
// unmodified and write can later detect changes on disk.
TextDocument::TextDocument(const QUrl& url, QObject* parent) : TextDocument(QString(), parent)
{
    const QByteArray bytes = LocalTextFile::read(url.toLocalFile());
    std::optional<QString> text = accepted(bytes);
    if (!text) {
        throw AppError(kLocalNotText);
    }
    m_text = *text;
    m_savedText = *text;
    m_diskData = bytes;
    m_url = url;
}

// m_url stays empty: title and location come from the remote source instead.
TextDocument::TextDocument(const RemoteDocumentSource& remote, const QByteArray& data, QObject* parent)
    : TextDocument(QString(), parent)
{
    std::optional<QString> text = accepted(data);
    if (!text) {
        throw AppError(kRemoteNotText);
    }
    m_remote = remote;
    m_text = *text;
    m_savedText = *text;
    m_diskData = data;
}

void TextDocument::setText(const QString& value)
{
    // Runs before the assignment because the update needs the old text next to the new one.
    if (m_characterCount) {
        m_characterCount = GraphemeCount::afterChange(*m_characterCount, m_text, value);
    }
    // Text sharing the same data is the same text, so the cached comparison stays valid; any other
    // value forces a fresh comparison.
    if (!value.isSharedWith(m_text)) {
        m_modified.reset();
    }
    m_text = value;
    Q_EMIT textChanged();
    Q_EMIT modifiedChanged();
}

void TextDocument::setUrl(const QUrl& value)
{
    m_url = value;
    Q_EMIT urlChanged();
    Q_EMIT titleChanged();
    Q_EMIT locationChanged();
}

void TextDocument::setSaving(bool value)
{
    m_saving = value;
    Q_EMIT savingChanged();
}

const std::shared_ptr<TextEditorState>& TextDocument::editorState()
{
    if (!m_editorState) {
        m_editorState = std::make_shared<TextEditorState>();
    }
    return m_editorState;
}

bool TextDocument::modified() const
{
    // Cached until setText or markSaved clears it.
    if (!m_modified) {
        m_modified = m_text.size() != m_savedText.size() || m_text != m_savedText;
    }
    return *m_modified;
}

qsizetype TextDocument::characterCount() const
{
    if (!m_characterCount) {
        m_characterCount = GraphemeCount::of(m_text);
    }
    return *m_characterCount;
}

QString TextDocument::title() const
{
    if (m_remote) {
        // A remote path "/var/log/" on a server titled "S" gives "log · S".
        return lastComponent(m_remote->path) + QStringLiteral(" · ") + m_remote->service.server.title();
    }
    if (!m_url.isEmpty()) {
        return m_url.fileName();
    }
    return QStringLiteral("未命名文本");
}

QString TextDocument::location() const
{
    if (m_remote) {
        const Server& server = m_remote->service.server;
        return QStringLiteral("ssh://") + server.username + QLatin1Char('@') + server.host +
               QLatin1Char(':') + QString::number(server.port) + m_remote->path;
    }
    if (!m_url.isEmpty()) {
        return m_url.toLocalFile();
    }
    return QStringLiteral("新建文本 · 选择保存位置后写入本机");
}

void TextDocument::write(const QUrl& target)
{
    if (m_remote) {
        throw AppError(kRemoteWrite);
    }
    const QString path = target.toLocalFile();
    // The conflict test applies only to the document's own file; any other target is overwritten
    // without comparison.
    if (!m_url.isEmpty() && target == m_url) {
        // A file that is gone, unreadable, not a regular file or not read whole counts as changed.
        if (!m_diskData || LocalTextFile::current(path) != m_diskData) {
            throw AppError(kLocalConflict);
        }
    }
    const QString text = m_text;
    const QByteArray data = encoded(text);
    // The file is written first, so a throwing write leaves the url and the baseline as they were.
    LocalTextFile::write(path, data);
    setUrl(target);
    markSaved(text, data);
}

void TextDocument::exportLocalCopy(const QUrl& target) const
{
    // Touches neither the url nor the baseline nor the modified flag.
    LocalTextFile::write(target.toLocalFile(), encoded(m_text));
}

void TextDocument::markSaved(const QString& text, const QByteArray& data)
{
    m_savedText = text;
    m_diskData = data;
    // Cleared so the next modified() compares the current text with the new saved text.
    m_modified.reset();
    Q_EMIT modifiedChanged();
    Q_EMIT changed();
}

// The panel starts in the text's own folder, else in the default folder (with none, the process's
// working directory).
std::optional<QString> TextDocument::chooseTarget(QWidget* dialogParent) const
{
    // A local "/home/u/a.txt" suggests "a.txt" in "/home/u", ignoring the default folder; an
    // untitled text with no default folder suggests the bare name.
    QString name = QStringLiteral("未命名.txt");
    QString folder = m_defaultFolder ? m_defaultFolder() : QString();
    if (m_remote) {
        name = lastComponent(m_remote->path);
    } else if (!m_url.isEmpty()) {
        name = m_url.fileName();
        folder = QFileInfo(m_url.toLocalFile()).path();
    }
    const QString suggested = folder.isEmpty() ? name : QDir(folder).filePath(name);
    return Dialogs::saveFile(dialogParent, QStringLiteral("保存文本"), suggested);
}

void TextDocument::setDefaultFolder(std::function<QString()> folder)
{
    m_defaultFolder = std::move(folder);
}

QCoro::Task<bool> TextDocument::saveToServer(TextDocument* self)
{
    // Static with a guard: the document may be destroyed during the upload, so self is not touched
    // after the await.
    QPointer<TextDocument> guard(self);
    // Text and bytes are taken before the upload, so edits made while it runs keep the document
    // modified after markSaved.
    const QString text = self->m_text;
    const QByteArray data = encoded(text);
    // Encoding is checked before the baseline, and both before any upload starts.
    if (!self->m_diskData) {
        throw AppError(kNoBaseline);
    }
    // Copied so the upload does not depend on the document staying alive.
    const SSHService service = self->m_remote->service;
    auto upload = service.saveTextFile(self->m_remote->path, data, *self->m_diskData);
    co_await std::move(upload);
    // When the document is gone, the upload still counts as done and true is returned.
    if (guard) {
        guard->markSaved(text, data);
    }
    co_return true;
}

QCoro::Task<bool> TextDocument::save(bool as, QWidget* dialogParent)
{
    if (m_saving) {
        co_return false;
    }
    setSaving(true);
    // Created after the flag is set, so every later exit, a throw included, clears it.
    SavingReset reset(this);
    // A remote text saved plainly uploads; "save as" of a remote text only exports a local copy.
    if (m_remote && !as) {
        auto upload = saveToServer(this);
        co_return co_await std::move(upload);
    }
    QUrl target = m_url;
    if (as || m_url.isEmpty()) {
        const std::optional<QString> chosen = chooseTarget(dialogParent);
        // An empty chosen path is treated like a cancelled panel.
        if (!chosen || chosen->isEmpty()) {
            co_return false;
        }
        target = QUrl::fromLocalFile(*chosen);
    }
    if (m_remote) {
        exportLocalCopy(target);
    } else {
        write(target);
    }
    co_return true;
}

QCoro::Task<bool> TextDocument::approveClose(QWidget* dialogParent)
{
    if (m_saving) {
        co_return false;
    }
    if (!modified()) {
        co_return true;
    }
    Alert question;
    question.message = QStringLiteral("保存“") + title() + QStringLiteral("”的修改？");
    question.informative = QStringLiteral("未保存的文本会在关闭后丢失。");
    question.buttons = {AlertButton{QStringLiteral("保存"), AlertButton::Role::Accept},
                        AlertButton{QStringLiteral("取消"), AlertButton::Role::Cancel},
                        AlertButton{QStringLiteral("不保存"), AlertButton::Role::Destructive}};
    const int answer = Dialogs::alert(dialogParent, question);
    // The answer follows the button order: 0 save, 1 cancel, 2 don't save; any value other than 0
    // or 2 keeps the tab open.
    if (answer == 2) {
        co_return true;
    }
    if (answer != 0) {
        co_return false;
    }
    QPointer<TextDocument> guard(this);
    bool saved = false;
    bool failed = false;
    QString failure;
    try {
        auto saving = save(false, dialogParent);
        saved = co_await std::move(saving);
    } catch (const Error& error) {
        failed = true;
        failure = error.description();
    } catch (const std::exception& error) {
        failed = true;
        failure = QString::fromUtf8(error.what());
    }
    // A failed save is reported and keeps the tab open.
    if (failed) {
        Alert report;
        report.message = failure;
        report.buttons = {AlertButton{QStringLiteral("好"), AlertButton::Role::Accept}};
        report.icon = Alert::Icon::Critical;
        Dialogs::alert(dialogParent, report);
        co_return false;
    }
    // True only when the save wrote, the document still exists and no edit arrived during the
    // save.
    co_return saved&& guard && !guard->modified();
}
