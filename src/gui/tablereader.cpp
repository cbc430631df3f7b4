/*
 * Runs one table read at a time in a worker thread and brings its progress and outcome back to the
 * reader's own thread through queued calls. A read asked for meanwhile waits in next, replacing
 * any that waited there, until done starts it. The worker shares only the atomic stop flag; next
 * and cancelled stay on the reader's thread.
 */
#include "tablereader.h"

TableReader::TableReader(QObject *parent) : QObject(parent) {}

TableReader::~TableReader() {
    stop = true;
    if (worker.joinable()) {
        worker.join();
    }
}

void TableReader::read(const std::string &fileName, const TableOptions &options) {
    if (worker.joinable()) {
        stop = true;
        next = Request{fileName, options};
        return;
    }
    start({fileName, options});
}

void TableReader::cancel() {
    stop = true;
    next.reset();
    cancelled = true;
}

void TableReader::start(Request request) {
    cancelled = false;
    stop = false;
    emit progress(-1);
    request.options.progress = [this](int permille) {
        QMetaObject::invokeMethod(
            this,
            [this, permille] {
                if (!cancelled) {
                    emit progress(permille);
                }
            },
            Qt::QueuedConnection);
        return !stop;
    };
    worker = std::thread([this, request = std::move(request)] {
        auto read = std::make_shared<Table>();
        auto error = std::make_shared<TableError>();
        const bool readOk = readTableFile(request.fileName, request.options, *read, *error);
        // Back on the window's thread, where the reader lives; a reader destroyed before drops the call.
        QMetaObject::invokeMethod(
            this, [this, readOk, read, error] { done(readOk, std::move(*read), std::move(*error)); },
            Qt::QueuedConnection);
    });
}

void TableReader::done(bool readOk, Table readTable, TableError readError) {
    // Posting this call is the thread's last act, so the wait is short. Without the join, start
    // would assign to a joinable std::thread, which terminates the program.
    worker.join();
    if (next) {
        Request request = std::move(*next);
        next.reset();
        start(std::move(request));
        return;
    }
    if (cancelled) {
        return;
    }
    ok = readOk;
    table = std::move(readTable);
    error = std::move(readError);
    emit finished();
}
