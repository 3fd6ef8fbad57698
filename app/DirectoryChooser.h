#pragma once

#include "FolderChooser.h"

#include <QPointer>
#include <QWidget>

// The folder chooser of the local pane: a modal file dialog that shows and accepts folders only.
class DirectoryChooser : public FolderChooser
{
public:
    explicit DirectoryChooser(QWidget* parent);

    std::optional<QString> chooseFolder(const QString& startFolder) override;

private:
    QPointer<QWidget> m_parent;
};
