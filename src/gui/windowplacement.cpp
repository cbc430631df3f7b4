#include "windowplacement.h"

#include <QEvent>
#include <QFont>
#include <QPointer>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// The nearest top-left corner that keeps the frame inside the area; a frame larger than the area keeps
// its title bar and left edge inside.
QPoint inside(QPoint corner, QSize frame, const QRect &area) {
    const int x = std::max(area.left(), std::min(corner.x(), area.right() + 1 - frame.width()));
    const int y = std::max(area.top(), std::min(corner.y(), area.bottom() + 1 - frame.height()));
    return {x, y};
}

qint64 overlap(const QRect &a, const QRect &b) {
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : static_cast<qint64>(common.width()) * common.height();
}

} // namespace

QPoint placeWindow(QSize frame, const QList<QRect> &areas, const QRect &home, std::optional<QPoint> remembered) {
    if (remembered) {
        // The screen that shows most of the remembered frame keeps it; a screen that was unplugged
        // shows none of it.
        const QRect wanted(*remembered, frame);
        const QRect *best = nullptr;
        for (const QRect &area : areas) {
            if (overlap(wanted, area) > (best ? overlap(wanted, *best) : 0)) {
                best = &area;
            }
        }
        if (best) {
            return inside(*remembered, frame, *best);
        }
    }
    const QPoint centred(home.left() + (home.width() - frame.width()) / 2,
                         home.top() + (home.height() - frame.height()) / 2);
    return inside(centred, frame, home);
}

QPoint cascadeWindow(QPoint corner, QSize frame, const QRect &area, int place, int step) {
    QPoint at = corner;
    for (int i = 0; i < place; ++i) {
        at += QPoint(step, step);
        if (!area.contains(QRect(at, frame))) {
            at = area.topLeft();
        }
    }
    return at;
}

QPoint placeBeside(QSize frame, const QRect &beside, const QRect &area) {
    const int centredX = beside.left() + (beside.width() - frame.width()) / 2;
    const int centredY = beside.top() + (beside.height() - frame.height()) / 2;
    // In order of preference; a place that fits covers nothing, and the first of those wins.
    const std::array<QPoint, 4> places = {
        QPoint(beside.right() + 1, centredY), QPoint(beside.left() - frame.width(), centredY),
        QPoint(centredX, beside.bottom() + 1), QPoint(centredX, beside.top() - frame.height())};
    QPoint best;
    qint64 bestCovered = -1;
    for (const QPoint &place : places) {
        const QPoint kept = inside(place, frame, area);
        const qint64 covered = overlap(QRect(kept, frame), beside);
        if (bestCovered < 0 || covered < bestCovered) {
            best = kept;
            bestCovered = covered;
        }
    }
    return best;
}

Arrangement arrangeBeside(QSize frame, int narrowest, const QRect &beside, const QRect &area) {
    const QPoint place = placeBeside(frame, beside, area);
    if (!QRect(place, frame).intersects(beside)) {
        return {beside.topLeft(), place, frame.width(), false};
    }
    const int width = std::min(frame.width(), area.width() - beside.width());
    if (width < narrowest) {
        return {beside.topLeft(), place, frame.width(), true};
    }
    // Help on the right with the other window moved left as far as that needs, or on the left with it moved
    // right; the shorter move wins, the right side on a tie.
    const int leftOfArea = std::min(beside.left(), area.right() + 1 - width - beside.width());
    const int rightOfArea = std::max(beside.left(), area.left() + width);
    const bool onRight = beside.left() - leftOfArea <= rightOfArea - beside.left();
    const QPoint moved(onRight ? leftOfArea : rightOfArea, beside.top());
    const QSize narrowed(width, frame.height());
    const int x = onRight ? moved.x() + beside.width() : moved.x() - width;
    const QPoint kept = inside(QPoint(x, beside.top() + (beside.height() - frame.height()) / 2), narrowed, area);
    return {moved, kept, width, false};
}

QSize framedSize(const QWidget *window) {
    QSize frame = window->frameGeometry().size();
    if (frame == window->size()) {
        frame.rheight() += window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    }
    return frame;
}

void setFixedFrame(QWidget *window, Qt::WindowType type) {
    window->setWindowFlags(type | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
}

namespace {

void fitNow(QWidget *window, qreal step, qreal smallest, const std::function<bool()> &captionsFit) {
    QFont font = window->font();
    const bool pixels = font.pixelSize() > 0;
    const qreal start = pixels ? qreal(font.pixelSize()) : font.pointSizeF();
    // The sizes tried, from the largest: in whole pixels, each smaller than the one before whatever the step.
    std::vector<qreal> sizes = {start};
    for (qreal size = start; size - step >= smallest;) {
        size = pixels ? std::floor(size - step) : size - step;
        sizes.push_back(size);
    }
    const auto apply = [&](qreal size) {
        if (pixels) {
            font.setPixelSize(static_cast<int>(size));
        } else {
            font.setPointSizeF(size);
        }
        window->setFont(font);
    };
    // The largest size in which they fit, the smallest when none. Captions are as wide or wider in a larger
    // font, so the sizes are halved: every size measured loads the font's engine in that size once more.
    // The smallest is taken whether they fit there or not, so it is never measured.
    if (captionsFit()) {
        return;
    }
    std::size_t fails = 0;               // the captions are known not to fit in sizes[fails]
    std::size_t fits = sizes.size() - 1; // the largest size known to be taken
    while (fits - fails > 1) {
        const std::size_t middle = fails + (fits - fails) / 2;
        apply(sizes[middle]);
        if (captionsFit()) {
            fits = middle;
        } else {
            fails = middle;
        }
    }
    if (sizes[fits] != (pixels ? qreal(font.pixelSize()) : font.pointSizeF())) {
        apply(sizes[fits]);
    }
}

struct PutOffFitting {
    QPointer<QWidget> window;
    qreal step;
    qreal smallest;
    std::function<bool()> captionsFit;
};

int puttingOff = 0;

std::vector<PutOffFitting> &putOff() {
    static std::vector<PutOffFitting> fittings;
    return fittings;
}

// Fits the window's captions if its fitting was put off, and forgets it.
void fitPutOff(const QWidget *window) {
    auto &fittings = putOff();
    const auto found = std::find_if(fittings.begin(), fittings.end(),
                                    [window](const PutOffFitting &fitting) { return fitting.window == window; });
    if (found == fittings.end()) {
        return;
    }
    const PutOffFitting fitting = *found;
    fittings.erase(found);
    if (fitting.window) {
        fitNow(fitting.window, fitting.step, fitting.smallest, fitting.captionsFit);
    }
}

// Fits a window's captions whose fitting was put off when the window is first shown: the show event comes
// before the window system shows it.
class FitWhenShown : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show) {
            fitPutOff(static_cast<QWidget *>(watched));
            deleteLater();
        }
        return false;
    }
};

} // namespace

void fitCaptions(QWidget *window, qreal step, qreal smallest, const std::function<bool()> &captionsFit) {
    if (puttingOff == 0 || window->isVisible()) {
        fitNow(window, step, smallest, captionsFit);
        return;
    }
    putOff().push_back({window, step, smallest, captionsFit});
    window->installEventFilter(new FitWhenShown(window));
}

PutOffCaptionFitting::PutOffCaptionFitting() {
    ++puttingOff;
}

PutOffCaptionFitting::~PutOffCaptionFitting() {
    --puttingOff;
}

void fitPutOffCaptions() {
    while (!putOff().empty()) {
        fitPutOff(putOff().front().window);
    }
}
