#include "textoutput.h"

namespace {

QString fromUtf8(const std::string &text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TextWriter::TextWriter(TextSink &sink) : sink(sink) {}

TextWriter::~TextWriter() {
    if (!unfinishedLine.empty()) {
        sink.writeCharacters(fromUtf8(unfinishedLine));
    }
}

bool TextWriter::write(const std::string &utf8) {
    if (!sink.isConsole()) {
        return sink.writeBytes(utf8);
    }
    // A line end is a byte of its own in UTF-8, never part of a character, so cutting after one never
    // cuts a character.
    const std::size_t lineEnd = utf8.rfind('\n');
    if (lineEnd == std::string::npos) {
        unfinishedLine += utf8;
        return true;
    }
    unfinishedLine.append(utf8, 0, lineEnd + 1);
    const QString lines = fromUtf8(unfinishedLine);
    unfinishedLine.assign(utf8, lineEnd + 1, std::string::npos);
    return sink.writeCharacters(lines);
}

bool writeBytes(std::FILE *stream, const std::string &bytes) {
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    return std::fflush(stream) == 0 && written;
}
