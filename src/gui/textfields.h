#pragma once

// What the windows' text fields need beyond Qt's defaults: the text of a multi-line field as the person
// sees it, character for character; wrapping that stays fast on text without spaces; and the part of a
// step title that a one-line row or a two-line caption can show, and the part of a step text that the
// run page shows.

#include <QString>
#include <cstddef>
#include <string>

class QLabel;
class QPlainTextEdit;

// The most of a title, in bytes, that a row of a step list or a title caption shows. Either shows at most
// a hundred characters or so; laying out the rest would cost time in proportion to the whole title.
constexpr std::size_t ShownTitleBytes = 1024;

// The text of the field. QPlainTextEdit::toPlainText() turns no-break spaces into plain spaces and line
// separators (U+2028) into line feeds; this keeps every character and gives each line break as a line
// feed. The field itself turns CR LF, a lone CR and U+2029 into line breaks when it is filled.
QString MemoText(const QPlainTextEdit *memo);

// A field wraps at word boundaries, breaking a word only where it is wider than a line, as long as its
// text has no run of more than LongestWrappedRun characters without a place to break. Qt lays out such a
// run in time that grows with the square of its length, so a text that holds one is wrapped anywhere.
constexpr int LongestWrappedRun = 1000;

// Makes the field wrap anywhere as soon as the person types or pastes a long run into it.
void WrapLongRunsAnywhere(QPlainTextEdit *memo);

// Fills the field with the text, wrapping as that text needs; also how a field is emptied, so that it
// wraps at word boundaries again.
void SetMemoText(QPlainTextEdit *memo, const QString &text);

// Puts the text on a label of one line: a text wider than the label ends in an ellipsis where the label ends,
// and then the whole text is the label's tooltip and the name a screen reader reads out.
void SetLineText(QLabel *label, const QString &text);

// The title as a row or caption shows it: whole when it fits ShownTitleBytes, otherwise its first
// ShownTitleBytes bytes, cut between characters, and an ellipsis.
QString ShownTitle(const std::string &title);

// The most of a step text, in UTF-16 units, that the run page shows: some twenty pages, laid out in a tenth
// of a second or so. A text of a hundred megabytes would take the window away for many seconds and a
// gigabyte of memory, and the person reads the beginning anyway; the clipboard and the variables get the
// whole text.
constexpr qsizetype ShownMemoChars = 50000;

// The step text as the run page shows it: whole when it fits ShownMemoChars, otherwise its beginning, cut
// between characters, an ellipsis and, on a line of its own, a note that the text goes on and, for a copy
// step, that the clipboard has it whole.
QString ShownMemoText(const QString &text, bool copied);
