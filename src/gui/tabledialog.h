#pragma once

#include "core/table.h"

#include <QDialog>
#include <memory>
#include <string>

namespace Ui {
class TableDialog;
}

class QTimer;
class TableReader;
class UserDialogs;

// "Таблица…": a table from a file (CSV, TSV, a sheet of an .xlsx or .ods book) or from the clipboard, read
// with the encoding and separator detected or named, and before the batch starts, which variables its
// columns fill, which input steps still ask and which columns go unused. A file is read in the background
// with a progress bar; OK is enabled only while the table was read and its columns fit the scenario.
class TableDialog : public QDialog {
    Q_OBJECT

public:
    TableDialog(UserDialogs &dialogs, const std::vector<TStep> &steps, QWidget *parent = nullptr);
    ~TableDialog() override;

    // Opens the file (a TTaskFile::FileName) at once, as `trellon FILE --rows TABLE [--sheet SHEET]` does:
    // a book's sheet by its name, the first when none is given.
    void setFile(const QString &path, const QString &sheet = {});

    // What was read: the table, and where from (the file, or the clipboard's text when fileName is empty).
    Table table;
    std::string fileName;
    std::string pastedText;
    bool tableRead() const { return ready; }

private:
    void browse();
    void paste();
    void reread();
    void readFinished();
    void showProgress(int permille);
    void showTable(Table read);
    TableOptions options() const;
    void showPreview(const QString &text, bool ok);

    std::unique_ptr<Ui::TableDialog> ui;
    UserDialogs &dialogs;
    const std::vector<TStep> &steps;
    bool ready = false;
    // The clipboard's text while it is the source.
    bool fromClipboard = false;
    TableReader *reader;
    QTimer *progressDelay; // the progress bar shows once it runs out
    // The file last asked for, and its sheet: empty for the first.
    QString path;
    std::string sheet;
};

// The preview's text for a table read against the steps; `ok` is false when the columns do not fit.
QString tablePreview(const Table &table, const TableMapping &mapping, const std::vector<TStep> &steps, bool &ok);
