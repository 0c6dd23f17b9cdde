#pragma once
// A record's fields as veld-table reads and writes them. One walk over a record's fields serves
// the text table, the JSON document, check and load alike, and each type of field has its rules in
// one place (values.cpp): its text, its JSON value (one JSON type whatever its bytes), how it is
// loaded back, and what check says of it. Text from the files is CP437 as UTF-8, control bytes as
// their glyphs, so no byte of a file ever reaches a terminal as a control.
//
// Beside a record's fields, two objects give back the bytes that the values cannot say: "tails",
// in hex, the bytes behind a string's counted characters where they are not all zero, and "raw",
// the stored byte of a string whose length byte is above its capacity and of a boolean that is
// neither 0 nor 1. An enumeration past its names is the decimal text of its byte ("7").
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/fields.hpp"

namespace table {

using Json = nlohmann::ordered_json;

// Text from outside the files (a file's name, a key of a JSON document) as it may reach the
// terminal: control bytes as their CP437 glyphs; a C1 control character (U+0080 to U+009F) and a
// byte that is no part of a UTF-8 character (which an 8-bit terminal may take for one) as U+FFFD;
// everything else as it is.
std::string printable(std::string_view text);

// Names as a sentence lists them: "A, B or C".
std::string listed(std::span<const std::string_view> names);
// Names as a list: "A, B, C".
std::string comma_separated(std::span<const std::string_view> names);

std::string hex(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> bytes_of_hex(std::string_view text);

// The field named so in the layout (not inside its nested records); null when there is none.
const common::FieldInfo* field_named(const common::RecordLayout& layout, std::string_view name);

// Problems found in a document, each "area 17: KEEPCNT 70000 is above 65535": the first KEPT of
// them, enough to show, and how many there were, so that a document of a million faults costs no
// more than one of a few.
class Problems {
public:
    static constexpr std::size_t KEPT = 20;

    void push_back(std::string text) {
        if (kept_.size() < KEPT) kept_.push_back(std::move(text));
        ++count_;
    }
    // Those of `other`, each led by `lead`.
    void add_all(const Problems& other, const std::string& lead) {
        for (const std::string& text : other) push_back(lead + text);
        count_ += other.count_ - other.kept_.size();
    }
    // `count` more, past those kept.
    void count_more(std::size_t count) { count_ += count; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::vector<std::string>::const_iterator begin() const { return kept_.begin(); }
    std::vector<std::string>::const_iterator end() const { return kept_.end(); }

private:
    std::vector<std::string> kept_;
    std::size_t count_ = 0;
};

// A value of a document as a problem quotes it: its JSON, cut after QUOTED characters ("[0,0,0,…"),
// so that no problem repeats a whole array or a long string.
inline constexpr std::size_t QUOTED = 24;
inline constexpr std::string_view ELLIPSIS = "\u2026";  // where a quote or a line is cut
std::string quoted(const Json& value);
// A key of a document as a problem names it: cut after QUOTED characters as well.
std::string quoted_key(std::string_view key);
// The first `count` characters of UTF-8 text, never a part of one.
std::string_view first_characters(std::string_view text, std::size_t count);

// Where problems are found: "area 17: " for an area, nothing for a single record.
class Place {
public:
    Place(Problems& problems, std::string where) : problems_(problems), where_(std::move(where)) {}
    void add(const std::string& text) const { problems_.push_back(where_ + text); }
    Place within(const std::string& more) const { return Place(problems_, where_ + more); }
    std::size_t count() const { return problems_.size(); }

private:
    Problems& problems_;
    std::string where_;
};

// A whole number within [low, high], or a problem named after `name`.
std::optional<std::int64_t> whole_number(const Json& value, std::int64_t low, std::int64_t high,
                                         const std::string& name, const Place& place);

// A field of a record as one short text: a string as the console shows it, numbers in decimal, a
// boolean as true or false, an enumeration by the name of its value, flags as four numbers, a
// nested record as NAME=value pairs, reserved bytes in hex. A value outside its type's range shows
// as its number.
std::string shown_value(const common::FieldInfo& f, std::span<const std::uint8_t> record);
// How many display cells shown_value takes (CP437 text is one cell per character).
std::size_t shown_cells(const common::FieldInfo& f, std::span<const std::uint8_t> record);
// The widest value a column of this field shows, its name included.
std::size_t column_width(const common::FieldInfo& f);

// Every field of the record into `object` by its declared name, "tails" and "raw" where needed.
void put_fields(const common::RecordLayout& layout, std::span<const std::uint8_t> record, Json& object);
// The fields `object` gives, into the record's bytes; a problem for each value that cannot be
// stored and for each key that is no field of the layout (but those in `other_keys`).
void load_fields(const common::RecordLayout& layout, const Json& object, std::span<std::uint8_t> record,
                 std::span<const std::string_view> other_keys, const Place& place, const std::string& prefix = "");

// What check says of a record's fields, those of a nested record named OUTER.INNER: a length
// byte above its capacity, a boolean neither 0 nor 1 and an enumeration past its names are faults;
// bytes behind a string's counted characters are notes.
struct FieldFinding {
    bool fault;  // false: a note
    std::string text;
};
void judge_fields(const common::RecordLayout& layout, std::span<const std::uint8_t> record,
                  std::vector<FieldFinding>& found, const std::string& prefix = "");

}  // namespace table
