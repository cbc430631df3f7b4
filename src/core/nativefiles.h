#pragma once

// Files by the names the system gives them, one source file per system (nativefiles_posix.cpp,
// nativefiles_win.cpp).
//
// On Linux a file name is a string of bytes that need not be UTF-8, while Qt turns every byte it cannot
// decode into U+FFFD, so such a file could be neither opened nor saved. Here a QString carries a name
// without loss: each byte that is not part of valid UTF-8 is held as the lone surrogate U+DC80..U+DCFF
// (as Python does with file names). TTaskFile::FileName holds the system's own bytes. On Windows names
// are UTF-16 and Qt keeps them; FileName holds them as UTF-8.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <string_view>

class QFile;

// The program's command line, program name first, with every name intact. Call it after the
// QCoreApplication is made, when there is one: it has then taken away Qt's own options.
QStringList applicationArguments(int argc, char *argv[]);

// A name from the command line or a dialog as TTaskFile::FileName holds it, and back.
std::string nativeFileName(const QString &name);
QString fileNameFromNative(const std::string &name);

// A file dialog reports a name holding bytes that are not UTF-8 with U+FFFD in their place. When the
// name names no file but exactly one existing file matches it that way, that file's name; otherwise
// the name unchanged.
QString existingFileName(const QString &name);

// Whether the name names anything, a folder included.
bool fileExists(const QString &name);

// The name as people read it: the bytes that are not UTF-8 show as U+FFFD.
QString displayedFileName(const QString &name);

// Opens `name` (a TTaskFile::FileName) for unbuffered reading into `file`: only a regular file, after
// following links, of at most `maxSize` bytes. Never waits for a writer, as opening a pipe would.
bool openRegularFile(const std::string &name, qint64 maxSize, QFile &file);

// The whole content of `name` as openRegularFile opens it, read on to the bound if the file grows meanwhile;
// false when it cannot be read or is larger than `maxSize`. Throws std::bad_alloc like any allocation.
bool readRegularFile(const std::string &name, qint64 maxSize, std::string &bytes);

// Makes writing past the limit on the size of files (`ulimit -f`) fail with EFBIG, which a save reports
// as a write error, instead of ending the program with SIGXFSZ and losing what was not saved. Each program
// calls it first thing in main; Windows has no such signal.
void ignoreFileSizeLimitSignal();

// What tells one state of a file from another without reading it: where it lies (on Linux the device and
// the inode, on Windows the volume and the file index), its size and the time of its last write. A file
// that another program rewrote, or replaced with a new one, has another identity.
struct FileIdentity {
    bool exists = false;
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0; // in the system's own unit, only ever compared

    bool operator==(const FileIdentity &other) const {
        return exists == other.exists && volume == other.volume && index == other.index && size == other.size &&
               modified == other.modified;
    }
    bool operator!=(const FileIdentity &other) const { return !(*this == other); }
};

// The identity of the file `name` (a TTaskFile::FileName; a link is followed) as it is now; `exists` is
// false when there is nothing of that name or it cannot be looked at.
FileIdentity fileIdentity(const std::string &name);

// The one name of the existing file `name` (a TTaskFile::FileName) whichever name reached it: absolute, every
// link, "." and ".." resolved, and on Windows in the letter case and the long form that the file system
// keeps. Empty when the file cannot be reached.
std::string canonicalFileName(const std::string &name);

enum class FileReplacement { Done, CannotCreate, WriteFailed };

// Writes `bytes` as the whole content of the file `name` (a TTaskFile::FileName; a link is followed),
// so that the file holds either its previous content or all of `bytes`, whatever fails on the way, and
// keeps what it was: its mode, owner and group, ACLs and extended attributes (on Windows its security
// descriptor, attributes and named streams), its other hard links. The bytes go to a new private file
// beside it (".NAME.trellon-XXXXXX"), which takes the name only once everything is on the disk. Where
// that would lose something (another owner, a second link, a folder the user may not write to), the
// file is written in place after a private backup copy of its content, which puts it back on failure.
// The backup copy (one per file, kept by name) is removed when the save is done; should the program be ended
// meanwhile, it stays, and a later save leaves it as it is until one succeeds.
// CannotCreate: nothing was written (no such folder, no right to write, a folder, a pipe or a loop of
// links of that name).
FileReplacement replaceFileContent(const std::string &name, const std::string &bytes);

// The bytes of a file to be written, in pieces that may still be being made while the first ones are
// written, so that making the content and writing it go on at once.
class FileContent {
public:
    virtual ~FileContent() = default;
    // Gives the piece `index` (0, 1, ...), waiting while it is being made; after the last piece, an empty
    // one. A piece stays as it is while the content lives, so that it can be written again. False when
    // it cannot be made.
    virtual bool piece(std::size_t index, std::string_view &bytes) = 0;
};

// A content made already, in one piece.
class MadeContent : public FileContent {
public:
    explicit MadeContent(const std::string &bytes) : bytes(bytes) {}

    bool piece(std::size_t index, std::string_view &given) override {
        given = index == 0 ? std::string_view(bytes) : std::string_view();
        return true;
    }

private:
    const std::string &bytes;
};

// The same for a content given in pieces: a piece that cannot be made fails the save as a write would.
FileReplacement replaceFileContent(const std::string &name, FileContent &content);

// The backup copy that a save of `name` written in place left when it was interrupted (ended by a kill, a
// crash or a power cut before it was done): the file may then hold a mix of its old and new content, and the
// copy (a private file, as TTaskFile::FileName names it) its content from before. Empty when there is none;
// always on Windows, whose saves never write in place.
std::string interruptedSaveBackup(const std::string &name);

// Makes the folder `name` (and the missing ones above it) a private one: the user's own, not a link, that
// only the user may enter (mode 0700; an own folder with wider rights is closed). False when it is not and
// cannot be made so. On Windows: a folder that is no reparse point, which the user's profile keeps private.
bool makePrivateFolder(const std::string &name);

// Writes `bytes` as the whole content of the file `name` in a private folder: a new private file (mode 0600,
// on Windows open to the user alone) takes the name once all of it is on the disk. Whatever stood at the name
// is replaced, never written through, and nothing of it is kept.
FileReplacement replacePrivateFile(const std::string &name, const std::string &bytes);

// Files that are the user's alone (the journals of batch runs): what stands at such a name is used only when it
// is a regular file, not a link, that belongs to the user, has no second name (hard link) and that only the
// user may read and write (mode 0600; on Windows: no reparse point, the user's own, one name). Anything else
// may have been put there by someone else, to have the user's records written into a file of theirs, to
// empty one, or to feed the user records of theirs, and is neither read nor written. Names are
// TTaskFile::FileName; a link is never followed at the name itself (the folders on the way may be links).
enum class PrivateFile { Missing, Usable, Refused };
PrivateFile privateFileState(const std::string &name);

// Opens the private file `name` for unbuffered reading into `file`, when it is at most `maxSize` bytes.
bool openPrivateFile(const std::string &name, qint64 maxSize, QFile &file);

// The whole content of the private file `name`; false when it is missing, refused, unreadable or larger than
// `maxSize`. Throws std::bad_alloc like any allocation.
bool readPrivateFile(const std::string &name, qint64 maxSize, std::string &bytes);

// Appends `bytes` to the private file `name`, which is made (the user's alone) when missing, and returns once
// they are on the disk (fsync; FlushFileBuffers on Windows). False when the file is refused, cannot be
// opened for appending, or the bytes did not all reach the disk.
bool appendToFile(const std::string &name, const std::string &bytes);

// Empties the private file `name`, on the disk when this returns; true also when there is none. False when it
// is refused or cannot be emptied.
bool emptyPrivateFile(const std::string &name);
