#include "textfields.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// Blanks where a line may break. The no-break spaces hold their neighbours together.
bool isBreak(QChar ch) {
    return ch.isSpace() && ch != QChar::Nbsp && ch != QChar(0x2007) && ch != QChar(0x202F);
}

bool hasLongRun(const QString &text) {
    int run = 0;
    for (const QChar ch : text) {
        run = isBreak(ch) ? 0 : run + 1;
        if (run > LongestWrappedRun) {
            return true;
        }
    }
    return false;
}

// Whether this block or one after it, up to the block holding position `last`, has a long run; a run
// never spans two blocks, since a line break ends it.
bool hasLongRun(QTextBlock block, int last) {
    for (; block.isValid() && block.position() <= last; block = block.next()) {
        if (block.length() > LongestWrappedRun && hasLongRun(block.text())) {
            return true;
        }
    }
    return false;
}

} // namespace

QString MemoText(const QPlainTextEdit *memo) {
    QString text = memo->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void WrapLongRunsAnywhere(QPlainTextEdit *memo) {
    // The document reports a change before it lays the changed text out, so the wrap mode is right by
    // the time the layout runs. Only ever towards wrapping anywhere: going back would lay out again, at
    // word boundaries, whatever long run is still there. SetMemoText goes back when the text is replaced.
    QObject::connect(memo->document(), &QTextDocument::contentsChange, memo, [memo](int from, int, int added) {
        if (added > 0 && memo->wordWrapMode() != QTextOption::WrapAnywhere &&
            hasLongRun(memo->document()->findBlock(from), from + added)) {
            memo->setWordWrapMode(QTextOption::WrapAnywhere);
        }
    });
}

void SetMemoText(QPlainTextEdit *memo, const QString &text) {
    // A change of mode lays out again what the field holds: towards wrapping anywhere before the new text
    // comes in, back to word boundaries only once the old text is gone.
    if (hasLongRun(text)) {
        memo->setWordWrapMode(QTextOption::WrapAnywhere);
        memo->setPlainText(text);
    } else {
        memo->setPlainText(text);
        memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    }
}

void SetLineText(QLabel *label, const QString &text) {
    const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, label->contentsRect().width());
    const QString whole = shown == text ? QString() : text;
    label->setText(shown);
    label->setToolTip(whole);
    label->setAccessibleName(whole);
}

QString ShownTitle(const std::string &title) {
    if (title.size() <= ShownTitleBytes) {
        return QString::fromStdString(title);
    }
    std::size_t cut = ShownTitleBytes;
    // Back to the first byte of a character, so that no character is cut in two.
    while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return QString::fromUtf8(title.data(), static_cast<qsizetype>(cut)) + QChar(0x2026);
}

QString ShownMemoText(const QString &text, bool copied) {
    if (text.size() <= ShownMemoChars) {
        return text;
    }
    qsizetype cut = ShownMemoChars;
    if (text[cut - 1].isHighSurrogate()) {
        --cut;
    }
    return text.left(cut) + QChar(0x2026) + QStringLiteral("\n\n") +
           (copied ? QStringLiteral("Текст длиннее и показан не полностью; скопирован целиком.")
                   : QStringLiteral("Текст длиннее и показан не полностью."));
}
