#pragma once

// A list box of step titles that reads them straight from the scenario's steps. A scenario may hold a
// hundred thousand steps; refilling the list is one model reset, and only the rows on screen are ever
// turned into text.

#include "core/taskfile.h"

#include <QAbstractListModel>
#include <QListView>
#include <vector>

class TStepTitlesModel : public QAbstractListModel {
    Q_OBJECT

public:
    TStepTitlesModel(const std::vector<TStep> &steps, QObject *parent);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // One row per step, as the steps are now.
    void refill();
    // The title of one row changed.
    void rowChanged(int row);

private:
    const std::vector<TStep> &steps;
    int rows = 0; // the number of steps at the last refill
};

class TStepListBox : public QListView {
    Q_OBJECT

public:
    explicit TStepListBox(QWidget *parent = nullptr);

    // Shows the titles of these steps; they must outlive the list.
    void setSteps(const std::vector<TStep> &steps);
    void refill();
    void rowChanged(int row);

    int count() const;
    // The text the row shows: the title, or the start of a very long one (see ShownTitle).
    QString rowText(int row) const;
    // The selected row, or -1 when none is selected.
    int selectedRow() const;
    // Selects the row and makes it current; -1 clears the selection.
    void setCurrentRow(int row);

signals:
    // The selection changed, by mouse, keyboard or program.
    void selectionChangedByAnyMeans();

private:
    TStepTitlesModel *titles = nullptr;
};
