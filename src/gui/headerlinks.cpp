#include "headerlinks.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

namespace {

bool isLink(const QObject *object) {
    const QString name = object->objectName();
    return name == QLatin1String("Site_Label") || name == QLatin1String("Credit_Label");
}

// Follows a header link, by mouse, key or a screen reader's action alike.
void followLink(QLabel *label) {
    // The labels show plain text, so Qt never raises this signal for them by itself.
    emit label->linkActivated(label->text());
}

// The header links look like the header's other lines; a screen reader meets them as links it can follow.
class LinkAccessible : public QAccessibleWidget {
public:
    explicit LinkAccessible(QLabel *label) : QAccessibleWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return static_cast<const QLabel *>(widget())->text();
        }
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override { return QStringList(pressAction()) + QAccessibleWidget::actionNames(); }
    void doAction(const QString &action) override {
        if (action == pressAction()) {
            followLink(static_cast<QLabel *>(widget()));
        } else {
            QAccessibleWidget::doAction(action);
        }
    }
};

// The main window is a plain widget, which screen readers would meet as a filler; it is the program's
// window, and says so.
QAccessibleInterface *accessibleFactory(const QString &className, QObject *object) {
    if (className == QLatin1String("TMain_Form")) {
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    }
    if (className == QLatin1String("QLabel") && isLink(object)) {
        return new LinkAccessible(static_cast<QLabel *>(object));
    }
    return nullptr;
}

} // namespace

void HeaderLinks::describeToScreenReaders() {
    static const bool accessibleInstalled = (QAccessible::installFactory(accessibleFactory), true);
    Q_UNUSED(accessibleInstalled);
}

HeaderLinks::HeaderLinks(QLabel *site, QLabel *credit) : QObject(site) {
    site->installEventFilter(this);
    credit->installEventFilter(this);
}

bool HeaderLinks::eventFilter(QObject *watched, QEvent *event) {
    auto *label = static_cast<QLabel *>(watched);
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint())) {
            followLink(label);
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        // Space and Enter follow a link that has the focus, as they press a button.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() == Qt::NoModifier &&
            (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            followLink(label);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
