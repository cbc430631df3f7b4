/*
 * Lists the parts of a ZIP archive held in memory and unpacks single parts on demand.
 * ZipArchive::open works from the back: the end record leads to the central directory, and each
 * record there becomes a ZipEntry. ZipEntryDevice takes such an entry, finds the part's data
 * through its local header and unpacks as much as each read asks for, while it counts the bytes
 * and carries the checksum along. readZipEntry drives one device to get a whole part as a string.
 * Sizes and offsets from the archive are checked against the bytes present before they are
 * followed, and failures come back as a ZipStatus.
 */
#include "ziparchive.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr std::uint32_t LocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t CentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t EndSignature = 0x06054b50;
constexpr std::uint32_t Zip64EndSignature = 0x06064b50;
constexpr std::uint32_t Zip64LocatorSignature = 0x07064b50;
// The sizes count only the fixed start of each record; names, extra fields and comments of
// variable length follow it and are added where a record is walked.
constexpr std::size_t LocalHeaderSize = 30;
constexpr std::size_t CentralHeaderSize = 46;
constexpr std::size_t EndSize = 22;
constexpr std::size_t Zip64EndSize = 56;
constexpr std::size_t Zip64LocatorSize = 20;
constexpr std::uint16_t EncryptedFlag = 0x0001;
constexpr std::uint16_t StrongEncryptionFlag = 0x0040;
constexpr std::uint16_t MethodStored = 0;
constexpr std::uint16_t MethodDeflated = 8;
constexpr std::uint16_t MethodAes = 99; // WinZip's AES: the real method is in an extra field

// Little-endian fields at `at`; the caller has checked that they lie inside the bytes.
std::uint16_t u16(std::string_view bytes, std::size_t at) {
    // Unsigned bytes keep values from 0x80 up from being sign-extended: the bytes 0x34 0xF2 give
    // 0xF234.
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data() + at);
    return std::uint16_t(p[0] | (p[1] << 8));
}
std::uint32_t u32(std::string_view bytes, std::size_t at) {
    return std::uint32_t(u16(bytes, at)) | (std::uint32_t(u16(bytes, at + 2)) << 16);
}
std::uint64_t u64(std::string_view bytes, std::size_t at) {
    return std::uint64_t(u32(bytes, at)) | (std::uint64_t(u32(bytes, at + 4)) << 32);
}

// Whether `size` bytes from `at` lie inside `bytes`. It subtracts rather than adds, since at +
// size could wrap round in 64 bits and pass. In 100 bytes, 90 and 10 fit, 90 and 11 do not.
bool fits(std::string_view bytes, std::uint64_t at, std::uint64_t size) {
    return at <= bytes.size() && size <= bytes.size() - at;
}

// The ZIP64 extra field holds, in this order, those of the sizes and the offset whose 32-bit fields are
// all ones.
bool readZip64Extra(std::string_view extra, ZipEntry &entry, bool sizeMissing, bool compressedMissing,
                    bool offsetMissing) {
    std::size_t i = 0;
    // Fewer than four bytes left cannot hold an id and a length, so such a tail is ignored.
    while (i + 4 <= extra.size()) {
        const std::uint16_t id = u16(extra, i);
        const std::uint16_t length = u16(extra, i + 2);
        if (!fits(extra, i + 4, length)) {
            return false;
        }
        if (id == 0x0001) {
            const std::string_view field = extra.substr(i + 4, length);
            std::size_t at = 0;
            // A value that is not missing takes no room in the field, so `at` moves only past
            // those read: when the offset alone is missing, it is at 0, not at 16.
            for (auto [missing, value] : {std::pair<bool, std::uint64_t *>{sizeMissing, &entry.size},
                                          {compressedMissing, &entry.compressedSize},
                                          {offsetMissing, &entry.localOffset}}) {
                if (!missing) {
                    continue;
                }
                if (at + 8 > field.size()) {
                    return false;
                }
                *value = u64(field, at);
                at += 8;
            }
            return true;
        }
        i += 4 + std::size_t(length);
    }
    // Without a ZIP64 field the entry is complete only if nothing had to come from it.
    return !sizeMissing && !compressedMissing && !offsetMissing;
}

} // namespace

// Any earlier list is dropped first, so an archive can be opened again. Only Ok means that the
// list is complete: after Damaged it may hold the entries before the bad one.
ZipStatus ZipArchive::open(std::string_view bytes) {
    data = bytes;
    list.clear();
    if (bytes.size() < EndSize) {
        return ZipStatus::NotZip;
    }
    // The end record sits before a comment of at most 64 KiB; the last signature found is the one.
    std::size_t end = std::string_view::npos;
    // The lowest place where an end record can start if its comment has the full 65535 bytes.
    const std::size_t lowest = bytes.size() > EndSize + 0xFFFF ? bytes.size() - EndSize - 0xFFFF : 0;
    // The test comes before the decrement, so both ends are searched: with exactly 22 bytes `at`
    // starts at 1 and only 0 is tried.
    for (std::size_t at = bytes.size() - EndSize + 1; at-- > lowest;) {
        // The comment must fit too, which rejects many chance matches of the signature. Bytes
        // after the comment are allowed.
        if (u32(bytes, at) == EndSignature && at + EndSize + u16(bytes, at + 20) <= bytes.size()) {
            end = at;
            break;
        }
    }
    if (end == std::string_view::npos) {
        return ZipStatus::NotZip;
    }
    std::uint64_t count = u16(bytes, end + 10);
    std::uint64_t directorySize = u32(bytes, end + 12);
    std::uint64_t directoryOffset = u32(bytes, end + 16);
    // All ones in a field says that the real value is in the ZIP64 end record, found through the
    // locator just before this one. With no locator there, the fields are taken as they stand, so
    // an archive of exactly 65535 entries still opens.
    if ((count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) && end >= Zip64LocatorSize &&
        u32(bytes, end - Zip64LocatorSize) == Zip64LocatorSignature) {
        const std::uint64_t at = u64(bytes, end - Zip64LocatorSize + 8);
        if (!fits(bytes, at, Zip64EndSize) || u32(bytes, std::size_t(at)) != Zip64EndSignature) {
            return ZipStatus::Damaged;
        }
        count = u64(bytes, std::size_t(at) + 32);
        directorySize = u64(bytes, std::size_t(at) + 40);
        directoryOffset = u64(bytes, std::size_t(at) + 48);
    }
    // Each record takes at least 46 bytes, so a directory of 460 bytes can name at most 10
    // entries. This keeps a false count from making reserve below ask for huge memory.
    if (!fits(bytes, directoryOffset, directorySize) || count > directorySize / CentralHeaderSize) {
        return ZipStatus::Damaged;
    }
    const std::string_view directory = bytes.substr(std::size_t(directoryOffset), std::size_t(directorySize));
    list.reserve(std::size_t(count));
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!fits(directory, at, CentralHeaderSize) || u32(directory, at) != CentralHeaderSignature) {
            return ZipStatus::Damaged;
        }
        const std::size_t nameLength = u16(directory, at + 28);
        const std::size_t extraLength = u16(directory, at + 30);
        const std::size_t commentLength = u16(directory, at + 32);
        if (!fits(directory, at + CentralHeaderSize, nameLength + extraLength + commentLength)) {
            return ZipStatus::Damaged;
        }
        ZipEntry entry;
        entry.flags = u16(directory, at + 8);
        entry.method = u16(directory, at + 10);
        entry.crc = u32(directory, at + 16);
        entry.compressedSize = u32(directory, at + 20);
        entry.size = u32(directory, at + 24);
        entry.localOffset = u32(directory, at + 42);
        entry.name = std::string(directory.substr(at + CentralHeaderSize, nameLength));
        // These are noted before readZip64Extra runs, because it overwrites the very fields they
        // are judged by.
        const bool sizeMissing = entry.size == 0xFFFFFFFF;
        const bool compressedMissing = entry.compressedSize == 0xFFFFFFFF;
        const bool offsetMissing = entry.localOffset == 0xFFFFFFFF;
        if ((sizeMissing || compressedMissing || offsetMissing) &&
            !readZip64Extra(directory.substr(at + CentralHeaderSize + nameLength, extraLength), entry, sizeMissing,
                            compressedMissing, offsetMissing)) {
            return ZipStatus::Damaged;
        }
        list.push_back(std::move(entry));
        at += CentralHeaderSize + nameLength + extraLength + commentLength;
    }
    return ZipStatus::Ok;
}

// Compares names exactly, case included, and gives the first of duplicates or null. The pointer
// leads into the list, so it is valid only until the next open.
const ZipEntry *ZipArchive::find(std::string_view name) const {
    const auto it = std::find_if(list.begin(), list.end(), [&](const ZipEntry &e) { return e.name == name; });
    return it == list.end() ? nullptr : &*it;
}

// Owns the zlib state. It lives on the heap and must not be moved or copied, as zlib's state
// points back to its z_stream. `started` limits inflateEnd to a stream that was set up.
struct ZipEntryDevice::Inflater {
    z_stream stream{};
    bool started = false;
    ~Inflater() {
        if (started) {
            inflateEnd(&stream);
        }
    }
};

// Checks the entry and sets up the reading, but unpacks nothing yet. When it refuses, it sets
// `state` and leaves the device closed, so look at status() before reading.
ZipEntryDevice::ZipEntryDevice(const ZipArchive &archive, const ZipEntry &entry)
    : expectedSize(entry.size), expectedCrc(entry.crc) {
    const std::string_view bytes = archive.bytes();
    crc = std::uint32_t(crc32(0, nullptr, 0));
    // Encryption is tested first, or a part with WinZip's AES would be reported as Unsupported.
    if ((entry.flags & (EncryptedFlag | StrongEncryptionFlag)) != 0 || entry.method == MethodAes) {
        state = ZipStatus::Encrypted;
        return;
    }
    if (entry.method != MethodStored && entry.method != MethodDeflated) {
        state = ZipStatus::Unsupported;
        return;
    }
    const std::uint64_t at = entry.localOffset;
    if (!fits(bytes, at, LocalHeaderSize) || u32(bytes, std::size_t(at)) != LocalHeaderSignature) {
        state = ZipStatus::Damaged;
        return;
    }
    // The lengths come from the local header, since its extra field may differ from the one in the
    // directory. A header at 100 with a name of 8 bytes and an extra field of 4 puts the data at
    // 142.
    const std::uint64_t start =
        at + LocalHeaderSize + u16(bytes, std::size_t(at) + 26) + u16(bytes, std::size_t(at) + 28);
    // Stored data is the part itself, so both sizes must agree.
    if (!fits(bytes, start, entry.compressedSize) ||
        (entry.method == MethodStored && entry.compressedSize != entry.size)) {
        state = ZipStatus::Damaged;
        return;
    }
    input = bytes.substr(std::size_t(start), std::size_t(entry.compressedSize));
    stored = entry.method == MethodStored;
    if (!stored) {
        inflater = std::make_unique<Inflater>();
        // Raw deflate: a ZIP part has neither zlib's header nor its checksum.
        if (inflateInit2(&inflater->stream, -MAX_WBITS) != Z_OK) {
            state = ZipStatus::Damaged;
            return;
        }
        inflater->started = true;
        inflater->stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data()));
    }
    QIODevice::open(QIODevice::ReadOnly);
}

// Defined here, where Inflater is a complete type, as deleting it requires.
ZipEntryDevice::~ZipEntryDevice() = default;

// How much of the packed input is used up so far. For a stored part that equals the bytes given
// out; for a deflated one it is how far zlib has moved through `input`.
std::uint64_t ZipEntryDevice::compressedRead() const {
    if (stored || !inflater) {
        return produced;
    }
    return std::uint64_t(reinterpret_cast<const char *>(inflater->stream.next_in) - input.data());
}

qint64 ZipEntryDevice::readData(char *out, qint64 maxSize) {
    if (state != ZipStatus::Ok) {
        return -1;
    }
    if (ended || maxSize <= 0) {
        return 0;
    }
    // zlib counts in 32 bits, so one call gives at most INT_MAX bytes; the caller reads again for
    // the rest.
    const std::size_t room = std::size_t(std::min<qint64>(maxSize, INT_MAX));
    std::size_t got = 0;
    if (stored) {
        got = std::size_t(std::min<std::uint64_t>(room, input.size() - produced));
        std::memcpy(out, input.data() + produced, got);
    } else {
        z_stream &z = inflater->stream;
        z.next_out = reinterpret_cast<Bytef *>(out);
        z.avail_out = uInt(room);
        // inflate may take input without giving output (a block's header): a read that returned nothing
        // would be taken for the end.
        while (z.avail_out == room && !ended) {
            const char *consumed = reinterpret_cast<const char *>(z.next_in);
            const std::uint64_t left = std::uint64_t(input.data() + input.size() - consumed);
            // Worked out anew each round from next_in, because a part of more than 4 GiB does not
            // fit in avail_in.
            z.avail_in = uInt(std::min<std::uint64_t>(left, UINT_MAX));
            const int result = inflate(&z, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                ended = true;
            } else if (result != Z_OK || (z.avail_out == room && left == 0)) {
                state = ZipStatus::Damaged; // the bytes are no deflate stream, or end before it does
                return -1;
            }
        }
        got = room - z.avail_out;
    }
    produced += got;
    crc = std::uint32_t(crc32(crc, reinterpret_cast<const Bytef *>(out), uInt(got)));
    if (stored && produced == input.size()) {
        ended = true;
    }
    // Too many bytes fail at once, without unpacking the rest; too few, or a wrong checksum, show
    // only at the end. The Damaged state stays, so later reads fail as well.
    if (produced > expectedSize || (ended && (produced != expectedSize || crc != expectedCrc))) {
        state = ZipStatus::Damaged;
        return -1;
    }
    return qint64(got);
}

// Unpacks the whole entry into `out`. On failure `status` has the reason and `out` may already be
// resized or partly filled.
bool readZipEntry(const ZipArchive &archive, const ZipEntry &entry, std::uint64_t maxSize, std::string &out,
                  ZipStatus &status) {
    ZipEntryDevice device(archive, entry);
    status = device.status();
    if (status != ZipStatus::Ok) {
        return false;
    }
    // Tested before the resize, so that the declared size cannot claim more memory than the caller
    // allows.
    if (entry.size > maxSize) {
        status = ZipStatus::Damaged;
        return false;
    }
    out.resize(std::size_t(entry.size));
    std::size_t filled = 0;
    for (;;) {
        const qint64 got = device.read(out.data() + filled, qint64(out.size() - filled));
        if (got < 0) {
            // A failed read must not leave Ok in `status`, even if the device itself names no
            // reason.
            status = device.status() == ZipStatus::Ok ? ZipStatus::Damaged : device.status();
            return false;
        }
        filled += std::size_t(got);
        if (got == 0 || filled == out.size()) {
            break;
        }
    }
    // The declared size is reached: the stream and its checksum must end there too.
    char extra = 0;
    // One byte more is asked for because a deflate stream may have given all its output before its
    // end mark was read. That read makes readData reach the end and compare the checksum. The
    // status is checked as well, since QIODevice's buffering can hide an error behind a short
    // read.
    if (device.read(&extra, 1) != 0 || filled != out.size() || device.status() != ZipStatus::Ok) {
        status = ZipStatus::Damaged;
        return false;
    }
    return true;
}
