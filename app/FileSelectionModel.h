#pragma once

#include <QItemSelectionModel>

// The selection of a file table. Besides the changes it tells after every command it carries out,
// changed or not, whether that command replaced the whole selection (a plain click, a click on empty
// space, moving with the keys, select-all) or changed only the rows it names (a click with Ctrl or
// Shift held): a replacement also drops what the table does not show.
class FileSelectionModel : public QItemSelectionModel
{
    Q_OBJECT

public:
    using QItemSelectionModel::QItemSelectionModel;
    using QItemSelectionModel::select;

    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;

Q_SIGNALS:
    void commandDone(bool replaced);
};
