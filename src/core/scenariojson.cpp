#include "scenariojson.h"

#include "core/utf8.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

// Every x86-64 processor has SSE2; GCC and Clang say so with __SSE2__, MSVC with _M_X64.
#if defined(__SSE2__) || defined(_M_X64)
#define TRELLON_SSE2 1
#include <QtAlgorithms>
#include <emmintrin.h>
#endif

// Scenario files are read in a dialect no JSON library reads exactly: lines are joined before parsing,
// only the first complete value counts, single-quoted strings and bare-word member names are accepted,
// members are walked in document order with repeated names kept, and "steps" may be an array or an
// object. So the reader is written here, as one pass that checks the syntax while it fills the steps
// straight from the text. It reads a file in pieces and keeps only a window of the text, never the whole
// file beside the steps made from it. Nesting is kept in an explicit stack or in the reader's place, never
// in recursion, so no document can exhaust the stack.

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isWordStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isWordChar(char c) {
    return isWordStart(c) || isDigit(c);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isEscapeLetter(char c) {
    return c == '"' || c == '\'' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't' ||
           c == 'u';
}

// The end of the run of bytes at p that a string literal closed by `quote` holds as they stand: it stops
// at the quote, a backslash or a control byte. The texts of a scenario are long runs of such plain bytes
// and this loop is most of the time spent reading and writing files, so it tests sixteen bytes at a
// time with SSE2 (part of every x86-64 processor), elsewhere eight at a time in a 64-bit word. The bytes
// from `begin` to p may be read too: the last sixteen bytes before `end` are tested as one block, which
// for most runs costs less than testing what is left one by one.
#if defined(TRELLON_SSE2)
// Which of sixteen bytes end a plain run: a bit for each quote, backslash or control byte.
class SpecialBytes {
public:
    explicit SpecialBytes(char quote)
        : quotes(_mm_set1_epi8(quote)), backslashes(_mm_set1_epi8('\\')), lastControl(_mm_set1_epi8(0x1F)) {}

    quint32 in(__m128i chunk) const {
        // min(byte, 0x1F) == byte exactly for the bytes 0..0x1F, compared without sign.
        return static_cast<quint32>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quotes), _mm_cmpeq_epi8(chunk, backslashes)),
                         _mm_cmpeq_epi8(_mm_min_epu8(chunk, lastControl), chunk))));
    }
    quint32 at(const char *bytes) const { return in(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes))); }

private:
    __m128i quotes;
    __m128i backslashes;
    __m128i lastControl;
};
#endif

const char *plainRunEnd(const char *begin, const char *p, const char *end, char quote) {
#if defined(TRELLON_SSE2)
    const SpecialBytes special(quote);
    while (end - p >= 16) {
        if (const quint32 mask = special.at(p)) {
            return p + qCountTrailingZeroBits(mask);
        }
        p += 16;
    }
    if (p < end && end - begin >= 16) {
        const char *last = end - 16;
        const quint32 mask = special.at(last) >> (p - last); // the bytes before p shifted out
        return mask != 0 ? p + qCountTrailingZeroBits(mask) : end;
    }
#else
    static_cast<void>(begin); // read behind p only sixteen bytes at a time
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    const std::uint64_t quotes = ones * static_cast<unsigned char>(quote);
    const std::uint64_t backslashes = ones * static_cast<unsigned char>('\\');
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        const std::uint64_t q = word ^ quotes;
        const std::uint64_t b = word ^ backslashes;
        // A word-wide test for a byte below 0x20, a quote or a backslash (a zero after the XOR).
        const std::uint64_t special = ((word - ones * 0x20) & ~word) | ((q - ones) & ~q) | ((b - ones) & ~b);
        if (special & highs) {
            break;
        }
        p += 8;
    }
#endif
    while (p < end && *p != quote && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) {
        ++p;
    }
    return p;
}

// A position in the document text. Every read checks the end. `final` says whether the end is the end of
// the text or only of the part read so far: a number that runs to the end of a part may go on in the next.
struct Cursor {
    const char *p;
    const char *end;
    bool final;
    const char *begin; // the start of the text in memory: what lies before p may be read again

    // The end of the plain run of a literal at p.
    const char *runEnd(char quote) const { return plainRunEnd(begin, p, end, quote); }

    bool atEnd() const { return p >= end; }
    char peek() const { return *p; }
    void skipBlanks() {
        while (p < end && isBlank(*p)) {
            ++p;
        }
    }
    bool eat(char c) {
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
};

// Skips a string literal whose opening quote is at c.p. False on a control byte, a bad escape or the end.
bool skipString(Cursor &c) {
    const char quote = *c.p++;
    while (c.p < c.end) {
        c.p = c.runEnd(quote);
        if (c.atEnd()) {
            break;
        }
        const char ch = *c.p++;
        if (ch == quote) {
            return true;
        }
        if (static_cast<unsigned char>(ch) < 0x20) {
            return false;
        }
        if (ch == '\\') {
            if (c.atEnd() || !isEscapeLetter(*c.p)) {
                return false;
            }
            if (*c.p++ == 'u') {
                for (int i = 0; i < 4; ++i) {
                    if (c.atEnd() || hexValue(*c.p++) < 0) {
                        return false;
                    }
                }
            }
        }
    }
    return false;
}

// Skips a number in standard JSON form. A number at the very end of the text is complete; at the end of
// a part it is not known to be.
bool skipNumber(Cursor &c) {
    c.eat('-');
    if (c.atEnd() || !isDigit(c.peek())) {
        return false;
    }
    if (!c.eat('0')) {
        while (!c.atEnd() && isDigit(c.peek())) {
            ++c.p;
        }
    }
    if (c.eat('.')) {
        if (c.atEnd() || !isDigit(c.peek())) {
            return false;
        }
        while (!c.atEnd() && isDigit(c.peek())) {
            ++c.p;
        }
    }
    if (!c.atEnd() && (c.peek() == 'e' || c.peek() == 'E')) {
        ++c.p;
        if (!c.eat('+')) {
            c.eat('-');
        }
        if (c.atEnd() || !isDigit(c.peek())) {
            return false;
        }
        while (!c.atEnd() && isDigit(c.peek())) {
            ++c.p;
        }
    }
    return c.final || !c.atEnd();
}

bool skipLiteral(Cursor &c) {
    for (const char *word : {"true", "false", "null"}) {
        const std::size_t n = std::strlen(word);
        if (static_cast<std::size_t>(c.end - c.p) >= n && std::memcmp(c.p, word, n) == 0) {
            c.p += n;
            return true;
        }
    }
    return false;
}

// A member name: a string in either quotes, or a bare word.
bool skipKey(Cursor &c) {
    if (c.atEnd()) {
        return false;
    }
    if (c.peek() == '"' || c.peek() == '\'') {
        return skipString(c);
    }
    if (!isWordStart(c.peek())) {
        return false;
    }
    while (!c.atEnd() && isWordChar(c.peek())) {
        ++c.p;
    }
    return true;
}

bool skipKeyAndColon(Cursor &c) {
    c.skipBlanks();
    if (!skipKey(c)) {
        return false;
    }
    c.skipBlanks();
    return c.eat(':');
}

// Skips one value and checks it on the way; `open` is the stack of the containers around the cursor.
bool skipValidValue(Cursor &c, std::vector<char> &open) {
    open.clear();
    for (;;) {
        c.skipBlanks();
        if (c.atEnd()) {
            return false;
        }
        const char first = c.peek();
        if (first == '{' || first == '[') {
            ++c.p;
            c.skipBlanks();
            if (!c.eat(first == '{' ? '}' : ']')) {
                open.push_back(first);
                if (first == '{' && !skipKeyAndColon(c)) {
                    return false;
                }
                continue; // the first member's value or the first element follows
            }
        } else if (first == '"' || first == '\'') {
            if (!skipString(c)) {
                return false;
            }
        } else if (first == '-' || isDigit(first)) {
            if (!skipNumber(c)) {
                return false;
            }
        } else if (!skipLiteral(c)) {
            return false;
        }
        // A value is complete: close what it completes, up to the next member or element.
        for (;;) {
            if (open.empty()) {
                return true;
            }
            c.skipBlanks();
            if (c.eat(',')) {
                if (open.back() == '{' && !skipKeyAndColon(c)) {
                    return false;
                }
                break;
            }
            if (!c.eat(open.back() == '{' ? '}' : ']')) {
                return false;
            }
            open.pop_back();
        }
    }
}

constexpr std::uint32_t ReplacementCharacter = 0xFFFD;

// Reads the four hex digits of a \u escape at c.p (after the 'u'); -1 when they are not there.
long readHex4(Cursor &c) {
    if (c.end - c.p < 4) {
        return -1;
    }
    long value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(c.p[i]);
        if (digit < 0) {
            return -1;
        }
        value = value * 16 + digit;
    }
    c.p += 4;
    return value;
}

// Reads a string literal at c.p into out (replacing its content). Bytes are kept as they stand, valid
// UTF-8 or not; \u escapes become UTF-8, and a surrogate without its partner becomes U+FFFD. A literal
// with escapes is decoded into `scratch` first, so that `out` is allocated once, at its size.
bool readString(Cursor &c, std::string &out, std::string &scratch) {
    const char quote = *c.p++;
    const char *run = c.p;
    c.p = c.runEnd(quote);
    if (c.atEnd() || static_cast<unsigned char>(*c.p) < 0x20) {
        return false;
    }
    if (*c.p == quote) {
        out.assign(run, static_cast<std::size_t>(c.p - run));
        ++c.p;
        return true;
    }
    scratch.assign(run, static_cast<std::size_t>(c.p - run));
    for (;;) {
        // At a backslash.
        ++c.p;
        if (c.atEnd()) {
            return false;
        }
        const char letter = *c.p++;
        switch (letter) {
        case 'b':
            scratch.push_back('\b');
            break;
        case 'f':
            scratch.push_back('\f');
            break;
        case 'n':
            scratch.push_back('\n');
            break;
        case 'r':
            scratch.push_back('\r');
            break;
        case 't':
            scratch.push_back('\t');
            break;
        case 'u': {
            const long unit = readHex4(c);
            if (unit < 0) {
                return false;
            }
            std::uint32_t cp = static_cast<std::uint32_t>(unit);
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                // A high surrogate counts only together with a low one right behind it.
                Cursor ahead = c;
                if (ahead.eat('\\') && ahead.eat('u')) {
                    const long low = readHex4(ahead);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
                        c = ahead;
                    } else {
                        cp = ReplacementCharacter;
                    }
                } else {
                    cp = ReplacementCharacter;
                }
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                cp = ReplacementCharacter;
            }
            appendUtf8(scratch, cp);
            break;
        }
        default:
            if (!isEscapeLetter(letter)) {
                return false;
            }
            scratch.push_back(letter); // " ' \ /
        }
        run = c.p;
        c.p = c.runEnd(quote);
        scratch.append(run, static_cast<std::size_t>(c.p - run));
        if (c.atEnd() || static_cast<unsigned char>(*c.p) < 0x20) {
            return false;
        }
        if (*c.p == quote) {
            ++c.p;
            out.assign(scratch);
            return true;
        }
    }
}

// A member name: a string in either quotes or a bare word. Without escapes it is a view into the text;
// otherwise it is decoded into `buffer`.
bool readKey(Cursor &c, std::string &buffer, std::string &scratch, std::string_view &key) {
    if (c.atEnd()) {
        return false;
    }
    const char first = c.peek();
    if (first == '"' || first == '\'') {
        const char *start = c.p + 1;
        const char *stop = plainRunEnd(c.begin, start, c.end, first);
        if (stop < c.end && *stop == first) {
            key = std::string_view(start, static_cast<std::size_t>(stop - start));
            c.p = stop + 1;
            return true;
        }
        if (!readString(c, buffer, scratch)) {
            return false;
        }
        key = buffer;
        return true;
    }
    if (!isWordStart(first)) {
        return false;
    }
    const char *start = c.p;
    while (!c.atEnd() && isWordChar(c.peek())) {
        ++c.p;
    }
    key = std::string_view(start, static_cast<std::size_t>(c.p - start));
    return true;
}

bool parseWholeInt32(std::string_view digits, std::int32_t &value) {
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return ec == std::errc() && ptr == digits.data() + digits.size();
}

// A number token as an integer: taken only when its exact decimal value is a whole number in range,
// never rounded (a double would turn 4.99999999999999999999 into 5) and never wrapped. The token is
// in standard JSON form: skipNumber has passed it.
bool numberToInt32(std::string_view token, std::int32_t &value) {
    if (token.find_first_of(".eE") == std::string_view::npos) {
        return parseWholeInt32(token, value);
    }
    const bool negative = !token.empty() && token.front() == '-';
    const std::size_t mantissaStart = negative ? 1 : 0;
    const std::size_t exponentMark = std::min(token.find_first_of("eE"), token.size());
    const std::size_t dot = std::min(token.find('.', mantissaStart), exponentMark);
    // The value is the mantissa's digits, read as one integer, times ten to the power `scale`.
    std::string mantissa(token.substr(mantissaStart, dot - mantissaStart));
    if (dot < exponentMark) {
        mantissa.append(token.substr(dot + 1, exponentMark - dot - 1));
    }
    // Saturating: no file is long enough for an exponent beyond this to be offset by its digits.
    constexpr long long ExponentLimit = 1'000'000'000'000'000LL;
    long long exponent = 0;
    if (exponentMark < token.size()) {
        std::size_t i = exponentMark + 1;
        const bool negativeExponent = token[i] == '-';
        if (token[i] == '-' || token[i] == '+') {
            ++i;
        }
        for (; i < token.size(); ++i) {
            exponent = std::min(exponent * 10 + (token[i] - '0'), ExponentLimit);
        }
        if (negativeExponent) {
            exponent = -exponent;
        }
    }
    const std::size_t first = mantissa.find_first_not_of('0');
    if (first == std::string::npos) {
        value = 0;
        return true;
    }
    const std::size_t last = mantissa.find_last_not_of('0');
    const long long fractionDigits = static_cast<long long>(exponentMark - std::min(dot + 1, exponentMark));
    const long long scale = exponent - fractionDigits + static_cast<long long>(mantissa.size() - 1 - last);
    const auto significant = static_cast<long long>(last - first + 1);
    // A non-zero last digit below the units place is a fraction; ten or more digits above it is out of range.
    if (scale < 0 || significant + scale > 10) {
        return false;
    }
    long long magnitude = 0;
    for (std::size_t i = first; i <= last; ++i) {
        magnitude = magnitude * 10 + (mantissa[i] - '0');
    }
    for (long long i = 0; i < scale; ++i) {
        magnitude *= 10;
    }
    const long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue < std::numeric_limits<std::int32_t>::min() ||
        signedValue > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    value = static_cast<std::int32_t>(signedValue);
    return true;
}

bool stringToInt32(const std::string &text, std::int32_t &value) {
    std::string_view digits(text);
    if (!digits.empty() && digits.front() == '-') {
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    return parseWholeInt32(text, value);
}

// Removes every CR and LF from the bytes in place; returns their new end. A saved file is one line, so
// usually the only line end is the last one and nothing moves. The next LF and the next CR are found with
// memchr and remembered until passed, so no part of the text is searched twice, whichever kind of line
// end it is full of.
char *joinLines(char *begin, const char *end) {
    const char *nextLf = nullptr;
    const char *nextCr = nullptr;
    auto find = [end](const char *from, char c) {
        const void *hit = std::memchr(from, c, static_cast<std::size_t>(end - from));
        return hit ? static_cast<const char *>(hit) : end;
    };
    auto nextLineEnd = [&](const char *from) {
        if (nextLf == nullptr || (nextLf < from && nextLf != end)) {
            nextLf = find(from, '\n');
        }
        if (nextCr == nullptr || (nextCr < from && nextCr != end)) {
            nextCr = find(from, '\r');
        }
        return nextLf < nextCr ? nextLf : nextCr;
    };
    const char *p = nextLineEnd(begin);
    char *out = begin + (p - begin);
    while (p < end) {
        while (p < end && (*p == '\r' || *p == '\n')) {
            ++p;
        }
        const char *run = p;
        p = nextLineEnd(p);
        std::memmove(out, run, static_cast<std::size_t>(p - run));
        out += p - run;
    }
    return out;
}

// The most the reader asks of a file at a time (a smaller file is asked for all it holds at once), and
// how little of the text may be left unread before it reads on. A window grows beyond this only for a
// step, or a member beside the steps, that is longer.
constexpr std::size_t WindowSize = std::size_t(1) << 20;
constexpr std::size_t SmallestWindow = std::size_t(4) << 10;
constexpr std::size_t ReadOnBelow = std::size_t(64) << 10;

// Reads the document in units: the root's start, one member of the root, one step, and the separators
// between them. A unit is read only from text that holds all of it: when one runs into the end of what
// has been read, it is read again from its start once more text is in the window. So each step is
// parsed from a contiguous text, and what lies before the current unit can be dropped.
class ScenarioReader {
public:
    ScenarioReader(std::vector<TStep> &steps, ScenarioContentProblem *detail) : steps(steps), detail(detail) {}

    ScenarioRead read(ScenarioInput &from, std::size_t sizeHint) {
        input = &from;
        // One byte more than the file holds, so that the read that finds its end needs no larger window.
        text.resize(std::clamp(sizeHint + 1, SmallestWindow, WindowSize));
        return run();
    }

    ScenarioRead read(std::string bytes) {
        JoinScenarioLines(bytes);
        text = std::move(bytes);
        filled = text.size();
        inputDone = true;
        return run();
    }

private:
    // Where the next unit starts. Element and AfterElement are inside the steps' list, an array or an
    // object by `close`.
    enum class Place { Start, FirstMember, Member, AfterMember, FirstElement, Element, AfterElement, Finished };

    // All a unit changes besides the steps and the cursor, saved to read it again.
    struct State {
        Place place = Place::Start;
        char close = ']';
        std::size_t index = 0; // of the next step in the list
        bool reading = true;   // false once a value could not be read into its step: the rest is only checked
        bool blank = false;    // the text holds nothing but blanks
    };

    std::vector<TStep> &steps;
    ScenarioContentProblem *detail;
    ScenarioInput *input = nullptr;
    std::string text;         // the window: the joined text from the current unit on, in [0, filled)
    std::size_t filled = 0;   // bytes of text in the window
    std::size_t pos = 0;      // where the current unit starts
    bool inputDone = false;   // the input is at its end
    bool inputFailed = false; // the input could not be read on
    bool textEnded = false;   // byte 26 came: what follows is read but is no text
    State state;
    Cursor c{nullptr, nullptr, false, nullptr};
    std::string keyBuffer;
    std::string scratch;
    std::string number;
    std::vector<char> open;

    bool moreTextMayCome() const { return !inputDone && !textEnded; }

    ScenarioRead run() {
        while (state.place != Place::Finished) {
            if (filled - pos < ReadOnBelow) {
                readMore(ReadOnBelow);
            }
            const State saved = state;
            c = Cursor{text.data() + pos, text.data() + filled, !moreTextMayCome(), text.data()};
            bool done = false;
            try {
                done = unit();
            } catch (...) {
                if (!state.reading) {
                    throw; // no memory even to check the text: it cannot be read
                }
                // Out of memory, in practice, while the steps were being filled: those read so far stay, as
                // with a value that cannot be read, and the rest of the text is only checked.
                state = saved;
                state.reading = false;
                continue;
            }
            if (done) {
                pos = static_cast<std::size_t>(c.p - text.data());
                continue;
            }
            const bool blank = state.blank;
            state = saved;
            if (!c.final) {
                // As much text again as the unit had, or the news that none will come: either way the unit
                // is read again, and a long one is read at most twice over in all.
                readMore(filled - pos);
                continue;
            }
            drain();
            if (inputFailed) {
                return ScenarioRead::ReadError;
            }
            if (state.place == Place::Start && blank) {
                if (detail != nullptr) {
                    detail->noValue = true;
                }
                return ScenarioRead::ContentError;
            }
            return ScenarioRead::SyntaxError;
        }
        // What follows the first complete value is not looked at, but it is read: a file that cannot be
        // read to its end, or holds more than may be read, is not loaded.
        drain();
        if (inputFailed) {
            return ScenarioRead::ReadError;
        }
        return state.reading ? ScenarioRead::Loaded : ScenarioRead::ContentError;
    }

    // Reads on behind the text from the current unit on, which moves to the window's start, until
    // `wanted` more bytes of text are in the window or no more can come. The window doubles whenever
    // it is full.
    void readMore(std::size_t wanted) {
        if (!moreTextMayCome()) {
            return;
        }
        if (pos > 0) {
            std::memmove(text.data(), text.data() + pos, filled - pos);
            filled -= pos;
            pos = 0;
        }
        const std::size_t goal = filled + std::max<std::size_t>(wanted, 1);
        while (moreTextMayCome() && filled < goal) {
            if (filled == text.size()) {
                text.resize(text.size() * 2);
            }
            char *const start = text.data() + filled;
            const std::int64_t got = input->read(start, text.size() - filled);
            if (got <= 0) {
                inputFailed = got < 0;
                inputDone = true;
                return;
            }
            const char *end = start + got;
            if (const void *stop = std::memchr(start, '\x1A', static_cast<std::size_t>(got))) {
                end = static_cast<const char *>(stop);
                textEnded = true;
            }
            filled = static_cast<std::size_t>(joinLines(start, end) - text.data());
        }
    }

    void drain() {
        while (!inputDone) {
            const std::int64_t got = input->read(text.data(), text.size());
            if (got <= 0) {
                inputFailed = got < 0;
                inputDone = true;
            }
        }
    }

    bool colon() {
        c.skipBlanks();
        const bool ok = c.eat(':');
        c.skipBlanks();
        return ok;
    }

    // One unit from state.place; false when the text does not hold all of it or it is malformed.
    bool unit() {
        switch (state.place) {
        case Place::Start:
            return start();
        case Place::FirstMember:
            return closedAtOnce('}', Place::Finished) || member();
        case Place::Member:
            c.skipBlanks();
            return member();
        case Place::AfterMember:
            return separator(Place::Member, '}', Place::Finished);
        case Place::FirstElement:
            return closedAtOnce(state.close, Place::AfterMember) || element();
        case Place::Element:
            c.skipBlanks();
            return element();
        case Place::AfterElement:
            return separator(Place::Element, state.close, Place::AfterMember);
        case Place::Finished:
            break;
        }
        return true;
    }

    // Right after a container's opening: whether it closes at once, which leads to `closed`.
    bool closedAtOnce(char close, Place closed) {
        c.skipBlanks();
        if (!c.eat(close)) {
            return false;
        }
        state.place = closed;
        return true;
    }

    // Behind a member or an element: a comma leads to the next one, the container's end to `closed`.
    bool separator(Place next, char close, Place closed) {
        c.skipBlanks();
        if (c.eat(',')) {
            state.place = next;
            return true;
        }
        return closedAtOnce(close, closed);
    }

    bool start() {
        c.skipBlanks();
        if (c.atEnd()) {
            state.blank = true;
            return false;
        }
        if (!c.eat('{')) {
            // A root that is not an object holds no steps. A number at the end of what was read may go on.
            if (!skipValidValue(c, open) || (c.atEnd() && !c.final)) {
                return false;
            }
            state.place = Place::Finished;
            return true;
        }
        state.place = Place::FirstMember;
        return true;
    }

    // A member of the root: its name and value, or for "steps" the opening of the list.
    bool member() {
        std::string_view key;
        if (!readKey(c, keyBuffer, scratch, key) || !colon()) {
            return false;
        }
        if (key != "steps" || c.atEnd() || (c.peek() != '[' && c.peek() != '{')) {
            if (!skipValidValue(c, open)) {
                return false;
            }
            state.place = Place::AfterMember;
            return true;
        }
        state.close = *c.p++ == '[' ? ']' : '}';
        state.index = 0;
        state.place = Place::FirstElement;
        return true;
    }

    // One element of the steps' list, after its name when the list is an object.
    bool element() {
        if (state.close == '}') {
            std::string_view ignoredKey;
            if (!readKey(c, keyBuffer, scratch, ignoredKey) || !colon()) {
                return false;
            }
        }
        TStep *step = nullptr;
        if (state.reading) {
            // A list with elements replaces what an earlier "steps" member left.
            steps.resize(state.index + 1);
            steps[state.index] = TStep();
            step = &steps[state.index];
        }
        if (!readStep(step)) {
            return false;
        }
        ++state.index;
        state.place = Place::AfterElement;
        return true;
    }

    // A step object into `step`, or only checked when there is none.
    bool readStep(TStep *step) {
        if (c.atEnd() || c.peek() != '{') {
            return skipValidValue(c, open); // an element that is not an object leaves a fresh step
        }
        ++c.p;
        c.skipBlanks();
        if (c.eat('}')) {
            return true;
        }
        for (;;) {
            std::string_view key;
            if (!readKey(c, keyBuffer, scratch, key) || !colon() || !readMember(state.reading ? step : nullptr, key)) {
                return false;
            }
            c.skipBlanks();
            if (c.eat(',')) {
                c.skipBlanks();
                continue;
            }
            return c.eat('}');
        }
    }

    bool readMember(TStep *step, std::string_view key) {
        if (step == nullptr) {
            return skipValidValue(c, open);
        }
        bool ok = true;
        if (key == "title") {
            ok = readText(step->Title);
        } else if (key == "delay") {
            ok = readInt(step->Delay);
        } else if (key == "type") {
            ok = readInt(step->StepType);
        } else if (key == "text") {
            ok = readText(step->Text);
        } else if (key == "variableName") {
            ok = readText(step->VariableName);
        } else {
            return skipValidValue(c, open);
        }
        if (ok && !state.reading && detail != nullptr) {
            detail->step = state.index;
            detail->member.assign(key.data(), key.size());
        }
        return ok;
    }

    // A value that is well formed but cannot go into its step field: the steps stay as they are from here.
    bool unreadable() {
        state.reading = false;
        return true;
    }

    // A number or literal token at the cursor, checked; empty when it is malformed.
    std::string_view token() {
        const char *start = c.p;
        const bool ok = isDigit(c.peek()) || c.peek() == '-' ? skipNumber(c) : skipLiteral(c);
        return ok ? std::string_view(start, static_cast<std::size_t>(c.p - start)) : std::string_view();
    }

    bool readText(std::string &field) {
        if (c.atEnd()) {
            return false;
        }
        const char first = c.peek();
        if (first == '"' || first == '\'') {
            return readString(c, field, scratch);
        }
        if (first == '-' || isDigit(first) || first == 't' || first == 'f') {
            const std::string_view spelling = token();
            field.assign(spelling.data(), spelling.size());
            return !spelling.empty();
        }
        // null, an object or an array is no text
        return skipValidValue(c, open) && unreadable();
    }

    bool readInt(std::int32_t &field) {
        if (c.atEnd()) {
            return false;
        }
        const char first = c.peek();
        std::int32_t value = 0;
        if (first == '"' || first == '\'') {
            if (!readString(c, number, scratch)) {
                return false;
            }
            if (!stringToInt32(number, value)) {
                return unreadable();
            }
        } else if (first == '-' || isDigit(first)) {
            const std::string_view spelling = token();
            if (spelling.empty()) {
                return false;
            }
            if (!numberToInt32(spelling, value)) {
                return unreadable();
            }
        } else {
            return skipValidValue(c, open) && unreadable();
        }
        field = value;
        return true;
    }
};

// The letter of the two-byte escape of each byte below 0x60 that has one; the other bytes a string
// literal cannot hold as they are take six bytes (\u00XX).
constexpr char EscapeLetters[0x60] = {
    0, 0, 0,   0, 0, 0, 0, 0, 'b', 't', 'n', 0, 'f', 'r', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0, 0,
    0, 0, '"', 0, 0, 0, 0, 0, 0,   0,   0,   0, 0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0, 0,
    0, 0, 0,   0, 0, 0, 0, 0, 0,   0,   0,   0, 0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '\\', 0, 0, 0};

// The bytes the escape of a byte takes beyond the byte itself.
std::size_t escapeGrowth(unsigned char byte) {
    return byte < sizeof EscapeLetters && EscapeLetters[byte] != 0 ? 1 : 5;
}

// Writes the escape of a byte that cannot stand in a string literal as it is; returns its end.
char *writeEscape(char *to, unsigned char byte) {
    static const char hex[] = "0123456789ABCDEF";
    to[0] = '\\';
    if (byte < sizeof EscapeLetters && EscapeLetters[byte] != 0) {
        to[1] = EscapeLetters[byte];
        return to + 2;
    }
    std::memcpy(to + 1, "u00", 3);
    to[4] = hex[byte >> 4];
    to[5] = hex[byte & 0x0F];
    return to + 6;
}

bool isSpecial(unsigned char byte) {
    return byte == '"' || byte == '\\' || byte < 0x20;
}

// The size of a text as a JSON string, its quotation marks included: what writeJsonString writes.
std::size_t jsonStringSize(std::string_view text) {
    std::size_t size = text.size() + 2;
    const char *p = text.data();
    const char *const end = p + text.size();
#if defined(TRELLON_SSE2)
    const SpecialBytes special('"');
    const auto grow = [&size](const char *block, quint32 mask) {
        for (; mask != 0; mask &= mask - 1) {
            size += escapeGrowth(static_cast<unsigned char>(block[qCountTrailingZeroBits(mask)]));
        }
    };
    for (; end - p >= 16; p += 16) {
        grow(p, special.at(p));
    }
    if (p < end && text.size() >= 16) {
        const char *last = end - 16;
        grow(last, special.at(last) & ~((quint32(1) << (p - last)) - 1));
        return size;
    }
#endif
    for (; p < end; ++p) {
        if (isSpecial(static_cast<unsigned char>(*p))) {
            size += escapeGrowth(static_cast<unsigned char>(*p));
        }
    }
    return size;
}

// Writes a text as a JSON string, jsonStringSize(text) bytes, and returns their end. Up to 16 bytes
// beyond may be written too, as long as they stay before `limit`.
char *writeJsonString(char *to, const char *limit, std::string_view text) {
    *to++ = '"';
    const char *const begin = text.data();
    const char *p = begin;
    const char *const end = begin + text.size();
#if defined(TRELLON_SSE2)
    // Sixteen bytes at a time are copied whole, and the copy is taken up to its first byte to escape.
    const SpecialBytes special('"');
    while (end - p >= 16 && limit - to >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to), chunk);
        const quint32 mask = special.in(chunk);
        if (mask == 0) {
            p += 16;
            to += 16;
            continue;
        }
        const quint32 plain = qCountTrailingZeroBits(mask);
        p += plain;
        to = writeEscape(to + plain, static_cast<unsigned char>(*p++));
    }
    // The last bytes of a longer text as the sixteen that end it: when none of them is escaped, they all
    // stand in the output as they are, those before p just written, and one copy puts the rest behind.
    if (p < end && end - begin >= 16 && end - p < 16) {
        const char *last = end - 16;
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(last));
        if (special.in(chunk) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to - (p - last)), chunk);
            to += end - p;
            *to++ = '"';
            return to;
        }
    }
#endif
    while (p < end) {
        const char *run = p;
        p = plainRunEnd(begin, p, end, '"');
        std::memcpy(to, run, static_cast<std::size_t>(p - run));
        to += p - run;
        if (p < end) {
            to = writeEscape(to, static_cast<unsigned char>(*p++));
        }
    }
    *to++ = '"';
    return to;
}

std::size_t intSize(std::int32_t value) {
    char digits[11];
    return static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
}

template <std::size_t N> char *writeLiteral(char *to, const char (&literal)[N]) {
    std::memcpy(to, literal, N - 1);
    return to + N - 1;
}

// A step as the file holds it, the ", " before every step but the first included.
constexpr char StepStart[] = "{ \"title\" : ";
constexpr char DelayName[] = ", \"delay\" : ";
constexpr char TypeName[] = ", \"type\" : ";
constexpr char TextName[] = ", \"text\" : ";
constexpr char VariableNameName[] = ", \"variableName\" : ";
constexpr char StepEnd[] = " }";
constexpr std::size_t StepNames = sizeof StepStart + sizeof DelayName + sizeof TypeName + sizeof TextName +
                                  sizeof VariableNameName + sizeof StepEnd - 6;

std::size_t stepJsonSize(const TStep &step, bool first) {
    return (first ? 0 : 2) + StepNames + intSize(step.Delay) + intSize(step.StepType) + jsonStringSize(step.Title) +
           jsonStringSize(step.Text) + jsonStringSize(step.VariableName);
}

char *writeStep(char *to, const char *limit, const TStep &step, bool first) {
    if (!first) {
        to = writeLiteral(to, ", ");
    }
    to = writeLiteral(to, StepStart);
    to = writeJsonString(to, limit, step.Title);
    to = writeLiteral(to, DelayName);
    to = std::to_chars(to, to + 11, step.Delay).ptr;
    to = writeLiteral(to, TypeName);
    to = std::to_chars(to, to + 11, step.StepType).ptr;
    to = writeLiteral(to, TextName);
    to = writeJsonString(to, limit, step.Text);
    to = writeLiteral(to, VariableNameName);
    to = writeJsonString(to, limit, step.VariableName);
    return writeLiteral(to, StepEnd);
}

// Runs the parts 0 to count - 1 in two phases, each part on a thread of its own but the first, which this
// thread runs after meanwhile(): first(k) for every part; once all are done, between() on this thread;
// then second(k) for every part. The threads serve both phases, so that each is started only once.
// Rethrows what one of them threw; after a failure in the first phase or in between(), no second phase
// runs.
template <typename Meanwhile, typename First, typename Between, typename Second>
void runParts(std::size_t count, const Meanwhile &meanwhile, const First &first, const Between &between,
              const Second &second) {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t firstDone = 0; // by the threads
    bool released = false;     // the second phase may start, or will not run at all
    bool secondRuns = false;
    std::vector<std::exception_ptr> failures(count);
    std::exception_ptr failure;
    const auto guarded = [&failures](const auto &phase, std::size_t k) {
        try {
            phase(k);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    const auto worker = [&](std::size_t k) {
        guarded(first, k);
        std::unique_lock<std::mutex> lock(mutex);
        ++firstDone;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        const bool runs = secondRuns;
        lock.unlock();
        if (runs) {
            guarded(second, k);
        }
    };
    std::vector<std::thread> threads;
    std::vector<std::size_t> here = {0}; // the parts this thread runs
    threads.reserve(count);
    for (std::size_t k = 1; k < count; ++k) {
        try {
            threads.emplace_back(worker, k);
        } catch (const std::system_error &) {
            here.push_back(k); // no thread to be had: this one does the work
        }
    }
    try {
        meanwhile();
    } catch (...) {
        failure = std::current_exception();
    }
    for (const std::size_t k : here) {
        guarded(first, k);
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return firstDone == threads.size(); });
    }
    for (const std::exception_ptr &failed : failures) {
        failure = failure ? failure : failed;
    }
    if (!failure) {
        try {
            between();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        released = true;
        secondRuns = !failure;
    }
    changed.notify_all();
    if (!failure) {
        for (const std::size_t k : here) {
            guarded(second, k);
        }
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (const std::exception_ptr &failed : failures) {
        failure = failure ? failure : failed;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace

void JoinScenarioLines(std::string &text) {
    const std::size_t stop = text.find('\x1A');
    if (stop != std::string::npos) {
        text.resize(stop);
    }
    text.resize(static_cast<std::size_t>(joinLines(text.data(), text.data() + text.size()) - text.data()));
}

ScenarioSyntax CheckScenarioSyntax(std::string_view text) {
    Cursor c{text.data(), text.data() + text.size(), true, text.data()};
    c.skipBlanks();
    if (c.atEnd()) {
        return ScenarioSyntax::NoValue;
    }
    std::vector<char> open;
    return skipValidValue(c, open) ? ScenarioSyntax::Valid : ScenarioSyntax::Malformed;
}

ScenarioRead ReadScenario(ScenarioInput &input, std::size_t sizeHint, std::vector<TStep> &steps,
                          ScenarioContentProblem *problem) {
    return ScenarioReader(steps, problem).read(input, sizeHint);
}

ScenarioRead ReadScenario(std::string bytes, std::vector<TStep> &steps) {
    return ScenarioReader(steps, nullptr).read(std::move(bytes));
}

void AppendJsonString(std::string &out, std::string_view text) {
    out.push_back('"');
    const char *p = text.data();
    const char *end = p + text.size();
    while (p < end) {
        const char *run = p;
        p = plainRunEnd(text.data(), p, end, '"');
        out.append(run, static_cast<std::size_t>(p - run));
        if (p == end) {
            break;
        }
        char escaped[6];
        out.append(escaped, writeEscape(escaped, static_cast<unsigned char>(*p++)));
    }
    out.push_back('"');
}

std::string WriteScenarioJson(const std::vector<TStep> &steps) {
    // A large scenario is written in parts at once, each by a thread of its own straight into its place in
    // the text: the sizes of the parts come first, so that no byte is copied twice. One part needs a
    // megabyte of text at least, or starting a thread costs more than it saves.
    constexpr std::size_t PartBytes = std::size_t(1) << 20;
    std::size_t approximate = 0;
    for (const TStep &step : steps) {
        approximate += 96 + step.Title.size() + step.Text.size() + step.VariableName.size();
    }
    const std::size_t processors = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    const std::size_t parts = std::max<std::size_t>(1, std::min(processors, approximate / PartBytes));
    // The parts' first steps, so that each part holds about as many bytes.
    std::vector<std::size_t> firstStep(parts + 1, steps.size());
    firstStep[0] = 0;
    std::size_t bytes = 0;
    for (std::size_t i = 0, k = 1; i < steps.size() && k < parts; ++i) {
        bytes += 96 + steps[i].Title.size() + steps[i].Text.size() + steps[i].VariableName.size();
        if (bytes * parts >= approximate * k) {
            firstStep[k++] = i + 1;
        }
    }
    constexpr char Head[] = "{ \"steps\" : [";
    constexpr char Tail[] = "] }\r\n";
    std::vector<std::size_t> partSize(parts, 0);
    std::vector<std::size_t> partStart(parts + 1, sizeof Head - 1);
    std::string out;
    char *text = nullptr;
    runParts(
        parts,
        // While the parts are reckoned, the text is made about as long as it will be: cut or lengthened
        // afterwards, it is not filled again.
        [&] { out.resize(approximate + sizeof Head + sizeof Tail); },
        [&](std::size_t k) {
            std::size_t size = 0; // summed here: the parts' sizes share a cache line
            for (std::size_t i = firstStep[k]; i < firstStep[k + 1]; ++i) {
                size += stepJsonSize(steps[i], i == 0);
            }
            partSize[k] = size;
        },
        [&] {
            for (std::size_t k = 0; k < parts; ++k) {
                partStart[k + 1] = partStart[k] + partSize[k];
            }
            out.resize(partStart[parts] + sizeof Tail - 1);
            text = out.data();
            writeLiteral(text, Head);
        },
        [&](std::size_t k) {
            char *to = text + partStart[k];
            const char *const limit = text + partStart[k + 1];
            for (std::size_t i = firstStep[k]; i < firstStep[k + 1]; ++i) {
                to = writeStep(to, limit, steps[i], i == 0);
            }
            // The sizes and the writing go by the same rules; a part that came out otherwise is no file.
            if (to != limit) {
                throw std::logic_error("текст сценария вышел не той длины, что была рассчитана");
            }
        });
    writeLiteral(text + partStart[parts], Tail);
    return out;
}
