#pragma once

// Scenario data the benchmark programs share. Everything is generated from fixed seeds, so every run,
// every program and every peer parser sees the same bytes.

#include "core/taskfile.h"

#include <cstddef>
#include <string>
#include <vector>

// `count` steps of all three types: Russian titles, multi-line texts with quotation marks, backslashes
// and tabs, variable names on the input steps. About 240 bytes of file per step.
std::vector<TStep> MakeScenarioSteps(std::size_t count);

// A Russian text of about `bytes` bytes, several lines long, holding no variable name of MakeVariables.
std::string MakeProse(std::size_t bytes, unsigned seed);

// `count` variables with Russian names, unique and none a part of another, and short Russian values.
std::vector<TVariable> MakeVariables(std::size_t count);

// The columns of MakePeopleTable, in its order: names, birth date, phone, e-mail, city, address, sum, comment.
const std::vector<std::string> &PeopleTableColumns();

// A table as a Russian office keeps it, `rows` records and the first `columns` of PeopleTableColumns(),
// separated by ';' with CR LF line ends, UTF-8 with the mark Excel writes: names, dates, phone numbers,
// addresses with commas, sums with a decimal comma; every tenth address quoted for a ';' in it, every
// twentieth comment quoted over two lines with quotation marks inside.
std::string MakePeopleTable(std::size_t rows, std::size_t columns);
