/*
 * Reveals a local file by asking the session bus's FileManager1 service to show it. It falls back
 * to opening the folder that holds the file through the desktop services when there is no bus
 * connection or the call fails.
 */
#include "FileManager.h"

#include "Paths.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

namespace {

void openFolderOf(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(Paths::parent(path)));
}

} // namespace

void FileManager::reveal(const QString& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id; the id is sent empty.
    const QStringList uris{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)};
    call << uris << QString();
    // Asynchronous: a file manager that is started on demand must not hold up the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher* done) {
        if (done->isError()) {
            openFolderOf(path);
        }
        // The watcher has no parent, so this deleteLater is what frees it after either outcome.
        done->deleteLater();
    });
}
