#pragma once

#include "ContentView.h"
#include "FilePane.h"
#include "FileTableModel.h"
#include "FileTableView.h"
#include "FileWorkbenchPage.h"
#include "StoreFixture.h"
#include "Workspace.h"

#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <memory>

// The content view of a window with a store and a workspace of its own, shown at a fixed size.
namespace AppFixture {

struct Window
{
    Window()
    {
        store.init();
        view = std::make_unique<ContentView>(store, workspace);
        view->resize(1280, 800);
        view->show();
        view->activateWindow();
        if (!QTest::qWaitForWindowExposed(view.get())) {
            throw std::runtime_error("the window was not exposed");
        }
    }
    ~Window()
    {
        view.reset();
        QApplication::processEvents();
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    FilePane* pane(bool local) const { return view->fileWorkbench()->filePane(local); }
    FileTableView* table(bool local) const { return pane(local)->table(); }
    FileTableModel* model(bool local) const { return pane(local)->model(); }

    // The names the pane shows, in order.
    QStringList shownNames(bool local) const
    {
        QStringList names;
        for (int row = 0; row < model(local)->rowCount(); ++row) {
            names.append(model(local)->entry(row).name);
        }
        return names;
    }
    int rowOf(bool local, const QString& name) const
    {
        for (int row = 0; row < model(local)->rowCount(); ++row) {
            if (model(local)->entry(row).name == name) {
                return row;
            }
        }
        return -1;
    }
    // The centre of a cell, in viewport coordinates; the row is scrolled into view first.
    QPoint cellCentre(bool local, int row, int column = 0) const
    {
        const QModelIndex index = model(local)->index(row, column);
        table(local)->scrollTo(index);
        return table(local)->visualRect(index).center();
    }

    Store store;
    Workspace workspace;
    std::unique_ptr<ContentView> view;
};

// Writes a file of the given bytes, making its folders.
inline void makeFile(const QString& path, const QByteArray& data = QByteArray("x"))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    StoreFixture::writeFile(path, data);
}

} // namespace AppFixture
