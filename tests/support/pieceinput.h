#pragma once

// A file's bytes handed to the scenario reader in pieces of a given size, as from a file that grows while
// it is read: the core tests and the fuzz target read with it wherever the pieces may end.

#include "core/scenariojson.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

class PieceInput : public ScenarioInput {
public:
    // The bytes must outlive the input.
    PieceInput(std::string_view bytes, std::size_t piece) : bytes(bytes), piece(piece) {}

    std::int64_t read(char *into, std::size_t size) override {
        const std::size_t n = std::min({size, piece, bytes.size() - done});
        std::memcpy(into, bytes.data() + done, n);
        done += n;
        return static_cast<std::int64_t>(n);
    }

private:
    std::string_view bytes;
    std::size_t piece;
    std::size_t done = 0;
};
