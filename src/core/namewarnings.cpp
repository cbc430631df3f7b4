/*
 * Finds places where replacing a variable name would change more than was meant, or nothing at
 * all, and words a warning for each. The constructor copies the other steps of the scenario;
 * check() compares the edited step with that copy, so one object serves repeated checks as long as
 * the other steps stay the same. An input step has its name held against the others' texts and
 * names, a copy or display step has its text searched for their names. Repeats are dropped and the
 * list is cut at the end.
 */
#include "namewarnings.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// The most warnings told at once: beyond a few, the person has seen the point.
constexpr std::size_t MostWarnings = 4;
// How much of a longer word a warning quotes.
constexpr qsizetype LongestQuotedWord = 40;

// The underscore joins words as a letter does, while a percent sign does not.
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

// A name whose ends are letters or digits meets the words around it without a mark between.
bool isPlainWord(const QString &name) {
    // "%ИМЯ%" begins with a percent sign, so it is not plain and draws no warning about longer
    // words.
    return !name.isEmpty() && isWordChar(name.front()) && isWordChar(name.back());
}

// The first longer word of `text` that holds `name` as a part, or nothing.
QString longerWordHolding(const QString &text, const QString &name) {
    for (qsizetype at = text.indexOf(name); at >= 0; at = text.indexOf(name, at + 1)) {
        const qsizetype end = at + name.size();
        const bool joinedBefore = at > 0 && isWordChar(text[at - 1]);
        const bool joinedAfter = end < text.size() && isWordChar(text[end]);
        // An occurrence standing alone is passed over: in "ИМЯ и ИМЯ2" the one at 0 is skipped,
        // and the one at 6 is joined to the "2" and gives "ИМЯ2".
        if (!joinedBefore && !joinedAfter) {
            continue;
        }
        qsizetype first = at;
        // The bound holds for each side separately, so the quoted part is at most the name and 40
        // characters before and after it.
        while (first > 0 && isWordChar(text[first - 1]) && at - first < LongestQuotedWord) {
            --first;
        }
        qsizetype last = end;
        while (last < text.size() && isWordChar(text[last]) && last - end < LongestQuotedWord) {
            ++last;
        }
        return text.mid(first, last - first);
    }
    return QString();
}

QString quoted(const QString &text) {
    return QStringLiteral("«") + text + QStringLiteral("»");
}

// Substitution changes every place the name's bytes stand; between percent signs it meets no word.
QString suggestion(const QString &name) {
    return QStringLiteral("лучше ") + quoted(QLatin1Char('%') + name + QLatin1Char('%'));
}

} // namespace

NameWarnings::NameWarnings(const std::vector<TStep> &steps, std::size_t index) : index(index) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The edited step must not be compared with its own stored state. For a step added at the
        // end no index matches, and every step is kept.
        if (i == index) {
            continue;
        }
        const TStep &step = steps[i];
        others.push_back(
            {i + 1, step.StepType, QString::fromStdString(step.Text), QString::fromStdString(step.VariableName)});
    }
}

std::vector<std::string> NameWarnings::check(const TStep &edited) const {
    QStringList warnings;
    const auto tell = [&warnings](const QString &warning) {
        if (!warnings.contains(warning)) {
            warnings << warning;
        }
    };
    const auto isInput = [](const Other &other) { return other.type == stInput && !other.name.isEmpty(); };
    const auto shows = [](std::int32_t type) { return type == stCopy || type == stDisplay; };
    // Counted from 1 like Other::number, so the two can be compared; no entry of `others` has this
    // number.
    const std::size_t number = index + 1;

    if (edited.StepType == stInput && !edited.VariableName.empty()) {
        const QString name = QString::fromStdString(edited.VariableName);
        for (const Other &other : others) {
            if (isPlainWord(name) && shows(other.type)) {
                const QString word = longerWordHolding(other.text, name);
                if (!word.isEmpty()) {
                    tell(QStringLiteral("%1 есть и внутри слова %2 (шаг %3): %4")
                             .arg(quoted(name), quoted(word))
                             .arg(other.number)
                             .arg(suggestion(name)));
                }
            }
            // Another input step setting the same name is no conflict. Of two differing names at
            // most one can contain the other, and the advice goes to the shorter: for "ИМЯ" and
            // "ИМЯ2" it is "%ИМЯ%", whichever is being edited.
            if (isInput(other) && other.name != name) {
                if (isPlainWord(name) && other.name.contains(name)) {
                    tell(QStringLiteral("%1 есть и внутри имени %2 (шаг %3): %4")
                             .arg(quoted(name), quoted(other.name))
                             .arg(other.number)
                             .arg(suggestion(name)));
                } else if (isPlainWord(other.name) && name.contains(other.name)) {
                    tell(QStringLiteral("Внутри %1 есть имя %2 (шаг %3): %4")
                             .arg(quoted(name), quoted(other.name))
                             .arg(other.number)
                             .arg(suggestion(other.name)));
                }
            }
        }
    }

    if (shows(edited.StepType) && !edited.Text.empty()) {
        const QString text = QString::fromStdString(edited.Text);
        // Keeps a name that is set again later from being reported: set at steps 2 and 5 and used
        // at step 3, it already has a value there.
        const auto setBefore = [&](const QString &name) {
            for (const Other &other : others) {
                if (other.number < number && isInput(other) && other.name == name) {
                    return true;
                }
            }
            return false;
        };
        for (const Other &other : others) {
            if (!isInput(other) || !text.contains(other.name)) {
                continue;
            }
            if (isPlainWord(other.name)) {
                const QString word = longerWordHolding(text, other.name);
                if (!word.isEmpty()) {
                    tell(QStringLiteral("%1 (шаг %2) есть и внутри слова %3: %4")
                             .arg(quoted(other.name))
                             .arg(other.number)
                             .arg(quoted(word), suggestion(other.name)));
                }
            }
            if (other.number > number && !setBefore(other.name)) {
                tell(QStringLiteral("%1 вводится только позже, на шаге %2: здесь не заменится")
                         .arg(quoted(other.name))
                         .arg(other.number));
            }
        }
        // A name in percent signs is plainly meant as one, even when no step sets it.
        static const QRegularExpression marked(QStringLiteral("%[^%\\s]+%"));
        // The match keeps its percent signs, so it equals only a name stored with them. Input
        // steps after this one count as well, since the loop above has told of those. Blanks end a
        // match: "50% и 20%" holds none.
        for (QRegularExpressionMatchIterator it = marked.globalMatch(text); it.hasNext();) {
            const QString name = it.next().captured();
            const bool setAnywhere = std::any_of(
                others.begin(), others.end(), [&](const Other &other) { return isInput(other) && other.name == name; });
            if (!setAnywhere) {
                tell(QStringLiteral("%1 не вводит ни один шаг ввода: здесь не заменится").arg(quoted(name)));
            }
        }
    }

    std::vector<std::string> result;
    // The first warnings found are the ones kept, so for a text those about unset percent names
    // are the first to be cut.
    for (qsizetype i = 0; i < warnings.size() && result.size() < MostWarnings; ++i) {
        result.push_back(warnings[i].toStdString());
    }
    return result;
}
