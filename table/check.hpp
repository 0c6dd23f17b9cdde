#pragma once
// What is wrong with a file: its length against its record size, areas beyond the 200 a table
// holds, each length byte against its string's capacity, each boolean and enumeration against its
// values. Bytes behind a string's counted characters are noted, not counted as faults.
#include <string>
#include <vector>

#include "table/kinds.hpp"

namespace table {

struct Finding {
    bool fault;        // false: a note
    std::string text;  // "VELDOR2.DAT: area 17: NAME length byte 52 is above 40"
};

std::vector<Finding> check_image(const FileImage& image);

}  // namespace table
