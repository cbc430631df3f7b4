#pragma once

// How a spreadsheet shows a number: a cell's number format, read from an Excel format code ("#,##0.00",
// "ДД.ММ.ГГГГ" as Excel stores it: "DD.MM.YYYY") or built from an OpenDocument data style, and the text a
// value shows through it. Numbers round half away from zero at the places shown, as both programs do; dates
// and times count days from 1899-12-30, the day both programs call 0.
//
// What the format cannot show as the spreadsheet would (fractions, other calendars, a date before 1900) is
// still shown as well as it can be, and said so, so that the person can look at those cells before a batch
// types them.

#include <QLocale>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where a format takes its words and marks from.
struct FormatLocale {
    QLocale separators; // decimal and thousands separators
    QLocale names;      // names of months and days
};

class NumberFormat {
public:
    enum class Kind : std::uint8_t {
        Literal,
        General, // the shortest text of up to 15 significant digits
        Digit,   // text: '0' a digit always, '#' only where it counts, '?' or a space
        DecimalPoint,
        Exponent, // text: "+" shows the exponent's sign always, "-" only when negative
        Text,     // '@': the cell's text
        Boolean,
        DateSeparator, // '/' in a date: the locale's separator of day, month and year
        Year2,
        Year4,
        Month,
        Month2,
        MonthAbbreviated,
        MonthFull,
        MonthLetter,
        Day,
        Day2,
        DayAbbreviated,
        DayFull,
        Hour,
        Hour2,
        Minute,
        Minute2,
        Second,
        Second2,
        ElapsedHours,   // width: the least digits
        ElapsedMinutes, // width: the least digits
        ElapsedSeconds, // width: the least digits
        SubSecond,      // width: the digits of the second's fraction
        AmPm,           // text: "AM/PM" or "A/P", as written
    };
    struct Token {
        Kind kind = Kind::Literal;
        std::string text;
        int width = 0;
    };
    enum class Comparison : std::uint8_t { None, Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };
    struct Section {
        std::vector<Token> tokens;
        Comparison comparison = Comparison::None;
        double operand = 0;
        bool grouping = false;
        int percent = 0;   // each '%' multiplies by 100
        int thousands = 0; // each ',' after the last digit divides by 1000
        // The language the section names ("[$-409]", number:language): its separators and names.
        std::optional<QLocale> locale;
        std::string inexact; // why this section cannot be shown exactly; empty when it can
    };

    // General.
    NumberFormat();
    // From an Excel format code; a code that cannot be read at all is General, and says so.
    static NumberFormat fromCode(std::string_view code);
    // An Excel built-in format by its number (14 is the system's short date), for the locale that shows it.
    static NumberFormat builtIn(int id, const QLocale &locale);
    // A format made of the sections given, as an OpenDocument data style builds them.
    static NumberFormat fromSections(std::vector<Section> sections);

    // The text `value` shows through the format. `inexact` gets the reason when the text is not quite what
    // the spreadsheet shows, and is left as it was when it is.
    std::string render(double value, const FormatLocale &locale, std::string &inexact) const;
    // The text a text cell shows: through the format's text section, or as it is.
    std::string renderText(std::string_view text) const;
    // Whether the format shows a date or a time.
    bool isDate() const;

private:
    const Section *sectionFor(double value, bool &absolute) const;

    std::vector<Section> sections;
    int textSection = -1; // the section that holds '@', or -1
};

// The text a boolean shows in a spreadsheet of that language ("ИСТИНА", "TRUE"); false in `known` when the
// language is one whose words are not known here.
std::string booleanText(bool value, const QLocale &locale, bool &known);

// The locale of a Windows language number (0x419: ru_RU), or nothing for one not known here.
std::optional<QLocale> localeFromLcid(std::uint32_t lcid);
