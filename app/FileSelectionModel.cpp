/*
 * Passes each selection command on, then signals whether it cleared first; NoUpdate commands are
 * not reported.
 */
#include "FileSelectionModel.h"

void FileSelectionModel::select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command)
{
    QItemSelectionModel::select(selection, command);
    if (command != QItemSelectionModel::NoUpdate) {
        Q_EMIT commandDone(command.testFlag(QItemSelectionModel::Clear));
    }
}
