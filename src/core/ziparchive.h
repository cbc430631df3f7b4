#pragma once

// The parts of a ZIP archive held in memory, as Office Open XML and OpenDocument files are: the central
// directory read by hand, each part inflated by zlib as it is read.
//
// Only what those files use is read: parts stored or deflated, ZIP64 sizes and offsets. A part that is
// encrypted or packed another way is named as such rather than read wrong. Every size and offset is checked
// against the bytes there are, and a part's inflated bytes against the size and the CRC-32 its entry gives,
// so a damaged or hostile archive ends in an error, never in a read past the buffer or an endless stream.
//
// Why not a library for the archive as a whole: Debian's libzip and minizip have no MinGW build, so the
// Windows build would compile one from source; Qt's QZipReader is a private class of Qt GUI (not Qt
// Core), reads each part whole and cannot tell an encrypted part. zlib is in Debian for both systems
// (zlib1g, libz-mingw-w64-dev); the directory it leaves to us is a few fixed records.

#include <QIODevice>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class ZipStatus {
    Ok,
    NotZip,      // no end of central directory: not an archive, or cut short
    Damaged,     // the directory or a part does not hold together
    Encrypted,   // the part is encrypted
    Unsupported, // the part is packed with a method other than store and deflate
};

struct ZipEntry {
    std::string name;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t localOffset = 0; // of the local header
    std::uint32_t crc = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
};

class ZipArchive {
public:
    // Reads the central directory of the archive in `bytes`, which must outlive this object.
    ZipStatus open(std::string_view bytes);

    const std::vector<ZipEntry> &entries() const { return list; }
    // The entry of that name, or nullptr.
    const ZipEntry *find(std::string_view name) const;
    std::string_view bytes() const { return data; }

private:
    std::string_view data;
    std::vector<ZipEntry> list;
};

// One part's content as a sequential device, inflated as it is read: QXmlStreamReader reads a sheet of a
// gigabyte through it in blocks. Reading fails (returns -1) when the part is damaged; status() says why.
class ZipEntryDevice : public QIODevice {
public:
    ZipEntryDevice(const ZipArchive &archive, const ZipEntry &entry);
    ~ZipEntryDevice() override;

    bool isSequential() const override { return true; }
    ZipStatus status() const { return state; }
    // The compressed bytes taken so far, for a progress bar.
    std::uint64_t compressedRead() const;

protected:
    qint64 readData(char *out, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    struct Inflater;
    std::unique_ptr<Inflater> inflater;
    std::string_view input; // the part's compressed bytes
    std::uint64_t produced = 0;
    std::uint32_t crc = 0;
    std::uint64_t expectedSize = 0;
    std::uint32_t expectedCrc = 0;
    bool stored = false;
    bool ended = false;
    ZipStatus state = ZipStatus::Ok;
};

// A whole part, for the small ones (relationships, the workbook, the manifest); false with `status` set
// when it cannot be read or holds more than `maxSize` bytes.
bool readZipEntry(const ZipArchive &archive, const ZipEntry &entry, std::uint64_t maxSize, std::string &out,
                  ZipStatus &status);
