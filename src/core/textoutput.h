#pragma once

// Text for the standard output and the standard error, one source file per system for what only a system
// has (textoutput_posix.cpp, textoutput_win.cpp).
//
// The programs' texts are UTF-8, and a file or a pipe gets exactly those bytes on every system, so that
// whatever reads them gets the same on Linux and on Windows. A Windows console is different: it decodes
// bytes with its own code page (866 on a Russian Windows), and even under code page 65001 it decodes each
// write on its own, so a character whose bytes fall into two writes shows as two "�". A console is
// therefore given characters, UTF-16, whole lines at a time.

#include <QString>

#include <cstdio>
#include <string>

// Where a TextWriter's text goes.
class TextSink {
public:
    virtual ~TextSink() = default;

    // Whether the stream shows characters to a person (a console) rather than keeping bytes.
    virtual bool isConsole() const = 0;

    // Each of these is false when the stream refused the text (a closed pipe, a full disk).
    virtual bool writeBytes(const std::string &bytes) = 0;
    // For a console: complete lines, the last one with its line end, except at the very end of the output.
    virtual bool writeCharacters(const QString &text) = 0;
};

// Hands UTF-8 text to a sink: unchanged and at once to a byte stream; to a console as characters once a
// line is complete, so that neither a line nor a character is ever split. A last line without a line end
// is written when the writer is destroyed. Bytes that are not UTF-8 show on a console as U+FFFD.
class TextWriter {
public:
    explicit TextWriter(TextSink &sink);
    ~TextWriter();
    TextWriter(const TextWriter &) = delete;
    TextWriter &operator=(const TextWriter &) = delete;

    // False when the sink refused the text.
    bool write(const std::string &utf8);

private:
    TextSink &sink;
    std::string unfinishedLine;
};

// Writes UTF-8 text to stdout or stderr as described above; any other stream gets the bytes. False when
// the stream refused the text.
bool writeText(std::FILE *stream, const std::string &utf8);

// Writes the bytes as they are and flushes them: what a file or a pipe gets. False when the stream
// refused them.
bool writeBytes(std::FILE *stream, const std::string &bytes);
