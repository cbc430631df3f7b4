#include "steplistbox.h"

#include "gui/stepclipboard.h"
#include "gui/textfields.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <cmath>

namespace {

// The mark of a dragged row: which program, which list and which row.
const QString DraggedRowMimeType = QStringLiteral("application/x-trellon-dragged-row");

// Relative luminance and contrast as the accessibility guidelines reckon them (1 : 1 to 21 : 1).
double luminance(const QColor &colour) {
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor &a, const QColor &b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The selected row is the current step, and a hands-free run keeps another program active all the time:
// styles draw the selection of an inactive window faintly (light grey, or nothing at all), so the row is
// drawn here in the active highlight whatever the window's state, darkened or lightened where a theme's
// highlight stands out too little from the list.
class CurrentRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        if (!(option.state & QStyle::State_Selected)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem row = option;
        initStyleOption(&row, index);
        const QColor mark = markColour(row.palette);
        QColor text = row.palette.color(QPalette::Active, QPalette::HighlightedText);
        if (contrast(text, mark) < 4.5) {
            text = contrast(Qt::black, mark) > contrast(Qt::white, mark) ? QColor(Qt::black) : QColor(Qt::white);
        }
        // Drawn as an unselected row on the mark's background, so that no style paints its own selection.
        row.state &= ~QStyle::State_Selected;
        row.backgroundBrush = mark;
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            row.palette.setColor(group, QPalette::Text, text);
        }
        const QStyle *style = row.widget ? row.widget->style() : nullptr;
        if (style) {
            style->drawControl(QStyle::CE_ItemViewItem, &row, painter, row.widget);
        }
    }

    static QColor markColour(const QPalette &palette) {
        const QColor base = palette.color(QPalette::Active, QPalette::Base);
        QColor mark = palette.color(QPalette::Active, QPalette::Highlight);
        const bool lightList = luminance(base) > 0.5;
        for (int i = 0; i < 20 && contrast(mark, base) < 3; ++i) {
            mark = lightList ? mark.darker(115) : mark.lighter(125);
        }
        if (contrast(mark, base) < 3) {
            mark = lightList ? QColor(Qt::black) : QColor(Qt::white);
        }
        return mark;
    }
};

// With no row selected, Up or Down selects the first row, as in any list. The view would move on from its
// current row instead, which it puts on the first row, unselected, when the list gets the keyboard: Down
// skipped that row and Up did nothing.
class FirstRowOnArrow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto *press = static_cast<QKeyEvent *>(event);
        auto *list = static_cast<TStepListBox *>(watched);
        const bool arrow = press->key() == Qt::Key_Down || press->key() == Qt::Key_Up;
        if (!arrow || (press->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || list->selectedRow() != -1 ||
            list->count() == 0) {
            return false;
        }
        list->setCurrentRow(0);
        return true;
    }
};

} // namespace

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

Qt::ItemFlags TStepTitlesModel::flags(const QModelIndex &index) const {
    // Steps are dropped between rows, never onto one.
    if (!index.isValid()) {
        return Qt::ItemIsDropEnabled;
    }
    return QAbstractListModel::flags(index) | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList TStepTitlesModel::mimeTypes() const {
    return {StepsMimeType};
}

QByteArray TStepTitlesModel::dragMark() const {
    return QByteArray::number(QCoreApplication::applicationPid()) + ':' +
           QByteArray::number(reinterpret_cast<quintptr>(this));
}

QMimeData *TStepTitlesModel::mimeData(const QModelIndexList &indexes) const {
    if (indexes.size() != 1 || std::size_t(indexes.first().row()) >= steps.size()) {
        return nullptr;
    }
    const int row = indexes.first().row();
    QMimeData *data = stepsMimeData({steps[std::size_t(row)]});
    data->setData(DraggedRowMimeType, dragMark() + ':' + QByteArray::number(row));
    return data;
}

int TStepTitlesModel::draggedRow(const QMimeData *data) const {
    const QByteArray mark = data->data(DraggedRowMimeType);
    const QByteArray own = dragMark() + ':';
    if (!mark.startsWith(own)) {
        return -1;
    }
    bool ok = false;
    const int row = mark.mid(own.size()).toInt(&ok);
    return ok && row >= 0 && row < rows ? row : -1;
}

Qt::DropActions TStepTitlesModel::supportedDragActions() const {
    return Qt::MoveAction | Qt::CopyAction;
}

Qt::DropActions TStepTitlesModel::supportedDropActions() const {
    return Qt::MoveAction | Qt::CopyAction;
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
    setItemDelegate(new CurrentRowDelegate(this));
    installEventFilter(new FirstRowOnArrow(this));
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

void TStepListBox::setReorderable() {
    reorderable = true;
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

void TStepListBox::keyPressEvent(QKeyEvent *event) {
    // Copying is the steps' command here; with no step chosen the view would copy the title of the row that
    // has the keyboard instead.
    if (reorderable && event->matches(QKeySequence::Copy)) {
        event->ignore();
        return;
    }
    QListView::keyPressEvent(event);
}

int TStepListBox::dropGap(const QPoint &position) const {
    const QModelIndex index = indexAt(position);
    if (!index.isValid()) {
        return count();
    }
    return index.row() + (position.y() >= visualRect(index).center().y() ? 1 : 0);
}

bool TStepListBox::takeDrag(QDropEvent *event) {
    const QMimeData *data = event->mimeData();
    if (!reorderable || !data) {
        return false;
    }
    if (titles->draggedRow(data) != -1) {
        event->setDropAction(Qt::MoveAction);
    } else if (data->hasFormat(StepsMimeType)) {
        // Steps from another list or window are copied: the place they come from keeps them.
        event->setDropAction(Qt::CopyAction);
    } else {
        return false;
    }
    event->accept();
    return true;
}

void TStepListBox::dragEnterEvent(QDragEnterEvent *event) {
    if (takeDrag(event)) {
        // The view keeps its drag state (the drop indicator, scrolling at the edges).
        QListView::dragEnterEvent(event);
        takeDrag(event);
    } else {
        event->ignore();
    }
}

void TStepListBox::dragMoveEvent(QDragMoveEvent *event) {
    if (takeDrag(event)) {
        QListView::dragMoveEvent(event);
        takeDrag(event);
    } else {
        event->ignore();
    }
}

void TStepListBox::dropEvent(QDropEvent *event) {
    // The view's own drop would change the model; the list only says what was dropped where.
    setState(NoState);
    viewport()->update();
    if (!takeDrag(event)) {
        event->ignore();
        return;
    }
    const int gap = dropGap(event->position().toPoint());
    const int from = titles->draggedRow(event->mimeData());
    if (from != -1) {
        const int to = gap > from ? gap - 1 : gap;
        if (to != from) {
            emit stepDragged(from, to);
        }
        return;
    }
    if (const std::optional<std::vector<TStep>> steps = stepsFromMimeData(event->mimeData())) {
        emit stepsDropped(gap, *steps);
    }
}
