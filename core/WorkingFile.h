#pragma once

#include <QByteArray>
#include <QString>

// A short-lived file of one operation in the application folder (a scan result, an sftp batch, a
// text being uploaded), removed when the operation ends however it ends; a failed removal is ignored.
class WorkingFile
{
public:
    // "<application folder>/<prefix><fresh upper-case UUID><suffix>"
    static QString freshPath(const QString& prefix, const QString& suffix);

    explicit WorkingFile(QString path);
    WorkingFile(const WorkingFile&) = delete;
    WorkingFile& operator=(const WorkingFile&) = delete;
    ~WorkingFile();

    const QString& path() const { return m_path; }
    // A plain (not atomic) write with the default mode for new files. Throws PlatformError.
    void write(const QByteArray& data) const;
    void remove();

private:
    QString m_path;
};
