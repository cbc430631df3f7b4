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

    // A row is dragged as its step, on the clipboard's terms (stepclipboard.h), and with a mark that says
    // which list and row it comes from; the list itself decides what a drop does.
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    // The row a drag of this model carries, or -1 for data that did not come from it.
    int draggedRow(const QMimeData *data) const;

    // One row per step, as the steps are now.
    void refill();
    // The title of one row changed.
    void rowChanged(int row);

private:
    QByteArray dragMark() const;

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

    // The rows can be dragged to another place, and steps dropped in from elsewhere; the list changes
    // nothing itself, it says what was dropped.
    void setReorderable();

signals:
    // The selection changed, by mouse, keyboard or program.
    void selectionChangedByAnyMeans();
    // A row of this list was dropped elsewhere in it: the step is to be at row `to` afterwards.
    void stepDragged(int from, int to);
    // Steps from elsewhere (another list, another window, a text) were dropped before row `row`.
    void stepsDropped(int row, const std::vector<TStep> &steps);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Whether a drag may end here, and the action it then has.
    bool takeDrag(QDropEvent *event);
    // The gap between rows a drop at `position` goes into: 0 before the first row, count() after the last.
    int dropGap(const QPoint &position) const;

    bool reorderable = false;
    TStepTitlesModel *titles = nullptr;
};
