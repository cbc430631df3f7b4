/*
 * Takes a table to a running batch. chooseTable() gets the table from the dialog; begin() hashes
 * its rows, compares them with the journal, puts the matching question to the person and only then
 * replaces the batch that runs. From there the BatchRun reports back by signals: a changed row
 * redraws the controls through showRow(), and its stop leads to batchStopped(), which gives the
 * object up. A null batch stands for no batch, so skipRow(), end() and position() may be called at
 * any time.
 */
#include "batchsession.h"

#include "core/batchjournal.h"
#include "core/nativefiles.h"
#include "gui/appinfo.h"
#include "gui/steplistbox.h"
#include "gui/tabledialog.h"
#include "gui/textfields.h"
#include "gui/userdialogs.h"
#include "run/batchrun.h"

#include <QAbstractButton>
#include <QLabel>
#include <QStandardPaths>

namespace {

// Rows numbered from 1 as the person counts them, runs of them joined: "1–16, 18".
QString rowRanges(const std::vector<std::size_t> &rows) {
    if (rows.empty()) {
        return QStringLiteral("нет");
    }
    QStringList parts;
    // Each pass takes one run, from i to j, and goes on behind it. A run grows only while the next
    // row is exactly one higher, so the rows have to be in ascending order to be joined: 0, 1, 2,
    // 5 becomes "1–3, 6".
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) {
            ++j;
        }
        parts << (i == j ? QString::number(rows[i] + 1) : QStringLiteral("%1–%2").arg(rows[i] + 1).arg(rows[j] + 1));
        i = j + 1;
    }
    return parts.join(QStringLiteral(", "));
}

QString summaryText(const JournalSummary &summary) {
    return QStringLiteral("Выполнены записи: %1.\nПропущены: %2.\nПрерваны: %3.")
        .arg(rowRanges(summary.done), rowRanges(summary.skipped), rowRanges(summary.interrupted));
}

// Every row of the table is done or skipped.
QString finishedText(const JournalSummary &summary) {
    const QString said = summary.skipped.empty()
                             ? QStringLiteral("Пакет уже завершён: все записи таблицы выполнены.")
                             : QStringLiteral("Пакет уже пройден до конца.\nВыполнены записи: %1.\nПропущены: %2.")
                                   .arg(rowRanges(summary.done), rowRanges(summary.skipped));
    return said + QStringLiteral("\n\nНачать пакет заново, с первой записи?");
}

// Where the batch goes on, as the person sees it: the row, and the step by its number in the list and its
// title.
QString offerText(const JournalSummary &summary, const std::vector<TStep> &steps, std::int32_t step) {
    QString place = QStringLiteral("с записи %1").arg(summary.resumeRow + 1);
    // A step outside the list names the row alone. A negative step is caught as well, since the
    // cast turns it into a huge number.
    if (std::size_t(step) < steps.size()) {
        // The title is put in last: a "%2" inside it would otherwise be taken for a marker by the
        // next arg().
        place += QStringLiteral(", шаг %1 «%2»").arg(step + 1).arg(ShownTitle(steps[std::size_t(step)].Title));
    }
    QString question;
    if (summary.scenario == JournalScenario::Changed) {
        question = QStringLiteral("Сценарий изменён после прерванного пакета. Продолжить %1 — с первого шага, "
                                  "который по изменённому сценарию ещё не выполнен?")
                       .arg(place);
    } else {
        question = QStringLiteral("Продолжить %1?").arg(place);
        if (summary.scenario == JournalScenario::Unknown && summary.resumeRowStepsForgotten) {
            question += QStringLiteral("\nЖурнал прежней версии Trellon не говорит, по каким шагам шла эта "
                                       "запись: она пойдёт с начала.");
        }
    }
    // arg() applies to this literal only, not to the question before it, so percent signs in the
    // step's title stay as they are.
    return question +
           QStringLiteral("\n\n%1\n\n«Нет» начинает пакет заново, с первой записи.").arg(summaryText(summary));
}

} // namespace

// The run and the task are kept by reference and have to outlive this object. No batch exists yet,
// so showRow() hides the batch controls.
BatchSession::BatchSession(UserDialogs &dialogs, RunController &run, const TTaskFile &task, QWidget *window,
                           Controls controls)
    : QObject(window), dialogs(dialogs), run(run), task(task), window(window), controls(controls) {
    showRow();
}

// Defined here because unique_ptr needs the complete BatchRun to delete it, and the header only
// declares that class.
BatchSession::~BatchSession() = default;

void BatchSession::skipRow() {
    if (batch) {
        batch->skipRow();
    }
}

bool BatchSession::active() const {
    // Both are asked, since a BatchRun may still be held here when it is no longer active.
    return batch && batch->active();
}

QString BatchSession::position() const {
    return active() ? batch->positionText() : QString();
}

void BatchSession::chooseTable(const QString &path, const QString &sheet) {
    if (run.Running || run.awaitingInput()) {
        dialogs.showMessage(window, QString::fromLatin1(AppTitle),
                            QStringLiteral("Остановите выполнение, прежде чем выбирать таблицу."));
        return;
    }
    TableDialog dialog(dialogs, task.Steps, window);
    // Opened again without a table named, the dialog starts on the last one chosen, read afresh: the same
    // table is the usual next batch.
    if (!path.isEmpty()) {
        dialog.setFile(path, sheet);
    } else if (!lastTable.isEmpty()) {
        dialog.setFile(lastTable, lastSheet);
    }
    // Accepting is not enough: without a table read there is nothing to begin, and the batch that
    // runs stays untouched.
    if (dialog.exec() != QDialog::Accepted || !dialog.tableRead()) {
        return;
    }
    // Pasted text has no file name; it leaves the remembered file and sheet alone, so the next
    // opening still starts on the last file.
    if (!dialog.fileName.empty()) {
        lastTable = fileNameFromNative(dialog.fileName);
        lastSheet =
            dialog.table.sheets.empty() ? QString() : QString::fromStdString(dialog.table.sheets[dialog.table.sheet]);
    }
    // Only the table is moved out. The two strings go by reference, which holds because the dialog
    // lives until begin() has returned.
    begin(std::move(dialog.table), dialog.fileName, dialog.pastedText);
}

// Works in a fixed order: find the journal, hash and compare, ask, empty the journal if the person
// starts over, and only then end the old batch and create the new one. Each return of false comes
// before that last part.
bool BatchSession::begin(Table table, const std::string &fileName, const std::string &pastedText) {
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    std::string refused;
    // The journal's name is derived from the scenario, the table's file and the sheet. The pasted
    // text is passed only when there is no file.
    const std::string journal =
        journalFileName(task.FileName, fileName, fileName.empty() ? pastedText : std::string(),
                        dataFolder + QStringLiteral("/journals"),
                        table.sheets.empty() ? std::string() : table.sheets[table.sheet], &refused);
    // This is only a notice: the batch goes on with the journal name that was returned.
    if (!refused.empty()) {
        dialogs.showMessage(
            window, QString::fromLatin1(AppTitle),
            QStringLiteral("Журнал пакетного запуска «%1» не прочитан и не изменён: это ссылка, файл "
                           "другого пользователя, файл с ещё одним именем или файл, открытый для "
                           "других. Журнал этого пакета ведётся в папке данных Trellon: «%2».")
                .arg(displayedFileName(fileNameFromNative(refused)), displayedFileName(fileNameFromNative(journal))));
    }
    // A table of millions of rows and its journal take seconds: the window goes on meanwhile, and a cancel
    // leaves the batch that runs, if any, as it was.
    std::vector<std::uint64_t> hashes;
    JournalSummary summary;
    // Stays Read when the journal's name is empty, as the journal step is then passed over and the
    // summary keeps its initial values.
    JournalFileRead read = JournalFileRead::Read;
    const std::vector<std::uint64_t> steps = stepHashes(task.Steps);
    const bool prepared = dialogs.runWithProgress(
        window, QStringLiteral("Таблица сверяется с журналом пакетного запуска…"),
        [&](const std::function<bool(int permille)> &progress) {
            // The rows first, then the journal, each about half of the time.
            constexpr std::size_t Slice = 1 << 16;
            hashes.resize(table.rowCount());
            for (std::size_t row = 0; row < hashes.size(); ++row) {
                // Progress is reported, and a cancel noticed, once in 65536 rows, beginning with
                // row 0. The rows fill 0 to 499: of 200000 rows, row 65536 gives 163. An empty
                // table never enters the loop, so nothing is divided by zero.
                if (row % Slice == 0 && !progress(int(row * 500 / hashes.size()))) {
                    read = JournalFileRead::Stopped;
                    return;
                }
                hashes[row] = rowHash(table, row);
            }
            if (!journal.empty()) {
                // The journal's own 0 to 1000 is mapped onto the second half: 400 becomes 700.
                read = summarizeJournalFile(journal, hashes, steps, summary,
                                            [&progress](int permille) { return progress(500 + permille / 2); });
            }
        });
    // A cancel can show in either value; both end quietly, without a message.
    if (!prepared || read == JournalFileRead::Stopped) {
        return false;
    }
    if (read == JournalFileRead::Failed) {
        dialogs.showMessage(window, QString::fromLatin1(AppTitle),
                            QStringLiteral("Не удалось прочитать журнал пакетного запуска «%1».")
                                .arg(displayedFileName(fileNameFromNative(journal))));
        return false;
    }
    // The summary is moved into the result here; from this point on only resume.summary holds it.
    const BatchResume resume = batchResume(std::move(summary), table, task.Steps);
    bool startOver = false;
    switch (resume.offer) {
    case BatchResume::Offer::None:
        break;
    case BatchResume::Offer::TableChanged:
        if (!dialogs.askYesNo(window, QString::fromLatin1(AppTitle),
                              QStringLiteral("Таблица изменилась после прошлого запуска: запись %1 уже не та, что "
                                             "выполнена по журналу. Начать пакет заново, с первой записи?")
                                  .arg(resume.summary.changedRow + 1))) {
            return false;
        }
        startOver = true;
        break;
    case BatchResume::Offer::AllDone:
        if (!dialogs.askYesNo(window, QString::fromLatin1(AppTitle), finishedText(resume.summary))) {
            return false;
        }
        startOver = true;
        break;
    // Three answers: Cancel leaves everything as it was, No starts over, and the remaining one
    // goes on from the journal.
    case BatchResume::Offer::GoOn: {
        const UserDialogs::Answer answer = dialogs.askYesNoCancel(window, QString::fromLatin1(AppTitle),
                                                                  offerText(resume.summary, task.Steps, resume.step));
        if (answer == UserDialogs::Answer::Cancel) {
            return false;
        }
        startOver = answer == UserDialogs::Answer::No;
        break;
    }
    }
    if (startOver && !emptyPrivateFile(journal)) {
        dialogs.showMessage(window, QString::fromLatin1(AppTitle),
                            QStringLiteral("Не удалось начать журнал пакетного запуска «%1» заново.")
                                .arg(displayedFileName(fileNameFromNative(journal))));
        return false;
    }
    // Only now is the batch before it over: every way out above left it as it was.
    end();
    // The hashes go along with the table they were made from, one for each row in the same order.
    batch = std::make_unique<BatchRun>(run, task, std::move(table), journal, std::move(hashes));
    // Offer::None passes here too and hands its summary over, but only a batch that goes on moves
    // the selection in the step list.
    if (!startOver) {
        batch->resumeFrom(resume.summary);
        if (resume.offer == BatchResume::Offer::GoOn) {
            controls.steps->setCurrentRow(resume.step);
        }
    }
    // Connected after resumeFrom(), so no signal from that call arrives here; showRow() at the end
    // draws the state it left.
    connect(batch.get(), &BatchRun::rowChanged, this, &BatchSession::showRow);
    connect(batch.get(), &BatchRun::stopped, this, &BatchSession::batchStopped);
    connect(batch.get(), &BatchRun::journalFailed, this,
            [this](const QString &message) { dialogs.showMessage(window, QString::fromLatin1(AppTitle), message); });
    // Said as the batch ends; in a hands-free run the focus goes back to the other program after.
    connect(batch.get(), &BatchRun::allRowsDone, this, [this] {
        run.tellPerson([this] {
            dialogs.showMessage(window, QString::fromLatin1(AppTitle),
                                QStringLiteral("Пакет завершён: все записи таблицы пройдены."));
        });
    });
    showRow();
    return true;
}

void BatchSession::end() {
    // The pointer is not cleared here: batchStopped() does that when the batch reports its stop.
    if (batch) {
        batch->stopBatch();
    }
}

void BatchSession::batchStopped() {
    // The batch ends from inside one of its own calls: it is let go once that has returned.
    QObject::disconnect(batch.get(), nullptr, this, nullptr);
    // release() keeps unique_ptr from deleting the object while its own code is still on the
    // stack; deleteLater() leaves that to the event loop. The pointer is null from here on, so
    // showRow() finds no batch and hides the controls.
    batch.release()->deleteLater();
    showRow();
}

void BatchSession::showRow() {
    const bool on = active();
    for (QWidget *control : {static_cast<QWidget *>(controls.row), static_cast<QWidget *>(controls.skip),
                             static_cast<QWidget *>(controls.stop)}) {
        control->setVisible(on);
        control->setEnabled(on);
    }
    if (on) {
        const QString title = batch->rowTitle();
        // Both texts go in with one arg() call, so a "%2" in the row's title is not replaced.
        controls.row->setText(title.isEmpty() ? batch->positionText()
                                              : QStringLiteral("%1: %2").arg(batch->positionText(), title));
    }
    emit rowShown();
}
