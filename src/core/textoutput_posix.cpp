#include "textoutput.h"

// A terminal here takes UTF-8 bytes as a file does.
bool writeText(std::FILE *stream, const std::string &utf8) {
    return writeBytes(stream, utf8);
}
