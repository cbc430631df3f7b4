#include "keyholders.h"

#include "desktop/instancechannel.h"

#include <QThread>
#include <memory>

KeyHolders::KeyHolders(QObject *parent) : QObject(parent) {}

void KeyHolders::ask(const QStringList &keys) {
    if (keys == asked) {
        return;
    }
    asked = keys;
    held.clear();
    const int question = ++generation;
    if (keys.isEmpty()) {
        return;
    }
    auto answer = std::make_shared<QStringList>();
    // Parentless and left to itself: at the program's end a question still out ends with the process, and
    // nothing waits for it.
    QThread *thread = QThread::create([answer, keys, base = baseName(), own = ownPlace] {
        for (const QString &key : keys) {
            if (heldByAnotherInstance(base, own, key)) {
                answer->append(key);
            }
        }
    });
    connect(thread, &QThread::finished, this, [this, answer, question] {
        if (question == generation) {
            held = *answer;
            emit answered();
        }
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}
