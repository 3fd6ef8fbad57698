#pragma once

#include <QString>

// The desktop's file manager.
class FileManager
{
public:
    FileManager() = delete;

    // Shows the local path selected in a file manager window: through the desktop's file-manager
    // service when one answers, else by opening the folder that holds it. Nothing is reported.
    static void reveal(const QString& path);
};
