#include "substitution.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

// Every x86-64 processor has SSE2; GCC and Clang say so with __SSE2__, MSVC with _M_X64.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace {

// How common the Cyrillic letter is whose second byte in UTF-8 is b (0x80 to 0xBF): after 0xD0, 0x90 to
// 0xAF are the capitals and 0xB0 to 0xBF the small letters а to п; after 0xD1, 0x80 to 0x8F are р to я.
// The small letters go by their frequency in Russian text: о е а и н т с р в л make up more than half of
// it, й х ж ш ю ц щ э ф ъ each less than one in a hundred letters.
int cyrillicRank(unsigned char b) {
    static const char common[] = "\xBE\xB5\xB0\xB8\xBD\x82\x81\x80\xB2\xBB"; // о е а и н т с р в л
    static const char rare[] = "\xB9\x85\xB6\x88\x8E\x86\x89\x8D\x84\x8A";   // й х ж ш ю ц щ э ф ъ
    if (std::memchr(common, b, sizeof common - 1) != nullptr) {
        return 4;
    }
    if ((b >= 0x90 && b <= 0xAF) || std::memchr(rare, b, sizeof rare - 1) != nullptr) {
        return 2; // a capital, or a rare small letter
    }
    return 3;
}

// How common a byte is in the texts of scenarios (Russian UTF-8 with ASCII punctuation and some Latin
// words); lower is rarer. Only the order matters.
int byteRank(unsigned char b) {
    if (b == 0xD0 || b == 0xD1) {
        return 6; // the lead byte of nearly every Cyrillic letter: every other byte of Russian text
    }
    if (b == ' ') {
        return 5;
    }
    if (b >= 'a' && b <= 'z') {
        return 4;
    }
    if (b >= 0x80 && b <= 0xBF) {
        return cyrillicRank(b); // the second byte of a Cyrillic letter names the letter
    }
    if (b == '%' || b == '{' || b == '}' || b == '<' || b == '>' || b == '[' || b == ']' || b == '$') {
        return 3; // what names are written between: in a text that holds names, they are around every one
    }
    if (b == '\r' || b == '\n' || b == ',' || b == '.') {
        return 2;
    }
    if ((b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')) {
        return 1;
    }
    return 0;
}

// Looks for one needle in texts. A plain search that hunts for the needle's first byte crawls through
// Russian text when the needle is a Russian word (its first byte is every other byte there), and a search
// that never crawls is several times slower than memchr on the usual case. So the finder hunts with
// memchr for the needle's rarest byte and compares around each hit. Each failed comparison costs up to
// the needle's length; once those costs outgrow the bytes the search has passed, it hands the rest of
// that search to the two-way algorithm (Crochemore and Perrin), whose time is linear in the text and
// the needle whatever they hold.
class Finder {
public:
    explicit Finder(std::string_view needle) : needle(needle) {
        for (std::size_t i = 1; i < needle.size(); ++i) {
            if (byteRank(static_cast<unsigned char>(needle[i])) < byteRank(static_cast<unsigned char>(needle[rare]))) {
                rare = i;
            }
        }
        factorize();
    }

    // Byte offset of the first occurrence in haystack at or after `from`, or npos.
    std::size_t find(std::string_view haystack, std::size_t from) const {
        const std::size_t m = needle.size();
        if (m == 0 || from > haystack.size() || haystack.size() - from < m) {
            return std::string_view::npos;
        }
        const char *const base = haystack.data();
        const char *p = base + from + rare;                         // the rare byte of an occurrence at `from`
        const char *const last = base + haystack.size() - m + rare; // ... of the last possible occurrence
        std::size_t misses = 0;
        while (p <= last) {
            const void *hit = std::memchr(p, needle[rare], static_cast<std::size_t>(last - p) + 1);
            if (hit == nullptr) {
                return std::string_view::npos;
            }
            const char *start = static_cast<const char *>(hit) - rare;
            // The last byte first: a call of memcmp costs more than most misses need.
            if (start[m - 1] == needle[m - 1] && std::memcmp(start, needle.data(), m) == 0) {
                return static_cast<std::size_t>(start - base);
            }
            p = static_cast<const char *>(hit) + 1;
            // A miss costs a memchr call and a comparison of up to m bytes. After a few free ones, allow
            // one per 32 bytes passed, or per m / 2 for a longer needle: either way the comparisons stay
            // within twice the bytes passed.
            if (++misses > 8 + static_cast<std::size_t>(p - base - from) / std::max<std::size_t>(32, m / 2)) {
                return linearFind(haystack, static_cast<std::size_t>(start - base) + 1);
            }
        }
        return std::string_view::npos;
    }

    // The byte the search hunts for: no text without it holds the needle.
    unsigned char rareByte() const { return static_cast<unsigned char>(needle[rare]); }

private:
    std::string_view needle;
    std::size_t rare = 0;   // index of the needle byte memchr looks for
    std::size_t suffix = 0; // the critical factorisation: the needle's right half starts here
    std::size_t period = 1; // the period of the right half
    bool periodic = false;  // whether the whole needle has that period

    // Splits the needle where the two-way search needs it: at the start of the longer of its maximal
    // suffixes under the byte order and under the reverse order.
    void factorize() {
        const auto *n = reinterpret_cast<const unsigned char *>(needle.data());
        const std::size_t m = needle.size();
        if (m < 3) {
            suffix = m == 0 ? 0 : m - 1;
            period = 1;
        } else {
            std::size_t forwardPeriod = 1;
            const std::size_t forward = maximalSuffix(n, m, false, forwardPeriod);
            std::size_t reversePeriod = 1;
            const std::size_t reverse = maximalSuffix(n, m, true, reversePeriod);
            if (forward > reverse) {
                suffix = forward;
                period = forwardPeriod;
            } else {
                suffix = reverse;
                period = reversePeriod;
            }
        }
        periodic = suffix + period <= m && std::memcmp(n, n + period, suffix) == 0;
    }

    // The start of the needle's maximal suffix (under the reversed byte order when `reversed`) and that
    // suffix's period.
    static std::size_t maximalSuffix(const unsigned char *n, std::size_t m, bool reversed, std::size_t &p) {
        std::size_t start = 0; // the candidate suffix begins here
        std::size_t j = 1;     // compared with the byte at start + k
        std::size_t k = 0;     // offset into the current period
        p = 1;
        while (j + k < m) {
            const unsigned char a = n[j + k];
            const unsigned char b = n[start + k];
            if (a == b) {
                if (k + 1 == p) {
                    j += p;
                    k = 0;
                } else {
                    ++k;
                }
            } else if ((a < b) != reversed) {
                j += k + 1;
                k = 0;
                p = j - start;
            } else {
                start = j;
                j = start + 1;
                k = 0;
                p = 1;
            }
        }
        return start;
    }

    std::size_t linearFind(std::string_view haystack, std::size_t from) const {
        const std::size_t m = needle.size();
        if (haystack.size() - from < m) {
            return std::string_view::npos;
        }
        const auto *h = reinterpret_cast<const unsigned char *>(haystack.data());
        const auto *n = reinterpret_cast<const unsigned char *>(needle.data());
        const std::size_t last = haystack.size() - m; // the last position an occurrence can start at
        std::size_t j = from;
        if (periodic) {
            // A mismatch in the left half moves on by one period only; `memory` keeps the part of the
            // right half known to match after such a move, so no byte is compared twice too often.
            std::size_t memory = 0;
            while (j <= last) {
                std::size_t i = std::max(suffix, memory);
                while (i < m && n[i] == h[j + i]) {
                    ++i;
                }
                if (i < m) {
                    j += i - suffix + 1;
                    memory = 0;
                    continue;
                }
                i = suffix;
                while (i > memory && n[i - 1] == h[j + i - 1]) {
                    --i;
                }
                if (i <= memory) {
                    return j;
                }
                j += period;
                memory = m - period;
            }
        } else {
            const std::size_t shift = std::max(suffix, m - suffix) + 1;
            while (j <= last) {
                std::size_t i = suffix;
                while (i < m && n[i] == h[j + i]) {
                    ++i;
                }
                if (i < m) {
                    j += i - suffix + 1;
                    continue;
                }
                i = suffix;
                while (i > 0 && n[i - 1] == h[j + i - 1]) {
                    --i;
                }
                if (i == 0) {
                    return j;
                }
                j += shift;
            }
        }
        return std::string_view::npos;
    }
};

// Replaces into `out` when the pattern occurs; returns false (out untouched) when it does not.
bool replaceInto(std::string_view source, std::string_view pattern, std::string_view replacement, std::string &out,
                 std::int32_t &count) {
    count = 0;
    const Finder finder(pattern);
    std::size_t hit = finder.find(source, 0);
    if (hit == std::string_view::npos) {
        return false;
    }
    // Building the result once, left to right, gives the same text as rebuilding it after every
    // occurrence: the search always resumes behind the inserted replacement, so it only ever sees the
    // rest of the source.
    std::string result;
    result.reserve(source.size());
    std::size_t done = 0;
    while (hit != std::string_view::npos) {
        result.append(source.data() + done, hit - done);
        result.append(replacement);
        ++count;
        done = hit + pattern.size();
        hit = finder.find(source, done);
    }
    result.append(source.data() + done, source.size() - done);
    out = std::move(result);
    return true;
}

// A text up to this size is replaced in as one piece: a copy of it costs less than keeping pieces and
// looking across their boundaries for every later name, which is what the usual step text needs.
constexpr std::size_t ShortText = 4096;

// A step's text while the variables are applied to it, held as pieces of the step's text and of
// values. Replacing an occurrence splits a piece instead of copying the whole text, so a long text
// costs about one scan per variable rather than one copy per variable that occurs in it. A variable that
// occurs more than a few dozen times writes its result into one buffer instead, so that no scan walks a
// long list of small pieces and no short occurrence costs more memory than its bytes.
class PieceText {
public:
    // Starts again from this text; the buffers keep their memory for the next texts.
    void reset(std::string_view text) {
        pieces.clear();
        if (!text.empty()) {
            pieces.push_back(text);
        }
    }

    // ReplaceAll of the whole text with the finder of a name of nameSize bytes: occurrences may span
    // pieces; the search goes on behind each one. Returns false, leaving the text as it was, as soon as
    // the result would be longer than maxSize; `replaced` tells whether the name occurred.
    bool replaceAll(const Finder &finder, std::size_t nameSize, std::string_view value, std::size_t maxSize,
                    bool &replaced) {
        replaced = false;
        if (pieces.empty() || (pieces.size() == 1 && pieces[0].size() <= ShortText)) {
            return replaceShort(finder, nameSize, value, maxSize, replaced);
        }
        return replaceInPieces(finder, nameSize, value, maxSize, replaced);
    }

    // The final text, joined when it is in pieces; it lasts until the text changes.
    std::string_view view() {
        if (pieces.size() == 1) {
            return pieces[0]; // the source, a value or a buffer: nothing to join
        }
        if (pieces.empty()) {
            return {};
        }
        join();
        return buffers[current];
    }

    // The final text. It is joined into the buffer that is not in use and handed over, so that no
    // further copy is made.
    std::string take() {
        const std::string &buffer = buffers[current];
        const bool joined =
            pieces.size() == 1 && pieces[0].data() == buffer.data() && pieces[0].size() == buffer.size();
        if (!joined) {
            join();
        }
        return std::move(buffers[current]);
    }

private:
    static constexpr std::size_t MaxPieces = 64;

    std::vector<std::string_view> pieces; // non-empty, in order
    std::vector<std::string_view> next;
    std::size_t nextSize = 0; // the bytes of the result so far
    bool flat = false;        // whether the result is being built in the spare buffer instead of `next`
    std::string buffers[2];   // the pieces point into at most one of them: the last one joined
    int current = 0;
    std::string window; // the bytes around a piece boundary, searched as one

    bool replaceInPieces(const Finder &finder, std::size_t nameSize, std::string_view value, std::size_t maxSize,
                         bool &replaced) {
        next.clear();
        nextSize = 0;
        flat = false;
        std::size_t i = 0;
        std::size_t offset = 0;
        bool changed = false;
        while (i < pieces.size()) {
            const std::string_view piece = pieces[i];
            const std::size_t inside = finder.find(piece, offset);
            if (inside != std::string_view::npos) {
                appendPiece(piece.substr(offset, inside - offset));
                appendPiece(value);
                offset = inside + nameSize;
                changed = true;
            } else {
                // No occurrence lies wholly in the rest of this piece; one may start near its end.
                std::size_t endPiece = 0;
                std::size_t endOffset = 0;
                const std::size_t s = spanningOccurrence(finder, i, offset, nameSize, endPiece, endOffset);
                appendPiece(piece.substr(offset, s - offset));
                if (s < piece.size()) {
                    appendPiece(value);
                    i = endPiece;
                    offset = endOffset;
                    changed = true;
                } else {
                    ++i;
                    offset = 0;
                }
            }
            if (nextSize > maxSize) {
                return false;
            }
        }
        if (flat) {
            current ^= 1;
            pieces.assign(1, buffers[current]);
        } else if (changed) {
            pieces.swap(next);
        }
        replaced = changed;
        return true;
    }

    void appendPiece(std::string_view piece) {
        if (piece.empty()) {
            return;
        }
        nextSize += piece.size();
        std::string &spare = buffers[current ^ 1];
        if (flat) {
            spare.append(piece);
            return;
        }
        next.push_back(piece);
        if (next.size() > MaxPieces) {
            // Many occurrences: the rest of the result is built as one text in the buffer the pieces do
            // not use, since a view for every short occurrence would take more memory than its bytes.
            spare.clear();
            for (const std::string_view done : next) {
                spare.append(done);
            }
            next.clear();
            flat = true;
        }
    }

    // replaceAll of a text in at most one piece, written into the buffer not in use.
    bool replaceShort(const Finder &finder, std::size_t nameSize, std::string_view value, std::size_t maxSize,
                      bool &replaced) {
        const std::string_view whole = pieces.empty() ? std::string_view() : pieces[0];
        std::size_t hit = finder.find(whole, 0);
        if (hit == std::string_view::npos) {
            return true;
        }
        std::string &spare = buffers[current ^ 1];
        spare.clear();
        std::size_t done = 0;
        while (hit != std::string_view::npos) {
            spare.append(whole.data() + done, hit - done);
            spare.append(value);
            if (spare.size() > maxSize) {
                return false;
            }
            done = hit + nameSize;
            hit = finder.find(whole, done);
        }
        spare.append(whole.data() + done, whole.size() - done);
        if (spare.size() > maxSize) {
            return false;
        }
        current ^= 1;
        pieces.assign(1, buffers[current]);
        replaced = true;
        return true;
    }

    std::size_t size() const {
        std::size_t n = 0;
        for (const std::string_view piece : pieces) {
            n += piece.size();
        }
        return n;
    }

    // Where an occurrence of the name begins in piece i, at byte `from` or later, that runs on into later
    // pieces; the piece's size when there is none. For one that does, where it ends. The piece's last
    // nameSize - 1 bytes and the nameSize - 1 bytes after them are copied into one window and searched
    // once, so a boundary costs time linear in the name's length, not in its square.
    std::size_t spanningOccurrence(const Finder &finder, std::size_t i, std::size_t from, std::size_t nameSize,
                                   std::size_t &endPiece, std::size_t &endOffset) {
        const std::string_view piece = pieces[i];
        const std::size_t start = std::max(from, piece.size() >= nameSize ? piece.size() - nameSize + 1 : 0);
        if (start >= piece.size() || i + 1 == pieces.size()) {
            return piece.size();
        }
        window.assign(piece.substr(start));
        const std::size_t head = window.size(); // fewer than nameSize bytes
        const std::size_t wanted = head + nameSize - 1;
        for (std::size_t j = i + 1; j < pieces.size() && window.size() < wanted; ++j) {
            window.append(pieces[j].substr(0, wanted - window.size()));
        }
        const std::size_t hit = finder.find(window, 0);
        if (hit == std::string_view::npos || hit >= head) {
            return piece.size(); // an occurrence that begins in a later piece is found from there
        }
        std::size_t rest = hit + nameSize - head; // its bytes in the later pieces, at least one
        std::size_t j = i + 1;
        while (rest > pieces[j].size()) {
            rest -= pieces[j].size();
            ++j;
        }
        endPiece = j;
        endOffset = rest;
        return start + hit;
    }

    // Into the buffer the pieces do not use, keeping its memory: fresh pages for every join would cost
    // more than the copy.
    void join() {
        current ^= 1;
        std::string &buffer = buffers[current];
        buffer.clear();
        buffer.reserve(size());
        for (const std::string_view piece : pieces) {
            buffer.append(piece);
        }
        pieces.assign(1, buffer);
    }
};

} // namespace

// A short text is looked at once for the rarest bytes of the names, this many of them at most, and a
// name whose rarest byte it does not hold is not searched for in it; a name whose byte is not among them
// always is.
constexpr std::size_t FilteredBytes = 6;

struct Substitution::Prepared {
    std::vector<std::string> names;
    std::vector<std::string> values;
    std::vector<Finder> finders; // one for each name, looking into `names`, which never change
    PieceText text;
    std::vector<unsigned char> filtered;  // distinct rarest bytes of the names
    std::vector<int> nameBit;             // for each name, the bit of its rarest byte in `filtered`, or -1
    std::vector<std::uint32_t> valueBits; // for each value, the bytes of `filtered` it holds
#if defined(__SSE2__) || defined(_M_X64)
    __m128i wanted[FilteredBytes]; // each byte of `filtered` sixteen times, the first one for those not used
#endif

    std::uint8_t bitOf[256] = {}; // for each byte value, the bit of `filtered` it is, if any

    // Which bytes of `filtered` the text holds, a bit for each.
    std::uint32_t filteredBytesIn(std::string_view bytes) const {
        std::uint32_t found = 0;
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
        const auto *const end = p + bytes.size();
#if defined(__SSE2__) || defined(_M_X64)
        if (bytes.size() >= 16) {
            // Sixteen bytes at a time against each wanted byte, in registers of their own; the last
            // sixteen overlap what went before.
            static_assert(FilteredBytes == 6, "one register for each filtered byte");
            const __m128i w0 = wanted[0], w1 = wanted[1], w2 = wanted[2], w3 = wanted[3], w4 = wanted[4],
                          w5 = wanted[5];
            __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0;
            for (;;) {
                const unsigned char *at = end - p >= 16 ? p : end - 16;
                const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
                s0 = _mm_or_si128(s0, _mm_cmpeq_epi8(chunk, w0));
                s1 = _mm_or_si128(s1, _mm_cmpeq_epi8(chunk, w1));
                s2 = _mm_or_si128(s2, _mm_cmpeq_epi8(chunk, w2));
                s3 = _mm_or_si128(s3, _mm_cmpeq_epi8(chunk, w3));
                s4 = _mm_or_si128(s4, _mm_cmpeq_epi8(chunk, w4));
                s5 = _mm_or_si128(s5, _mm_cmpeq_epi8(chunk, w5));
                p = at + 16;
                if (p >= end) {
                    break;
                }
            }
            const __m128i seen[FilteredBytes] = {s0, s1, s2, s3, s4, s5};
            for (std::size_t i = 0; i < filtered.size(); ++i) {
                if (_mm_movemask_epi8(seen[i]) != 0) {
                    found |= std::uint32_t(1) << i;
                }
            }
            return found;
        }
#endif
        for (; p < end; ++p) {
            found |= bitOf[*p];
        }
        return found;
    }

    // Leaves in `text` the source with every variable applied; false when it grew past maxSize.
    bool substitute(std::string_view source, std::size_t maxSize) {
        if (source.size() > maxSize) {
            return false;
        }
        text.reset(source);
        // Most names occur in few of the texts. In a short one, where a search costs more than a look at
        // its bytes, a name whose rarest byte the text cannot hold is not searched for at all. The text's
        // bytes change only by the values put in.
        std::uint32_t present = source.size() <= ShortText ? filteredBytesIn(source) : ~std::uint32_t(0);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i].empty() || (nameBit[i] >= 0 && (present >> nameBit[i] & 1) == 0)) {
                continue;
            }
            bool replaced = false;
            if (!text.replaceAll(finders[i], names[i].size(), values[i], maxSize, replaced)) {
                return false;
            }
            if (replaced) {
                present |= valueBits[i];
            }
        }
        return true;
    }
};

Substitution::Substitution(const std::vector<TVariable> &variables) : prepared(std::make_unique<Prepared>()) {
    Prepared &p = *prepared;
    p.names.reserve(variables.size());
    p.values.reserve(variables.size());
    for (const TVariable &variable : variables) {
        p.names.push_back(variable.Name);
        p.values.push_back(variable.Value);
    }
    p.finders.reserve(variables.size());
    for (const std::string &name : p.names) {
        const Finder &finder = p.finders.emplace_back(name);
        int bit = -1;
        if (!name.empty()) {
            const auto known = std::find(p.filtered.begin(), p.filtered.end(), finder.rareByte());
            if (known != p.filtered.end()) {
                bit = static_cast<int>(known - p.filtered.begin());
            } else if (p.filtered.size() < FilteredBytes) {
                bit = static_cast<int>(p.filtered.size());
                p.filtered.push_back(finder.rareByte());
            }
        }
        p.nameBit.push_back(bit);
    }
    for (std::size_t i = 0; i < p.filtered.size(); ++i) {
        p.bitOf[p.filtered[i]] = static_cast<std::uint8_t>(1u << i);
    }
#if defined(__SSE2__) || defined(_M_X64)
    for (std::size_t i = 0; i < FilteredBytes; ++i) {
        p.wanted[i] =
            _mm_set1_epi8(static_cast<char>(p.filtered.empty() ? 0 : p.filtered[i < p.filtered.size() ? i : 0]));
    }
#endif
    for (const std::string &value : p.values) {
        p.valueBits.push_back(p.filteredBytesIn(value));
    }
}

Substitution::~Substitution() = default;

void Substitution::setValue(std::size_t index, std::string_view value) {
    prepared->values.at(index).assign(value.data(), value.size());
    prepared->valueBits[index] = prepared->filteredBytesIn(value);
}

std::optional<std::string_view> Substitution::apply(std::string_view text, std::size_t maxSize) {
    if (!prepared->substitute(text, maxSize)) {
        return std::nullopt;
    }
    return prepared->text.view();
}

std::int32_t PosFrom(std::string_view subStr, std::string_view source, std::int32_t offset) {
    if (offset < 1 || static_cast<std::size_t>(offset) > source.size() || source.size() < subStr.size() ||
        subStr.empty()) {
        return 0;
    }
    const std::size_t hit = Finder(subStr).find(source, static_cast<std::size_t>(offset) - 1);
    return hit == std::string_view::npos ? 0 : static_cast<std::int32_t>(hit + 1);
}

std::string ReplaceAll(std::string_view source, std::string_view pattern, std::string_view replacement,
                       std::int32_t &count) {
    std::string out;
    if (!replaceInto(source, pattern, replacement, out, count)) {
        return std::string(source);
    }
    return out;
}

std::int32_t FindVariable(std::vector<TVariable> &variables, const std::string &name) {
    for (std::size_t i = 0; i < variables.size(); ++i) {
        if (variables[i].Name == name) {
            return static_cast<std::int32_t>(i);
        }
    }
    variables.push_back(TVariable{name, std::string()});
    return static_cast<std::int32_t>(variables.size() - 1);
}

std::vector<TVariable> variableTable(const std::vector<TVariable> &assignments) {
    std::vector<TVariable> variables;
    std::unordered_map<std::string, std::size_t> places;
    for (const TVariable &assignment : assignments) {
        const auto [place, added] = places.emplace(assignment.Name, variables.size());
        if (added) {
            variables.push_back(assignment);
        } else {
            variables[place->second].Value = assignment.Value;
        }
    }
    return variables;
}

std::optional<std::string> boundedStepText(const std::vector<TStep> &steps, const std::vector<TVariable> &variables,
                                           std::int32_t stepIndex, std::size_t maxSize) {
    if (stepIndex < 0 || static_cast<std::size_t>(stepIndex) >= steps.size()) {
        return std::string();
    }
    Substitution substitution(variables);
    if (!substitution.prepared->substitute(steps[static_cast<std::size_t>(stepIndex)].Text, maxSize)) {
        return std::nullopt;
    }
    return substitution.prepared->text.take();
}

std::string GetStepText(const std::vector<TStep> &steps, const std::vector<TVariable> &variables,
                        std::int32_t stepIndex) {
    return *boundedStepText(steps, variables, stepIndex, std::numeric_limits<std::size_t>::max());
}
