// The message boxes and the progress of long work as the person gets them.

#include "gui/userdialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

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

    // Long work runs off the window's thread, and the window's events go on meanwhile; work that goes on
    // shows its progress with "Отмена", which tells the work to stop, and the work's end ends the dialog.
    void longWorkShowsItsProgress() {
        QtUserDialogs dialogs;
        bool progressShown = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) {
                return;
            }
            progressShown = true;
            QCOMPARE(dialog->labelText(), QStringLiteral("Долгая работа"));
            auto *cancel = dialog->findChild<QPushButton *>();
            QCOMPARE(cancel->text(), QStringLiteral("Отмена"));
            cancel->click();
        });

        const std::thread::id window = std::this_thread::get_id();
        std::thread::id worker;
        bool goOn = false;
        QVERIFY(dialogs.runWithProgress(nullptr, QStringLiteral("Короткая работа"),
                                        [&](const std::function<bool(int)> &progress) {
                                            worker = std::this_thread::get_id();
                                            goOn = progress(1000);
                                        }));
        QVERIFY(worker != window);
        QVERIFY(goOn);

        watch.start(10);

        std::atomic<bool> stopped{false};
        // Long until it is told to stop; a minute at most, should the dialog never show.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        QVERIFY(!dialogs.runWithProgress(
            nullptr, QStringLiteral("Долгая работа"), [&](const std::function<bool(int)> &progress) {
                for (int share = 0; std::chrono::steady_clock::now() < deadline; share = (share + 1) % 1000) {
                    if (!progress(share)) {
                        stopped = true;
                        return;
                    }
                    std::this_thread::yield();
                }
            }));
        QVERIFY(progressShown);
        QVERIFY(stopped);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }
};

QTEST_MAIN(TstUserDialogs)
#include "tst_userdialogs.moc"
