#pragma once

// A fresh set of the program's windows per test, answered by scripted dialogs, and small helpers for
// what the window tests look at again and again.

#include "core/nativefiles.h"
#include "core/taskfile.h"
#include "gui/steplistbox.h"
#include "gui/trellonwindows.h"
#include "run/runcontroller.h"
#include "scripteddialogs.h"
#include "support/steps.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

struct MainWindowFixture {
    ScriptedDialogs dialogs;
    TTrellonWindows windows;
    TMain_Form *form;

    explicit MainWindowFixture(const QStringList &arguments = {},
                               DesktopServices desktop = createPassiveDesktopServices())
        : windows(CreateWindows(dialogs, parseCommandLine(arguments), std::move(desktop),
                                std::make_unique<SettingsStore>())),
          form(windows.Main_Form.get()) {}

    // A control of the main window itself; the step editor, which the main window owns, reuses some names.
    template <class T> T *find(const char *name) const {
        for (T *child : form->findChildren<T *>(QLatin1String(name))) {
            if (!child->isWidgetType() || static_cast<QWidget *>(static_cast<QObject *>(child))->window() == form) {
                return child;
            }
        }
        qFatal("no control %s", name);
    }

    QString page() const { return find<QStackedWidget>("PageControl")->currentWidget()->objectName(); }

    // Clicks an enabled button as the user would; a disabled one ignores the click, as it would for them.
    void click(const char *name) const { find<QAbstractButton>(name)->click(); }

    bool enabled(const char *name) const { return find<QWidget>(name)->isEnabled(); }

    QStringList rows(const char *listName) const {
        QStringList texts;
        const auto *list = find<TStepListBox>(listName);
        for (int i = 0; i < list->count(); ++i) {
            texts.append(list->rowText(i));
        }
        return texts;
    }

    // A person's double-click on a row of a list: a click, then the double-click event.
    void doubleClick(const char *listName, int row) const {
        auto *list = find<TStepListBox>(listName);
        const QPoint centre = list->visualRect(list->model()->index(row, 0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    }

    // The selected row of a list, -1 for none.
    int selectedRow(const char *listName) const { return find<TStepListBox>(listName)->selectedRow(); }
};

// Texts as the rows spell them, in UTF-8.
inline QStringList Texts(std::initializer_list<const char *> texts) {
    QStringList list;
    for (const char *text : texts) {
        list.append(QString::fromUtf8(text));
    }
    return list;
}

// Gives a window the keyboard, as a click on it would (key presses reach only the active window), and waits
// until it is the active one. Under Wine a dialog just hidden can receive its activation after this
// window's (the step editor, then taking the keys meant for this window), so the window counts as active
// only when it still is once the messages already waiting have been handled.
inline bool Activate(QWidget *window) {
    for (int tries = 0; tries < 10; ++tries) {
        window->activateWindow();
        if (QTest::qWaitForWindowActive(window)) {
            QCoreApplication::processEvents();
            if (QApplication::activeWindow() == window) {
                return true;
            }
        }
    }
    return false;
}

// Writes a scenario file the way the program saves it.
inline bool WriteScenario(const QString &path, const std::vector<TStep> &steps) {
    TTaskFile file;
    file.Steps = steps;
    file.FileName = nativeFileName(path);
    return file.SaveToFile();
}

// Answers the table's dialog once it is open: `before` acts in it first, then its preview is kept, and OK
// clicked when it is enabled.
inline void AnswerTableDialog(QString *preview, bool *okEnabled, std::function<void(QWidget *)> before = {}) {
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [=]() mutable {
        QWidget *dialog = QApplication::activeModalWidget();
        // A file is still being read while the preview says so (its progress bar shows only after a moment).
        if (!dialog || dialog->objectName() != QLatin1String("TableDialog") ||
            dialog->findChild<QPlainTextEdit *>(QStringLiteral("previewMemo"))
                ->toPlainText()
                .startsWith(QStringLiteral("Читается «"))) {
            return;
        }
        if (before) {
            std::exchange(before, {})(dialog);
            return;
        }
        poll->deleteLater();
        poll->stop();
        *preview = dialog->findChild<QPlainTextEdit *>(QStringLiteral("previewMemo"))->toPlainText();
        QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        *okEnabled = ok->isEnabled();
        if (ok->isEnabled()) {
            ok->click();
        } else {
            qobject_cast<QDialog *>(dialog)->reject();
        }
    });
    poll->start();
}

// Shown main windows on the run page of scenarios opened from files, as a user opens them; the files
// live in a folder of their own for the test's life.
class ScenarioWindows {
public:
    bool isValid() const { return dir.isValid(); }

    std::unique_ptr<MainWindowFixture> open(const std::vector<TStep> &steps) {
        const QString file = dir.filePath(QStringLiteral("scenario%1.trellon").arg(++files));
        if (!WriteScenario(file, steps)) {
            qFatal("cannot write %s", qPrintable(file));
        }
        auto f = std::make_unique<MainWindowFixture>(QStringList{file});
        f->form->show();
        return f;
    }

private:
    QTemporaryDir dir;
    int files = 0;
};
