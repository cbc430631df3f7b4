#include "scenariojson.h"

#include "core/utf8.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

// Every x86-64 processor has SSE2; GCC and Clang say so with __SSE2__, MSVC with _M_X64.
#if defined(__SSE2__) || defined(_M_X64)
#define TRELLON_SSE2 1
#include <QtAlgorithms>
#include <emmintrin.h>
#endif

// Scenario files are read in a dialect no JSON library reads exactly: lines are joined before parsing,
// only the first complete value counts, single-quoted strings and bare-word member names are accepted,
// members are walked in document order with repeated names kept, and "steps" may be an array or an
// object. So the reader is written here, in two passes: CheckScenarioSyntax validates without building
// anything, then ReadScenarioSteps fills the steps straight from the text. Both passes keep their
// nesting in an explicit stack or a counter, never in recursion, so no document can exhaust the stack.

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
// time with SSE2 (part of every x86-64 processor), elsewhere eight at a time in a 64-bit word.
const char *plainRunEnd(const char *p, const char *end, char quote) {
#if defined(TRELLON_SSE2)
    const __m128i quotes = _mm_set1_epi8(quote);
    const __m128i backslashes = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // min(byte, 0x1F) == byte exactly for the bytes 0..0x1F, compared without sign.
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quotes), _mm_cmpeq_epi8(chunk, backslashes)),
                         _mm_cmpeq_epi8(_mm_min_epu8(chunk, lastControl), chunk));
        const int mask = _mm_movemask_epi8(special);
        if (mask != 0) {
            return p + qCountTrailingZeroBits(static_cast<quint32>(mask));
        }
        p += 16;
    }
#else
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

// A position in the document text. Every read checks the end: the walker must stay safe even on text
// that was not validated first.
struct Cursor {
    const char *p;
    const char *end;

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
        c.p = plainRunEnd(c.p, c.end, quote);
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

// Skips a number in standard JSON form. A number at the very end of the text is complete.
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
    return true;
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

// Skips one value of a validated text. Containers are skipped by counting brackets outside strings.
void skipValue(Cursor &c) {
    if (c.atEnd()) {
        return;
    }
    const char first = c.peek();
    if (first == '"' || first == '\'') {
        skipString(c);
        return;
    }
    if (first != '{' && first != '[') {
        while (!c.atEnd() && !isBlank(c.peek()) && c.peek() != ',' && c.peek() != '}' && c.peek() != ']') {
            ++c.p;
        }
        return;
    }
    std::size_t depth = 0;
    while (!c.atEnd()) {
        const char ch = c.peek();
        if (ch == '"' || ch == '\'') {
            if (!skipString(c)) {
                return;
            }
            continue;
        }
        ++c.p;
        if (ch == '{' || ch == '[') {
            ++depth;
        } else if ((ch == '}' || ch == ']') && --depth == 0) {
            return;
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
// UTF-8 or not; \u escapes become UTF-8, and a surrogate without its partner becomes U+FFFD.
bool readString(Cursor &c, std::string &out) {
    out.clear();
    // The literal is never shorter than the text it holds: room for all of it saves growing the text
    // step by step when it holds escapes, as multi-line texts do.
    Cursor literal = c;
    if (skipString(literal)) {
        out.reserve(static_cast<std::size_t>(literal.p - c.p) - 2);
    }
    const char quote = *c.p++;
    for (;;) {
        const char *run = c.p;
        c.p = plainRunEnd(c.p, c.end, quote);
        out.append(run, static_cast<std::size_t>(c.p - run));
        if (c.atEnd() || static_cast<unsigned char>(*c.p) < 0x20) {
            return false;
        }
        if (*c.p++ == quote) {
            return true;
        }
        if (c.atEnd()) {
            return false;
        }
        const char letter = *c.p++;
        switch (letter) {
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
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
            appendUtf8(out, cp);
            break;
        }
        default:
            if (!isEscapeLetter(letter)) {
                return false;
            }
            out.push_back(letter); // " ' \ /
        }
    }
}

// A member name. Without escapes it is a view into the text; otherwise it is decoded into `buffer`.
bool readKey(Cursor &c, std::string &buffer, std::string_view &key) {
    if (c.atEnd()) {
        return false;
    }
    if (c.peek() == '"' || c.peek() == '\'') {
        const char quote = c.peek();
        const char *start = c.p + 1;
        const char *q = start;
        while (q < c.end && *q != quote && *q != '\\') {
            ++q;
        }
        if (q < c.end && *q == quote) {
            key = std::string_view(start, static_cast<std::size_t>(q - start));
            c.p = q + 1;
            return true;
        }
        if (!readString(c, buffer)) {
            return false;
        }
        key = buffer;
        return true;
    }
    const char *start = c.p;
    while (!c.atEnd() && isWordChar(c.peek())) {
        ++c.p;
    }
    key = std::string_view(start, static_cast<std::size_t>(c.p - start));
    return !key.empty();
}

bool parseWholeInt32(std::string_view digits, std::int32_t &value) {
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return ec == std::errc() && ptr == digits.data() + digits.size();
}

// A number token as an integer: taken only when its exact decimal value is a whole number in range,
// never rounded (a double would turn 4.99999999999999999999 into 5) and never wrapped. The token is
// in standard JSON form: the syntax check has passed it.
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

class StepReader {
public:
    StepReader(std::string_view text, std::vector<TStep> &steps)
        : c{text.data(), text.data() + text.size()}, steps(steps) {}

    bool run() {
        c.skipBlanks();
        if (!c.eat('{')) {
            return true; // a root that is not an object holds no steps
        }
        c.skipBlanks();
        if (c.eat('}')) {
            return true;
        }
        for (;;) {
            std::string_view key;
            if (!readKey(c, keyBuffer, key) || !colon()) {
                return true;
            }
            if (key == "steps") {
                if (!readStepList()) {
                    return false;
                }
            } else {
                skipValue(c);
            }
            c.skipBlanks();
            if (!c.eat(',')) {
                return true;
            }
            c.skipBlanks();
        }
    }

private:
    Cursor c;
    std::vector<TStep> &steps;
    std::string keyBuffer;
    std::string scratch;

    bool colon() {
        c.skipBlanks();
        const bool ok = c.eat(':');
        c.skipBlanks();
        return ok;
    }

    // The elements of an array, or the member values of an object; any other value has none.
    bool readStepList() {
        if (c.atEnd()) {
            return true;
        }
        const char open = c.peek();
        if (open != '[' && open != '{') {
            skipValue(c);
            return true;
        }
        const char close = open == '[' ? ']' : '}';
        ++c.p;
        c.skipBlanks();
        std::size_t index = 0;
        while (!c.atEnd() && !c.eat(close)) {
            if (open == '{') {
                std::string_view ignoredKey;
                if (!readKey(c, keyBuffer, ignoredKey) || !colon()) {
                    return true;
                }
            }
            // A list with elements replaces what an earlier "steps" member left.
            steps.resize(index + 1);
            steps[index] = TStep();
            if (!readStep(steps[index])) {
                return false;
            }
            ++index;
            c.skipBlanks();
            c.eat(',');
            c.skipBlanks();
        }
        return true;
    }

    bool readStep(TStep &step) {
        if (c.atEnd() || c.peek() != '{') {
            skipValue(c); // an element that is not an object leaves a fresh step
            return true;
        }
        ++c.p;
        c.skipBlanks();
        while (!c.atEnd() && !c.eat('}')) {
            std::string_view key;
            if (!readKey(c, keyBuffer, key) || !colon()) {
                return true;
            }
            bool ok = true;
            if (key == "title") {
                ok = readText(step.Title);
            } else if (key == "delay") {
                ok = readInt(step.Delay);
            } else if (key == "type") {
                ok = readInt(step.StepType);
            } else if (key == "text") {
                ok = readText(step.Text);
            } else if (key == "variableName") {
                ok = readText(step.VariableName);
            } else {
                skipValue(c);
            }
            if (!ok) {
                return false;
            }
            c.skipBlanks();
            c.eat(',');
            c.skipBlanks();
        }
        return true;
    }

    // The spelling of a number or literal token at the cursor.
    std::string_view token() {
        const char *start = c.p;
        skipValue(c);
        return std::string_view(start, static_cast<std::size_t>(c.p - start));
    }

    bool readText(std::string &field) {
        if (c.atEnd()) {
            return false;
        }
        const char first = c.peek();
        if (first == '"' || first == '\'') {
            return readString(c, field);
        }
        if (first == '-' || isDigit(first) || first == 't' || first == 'f') {
            field = std::string(token());
            return true;
        }
        return false; // null, an object or an array is no text
    }

    bool readInt(std::int32_t &field) {
        if (c.atEnd()) {
            return false;
        }
        const char first = c.peek();
        std::int32_t value = 0;
        if (first == '"' || first == '\'') {
            if (!readString(c, scratch) || !stringToInt32(scratch, value)) {
                return false;
            }
        } else if (first == '-' || isDigit(first)) {
            if (!numberToInt32(token(), value)) {
                return false;
            }
        } else {
            return false;
        }
        field = value;
        return true;
    }
};

void appendInt(std::string &out, std::int32_t value) {
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

} // namespace

void JoinScenarioLines(std::string &text) {
    const std::size_t stop = text.find('\x1A');
    if (stop != std::string::npos) {
        text.resize(stop);
    }
    // A saved file is one line, so usually the only line end is the last one and nothing moves. The next
    // LF and the next CR are found with memchr and remembered until passed, so no part of the text is
    // searched twice, whichever kind of line end it is full of.
    char *const begin = text.data();
    const char *const end = begin + text.size();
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
    text.resize(static_cast<std::size_t>(out - begin));
}

ScenarioSyntax CheckScenarioSyntax(std::string_view text) {
    Cursor c{text.data(), text.data() + text.size()};
    c.skipBlanks();
    if (c.atEnd()) {
        return ScenarioSyntax::NoValue;
    }
    std::vector<char> open; // the containers around the cursor: '{' or '['
    bool expectValue = true;
    for (;;) {
        if (expectValue) {
            c.skipBlanks();
            if (c.atEnd()) {
                return ScenarioSyntax::Malformed;
            }
            const char first = c.peek();
            bool ok = true;
            if (first == '{' || first == '[') {
                ++c.p;
                c.skipBlanks();
                if (!c.eat(first == '{' ? '}' : ']')) {
                    open.push_back(first);
                    if (first == '{' && !skipKeyAndColon(c)) {
                        return ScenarioSyntax::Malformed;
                    }
                    continue; // the first member's value or the first element follows
                }
            } else if (first == '"' || first == '\'') {
                ok = skipString(c);
            } else if (first == '-' || isDigit(first)) {
                ok = skipNumber(c);
            } else {
                ok = skipLiteral(c);
            }
            if (!ok) {
                return ScenarioSyntax::Malformed;
            }
            expectValue = false;
            continue;
        }
        if (open.empty()) {
            return ScenarioSyntax::Valid; // what follows the first complete value is not looked at
        }
        c.skipBlanks();
        if (c.eat(',')) {
            if (open.back() == '{' && !skipKeyAndColon(c)) {
                return ScenarioSyntax::Malformed;
            }
            expectValue = true;
        } else if (c.eat(open.back() == '{' ? '}' : ']')) {
            open.pop_back();
        } else {
            return ScenarioSyntax::Malformed;
        }
    }
}

bool ReadScenarioSteps(std::string_view text, std::vector<TStep> &steps) {
    return StepReader(text, steps).run();
}

void AppendJsonString(std::string &out, std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    out.push_back('"');
    const char *p = text.data();
    const char *end = p + text.size();
    while (p < end) {
        const char *run = p;
        p = plainRunEnd(p, end, '"');
        out.append(run, static_cast<std::size_t>(p - run));
        if (p == end) {
            break;
        }
        const auto byte = static_cast<unsigned char>(*p++);
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += "\\u00";
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
        }
    }
    out.push_back('"');
}

std::string WriteScenarioJson(const std::vector<TStep> &steps) {
    std::size_t estimate = 32;
    for (const TStep &step : steps) {
        estimate += 96 + step.Title.size() + step.Text.size() + step.VariableName.size();
    }
    std::string out;
    out.reserve(estimate);
    out += "{ \"steps\" : [";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const TStep &step = steps[i];
        if (i > 0) {
            out += ", ";
        }
        out += "{ \"title\" : ";
        AppendJsonString(out, step.Title);
        out += ", \"delay\" : ";
        appendInt(out, step.Delay);
        out += ", \"type\" : ";
        appendInt(out, step.StepType);
        out += ", \"text\" : ";
        AppendJsonString(out, step.Text);
        out += ", \"variableName\" : ";
        AppendJsonString(out, step.VariableName);
        out += " }";
    }
    out += "] }\r\n";
    return out;
}
