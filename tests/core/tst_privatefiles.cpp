// Files that are the user's alone (the journals of batch runs): what stands at such a name is read, appended
// to or emptied only when it is the user's own regular file, with one name and rights for the user alone. A
// link, another user's file, a second name, wider rights, a pipe or a folder is neither read nor written, and
// whatever it leads to stays as it was.

#include "core/nativefiles.h"
#include "coretestsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QByteArray Important = "важное\n";

#ifndef Q_OS_WIN
int changeMode(const QString &path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode);
}
#endif

} // namespace

class TstPrivateFiles : public QObject {
    Q_OBJECT

private slots:
    void whatStandsThere_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("usable");
        QTest::newRow("the user's own file") << "own" << true;
        QTest::newRow("a second name of a file") << "hard link" << false;
        QTest::newRow("a folder") << "folder" << false;
#ifndef Q_OS_WIN
        QTest::newRow("open to others") << "0644" << false;
        QTest::newRow("a link to the user's own file") << "link" << false;
        QTest::newRow("a link to nothing yet") << "dangling link" << false;
        QTest::newRow("another user's file") << "another user's" << false;
        QTest::newRow("a pipe") << "pipe" << false;
#endif
    }

    void whatStandsThere() {
        QFETCH(QString, kind);
        QFETCH(bool, usable);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = dir.filePath(QStringLiteral("клиенты.csv.trellon-journal"));
        // What a link or a second name leads to: a file the user cares about.
        const QString target = dir.filePath(QStringLiteral("important.txt"));
        const std::string native = nativeFileName(name);
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(name));
        } else if (kind == QLatin1String("link") || kind == QLatin1String("dangling link")) {
            if (kind == QLatin1String("link")) {
                QVERIFY(writeBytes(target, Important));
            }
            QVERIFY(QFile::link(target, name));
        } else if (kind != QLatin1String("pipe")) {
            QVERIFY(writeBytes(kind == QLatin1String("hard link") ? target : name, Important));
        }
#ifdef Q_OS_WIN
        if (kind == QLatin1String("hard link")) {
            QVERIFY(CreateHardLinkW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(name).utf16()),
                                    reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(target).utf16()),
                                    nullptr));
        }
#else
        if (kind == QLatin1String("hard link")) {
            QCOMPARE(::link(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()), 0);
        } else if (kind == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
        }
        const QString file = kind == QLatin1String("hard link") || kind == QLatin1String("link") ? target : name;
        if (kind != QLatin1String("folder") && kind != QLatin1String("dangling link") &&
            kind != QLatin1String("pipe")) {
            QCOMPARE(changeMode(file, kind == QLatin1String("0644") ? 0644 : 0600), 0);
        }
        if (kind == QLatin1String("another user's")) {
            const passwd *nobody = ::getpwnam("nobody");
            if (::geteuid() != 0 || nobody == nullptr) {
                QSKIP("only root can give a file to another user");
            }
            QCOMPARE(::chown(QFile::encodeName(name).constData(), nobody->pw_uid, gid_t(-1)), 0);
        }
#endif

        QCOMPARE(privateFileState(native), usable ? PrivateFile::Usable : PrivateFile::Refused);
        std::string bytes;
        QCOMPARE(readPrivateFile(native, 1 << 20, bytes), usable);
        QCOMPARE(bytesOf(bytes), usable ? Important : QByteArray());
        QCOMPARE(appendToFile(native, "запись\n"), usable);
        if (usable) {
            QCOMPARE(readBytes(name), Important + "запись\n");
        }
        QCOMPARE(emptyPrivateFile(native), usable);
        if (usable) {
            QCOMPARE(readBytes(name), QByteArray());
            return;
        }
        // Nothing was written anywhere.
        if (kind == QLatin1String("dangling link")) {
            QVERIFY(!QFile::exists(target));
        } else if (kind != QLatin1String("folder") && kind != QLatin1String("pipe")) {
            QCOMPARE(readBytes(kind == QLatin1String("hard link") || kind == QLatin1String("link") ? target : name),
                     Important);
        }
    }

    // Nothing there yet: appending makes the file, the user's alone whatever the umask says; emptying what
    // is not there is done at once; reading finds nothing.
    void missingFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string name = nativeFileName(dir.filePath(QStringLiteral("новый.trellon-journal")));
        QCOMPARE(privateFileState(name), PrivateFile::Missing);
        std::string bytes;
        QVERIFY(!readPrivateFile(name, 1 << 20, bytes));
        QVERIFY(emptyPrivateFile(name));
        QCOMPARE(privateFileState(name), PrivateFile::Missing);
#ifndef Q_OS_WIN
        // A umask that takes even the owner's writing.
        const mode_t before = ::umask(0277);
        const bool appended = appendToFile(name, "первая\n");
        ::umask(before);
        QVERIFY(appended);
        struct stat info {};
        QCOMPARE(::stat(name.c_str(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), 0600);
#else
        QVERIFY(appendToFile(name, "первая\n"));
#endif
        QVERIFY(appendToFile(name, "вторая\n"));
        QCOMPARE(privateFileState(name), PrivateFile::Usable);
        QVERIFY(readPrivateFile(name, 1 << 20, bytes));
        QCOMPARE(bytesOf(bytes), QByteArray("первая\nвторая\n"));
    }
};

QTEST_GUILESS_MAIN(TstPrivateFiles)
#include "tst_privatefiles.moc"
