#include "steplistbox.h"

#include "gui/textfields.h"

#include <QItemSelectionModel>

TStepTitlesModel::TStepTitlesModel(const std::vector<TStep> &steps, QObject *parent)
    : QAbstractListModel(parent), steps(steps) {}

int TStepTitlesModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : rows;
}

QVariant TStepTitlesModel::data(const QModelIndex &index, int role) const {
    // Between refills the steps may have changed under a list that is not on screen.
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= steps.size() ||
        (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) {
        return QVariant();
    }
    // A row shows one line: a bounded prefix of a title, however long, is all the list lays out and paints.
    return ShownTitle(steps[static_cast<std::size_t>(index.row())].Title);
}

void TStepTitlesModel::refill() {
    beginResetModel();
    rows = static_cast<int>(steps.size());
    endResetModel();
}

void TStepTitlesModel::rowChanged(int row) {
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
}

TStepListBox::TStepListBox(QWidget *parent) : QListView(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
}

void TStepListBox::setSteps(const std::vector<TStep> &steps) {
    titles = new TStepTitlesModel(steps, this);
    setModel(titles);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &TStepListBox::selectionChangedByAnyMeans);
}

void TStepListBox::refill() {
    titles->refill();
}

void TStepListBox::rowChanged(int row) {
    titles->rowChanged(row);
}

int TStepListBox::count() const {
    return titles ? titles->rowCount() : 0;
}

QString TStepListBox::rowText(int row) const {
    return titles->index(row).data().toString();
}

int TStepListBox::selectedRow() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void TStepListBox::setCurrentRow(int row) {
    if (row < 0 || row >= count()) {
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    const QModelIndex index = titles->index(row);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}
