#pragma once

#include "Server.h"

#include <functional>

class QWidget;

// Opens the server editor sheet on behalf of a view of the workspace (the quick-connect sheet), which
// cannot reach the main window's editor itself. The main window implements it; tests fake it.
class ServerEditorOpener
{
public:
    virtual ~ServerEditorOpener();

    // Presents the server editor for the record (a new Server() or a copy of a saved one) as a sheet
    // over the parent, working on the application's Store. Returns at once. Calls closed exactly once
    // when the editor closes (saved or cancelled). An editor that goes away with its parent calls
    // nothing: the parent, the one to tell, is being destroyed.
    virtual void openServerEditor(QWidget* parent, const Server& server, std::function<void()> closed) = 0;
};
