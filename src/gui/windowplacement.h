#pragma once

// Where the main window goes when it is first shown: centred on its screen, or where the person left it
// last time. Either way the whole frame, title bar included, lies in a screen's available area (without
// task bars and panels); a place on a screen that is no longer there gives the centre. Also what every
// window of fixed size needs: its frame, and a font its captions fit.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>
#include <functional>
#include <optional>

class QWidget;

// frame: the size of the window with its frame; areas: the available areas of all screens; home: the
// available area of the screen the window is on, for the centred place. Returns the frame's top-left.
QPoint placeWindow(QSize frame, const QList<QRect> &areas, const QRect &home, std::optional<QPoint> remembered);

// The place of the `place`-th Trellon started while others run (0 for the first): moved down and right
// by `step` for each one before it, so that every window's title stays in sight; started over at the
// area's top-left corner where a step would leave the area.
QPoint cascadeWindow(QPoint corner, QSize frame, const QRect &area, int place, int step);

// Where a window that accompanies another goes, the help window beside the main window: right of it,
// else left of it, centred on it the other way; when neither side has room, wherever it covers least of
// the other window: right, left, below or above it, each kept inside the area. frame: the size of the
// accompanying window with its frame; beside: the other window's frame; area: the available area of
// that window's screen. Returns the frame's top-left.
QPoint placeBeside(QSize frame, const QRect &beside, const QRect &area);

// How a window that accompanies another is shown without covering any of it. The other window stays on
// top of every window, so whatever the accompanying one covered would be hidden under it.
struct Arrangement {
    QPoint beside;       // the other frame's new top-left: moved sideways when that makes room for both
    QPoint place;        // the accompanying frame's top-left
    int width = 0;       // the accompanying frame's width: narrower than asked, down to `narrowest`, when the
                         // area is too narrow for both side by side
    bool covers = false; // even so they do not fit: the accompanying window covers part of the other one
};

// Beside the other window where that covers nothing (placeBeside); else the other window moves towards
// the nearer side of the area, by as little as it takes, and the accompanying one stands next to it,
// narrowed where the area asks for it; where nothing helps, the other window stays and the accompanying
// one goes where placeBeside puts it, at full width.
Arrangement arrangeBeside(QSize frame, int narrowest, const QRect &beside, const QRect &area);

// The size of the window with its frame. Before the window manager has framed a window its title bar
// is not counted yet; the style's title bar height stands in for it, so that a window is placed alike
// the first time and every later time.
QSize framedSize(const QWidget *window);

// Gives the window a fixed-size frame: a title bar and a close box, no minimise or maximise box, and on
// Windows no sizing border. type: Qt::Dialog or Qt::Window.
void setFixedFrame(QWidget *window, Qt::WindowType type);

// The fixed layouts were measured for one font. Where the desktop substitutes a wider one, the window's
// font shrinks by step, in the unit its size is given in (pixels or points), no smaller than smallest,
// to the largest such size in which captionsFit() holds. captionsFit() measures the window's captions in
// its font as it stands; a caption that fits in one size fits in every smaller one.
void fitCaptions(QWidget *window, qreal step, qreal smallest, const std::function<bool()> &captionsFit);

// While one lives, fitCaptions() on a window that is not shown yet is put off, so that the program's first
// window can be painted sooner: the captions are fitted before the window is first shown, or when
// fitPutOffCaptions() runs, whichever comes first.
class PutOffCaptionFitting {
public:
    PutOffCaptionFitting();
    ~PutOffCaptionFitting();
    PutOffCaptionFitting(const PutOffCaptionFitting &) = delete;
    PutOffCaptionFitting &operator=(const PutOffCaptionFitting &) = delete;
};

// Fits the captions of every window whose fitting was put off.
void fitPutOffCaptions();
