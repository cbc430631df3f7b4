#include "scenariodata.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace {

// A small linear congruential generator: the same sequence on every machine and standard library
// (std::uniform_int_distribution is not specified bit for bit).
class Random {
public:
    explicit Random(std::uint32_t seed) : state(seed * 2654435761u + 1u) {}
    std::uint32_t next(std::uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    }

private:
    std::uint32_t state;
};

const char *const Words[] = {
    "откройте", "окно",      "программы",  "заполните",  "поле",     "номер",     "договора", "клиента",
    "нажмите",  "кнопку",    "сохранить",  "проверьте",  "адрес",    "доставки",  "введите",  "фамилию",
    "имя",      "отчество",  "телефон",    "дата",       "рождения", "паспорт",   "серия",    "выдан",
    "отделом",  "города",    "скопируйте", "вставьте",   "строку",   "таблицы",   "счёт",     "оплаты",
    "вкладку",  "реквизиты", "банка",      "получателя", "затем",    "перейдите", "раздел",   "документы",
};
constexpr std::uint32_t WordCount = sizeof Words / sizeof Words[0];

const char *const Inserts[] = {
    "\"ООО «Ромашка»\"", "C:\\Отчёты\\2024\\март.xlsx", "\tсумма:\t1 250,00",
    "\\\\server\\share", "нажмите \"Готово\"",          "10/20",
};
constexpr std::uint32_t InsertCount = sizeof Inserts / sizeof Inserts[0];

void appendWords(std::string &out, Random &random, std::uint32_t count, bool capital) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i > 0) {
            out += ' ';
        }
        const char *word = Words[random.next(WordCount)];
        if (capital && i == 0) {
            // The capital of a Cyrillic letter in UTF-8: the first letters of the word list are all
            // in the range а..п (lead byte D0, second byte B0..BF), whose capitals are 0x20 lower.
            std::string w = word;
            if (static_cast<unsigned char>(w[0]) == 0xD0 && static_cast<unsigned char>(w[1]) >= 0xB0) {
                w[1] = static_cast<char>(static_cast<unsigned char>(w[1]) - 0x20);
            }
            out += w;
        } else {
            out += word;
        }
    }
}

} // namespace

std::vector<TStep> MakeScenarioSteps(std::size_t count) {
    Random random(20240501u);
    std::vector<TStep> steps(count);
    for (std::size_t i = 0; i < count; ++i) {
        TStep &step = steps[i];
        step.StepType = static_cast<std::int32_t>(random.next(3));
        step.Delay = random.next(4) == 0 ? static_cast<std::int32_t>(random.next(30)) : 0;
        appendWords(step.Title, random, 2 + random.next(3), true);
        if (step.StepType == stInput) {
            appendWords(step.VariableName, random, 1, true);
            // Input steps often carry a hint text too.
            if (random.next(2) == 0) {
                appendWords(step.Text, random, 4 + random.next(6), true);
            }
            continue;
        }
        const std::uint32_t lines = random.next(3) == 0 ? 3 : 2;
        for (std::uint32_t line = 0; line < lines; ++line) {
            if (line > 0) {
                step.Text += random.next(3) == 0 ? "\n" : "\r\n";
            }
            appendWords(step.Text, random, 2 + random.next(5), true);
            if (random.next(2) == 0) {
                step.Text += ' ';
                step.Text += Inserts[random.next(InsertCount)];
            }
        }
    }
    return steps;
}

std::string MakeProse(std::size_t bytes, unsigned seed) {
    Random random(seed);
    std::string text;
    text.reserve(bytes + 256);
    while (text.size() < bytes) {
        appendWords(text, random, 6 + random.next(10), true);
        text += random.next(4) == 0 ? ".\r\n" : ". ";
    }
    return text;
}

std::vector<TVariable> MakeVariables(std::size_t count) {
    Random random(77u);
    std::vector<TVariable> variables(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Braces around a fixed-width number: no name is a part of another, and prose holds none.
        char name[32];
        std::snprintf(name, sizeof name, "{Поле_%04zu}", i);
        variables[i].Name = name;
        appendWords(variables[i].Value, random, 1 + random.next(2), true);
    }
    return variables;
}

const std::vector<std::string> &PeopleTableColumns() {
    static const std::vector<std::string> columns = {"Фамилия",   "Имя",   "Отчество", "Дата рождения", "Телефон",
                                                     "Эл. почта", "Город", "Адрес",    "Сумма",         "Комментарий"};
    return columns;
}

std::string MakePeopleTable(std::size_t rows, std::size_t columns) {
    const std::vector<std::string> surnames = {"Иванов",   "Петрова",  "Сидоров",  "Кузнецова", "Смирнов",
                                               "Попова",   "Васильев", "Соколова", "Михайлов",  "Новикова",
                                               "Фёдоров",  "Морозова", "Волков",   "Алексеева", "Лебедев",
                                               "Семёнова", "Егоров",   "Павлова",  "Козлов",    "Степанова"};
    const std::vector<std::string> names = {"Анна", "Борис", "Вера", "Глеб", "Дарья", "Егор", "Жанна", "Зиновий"};
    const std::vector<std::string> patronymics = {"Петрович", "Ивановна", "Сергеевич", "Олеговна", "Андреевич"};
    const std::vector<std::string> cities = {
        "Москва", "Санкт-Петербург", "Екатеринбург", "Нижний Новгород", "Ростов-на-Дону", "Омск", "Тверь"};
    const std::vector<std::string> streets = {"ул. Ленина", "пр. Мира", "ул. Садовая", "наб. Фонтанки"};
    std::mt19937 random(20261216);
    const auto pick = [&](const std::vector<std::string> &list) { return list[random() % list.size()]; };
    const auto number = [&](unsigned below) { return std::to_string(random() % below); };

    const std::vector<std::string> &header = PeopleTableColumns();
    std::string text = "\xEF\xBB\xBF";
    for (std::size_t c = 0; c < columns; ++c) {
        text += (c == 0 ? "" : ";") + header[c];
    }
    text += "\r\n";
    std::vector<std::string> cells(header.size());
    for (std::size_t r = 0; r < rows; ++r) {
        // One statement per cell: the draws come in this order whatever the compiler makes of an expression.
        cells[0] = pick(surnames);
        cells[1] = pick(names);
        cells[2] = pick(patronymics);
        cells[3] = std::to_string(10 + random() % 18);
        cells[3] += ".0" + std::to_string(1 + random() % 9);
        cells[3] += '.' + std::to_string(1950 + random() % 55);
        cells[4] = "+7 (9" + number(90);
        cells[4] += ") " + number(900);
        cells[4] += '-' + number(90);
        cells[4] += '-' + number(90);
        cells[5] = "client" + std::to_string(r) + "@example.ru";
        cells[6] = pick(cities);
        cells[7] = pick(streets) + ", д. " + number(120);
        cells[7] += ", кв. " + number(300);
        if (r % 10 == 3) {
            cells[7] = '"' + cells[7] + "; корп. 2\"";
        }
        cells[8] = number(100000);
        cells[8] += ',' + number(100);
        cells[9] = r % 20 == 7 ? "\"Позвонить после 18:00\nуточнить \"\"адрес\"\"\"" : "Заявка № " + number(10000);
        for (std::size_t c = 0; c < columns; ++c) {
            text += (c == 0 ? "" : ";") + cells[c];
        }
        text += "\r\n";
    }
    return text;
}
