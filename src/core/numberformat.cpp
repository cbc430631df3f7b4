#include "numberformat.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Kind = NumberFormat::Kind;
using Token = NumberFormat::Token;
using Section = NumberFormat::Section;
using Comparison = NumberFormat::Comparison;

// Days from 1899-12-30 to 9999-12-31: the last day either program shows.
constexpr double LastDay = 2958465;

bool isDateKind(Kind kind) {
    return kind >= Kind::Year2 && kind <= Kind::AmPm;
}

bool isDateSection(const Section &section) {
    return std::any_of(section.tokens.begin(), section.tokens.end(), [](const Token &t) { return isDateKind(t.kind); });
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (lower(text[at + i]) != word[i]) {
            return false;
        }
    }
    return true;
}

std::string utf8(const QString &text) {
    return text.toStdString();
}

void addLiteral(Section &section, std::string_view text) {
    if (!section.tokens.empty() && section.tokens.back().kind == Kind::Literal) {
        section.tokens.back().text += text;
    } else {
        section.tokens.push_back({Kind::Literal, std::string(text), 0});
    }
}

// The length of the UTF-8 sequence that starts with `c`.
std::size_t sequenceLength(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

// "[...]" at the start of a section: a colour, a condition, a currency or language, elapsed time.
void readBracket(std::string_view inside, Section &section) {
    if (inside.empty()) {
        return;
    }
    const char first = inside.front();
    if (first == '<' || first == '>' || first == '=') {
        std::size_t length = 1;
        if (inside.size() > 1 && (inside[1] == '=' || (first == '<' && inside[1] == '>'))) {
            length = 2;
        }
        const std::string op(inside.substr(0, length));
        section.comparison = op == "<"    ? Comparison::Less
                             : op == "<=" ? Comparison::LessEqual
                             : op == ">"  ? Comparison::Greater
                             : op == ">=" ? Comparison::GreaterEqual
                             : op == "="  ? Comparison::Equal
                                          : Comparison::NotEqual;
        const std::string number(inside.substr(length));
        char *end = nullptr;
        section.operand = std::strtod(number.c_str(), &end);
        if (end == number.c_str()) {
            section.comparison = Comparison::None;
        }
        return;
    }
    if (first == '$') {
        // "[$₽-419]": a currency symbol, then the language its names come from.
        const std::size_t dash = inside.rfind('-');
        const std::string_view symbol = inside.substr(1, dash == std::string_view::npos ? inside.npos : dash - 1);
        if (!symbol.empty()) {
            addLiteral(section, symbol);
        }
        if (dash != std::string_view::npos) {
            const std::string hex(inside.substr(dash + 1));
            char *end = nullptr;
            const unsigned long lcid = std::strtoul(hex.c_str(), &end, 16);
            // Above 16 bits the number names a calendar or a system format (F800: the long date).
            if (lcid > 0xFFFF || (lcid & 0xF000) == 0xF000) {
                section.inexact = "формат даты или календарь системы Windows";
            } else if (const std::optional<QLocale> locale = localeFromLcid(std::uint32_t(lcid & 0xFFFF))) {
                section.locale = *locale;
            }
        }
        return;
    }
    const char l = lower(first);
    if ((l == 'h' || l == 'm' || l == 's') &&
        std::all_of(inside.begin(), inside.end(), [l](char c) { return lower(c) == l; })) {
        const Kind kind = l == 'h' ? Kind::ElapsedHours : l == 'm' ? Kind::ElapsedMinutes : Kind::ElapsedSeconds;
        section.tokens.push_back({kind, std::string(), int(inside.size())});
        return;
    }
    if (startsWithNoCase(inside, 0, "dbnum") || startsWithNoCase(inside, 0, "natnum")) {
        section.inexact = "цифры другой письменности";
    }
    // Colours ([Red], [Color10]) change nothing in the text.
}

Section parseSection(std::string_view code) {
    Section section;
    bool sawDigit = false;      // a digit placeholder so far
    bool afterPoint = false;    // the decimal point seen
    bool afterExponent = false; // the exponent seen
    std::size_t i = 0;
    while (i < code.size()) {
        const char c = code[i];
        const char l = lower(c);
        if (c == '"') {
            const std::size_t end = code.find('"', i + 1);
            addLiteral(section, code.substr(i + 1, end == code.npos ? code.npos : end - i - 1));
            i = end == code.npos ? code.size() : end + 1;
        } else if (c == '\\' && i + 1 < code.size()) {
            const std::size_t length = sequenceLength(code[i + 1]);
            addLiteral(section, code.substr(i + 1, length));
            i += 1 + length;
        } else if (c == '_' && i + 1 < code.size()) {
            // Room as wide as the next character, to line up with other cells: a space here.
            addLiteral(section, " ");
            i += 1 + sequenceLength(code[i + 1]);
        } else if (c == '*' && i + 1 < code.size()) {
            // The next character repeated to fill the column: nothing in a text of its own.
            i += 1 + sequenceLength(code[i + 1]);
        } else if (c == '[') {
            const std::size_t end = code.find(']', i);
            readBracket(code.substr(i + 1, end == code.npos ? code.npos : end - i - 1), section);
            i = end == code.npos ? code.size() : end + 1;
        } else if (startsWithNoCase(code, i, "general")) {
            section.tokens.push_back({Kind::General, std::string(), 0});
            i += 7;
        } else if (c == '0' || c == '#' || c == '?') {
            section.tokens.push_back({Kind::Digit, std::string(1, c), 0});
            if (afterExponent) {
                ++section.tokens[std::size_t(section.tokens.size() - 2)].width;
                section.tokens.pop_back();
            }
            sawDigit = true;
            ++i;
        } else if (c == '.' && !afterPoint && !afterExponent) {
            section.tokens.push_back({Kind::DecimalPoint, std::string(), 0});
            afterPoint = true;
            ++i;
        } else if (c == ',' && sawDigit) {
            // Between digit placeholders a comma groups thousands; after the last one each divides by 1000.
            std::size_t next = i;
            while (next < code.size() && code[next] == ',') {
                ++next;
            }
            if (next < code.size() && (code[next] == '0' || code[next] == '#' || code[next] == '?') && !afterPoint) {
                section.grouping = true;
            } else {
                section.thousands += int(next - i);
            }
            i = next;
        } else if (c == '%') {
            addLiteral(section, "%");
            ++section.percent;
            ++i;
        } else if (l == 'e' && sawDigit && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
            section.tokens.push_back({Kind::Exponent, std::string(1, code[i + 1]), 0});
            afterExponent = true;
            i += 2;
        } else if (c == '@') {
            section.tokens.push_back({Kind::Text, std::string(), 0});
            ++i;
        } else if (startsWithNoCase(code, i, "am/pm") || startsWithNoCase(code, i, "a/p")) {
            const std::size_t length = startsWithNoCase(code, i, "am/pm") ? 5 : 3;
            section.tokens.push_back({Kind::AmPm, std::string(code.substr(i, length)), 0});
            i += length;
        } else if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's') {
            std::size_t run = 1;
            while (i + run < code.size() && lower(code[i + run]) == l) {
                ++run;
            }
            Kind kind = Kind::Literal;
            switch (l) {
            case 'y':
                kind = run <= 2 ? Kind::Year2 : Kind::Year4;
                break;
            case 'm':
                kind = run == 1   ? Kind::Month
                       : run == 2 ? Kind::Month2
                       : run == 3 ? Kind::MonthAbbreviated
                       : run == 5 ? Kind::MonthLetter
                                  : Kind::MonthFull;
                break;
            case 'd':
                kind = run == 1 ? Kind::Day : run == 2 ? Kind::Day2 : run == 3 ? Kind::DayAbbreviated : Kind::DayFull;
                break;
            case 'h':
                kind = run == 1 ? Kind::Hour : Kind::Hour2;
                break;
            default:
                kind = run == 1 ? Kind::Second : Kind::Second2;
                break;
            }
            section.tokens.push_back({kind, std::string(), 0});
            i += run;
        } else if (l == 'b' || l == 'e' || l == 'g') {
            // Years and eras of other calendars.
            section.inexact = "год или эра другого календаря";
            section.tokens.push_back({Kind::Year4, std::string(), 0});
            ++i;
        } else if (c == '/' && !isDateSection(section)) {
            section.inexact = "дробь";
            ++i;
        } else if (c == '/') {
            section.tokens.push_back({Kind::DateSeparator, std::string(), 0});
            ++i;
        } else {
            const std::size_t length = sequenceLength(c);
            addLiteral(section, code.substr(i, length));
            i += length;
        }
    }
    if (section.inexact == "дробь") {
        // Fractions are shown as decimals: near what the spreadsheet shows, and as exact a value.
        section.tokens = {{Kind::General, std::string(), 0}};
    }
    if (!sawDigit) {
        // Without digit places a point is just a point.
        for (Token &token : section.tokens) {
            if (token.kind == Kind::DecimalPoint) {
                token = {Kind::Literal, ".", 0};
            }
        }
    }
    if (isDateSection(section)) {
        std::vector<Token> &tokens = section.tokens;
        for (std::size_t t = 0; t < tokens.size(); ++t) {
            // "m" after hours or before seconds is minutes.
            if (tokens[t].kind == Kind::Month || tokens[t].kind == Kind::Month2) {
                const auto datePart = [&](std::size_t k) { return isDateKind(tokens[k].kind); };
                std::size_t before = t;
                while (before > 0 && !datePart(before - 1)) {
                    --before;
                }
                std::size_t after = t + 1;
                while (after < tokens.size() && !datePart(after)) {
                    ++after;
                }
                const Kind previous = before > 0 ? tokens[before - 1].kind : Kind::Literal;
                const Kind next = after < tokens.size() ? tokens[after].kind : Kind::Literal;
                if (previous == Kind::Hour || previous == Kind::Hour2 || previous == Kind::ElapsedHours ||
                    next == Kind::Second || next == Kind::Second2 || next == Kind::ElapsedSeconds) {
                    tokens[t].kind = tokens[t].kind == Kind::Month ? Kind::Minute : Kind::Minute2;
                }
            }
            // ".000" after seconds is their fraction.
            if (tokens[t].kind == Kind::DecimalPoint) {
                std::size_t digits = 0;
                while (t + 1 + digits < tokens.size() && tokens[t + 1 + digits].kind == Kind::Digit) {
                    ++digits;
                }
                if (digits == 0) {
                    tokens[t] = {Kind::Literal, ".", 0};
                    continue;
                }
                tokens[t] = {Kind::SubSecond, std::string(), int(digits)};
                tokens.erase(tokens.begin() + std::ptrdiff_t(t + 1), tokens.begin() + std::ptrdiff_t(t + 1 + digits));
            }
        }
        // Digit placeholders left in a date are written as they stand.
        for (Token &token : tokens) {
            if (token.kind == Kind::Digit) {
                token.kind = Kind::Literal;
            }
        }
    }
    return section;
}

// The code's sections, split at the semicolons outside quotes and brackets.
std::vector<std::string_view> splitSections(std::string_view code) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    bool quoted = false;
    bool bracket = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '\\' && !quoted) {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '[') {
            bracket = true;
        } else if (!quoted && c == ']') {
            bracket = false;
        } else if (!quoted && !bracket && c == ';') {
            parts.push_back(code.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(code.substr(start));
    return parts;
}

bool matches(const Section &section, double value) {
    switch (section.comparison) {
    case Comparison::None:
        return true;
    case Comparison::Less:
        return value < section.operand;
    case Comparison::LessEqual:
        return value <= section.operand;
    case Comparison::Greater:
        return value > section.operand;
    case Comparison::GreaterEqual:
        return value >= section.operand;
    case Comparison::Equal:
        return value == section.operand;
    case Comparison::NotEqual:
        return value != section.operand;
    }
    return true;
}

// A value's decimal digits, rounded half away from zero to `decimals` places after the point: 15
// significant digits at most, as the spreadsheets show, which also hides the binary noise of 0.1 + 0.2.
struct Digits {
    std::string integer; // without leading zeros: empty for 0
    std::string fraction;
};

Digits roundedDigits(double value, int decimals) {
    Digits result;
    result.fraction.assign(std::size_t(std::max(decimals, 0)), '0');
    if (value == 0 || !std::isfinite(value)) {
        return result;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    std::string digits;
    for (const char *p = buffer; *p != 'e'; ++p) {
        if (*p != '.') {
            digits.push_back(*p);
        }
    }
    int point = std::atoi(std::strchr(buffer, 'e') + 1) + 1; // digits before the point
    const int keep = point + decimals;
    if (keep < 0) {
        return result;
    }
    if (keep < int(digits.size())) {
        const bool up = digits[std::size_t(keep)] >= '5';
        digits.resize(std::size_t(keep));
        if (up) {
            int k = keep - 1;
            while (k >= 0 && digits[std::size_t(k)] == '9') {
                digits[std::size_t(k)] = '0';
                --k;
            }
            if (k < 0) {
                digits.insert(digits.begin(), '1');
                ++point;
            } else {
                ++digits[std::size_t(k)];
            }
        }
    }
    // Now digits * 10^(point - size): lay them out around the point.
    if (point > 0) {
        result.integer = digits.substr(0, std::size_t(std::min<int>(point, int(digits.size()))));
        result.integer.append(std::size_t(std::max(0, point - int(digits.size()))), '0');
    }
    for (int k = 0; k < decimals; ++k) {
        const int index = point + k;
        if (index >= 0 && index < int(digits.size())) {
            result.fraction[std::size_t(k)] = digits[std::size_t(index)];
        }
    }
    const std::size_t nonZero = result.integer.find_first_not_of('0');
    result.integer.erase(0, nonZero == std::string::npos ? result.integer.size() : nonZero);
    return result;
}

std::string groupDigits(const std::string &digits, const std::string &separator) {
    std::string grouped;
    const std::size_t first = digits.find_first_of("0123456789");
    const std::size_t count = first == std::string::npos ? 0 : digits.size() - first;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        grouped.push_back(digits[i]);
        const std::size_t left = digits.size() - 1 - i;
        if (i >= first && first != std::string::npos && left > 0 && left % 3 == 0 && count > 3) {
            grouped += separator;
        }
    }
    return grouped;
}

// General: the shortest text of up to 15 significant digits, in scientific notation when it would be long.
std::string generalText(double value, const FormatLocale &locale) {
    if (value == 0) {
        return "0";
    }
    const double magnitude = std::fabs(value);
    const std::string decimal = utf8(locale.separators.decimalPoint());
    const int exponent = int(std::floor(std::log10(magnitude)));
    std::string text = value < 0 ? "-" : "";
    if (exponent >= -7 && exponent < 16) {
        Digits digits = roundedDigits(magnitude, std::max(0, 14 - exponent));
        while (!digits.fraction.empty() && digits.fraction.back() == '0') {
            digits.fraction.pop_back();
        }
        text += digits.integer.empty() ? "0" : digits.integer;
        if (!digits.fraction.empty()) {
            text += decimal + digits.fraction;
        }
        return text;
    }
    Digits mantissa = roundedDigits(magnitude / std::pow(10.0, exponent), 14);
    int shown = exponent;
    if (mantissa.integer.size() > 1) { // 9.99...95 rounded up to 10
        mantissa = roundedDigits(magnitude / std::pow(10.0, exponent + 1), 14);
        ++shown;
    }
    while (!mantissa.fraction.empty() && mantissa.fraction.back() == '0') {
        mantissa.fraction.pop_back();
    }
    text += mantissa.integer.empty() ? "0" : mantissa.integer;
    if (!mantissa.fraction.empty()) {
        text += decimal + mantissa.fraction;
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "E%c%02d", shown < 0 ? '-' : '+', std::abs(shown));
    return text + buffer;
}

std::string padded(long long value, int width) {
    std::string text = std::to_string(value);
    if (int(text.size()) < width) {
        text.insert(0, std::size_t(width - int(text.size())), '0');
    }
    return text;
}

QString capitalized(QString text) {
    if (!text.isEmpty()) {
        text[0] = text[0].toUpper();
    }
    return text;
}

// The separator between day, month and year in the locale's short date: "." in Russian, "/" in American.
std::string dateSeparator(const QLocale &locale) {
    for (const QChar c : locale.dateFormat(QLocale::ShortFormat)) {
        if (!c.isLetter() && c != QLatin1Char('\'')) {
            return utf8(QString(c));
        }
    }
    return "/";
}

std::string renderDate(const Section &section, double value, const FormatLocale &locale, std::string &inexact) {
    int fraction = 0; // digits of the second's fraction shown
    for (const Token &token : section.tokens) {
        if (token.kind == Kind::SubSecond) {
            fraction = std::max(fraction, token.width);
        }
    }
    fraction = std::min(fraction, 3);
    long long scale = 1;
    for (int i = 0; i < fraction; ++i) {
        scale *= 10;
    }
    // Rounded once, to what the format shows of a second, so that 10:29:59.6 shows as 10:30:00.
    const long long units = std::llround(value * 86400.0 * double(scale));
    const long long perDay = 86400LL * scale;
    const long long days = units / perDay;
    const long long inDay = units % perDay;
    const long long seconds = inDay / scale;
    const QDate date = QDate(1899, 12, 30).addDays(days);
    const QLocale &names = locale.names;
    const bool twelveHours =
        std::any_of(section.tokens.begin(), section.tokens.end(), [](const Token &t) { return t.kind == Kind::AmPm; });
    const bool withDay = std::any_of(section.tokens.begin(), section.tokens.end(),
                                     [](const Token &t) { return t.kind == Kind::Day || t.kind == Kind::Day2; });
    // After elapsed hours, minutes and seconds count within them; after elapsed minutes, seconds do.
    bool elapsedAbove = false;
    const long long hour = seconds / 3600;
    std::string text;
    for (const Token &token : section.tokens) {
        switch (token.kind) {
        case Kind::Year2:
            text += padded(date.year() % 100, 2);
            break;
        case Kind::Year4:
            text += padded(date.year(), 4);
            break;
        case Kind::Month:
        case Kind::Month2:
            text += padded(date.month(), token.kind == Kind::Month2 ? 2 : 1);
            break;
        case Kind::MonthAbbreviated:
            text += utf8(names.standaloneMonthName(date.month(), QLocale::LongFormat).left(3));
            break;
        case Kind::MonthFull:
            // With a day the month is named as in "5 марта"; alone, as in "Март".
            text += utf8(withDay ? names.monthName(date.month(), QLocale::LongFormat)
                                 : capitalized(names.standaloneMonthName(date.month(), QLocale::LongFormat)));
            break;
        case Kind::MonthLetter:
            text += utf8(names.standaloneMonthName(date.month(), QLocale::LongFormat).left(1).toUpper());
            break;
        case Kind::Day:
        case Kind::Day2:
            text += padded(date.day(), token.kind == Kind::Day2 ? 2 : 1);
            break;
        case Kind::DayAbbreviated:
            text += utf8(capitalized(names.dayName(date.dayOfWeek(), QLocale::ShortFormat)));
            break;
        case Kind::DayFull:
            text += utf8(names.dayName(date.dayOfWeek(), QLocale::LongFormat));
            break;
        case Kind::Hour:
        case Kind::Hour2: {
            const long long shown = twelveHours ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
            text += padded(shown, token.kind == Kind::Hour2 ? 2 : 1);
            break;
        }
        case Kind::Minute:
        case Kind::Minute2:
            text += padded(elapsedAbove ? (units / scale / 60) % 60 : (seconds / 60) % 60,
                           token.kind == Kind::Minute2 ? 2 : 1);
            break;
        case Kind::Second:
        case Kind::Second2:
            text += padded((units / scale) % 60, token.kind == Kind::Second2 ? 2 : 1);
            break;
        case Kind::ElapsedHours:
            text += padded(units / scale / 3600, token.width);
            elapsedAbove = true;
            break;
        case Kind::ElapsedMinutes:
            text += padded(units / scale / 60, token.width);
            elapsedAbove = true;
            break;
        case Kind::ElapsedSeconds:
            text += padded(units / scale, token.width);
            break;
        case Kind::SubSecond:
            text += utf8(locale.separators.decimalPoint());
            text += padded(inDay % scale, fraction).substr(0, std::size_t(token.width));
            text.append(std::size_t(std::max(0, token.width - fraction)), '0');
            break;
        case Kind::AmPm: {
            const bool pm = hour >= 12;
            if (token.text.size() == 3) { // "A/P" in the case written
                text.push_back(pm ? token.text[2] : token.text[0]);
            } else {
                const bool lowerCase = token.text[0] == 'a';
                text += lowerCase ? (pm ? "pm" : "am") : (pm ? "PM" : "AM");
            }
            break;
        }
        case Kind::Literal:
            text += token.text;
            break;
        case Kind::DateSeparator:
            text += dateSeparator(locale.separators);
            break;
        default:
            break;
        }
    }
    if (!section.inexact.empty()) {
        inexact = section.inexact;
    }
    return text;
}

std::string renderNumber(const Section &section, double value, bool absolute, const FormatLocale &locale,
                         std::string &inexact) {
    const std::vector<Token> &tokens = section.tokens;
    const bool negative = value < 0 && !absolute;
    double magnitude = std::fabs(value);
    for (int i = 0; i < section.percent; ++i) {
        magnitude *= 100;
    }
    for (int i = 0; i < section.thousands; ++i) {
        magnitude /= 1000;
    }
    // Where the integer digits, the point, the fraction's digits and the exponent stand.
    std::size_t point = tokens.size();
    std::size_t exponent = tokens.size();
    std::vector<std::size_t> integerDigits;
    int fractionDigits = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind == Kind::DecimalPoint) {
            point = i;
        } else if (tokens[i].kind == Kind::Exponent) {
            exponent = i;
        } else if (tokens[i].kind == Kind::Digit) {
            if (i < point && exponent == tokens.size()) {
                integerDigits.push_back(i);
            } else if (exponent == tokens.size()) {
                ++fractionDigits;
            }
        }
    }
    int shownExponent = 0;
    if (exponent < tokens.size() && magnitude != 0) {
        // The mantissa gets as many integer digits as the format has places; "##0.0E+0" steps by three.
        const int places = std::max<int>(1, int(integerDigits.size()));
        const bool engineering = places > 1 && tokens[integerDigits.front()].text == "#";
        const int step = engineering ? places : 1;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int magnitudeExponent = int(std::floor(std::log10(magnitude))) + attempt;
            shownExponent = engineering ? int(std::floor(double(magnitudeExponent) / step)) * step
                                        : magnitudeExponent - (places - 1);
            const Digits digits = roundedDigits(magnitude / std::pow(10.0, shownExponent), fractionDigits);
            if (int(digits.integer.size()) <= places) {
                break;
            }
        }
        magnitude /= std::pow(10.0, shownExponent);
    }
    const Digits digits = roundedDigits(magnitude, fractionDigits);
    const bool general =
        std::any_of(tokens.begin(), tokens.end(), [](const Token &t) { return t.kind == Kind::General; });
    const bool shownNonZero =
        general ? magnitude != 0
                : !digits.integer.empty() || digits.fraction.find_first_not_of('0') != std::string::npos;

    // The integer part, filled from the right; the leftmost place takes the digits that are left over.
    std::string integer;
    const bool literalsInside =
        !integerDigits.empty() && integerDigits.back() - integerDigits.front() + 1 != integerDigits.size();
    std::vector<std::string> pieces(tokens.size());
    std::size_t left = digits.integer.size();
    for (std::size_t k = integerDigits.size(); k-- > 0;) {
        const std::size_t at = integerDigits[k];
        const char place = tokens[at].text[0];
        std::string piece;
        if (k == 0) {
            piece = digits.integer.substr(0, left);
            left = 0;
        } else if (left > 0) {
            piece = digits.integer.substr(--left, 1);
        }
        if (piece.empty()) {
            piece = place == '0' ? "0" : place == '?' ? " " : "";
        }
        pieces[at] = piece;
    }
    if (section.grouping && !literalsInside && !integerDigits.empty()) {
        std::string joined;
        for (const std::size_t at : integerDigits) {
            joined += pieces[at];
            pieces[at].clear();
        }
        pieces[integerDigits.front()] = groupDigits(joined, utf8(locale.separators.groupSeparator()));
    }
    // The fraction, from the left; "#" and "?" places at its end drop their zeros.
    std::vector<std::size_t> fractionPlaces;
    for (std::size_t i = point + 1; i < exponent && i < tokens.size(); ++i) {
        if (tokens[i].kind == Kind::Digit) {
            fractionPlaces.push_back(i);
        }
    }
    std::size_t trimmedFrom = fractionPlaces.size();
    while (trimmedFrom > 0 && tokens[fractionPlaces[trimmedFrom - 1]].text != "0" &&
           digits.fraction[trimmedFrom - 1] == '0') {
        --trimmedFrom;
    }
    for (std::size_t k = 0; k < fractionPlaces.size(); ++k) {
        const std::size_t at = fractionPlaces[k];
        pieces[at] = k < trimmedFrom ? digits.fraction.substr(k, 1) : tokens[at].text == "?" ? " " : "";
    }
    const bool pointShown = trimmedFrom > 0 || std::any_of(fractionPlaces.begin(), fractionPlaces.end(),
                                                           [&](std::size_t at) { return tokens[at].text != "#"; });

    std::string text = negative && shownNonZero ? "-" : "";
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token &token = tokens[i];
        switch (token.kind) {
        case Kind::Literal:
            text += token.text;
            break;
        case Kind::General:
            text += generalText(magnitude, locale);
            break;
        case Kind::Digit:
            text += pieces[i];
            break;
        case Kind::DecimalPoint:
            if (integerDigits.empty() && !fractionPlaces.empty()) { // ".00": the integer digits still show
                text += digits.integer;
            }
            if (pointShown) {
                text += utf8(locale.separators.decimalPoint());
            }
            break;
        case Kind::Exponent:
            text += 'E';
            if (shownExponent < 0 || token.text == "+") {
                text += shownExponent < 0 ? '-' : '+';
            }
            text += padded(std::abs(shownExponent), token.width);
            break;
        case Kind::Boolean: {
            bool known = true;
            text += booleanText(value != 0, locale.names, known);
            if (!known) {
                inexact = "слова «истина» и «ложь» на языке книги";
            }
            break;
        }
        default:
            break;
        }
    }
    if (!section.inexact.empty()) {
        inexact = section.inexact;
    }
    return text;
}

} // namespace

NumberFormat::NumberFormat() {
    Section general;
    general.tokens.push_back({Kind::General, std::string(), 0});
    sections.push_back(std::move(general));
}

NumberFormat NumberFormat::fromCode(std::string_view code) {
    std::vector<Section> parsed;
    for (const std::string_view part : splitSections(code)) {
        parsed.push_back(parseSection(part));
    }
    if (parsed.size() > 4) {
        parsed.resize(4);
    }
    NumberFormat format = fromSections(std::move(parsed));
    if (format.sections.size() == 4) { // the fourth section is for text, '@' or not
        format.textSection = 3;
    }
    // Without explicit conditions the sections stand for positive, negative, zero and text.
    std::vector<Section> &s = format.sections;
    const std::size_t numeric = format.textSection >= 0 ? std::size_t(format.textSection) : s.size();
    if (std::none_of(s.begin(), s.end(), [](const Section &x) { return x.comparison != Comparison::None; })) {
        if (numeric >= 2) {
            s[0].comparison = numeric == 2 ? Comparison::GreaterEqual : Comparison::Greater;
            s[1].comparison = Comparison::Less;
        }
        if (numeric >= 3) {
            s[2].comparison = Comparison::Equal;
        }
    }
    return format;
}

NumberFormat NumberFormat::fromSections(std::vector<Section> parts) {
    NumberFormat format;
    format.sections = std::move(parts);
    if (format.sections.empty()) {
        format.sections.push_back(NumberFormat().sections.front());
    }
    for (std::size_t i = 0; i < format.sections.size(); ++i) {
        const std::vector<Token> &tokens = format.sections[i].tokens;
        if (std::any_of(tokens.begin(), tokens.end(), [](const Token &t) { return t.kind == Kind::Text; })) {
            format.textSection = int(i);
            break;
        }
    }
    return format;
}

NumberFormat NumberFormat::builtIn(int id, const QLocale &locale) {
    // The short date of the locale, with the year in four digits as Excel shows it.
    QString shortDate;
    for (const QChar c : locale.dateFormat(QLocale::ShortFormat)) {
        if (c == QLatin1Char('M')) {
            shortDate += QLatin1Char('m');
        } else if (c == QLatin1Char('d') || c == QLatin1Char('y')) {
            shortDate += c;
        } else if (c != QLatin1Char('\'')) {
            shortDate += QLatin1Char('\\') + c;
        }
    }
    if (!shortDate.contains(QStringLiteral("yyyy"))) {
        shortDate.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    }
    const bool dotted = dateSeparator(locale) == ".";
    switch (id) {
    case 0:
        return NumberFormat();
    case 1:
        return fromCode("0");
    case 2:
        return fromCode("0.00");
    case 3:
        return fromCode("#,##0");
    case 4:
        return fromCode("#,##0.00");
    case 9:
        return fromCode("0%");
    case 10:
        return fromCode("0.00%");
    case 11:
        return fromCode("0.00E+00");
    case 12:
        return fromCode("# ?/?");
    case 13:
        return fromCode("# ?\?/??"); // "?\?" keeps "??/" from being read as a trigraph
    case 14:
        return fromCode(utf8(shortDate));
    case 15:
        return fromCode(dotted ? "dd.mmm.yy" : "d-mmm-yy");
    case 16:
        return fromCode(dotted ? "dd.mmm" : "d-mmm");
    case 17:
        return fromCode(dotted ? "mmm.yy" : "mmm-yy");
    case 18:
        return fromCode("h:mm AM/PM");
    case 19:
        return fromCode("h:mm:ss AM/PM");
    case 20:
        return fromCode("h:mm");
    case 21:
        return fromCode("h:mm:ss");
    case 22:
        return fromCode(utf8(shortDate) + " h:mm");
    case 37:
        return fromCode("#,##0 ;(#,##0)");
    case 38:
        return fromCode("#,##0 ;[Red](#,##0)");
    case 39:
        return fromCode("#,##0.00;(#,##0.00)");
    case 40:
        return fromCode("#,##0.00;[Red](#,##0.00)");
    case 45:
        return fromCode("mm:ss");
    case 46:
        return fromCode("[h]:mm:ss");
    case 47:
        return fromCode("mm:ss.0");
    case 48:
        return fromCode("##0.0E+0");
    case 49:
        return fromCode("@");
    default:
        break;
    }
    NumberFormat format;
    format.sections.front().inexact = "встроенный формат Excel номер " + std::to_string(id);
    return format;
}

const NumberFormat::Section *NumberFormat::sectionFor(double value, bool &absolute) const {
    const std::size_t numeric = textSection >= 0 ? std::size_t(textSection) : sections.size();
    absolute = numeric > 1;
    for (std::size_t i = 0; i < numeric; ++i) {
        if (matches(sections[i], value)) {
            return &sections[i];
        }
    }
    // No section takes the value: a number of the first section's kind with its sign, as Excel shows it.
    absolute = false;
    return numeric > 0 ? &sections.front() : nullptr;
}

std::string NumberFormat::render(double value, const FormatLocale &bookLocale, std::string &inexact) const {
    bool absolute = false;
    const Section *section = sectionFor(value, absolute);
    if (section == nullptr) {
        return generalText(value, bookLocale);
    }
    const FormatLocale locale = section->locale ? FormatLocale{*section->locale, *section->locale} : bookLocale;
    if (isDateSection(*section)) {
        // A duration ("[h]:mm") may be negative; a date may not.
        const std::vector<Token> &tokens = section->tokens;
        const bool calendar = std::any_of(tokens.begin(), tokens.end(), [](const Token &t) {
            return t.kind >= Kind::Year2 && t.kind <= Kind::DayFull;
        });
        const bool duration = !calendar && std::any_of(tokens.begin(), tokens.end(), [](const Token &t) {
            return t.kind >= Kind::ElapsedHours && t.kind <= Kind::ElapsedSeconds;
        });
        if (duration && value < 0 && std::isfinite(value)) {
            std::string text = renderDate(*section, -value, locale, inexact);
            return text.find_first_not_of("0:., ") == std::string::npos ? text : "-" + text;
        }
        if (!std::isfinite(value) || value < 0 || value > LastDay + 1) {
            inexact = "дата вне 1900–9999 годов";
            return generalText(value, locale);
        }
        if (value < 61 && calendar) {
            // Excel counts a 29 February 1900 that never was: its first two months lie a day apart from
            // LibreOffice's.
            inexact = "дата до марта 1900 года";
        }
        return renderDate(*section, value, locale, inexact);
    }
    if (!std::isfinite(value)) {
        inexact = "не число";
        return generalText(value, locale);
    }
    return renderNumber(*section, value, absolute, locale, inexact);
}

std::string NumberFormat::renderText(std::string_view text) const {
    if (textSection < 0) {
        return std::string(text);
    }
    std::string shown;
    for (const Token &token : sections[std::size_t(textSection)].tokens) {
        if (token.kind == Kind::Text) {
            shown += text;
        } else if (token.kind == Kind::Literal) {
            shown += token.text;
        }
    }
    return shown;
}

bool NumberFormat::isDate() const {
    return std::any_of(sections.begin(), sections.end(), isDateSection);
}

std::string booleanText(bool value, const QLocale &locale, bool &known) {
    static const struct {
        QLocale::Language language;
        const char *yes;
        const char *no;
    } Words[] = {
        {QLocale::Russian, "ИСТИНА", "ЛОЖЬ"},
        {QLocale::English, "TRUE", "FALSE"},
        {QLocale::German, "WAHR", "FALSCH"},
        {QLocale::French, "VRAI", "FAUX"},
        {QLocale::Spanish, "VERDADERO", "FALSO"},
        {QLocale::Italian, "VERO", "FALSO"},
        {QLocale::C, "TRUE", "FALSE"},
    };
    for (const auto &words : Words) {
        if (words.language == locale.language()) {
            known = true;
            return value ? words.yes : words.no;
        }
    }
    known = false;
    return value ? "TRUE" : "FALSE";
}

std::optional<QLocale> localeFromLcid(std::uint32_t lcid) {
    static const struct {
        std::uint32_t lcid;
        const char *name;
    } Locales[] = {
        {0x0419, "ru_RU"}, {0x0409, "en_US"}, {0x0809, "en_GB"}, {0x0407, "de_DE"}, {0x040C, "fr_FR"},
        {0x0410, "it_IT"}, {0x0C0A, "es_ES"}, {0x040A, "es_ES"}, {0x0422, "uk_UA"}, {0x0423, "be_BY"},
        {0x043F, "kk_KZ"}, {0x0415, "pl_PL"}, {0x0405, "cs_CZ"}, {0x0416, "pt_BR"}, {0x0816, "pt_PT"},
        {0x0413, "nl_NL"}, {0x041D, "sv_SE"}, {0x0406, "da_DK"}, {0x0414, "nb_NO"}, {0x040B, "fi_FI"},
        {0x041F, "tr_TR"}, {0x0408, "el_GR"}, {0x040E, "hu_HU"}, {0x0418, "ro_RO"}, {0x0402, "bg_BG"},
        {0x041A, "hr_HR"}, {0x0424, "sl_SI"}, {0x041B, "sk_SK"}, {0x0425, "et_EE"}, {0x0426, "lv_LV"},
        {0x0427, "lt_LT"}, {0x0443, "uz_UZ"}, {0x042B, "hy_AM"}, {0x0437, "ka_GE"}, {0x042C, "az_AZ"},
        {0x0411, "ja_JP"}, {0x0804, "zh_CN"}, {0x0412, "ko_KR"},
    };
    for (const auto &entry : Locales) {
        if (entry.lcid == lcid) {
            return QLocale(QString::fromLatin1(entry.name));
        }
    }
    return std::nullopt;
}
