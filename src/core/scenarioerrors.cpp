#include "scenarioerrors.h"

#include "core/scenariojson.h"

#include <array>
#include <vector>

// The loader's reader is built for speed and says only that a text is malformed. This second reader runs
// only after that, over the file once more, byte by byte, and follows the same grammar (the lines joined,
// single quotes and bare-word names accepted, no comments, no trailing commas) to say where and why.

namespace {

struct Place {
    std::int64_t line = 1;
    std::int64_t column = 0;
};

// The file's bytes as the loader joins them, each with the place it has in the file.
class JoinedText {
public:
    explicit JoinedText(ScenarioInput &input) : input(input) { advance(); }

    // The current byte, -1 at the end of the text.
    int peek() const { return current; }
    Place place() const { return currentPlace; }
    // Whether the input could not be read on: what was found at its end says nothing then.
    bool failed() const { return readFailed; }
    void next() { advance(); }
    // The current byte and the next `count` ones are these.
    bool startsWith(const char *bytes, int count) {
        for (int i = 0; i < count; ++i) {
            if (lookahead(i) != static_cast<unsigned char>(bytes[i])) {
                return false;
            }
        }
        return true;
    }
    // The byte `ahead` places behind the current one (0: the current one); line ends are skipped as ever.
    int lookahead(int ahead) {
        while (static_cast<int>(pending.size()) < ahead) {
            Place at;
            const int byte = joinedByte(at);
            if (byte < 0) {
                return -1;
            }
            pending.push_back({byte, at});
        }
        return ahead == 0 ? current : pending[static_cast<std::size_t>(ahead - 1)].byte;
    }

private:
    struct Pending {
        int byte;
        Place place;
    };

    ScenarioInput &input;
    std::array<char, 64 * 1024> buffer{};
    std::size_t at = 0;
    std::size_t size = 0;
    bool ended = false;
    bool readFailed = false;
    bool afterCr = false;
    Place position; // of the last byte read from the file
    int current = -1;
    Place currentPlace;
    std::vector<Pending> pending;

    int rawByte() {
        if (at == size && !ended) {
            const std::int64_t got = input.read(buffer.data(), buffer.size());
            readFailed = got < 0;
            ended = got <= 0;
            at = 0;
            size = got > 0 ? static_cast<std::size_t>(got) : 0;
        }
        if (ended && at == size) {
            return -1;
        }
        const auto byte = static_cast<unsigned char>(buffer[at++]);
        if (byte == 26) {
            ended = true; // the rest of the file is no text
            at = size;
            return -1;
        }
        return byte;
    }

    int joinedByte(Place &at) {
        for (;;) {
            const int byte = rawByte();
            if (byte < 0) {
                return -1;
            }
            if (byte == '\r' || (byte == '\n' && !afterCr)) {
                ++position.line;
                position.column = 0;
                afterCr = byte == '\r';
                continue;
            }
            afterCr = false;
            if (byte == '\n') {
                continue; // the LF of a CR LF
            }
            if ((byte & 0xC0) != 0x80) {
                ++position.column; // a character starts here; its continuation bytes stand in its place
            }
            at = position;
            return byte;
        }
    }

    void advance() {
        if (!pending.empty()) {
            current = pending.front().byte;
            currentPlace = pending.front().place;
            pending.erase(pending.begin());
            return;
        }
        current = joinedByte(currentPlace);
    }
};

bool isWordStart(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isWordChar(int c) {
    return isWordStart(c) || (c >= '0' && c <= '9');
}
bool isDigit(int c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(int c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string placeText(Place place) {
    return "строка " + std::to_string(place.line) + ", символ " + std::to_string(place.column);
}

struct Open {
    char bracket;
    Place place;
};

class Diagnosis {
public:
    explicit Diagnosis(ScenarioInput &input) : text(input) {}

    std::optional<ScenarioSyntaxProblem> run() {
        if (text.startsWith("\xEF\xBB\xBF", 3) && text.place().line == 1 && text.place().column == 1) {
            return ScenarioSyntaxProblem{0, 0, "файл начинается с метки порядка байтов (BOM)"};
        }
        expect = Expect::Value;
        while (!problem) {
            skipBlanks();
            if (text.peek() < 0) {
                atEnd();
                break;
            }
            if (step()) {
                break; // the first value is complete: what follows is not looked at
            }
        }
        if (text.failed()) {
            return std::nullopt;
        }
        return problem;
    }

private:
    enum class Expect {
        Value,        // at the start, after a colon, after a comma in an array
        ValueOrClose, // right after '['
        Name,         // after a comma in an object
        NameOrClose,  // right after '{'
        Colon,
        CommaOrClose,
    };

    JoinedText text;
    Expect expect = Expect::Value;
    std::vector<Open> open;
    Place comma; // of the last comma, while the next member or element is expected
    std::optional<ScenarioSyntaxProblem> problem;

    void fail(Place at, std::string what) { problem = ScenarioSyntaxProblem{at.line, at.column, std::move(what)}; }

    void skipBlanks() {
        while (text.peek() == ' ' || text.peek() == '\t') {
            text.next();
        }
    }

    // The character at the cursor as it is shown in a message, read to its end.
    std::string character() {
        const int first = text.peek();
        if (first < 0x20 || first == 0x7F) {
            return "управляющий символ с кодом " + std::to_string(first);
        }
        const int length = first < 0x80             ? 1
                           : (first & 0xE0) == 0xC0 ? 2
                           : (first & 0xF0) == 0xE0 ? 3
                           : (first & 0xF8) == 0xF0 ? 4
                                                    : 0;
        std::string bytes(1, static_cast<char>(first));
        for (int i = 1; i < length; ++i) {
            const int byte = text.lookahead(i);
            if (byte < 0 || (byte & 0xC0) != 0x80) {
                return "байт с кодом " + std::to_string(first) + ", который не начинает букву UTF-8";
            }
            bytes.push_back(static_cast<char>(byte));
        }
        if (length == 0) {
            return "байт с кодом " + std::to_string(first) + ", который не начинает букву UTF-8";
        }
        if (bytes == "\xEF\xBB\xBF") {
            return "метка порядка байтов (BOM)";
        }
        return "«" + bytes + "»";
    }

    // What stands at the cursor where something else was wanted ("ожидалось значение"): a comment and an
    // unquoted word are named.
    void unexpected(const std::string &wanted) {
        const Place at = text.place();
        if (text.peek() == '/' && (text.lookahead(1) == '/' || text.lookahead(1) == '*')) {
            fail(at, "комментарии в файле сценария не допускаются");
            return;
        }
        if (isWordStart(text.peek()) && (expect == Expect::Value || expect == Expect::ValueOrClose)) {
            std::string word;
            while (isWordChar(text.peek()) && word.size() < 40) {
                word.push_back(static_cast<char>(text.peek()));
                text.next();
            }
            fail(at, "неизвестное слово «" + word + "»: текст пишут в кавычках");
            return;
        }
        fail(at, wanted + ", а стоит " + character());
    }

    void atEnd() {
        if (open.empty()) {
            return; // no value at all: the loader says so in its own words
        }
        const Open &innermost = open.back();
        fail(innermost.place, std::string("скобка «") + innermost.bracket + "» не закрыта до конца файла");
    }

    // One token from where `expect` says; true once the first value is complete.
    bool step() {
        const int c = text.peek();
        const Place at = text.place();
        switch (expect) {
        case Expect::Value:
        case Expect::ValueOrClose:
            if (c == ']' || c == '}') {
                if (expect == Expect::ValueOrClose && c == ']') {
                    text.next();
                    return close();
                }
                if (expect == Expect::Value && !open.empty() && open.back().bracket == '[') {
                    fail(comma, std::string("запятая перед ") + static_cast<char>(c));
                    return false;
                }
            }
            if (c == ',' && !open.empty() && open.back().bracket == '[') {
                fail(at, expect == Expect::Value ? "пропущено значение между двумя запятыми"
                                                 : "пропущено значение перед запятой");
                return false;
            }
            return value();
        case Expect::Name:
        case Expect::NameOrClose:
            if (c == '}') {
                if (expect == Expect::Name) {
                    fail(comma, "запятая перед }");
                    return false;
                }
                text.next();
                return close();
            }
            if (c == ',') {
                fail(at, expect == Expect::Name ? "пропущен член объекта между двумя запятыми"
                                                : "пропущен член объекта перед запятой");
                return false;
            }
            if (c == '"' || c == '\'') {
                if (string()) {
                    expect = Expect::Colon;
                }
                return false;
            }
            if (isWordStart(c)) {
                while (isWordChar(text.peek())) {
                    text.next();
                }
                expect = Expect::Colon;
                return false;
            }
            unexpected("ожидалось имя члена объекта в кавычках");
            return false;
        case Expect::Colon:
            if (c == ':') {
                text.next();
                expect = Expect::Value;
                return false;
            }
            unexpected("ожидалось двоеточие после имени члена");
            return false;
        case Expect::CommaOrClose: {
            const char bracket = open.back().bracket;
            const char closing = bracket == '{' ? '}' : ']';
            if (c == ',') {
                comma = at;
                text.next();
                expect = bracket == '{' ? Expect::Name : Expect::Value;
                return false;
            }
            if (c == closing) {
                text.next();
                return close();
            }
            if (c == ']' || c == '}') {
                fail(at, std::string("скобка «") + static_cast<char>(c) + "» не подходит к «" + bracket + "» (" +
                             placeText(open.back().place) + ")");
                return false;
            }
            unexpected(std::string("ожидалась запятая или «") + closing + "»");
            return false;
        }
        }
        return false;
    }

    // A container closed: what its closing completes.
    bool close() {
        open.pop_back();
        return completed();
    }

    bool completed() {
        if (open.empty()) {
            return true;
        }
        expect = Expect::CommaOrClose;
        return false;
    }

    bool value() {
        const int c = text.peek();
        const Place at = text.place();
        if (c == '{' || c == '[') {
            open.push_back({static_cast<char>(c), at});
            text.next();
            expect = c == '{' ? Expect::NameOrClose : Expect::ValueOrClose;
            return false;
        }
        if (c == '"' || c == '\'') {
            return string() && completed();
        }
        if (c == '-' || isDigit(c)) {
            return number() && completed();
        }
        for (const char *word : {"true", "false", "null"}) {
            const int length = static_cast<int>(std::char_traits<char>::length(word));
            if (text.startsWith(word, length)) {
                for (int i = 0; i < length; ++i) {
                    text.next();
                }
                return completed();
            }
        }
        unexpected("ожидалось значение");
        return false;
    }

    // A string in either quotes at the cursor; false (and the problem set) when it is malformed.
    bool string() {
        const int quote = text.peek();
        const Place start = text.place();
        text.next();
        for (;;) {
            const int c = text.peek();
            const Place at = text.place();
            if (c < 0) {
                fail(start, std::string("кавычка ") + static_cast<char>(quote) +
                                " открывает текст, который не закрыт до конца файла");
                return false;
            }
            if (c == quote) {
                text.next();
                return true;
            }
            if (c == '\t') {
                fail(at, "знак табуляции внутри текста в кавычках: его пишут как \\t");
                return false;
            }
            if (c < 0x20) {
                fail(at, "управляющий символ с кодом " + std::to_string(c) + " внутри текста в кавычках");
                return false;
            }
            text.next();
            if (c != '\\') {
                continue;
            }
            const int letter = text.peek();
            if (letter == 'u') {
                text.next();
                for (int i = 0; i < 4; ++i, text.next()) {
                    if (!isHexDigit(text.peek())) {
                        fail(at, "после \\u нужны четыре шестнадцатеричные цифры");
                        return false;
                    }
                }
                continue;
            }
            if (letter == '"' || letter == '\'' || letter == '\\' || letter == '/' || letter == 'b' || letter == 'f' ||
                letter == 'n' || letter == 'r' || letter == 't') {
                text.next();
                continue;
            }
            if (letter < 0) {
                continue; // the end, which the next round reports
            }
            fail(at, "неизвестная последовательность: обратная косая черта, а за ней " + character() +
                         " (саму черту пишут как \\\\)");
            return false;
        }
    }

    bool digits(const char *missing) {
        if (!isDigit(text.peek())) {
            fail(text.place(), missing);
            return false;
        }
        while (isDigit(text.peek())) {
            text.next();
        }
        return true;
    }

    bool number() {
        if (text.peek() == '-') {
            text.next();
            if (!isDigit(text.peek())) {
                fail(text.place(), "после минуса нужна цифра");
                return false;
            }
        }
        if (text.peek() == '0') {
            text.next();
        } else {
            digits("");
        }
        if (text.peek() == '.') {
            text.next();
            if (!digits("после десятичной точки нужна цифра")) {
                return false;
            }
        }
        if (text.peek() == 'e' || text.peek() == 'E') {
            text.next();
            if (text.peek() == '+' || text.peek() == '-') {
                text.next();
            }
            if (!digits("в показателе степени нужна цифра")) {
                return false;
            }
        }
        return true;
    }
};

} // namespace

std::string ScenarioSyntaxProblem::text() const {
    if (line == 0) {
        return what;
    }
    return "строка " + std::to_string(line) + ", символ " + std::to_string(column) + ": " + what;
}

std::optional<ScenarioSyntaxProblem> FindScenarioSyntaxProblem(ScenarioInput &input) {
    return Diagnosis(input).run();
}
