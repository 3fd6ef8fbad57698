#pragma once

#include <QWidget>

class BusyIndicator;
class QLabel;
class QListView;
class QPushButton;
class Store;
class TransferListModel;

// The last band of the file workbench: the transfer records, newest first, with "取消传输" while a
// batch runs and "清空记录" once it has ended; a hint while there are no records.
class TransferFooter : public QWidget
{
    Q_OBJECT

public:
    explicit TransferFooter(Store& store, QWidget* parent = nullptr);

    TransferListModel* model() const { return m_model; }
    QListView* list() const { return m_list; }
    QLabel* hint() const { return m_hint; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* clearButton() const { return m_clear; }
    BusyIndicator* spinner() const { return m_spinner; }

private:
    void updateRows();
    void updateControls();

    Store& m_store;
    TransferListModel* m_model;
    QListView* m_list;
    QLabel* m_hint;
    QPushButton* m_cancel;
    QPushButton* m_clear;
    BusyIndicator* m_spinner;
};
