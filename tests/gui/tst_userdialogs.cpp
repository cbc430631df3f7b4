// The message boxes as the person gets them.

#include "gui/userdialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <functional>

// Opens each dialog of QtUserDialogs in turn and checks the window flags of the QMessageBox that
// appears. The dialog call blocks in a modal loop, so a timer queued beforehand reads the flags
// from inside that loop and closes the box. The checks run once the call has returned.
class TstUserDialogs : public QObject {
    Q_OBJECT

private slots:
    // A message box is as large as its text needs: its frame has a close box and no maximise box.
    void messageFrame_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("message") << 0;
        QTest::newRow("yes or no") << 1;
        QTest::newRow("yes, no or cancel") << 2;
    }

    void messageFrame() {
        QFETCH(int, kind);
        QtUserDialogs dialogs;
        Qt::WindowFlags flags;
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box) {
                return;
            }
            shown = true;
            flags = box->windowFlags();
            box->done(0);
        });
        // The row's kind is the index into this array, so the order here must match
        // messageFrame_data: 2 opens the box with the cancel button.
        const std::function<void()> ask[] = {
            [&] { dialogs.showMessage(nullptr, QStringLiteral("Trellon"), QStringLiteral("Текст")); },
            [&] { dialogs.askYesNo(nullptr, QStringLiteral("Удалить шаг"), QStringLiteral("Вы уверены?")); },
            [&] { dialogs.askYesNoCancel(nullptr, QStringLiteral("Trellon"), QStringLiteral("Сохранить?")); },
        };
        ask[kind]();
        QVERIFY(shown);
        QVERIFY(flags & Qt::CustomizeWindowHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        // Either of the two flags alone makes this fail.
        QVERIFY(!(flags & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint)));
    }
};

QTEST_MAIN(TstUserDialogs)
#include "tst_userdialogs.moc"
