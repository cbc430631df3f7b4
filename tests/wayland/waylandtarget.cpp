// The other program of the Wayland journeys: a native Wayland window with a few fields, as a form a person
// fills in. It writes what its fields hold, whether it has the keyboard focus and which field has it into a
// state file (the first argument) each time one of them changes, replacing the file whole, so that a
// journey reads it from outside at any moment.

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFormLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSaveFile>
#include <QWidget>
#include <functional>

namespace {

// Reports once more when the window's size changes (maximised by the compositor, for one).
class Resized : public QObject {
public:
    explicit Resized(std::function<void()> report) : report(std::move(report)) {}

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Resize) {
            report();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> report;
};

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3) {
        qCritical("usage: waylandtarget STATE-FILE TITLE [FIELDS [maximized]]");
        return 2;
    }
    const QString statePath = arguments.at(1);
    const int fieldCount = arguments.size() > 3 ? arguments.at(3).toInt() : 3;
    QWidget window;
    window.setWindowTitle(arguments.at(2));
    auto *layout = new QFormLayout(&window);
    QList<QLineEdit *> fields;
    for (int i = 0; i < fieldCount; ++i) {
        auto *field = new QLineEdit(&window);
        const QString name = QStringLiteral("Поле %1").arg(i + 1);
        field->setAccessibleName(name);
        layout->addRow(name, field);
        fields.append(field);
    }
    const auto report = [&] {
        QJsonArray texts;
        int focused = -1;
        for (int i = 0; i < fields.size(); ++i) {
            texts.append(fields[i]->text());
            if (fields[i]->hasFocus()) {
                focused = i;
            }
        }
        QSaveFile file(statePath);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QJsonDocument(QJsonObject{{QStringLiteral("fields"), texts},
                                                 {QStringLiteral("active"), window.isActiveWindow()},
                                                 {QStringLiteral("field"), focused},
                                                 {QStringLiteral("width"), window.width()}})
                           .toJson(QJsonDocument::Compact));
            file.commit();
        }
    };
    for (QLineEdit *field : fields) {
        QObject::connect(field, &QLineEdit::textChanged, report);
    }
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, report);
    QObject::connect(&app, &QApplication::focusChanged, report);
    Resized resized(report);
    window.installEventFilter(&resized);
    window.resize(420, 60 + 40 * fieldCount);
    // Maximised, the form fills the screen around Trellon's window: a click anywhere else lands in it.
    if (arguments.size() > 4 && arguments.at(4) == QLatin1String("maximized")) {
        window.showMaximized();
    } else {
        window.show();
    }
    report();
    return app.exec();
}
