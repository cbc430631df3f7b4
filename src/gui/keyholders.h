#pragma once

#include <QObject>
#include <QStringList>

// Which of the global keys this window could not take another Trellon window holds. Each Trellon takes the
// same keys from the same settings, so a second window finds them taken by the first; it says so rather
// than blame another program. The others are asked over the channel between starts, on a thread of its
// own: a Trellon busy for a moment, or asking the same of this one at the same time, keeps no window
// waiting.
class KeyHolders : public QObject {
    Q_OBJECT

public:
    explicit KeyHolders(QObject *parent = nullptr);

    // The number this Trellon listens under (-1: none), whom not to ask.
    void setOwnPlace(int place) { ownPlace = place; }
    // Asks about these keys (Qt's portable text), unless they are the keys asked about last.
    void ask(const QStringList &keys);
    // Of the keys asked about, those another Trellon holds, once the answer has come.
    QStringList heldByTrellon() const { return held; }

signals:
    void answered();

private:
    int ownPlace = -1;
    QStringList asked;
    QStringList held;
    // Counts the questions: the answer to one overtaken by another is dropped.
    int generation = 0;
};
