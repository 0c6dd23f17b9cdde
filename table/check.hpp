#pragma once
// What is wrong with a file: its length against its record size (an empty area table too), areas
// beyond the 200 a table holds (in a converter's source, the areas its converter leaves out), each
// length byte against its string's capacity, each boolean and enumeration against its values, an
// area name with control codes (faults); in the system record, what VELD-SYS would not have written (warnings). Bytes
// behind a string's counted characters, which every DOS program leaves, are notes.
#include <string>
#include <vector>

#include "table/kinds.hpp"

namespace table {

enum class Severity { Fault, Warning, Note };

struct Finding {
    Severity severity;
    std::string text;  // "VELDOR2.DAT: area 17: NAME length byte 52 is above 40"
};

std::vector<Finding> check_image(const FileImage& image);
// Where a record's findings are: "area 17: ", "record 17: ", or nothing for a single record.
std::string record_place(const FileKind& kind, std::size_t index);

}  // namespace table
