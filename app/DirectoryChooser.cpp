/*
 * Asks the user for a local folder with a modal, folders-only dialog and returns its path, or
 * nothing when the dialog is cancelled or yields no path.
 */
#include "DirectoryChooser.h"

#include <QFileDialog>

DirectoryChooser::DirectoryChooser(QWidget* parent) : m_parent(parent) {}

std::optional<QString> DirectoryChooser::chooseFolder(const QString& startFolder)
{
    QFileDialog dialog(m_parent, QStringLiteral("选择本机目录"), startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList chosen = dialog.selectedFiles();
    // An accepted dialog that still gives no path, or an empty one, counts as no choice, so
    // callers never get an empty string.
    if (chosen.isEmpty() || chosen.constFirst().isEmpty()) {
        return std::nullopt;
    }
    return chosen.constFirst();
}
