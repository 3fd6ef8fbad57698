#pragma once

#include <QString>
#include <optional>

// Asks the user for a local folder. The application answers with a folder dialog; tests answer with
// a scripted choice.
class FolderChooser
{
public:
    virtual ~FolderChooser();

    // Opens at startFolder; the chosen folder's path, or nothing when the user cancels.
    virtual std::optional<QString> chooseFolder(const QString& startFolder) = 0;
};
