#include "substitution.h"

#include <algorithm>
#include <cstring>

namespace {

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
        return 3; // the second byte of a Cyrillic letter names the letter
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
// Russian text when the needle is a Russian word (its first byte is every other byte there), and glibc's
// memmem, which never crawls, is several times slower than memchr on the usual case. So the finder
// hunts with memchr for the needle's rarest byte and compares around each hit; if such hits keep
// failing in a text, it hands the rest of that search to memmem, whose time stays linear.
class Finder {
public:
    explicit Finder(std::string_view needle) : needle(needle) {
        for (std::size_t i = 1; i < needle.size(); ++i) {
            if (byteRank(static_cast<unsigned char>(needle[i])) < byteRank(static_cast<unsigned char>(needle[rare]))) {
                rare = i;
            }
        }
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
            if (std::memcmp(start, needle.data(), m) == 0) {
                return static_cast<std::size_t>(start - base);
            }
            p = static_cast<const char *>(hit) + 1;
            if (++misses > 8 + static_cast<std::size_t>(p - base - from) / 32) {
                return linearFind(haystack, static_cast<std::size_t>(start - base) + 1);
            }
        }
        return std::string_view::npos;
    }

private:
    std::string_view needle;
    std::size_t rare = 0; // index of the needle byte memchr looks for

    std::size_t linearFind(std::string_view haystack, std::size_t from) const {
        if (haystack.size() - from < needle.size()) {
            return std::string_view::npos;
        }
#if defined(__GLIBC__)
        const void *hit = memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
        return hit ? static_cast<std::size_t>(static_cast<const char *>(hit) - haystack.data())
                   : std::string_view::npos;
#else
        return haystack.find(needle, from);
#endif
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

// A step's text while the variables are applied to it, held as pieces of the step's text and of
// values. Replacing an occurrence splits a piece instead of copying the whole text, so a long text
// costs about one scan per variable rather than one copy per variable that occurs in it. The pieces are
// joined into one buffer now and then, so that a scan never has to walk a long list of small pieces.
class PieceText {
public:
    explicit PieceText(std::string_view text) {
        if (!text.empty()) {
            pieces.push_back(text);
        }
    }

    // ReplaceAll of the whole text: occurrences may span pieces; the search goes on behind each one.
    void replaceAll(std::string_view name, std::string_view value) {
        if (name.empty()) {
            return;
        }
        const Finder finder(name);
        next.clear();
        std::size_t i = 0;
        std::size_t offset = 0;
        bool changed = false;
        while (i < pieces.size()) {
            const std::string_view piece = pieces[i];
            const std::size_t inside = finder.find(piece, offset);
            if (inside != std::string_view::npos) {
                emit(piece.substr(offset, inside - offset));
                emit(value);
                offset = inside + name.size();
                changed = true;
                continue;
            }
            // No occurrence lies wholly in the rest of this piece; one may start near its end.
            std::size_t s = std::max(offset, piece.size() >= name.size() ? piece.size() - name.size() + 1 : 0);
            std::size_t endPiece = 0;
            std::size_t endOffset = 0;
            while (s < piece.size() && !(piece[s] == name[0] && spansFrom(i, s, name, endPiece, endOffset))) {
                ++s;
            }
            emit(piece.substr(offset, s - offset));
            if (s < piece.size()) {
                emit(value);
                i = endPiece;
                offset = endOffset;
                changed = true;
            } else {
                ++i;
                offset = 0;
            }
        }
        if (changed) {
            pieces.swap(next);
            if (pieces.size() > MaxPieces) {
                join();
            }
        }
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
    std::string buffers[2]; // the pieces point into at most one of them: the last one joined
    int current = 0;

    void emit(std::string_view piece) {
        if (!piece.empty()) {
            next.push_back(piece);
        }
    }

    std::size_t size() const {
        std::size_t n = 0;
        for (const std::string_view piece : pieces) {
            n += piece.size();
        }
        return n;
    }

    // Whether `name` occurs at byte s of piece i, running on into later pieces; if so, where it ends.
    bool spansFrom(std::size_t i, std::size_t s, std::string_view name, std::size_t &endPiece,
                   std::size_t &endOffset) const {
        std::size_t matched = 0;
        for (std::size_t j = i, at = s; j < pieces.size(); ++j, at = 0) {
            const std::size_t take = std::min(name.size() - matched, pieces[j].size() - at);
            if (pieces[j].compare(at, take, name.substr(matched, take)) != 0) {
                return false;
            }
            matched += take;
            if (matched == name.size()) {
                endPiece = j;
                endOffset = at + take;
                return true;
            }
        }
        return false;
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

std::string GetStepText(const std::vector<TStep> &steps, const std::vector<TVariable> &variables,
                        std::int32_t stepIndex) {
    if (stepIndex < 0 || static_cast<std::size_t>(stepIndex) >= steps.size()) {
        return std::string();
    }
    PieceText text(steps[static_cast<std::size_t>(stepIndex)].Text);
    for (const TVariable &variable : variables) {
        text.replaceAll(variable.Name, variable.Value);
    }
    return text.take();
}
