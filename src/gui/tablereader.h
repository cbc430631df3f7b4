#pragma once

#include "core/table.h"

#include <QObject>
#include <atomic>
#include <optional>
#include <string>
#include <thread>

// Reads a table file in a thread of its own, so that the window keeps answering while a book of a million
// rows is read, and tells how far it got. One read at a time: a new one asked for while one runs stops that
// one and follows it; only the last read asked for reports.
class TableReader : public QObject {
    Q_OBJECT

public:
    explicit TableReader(QObject *parent = nullptr);
    ~TableReader() override;

    // Reads `fileName` (a TTaskFile::FileName) with these options; finished() tells the outcome.
    void read(const std::string &fileName, const TableOptions &options);
    // Stops the read that runs, if any; it reports nothing.
    void cancel();

    // What the last read found.
    bool ok = false;
    Table table;
    TableError error;

signals:
    // In thousandths; -1 while the share cannot be told (a text table).
    void progress(int permille);
    void finished();

private:
    struct Request {
        std::string fileName;
        TableOptions options;
    };
    void start(Request request);
    void done(bool readOk, Table readTable, TableError readError);

    std::thread worker;
    std::atomic<bool> stop{false};
    std::optional<Request> next;
    bool cancelled = false; // the read that runs is to report nothing
};
