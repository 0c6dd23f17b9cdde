#include "table/values.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/dos/ascii.hpp"
#include "platform/dos/cp437.hpp"
#include "table/kinds.hpp"

namespace table {
namespace {

using common::FieldInfo;
using common::FieldType;
using common::RecordLayout;
using Bytes = std::span<const std::uint8_t>;
using MutableBytes = std::span<std::uint8_t>;

constexpr std::string_view TAILS = "tails";
constexpr std::string_view RAW = "raw";

std::uint8_t first_byte(const FieldInfo& f, Bytes record) { return record[f.offset]; }

// The bytes of a string field behind its counted characters.
Bytes tail_of(const FieldInfo& f, Bytes record) {
    const std::size_t counted = common::get(record, f.string()).size();
    return record.subspan(f.offset + 1 + counted, f.capacity - counted);
}

// What a type of field is in each of veld-table's outputs, and how it is loaded back.
struct TypeRules {
    std::string (*shown)(const FieldInfo&, Bytes record);
    Json (*json)(const FieldInfo&, Bytes record);
    void (*load)(const FieldInfo&, const Json& value, MutableBytes record, const std::string& name, const Place&);
    // check's findings for the field, named `name`.
    void (*judge)(const FieldInfo&, Bytes record, const std::string& name, std::vector<FieldFinding>& found);
    // The stored byte where the JSON value cannot say it.
    std::optional<std::uint8_t> (*raw)(const FieldInfo&, Bytes record);
};

void judged_fine(const FieldInfo&, Bytes, const std::string&, std::vector<FieldFinding>&) {}
std::optional<std::uint8_t> no_raw(const FieldInfo&, Bytes) { return std::nullopt; }

struct StringRules {
    static std::string shown(const FieldInfo& f, Bytes record) {
        return platform::cp437_to_utf8(common::get(record, f.string()));
    }
    // NUL stays U+0000, so that each byte has a character of its own and the text reads back.
    static Json json(const FieldInfo& f, Bytes record) {
        return platform::cp437_to_utf8(common::get(record, f.string()), platform::Controls::NulKept);
    }
    static void load(const FieldInfo& f, const Json& value, MutableBytes record, const std::string& name,
                     const Place& place) {
        if (!value.is_string()) return place.add(name + " " + quoted(value) + " is not a string");
        const platform::Cp437Text text = platform::utf8_to_cp437(value.get_ref<const std::string&>());
        if (text.missing) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*text.missing));
            return place.add(name + ": character " + code + " has no code page 437 byte");
        }
        if (text.bytes.size() > f.capacity)
            return place.add(name + " has " + std::to_string(text.bytes.size()) + " characters, at most " +
                             std::to_string(f.capacity));
        common::set(record, f.string(), text.bytes);
    }
    static void judge(const FieldInfo& f, Bytes record, const std::string& name, std::vector<FieldFinding>& found) {
        const std::uint8_t length = first_byte(f, record);
        if (length > f.capacity)
            found.push_back(
                {true, name + " length byte " + std::to_string(length) + " is above " + std::to_string(f.capacity)});
        else if (!all_zero(tail_of(f, record)))
            found.push_back({false, name + " holds bytes behind its " + std::to_string(length) + " characters"});
    }
    static std::optional<std::uint8_t> raw(const FieldInfo& f, Bytes record) {
        if (first_byte(f, record) > f.capacity) return first_byte(f, record);
        return std::nullopt;
    }
};

struct NumberRules {
    static std::int64_t value(const FieldInfo& f, Bytes record) {
        if (f.type == FieldType::Word) return common::get(record, f.word());
        if (f.type == FieldType::Long) return common::get(record, f.longint());
        return first_byte(f, record);
    }
    static std::string shown(const FieldInfo& f, Bytes record) { return std::to_string(value(f, record)); }
    static Json json(const FieldInfo& f, Bytes record) { return value(f, record); }
    static void load(const FieldInfo& f, const Json& value, MutableBytes record, const std::string& name,
                     const Place& place) {
        if (f.type == FieldType::Word) {
            if (auto v = whole_number(value, 0, 0xFFFF, name, place))
                common::set(record, f.word(), static_cast<std::uint16_t>(*v));
        } else if (f.type == FieldType::Long) {
            if (auto v = whole_number(value, std::numeric_limits<std::int32_t>::min(),
                                      std::numeric_limits<std::int32_t>::max(), name, place))
                common::set(record, f.longint(), static_cast<std::int32_t>(*v));
        } else if (auto v = whole_number(value, 0, 0xFF, name, place)) {
            record[f.offset] = static_cast<std::uint8_t>(*v);
        }
    }
};

// A boolean other than 0 or 1 is true, its byte kept in "raw".
struct BooleanRules {
    static std::string shown(const FieldInfo& f, Bytes record) {
        const std::uint8_t v = first_byte(f, record);
        return v == 0 ? "false" : v == 1 ? "true" : std::to_string(v);
    }
    static Json json(const FieldInfo& f, Bytes record) { return first_byte(f, record) != 0; }
    static void load(const FieldInfo& f, const Json& value, MutableBytes record, const std::string& name,
                     const Place& place) {
        if (!value.is_boolean()) return place.add(name + " " + quoted(value) + " is neither true nor false");
        record[f.offset] = value.get<bool>() ? 1 : 0;
    }
    static void judge(const FieldInfo& f, Bytes record, const std::string& name, std::vector<FieldFinding>& found) {
        const std::uint8_t v = first_byte(f, record);
        if (v > 1) found.push_back({true, name + " " + std::to_string(v) + " is neither 0 nor 1"});
    }
    static std::optional<std::uint8_t> raw(const FieldInfo& f, Bytes record) {
        if (first_byte(f, record) > 1) return first_byte(f, record);
        return std::nullopt;
    }
};

// By the name of its value; a byte past the names as its decimal text, which loads back too.
struct EnumerationRules {
    static std::string shown(const FieldInfo& f, Bytes record) {
        const std::uint8_t v = first_byte(f, record);
        return v < f.values.size() ? std::string(f.values[v]) : std::to_string(v);
    }
    static Json json(const FieldInfo& f, Bytes record) { return shown(f, record); }
    static std::optional<std::uint8_t> byte_named(const FieldInfo& f, const std::string& text) {
        if (const auto it = std::find(f.values.begin(), f.values.end(), text); it != f.values.end())
            return static_cast<std::uint8_t>(it - f.values.begin());
        const bool decimal = !text.empty() && text.size() <= 3 && (text == "0" || text[0] != '0') &&
                             std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (decimal && std::stoi(text) >= static_cast<int>(f.values.size()) && std::stoi(text) <= 0xFF)
            return static_cast<std::uint8_t>(std::stoi(text));
        return std::nullopt;
    }
    static void load(const FieldInfo& f, const Json& value, MutableBytes record, const std::string& name,
                     const Place& place) {
        const auto byte = value.is_string() ? byte_named(f, value.get<std::string>()) : std::nullopt;
        if (!byte) return place.add(name + " " + quoted(value) + " is none of " + comma_separated(f.values));
        record[f.offset] = *byte;
    }
    static void judge(const FieldInfo& f, Bytes record, const std::string& name, std::vector<FieldFinding>& found) {
        const std::uint8_t v = first_byte(f, record);
        if (v >= f.values.size())
            found.push_back({true, name + " " + std::to_string(v) + " is none of " + listed(f.values)});
    }
};

struct FlagsRules {
    static std::string shown(const FieldInfo& f, Bytes record) {
        std::string text;
        for (std::size_t i = 0; i < common::FLAG_BYTES; ++i)
            text += (i ? " " : "") + std::to_string(record[f.offset + i]);
        return text;
    }
    static Json json(const FieldInfo& f, Bytes record) {
        Json flags = Json::array();
        for (std::uint8_t b : record.subspan(f.offset, common::FLAG_BYTES)) flags.push_back(b);
        return flags;
    }
    static void load(const FieldInfo& f, const Json& value, MutableBytes record, const std::string& name,
                     const Place& place) {
        if (!value.is_array() || value.size() != common::FLAG_BYTES)
            return place.add(name + " " + quoted(value) + " is not four flag bytes");
        for (std::size_t i = 0; i < common::FLAG_BYTES; ++i)
            if (auto v = whole_number(value[i], 0, 0xFF, name + "[" + std::to_string(i + 1) + "]", place))
                record[f.offset + i] = static_cast<std::uint8_t>(*v);
    }
};

struct RecordRules {
    static Bytes inner(const FieldInfo& f, Bytes record) { return record.subspan(f.offset, f.nested->size); }
    static std::string shown(const FieldInfo& f, Bytes record) {
        std::string text;
        for (const FieldInfo& field : f.nested->fields)
            text += (text.empty() ? "" : " ") + std::string(field.name) + "=" + shown_value(field, inner(f, record));
        return text;
    }
    static Json json(const FieldInfo& f, Bytes record) {
        Json nested = Json::object();
        put_fields(*f.nested, inner(f, record), nested);
        return nested;
    }
    static void load(const FieldInfo& f, const Json& value, MutableBytes record, const std::string& name,
                     const Place& place) {
        if (!value.is_object()) return place.add(name + " " + quoted(value) + " is not an object");
        load_fields(*f.nested, value, record.subspan(f.offset, f.nested->size), {}, place, name + ".");
    }
    static void judge(const FieldInfo& f, Bytes record, const std::string& name, std::vector<FieldFinding>& found) {
        judge_fields(*f.nested, inner(f, record), found, name + ".");
    }
};

struct ReservedRules {
    static std::string shown(const FieldInfo& f, Bytes record) { return hex(record.subspan(f.offset, f.capacity)); }
    static Json json(const FieldInfo& f, Bytes record) { return shown(f, record); }
    static void load(const FieldInfo& f, const Json& value, MutableBytes record, const std::string& name,
                     const Place& place) {
        const auto bytes = value.is_string() ? bytes_of_hex(value.get<std::string>()) : std::nullopt;
        if (!bytes || bytes->size() != f.capacity)
            return place.add(name + " " + quoted(value) + " is not " + std::to_string(f.capacity) + " bytes in hex");
        std::copy(bytes->begin(), bytes->end(), record.begin() + static_cast<std::ptrdiff_t>(f.offset));
    }
};

constexpr TypeRules STRING{StringRules::shown, StringRules::json, StringRules::load, StringRules::judge,
                           StringRules::raw};
constexpr TypeRules NUMBER{NumberRules::shown, NumberRules::json, NumberRules::load, judged_fine, no_raw};
constexpr TypeRules BOOLEAN{BooleanRules::shown, BooleanRules::json, BooleanRules::load, BooleanRules::judge,
                            BooleanRules::raw};
constexpr TypeRules ENUMERATION{EnumerationRules::shown, EnumerationRules::json, EnumerationRules::load,
                                EnumerationRules::judge, no_raw};
constexpr TypeRules FLAGS{FlagsRules::shown, FlagsRules::json, FlagsRules::load, judged_fine, no_raw};
constexpr TypeRules RECORD{RecordRules::shown, RecordRules::json, RecordRules::load, RecordRules::judge, no_raw};
constexpr TypeRules RESERVED{ReservedRules::shown, ReservedRules::json, ReservedRules::load, judged_fine, no_raw};

const TypeRules& rules_for(FieldType type) {
    switch (type) {
    case FieldType::String: return STRING;
    case FieldType::Boolean: return BOOLEAN;
    case FieldType::Enumeration: return ENUMERATION;
    case FieldType::Flags: return FLAGS;
    case FieldType::Record: return RECORD;
    case FieldType::Bytes: return RESERVED;
    case FieldType::Byte:
    case FieldType::Word:
    case FieldType::Long: break;
    }
    return NUMBER;
}

// Each entry of a side object ("tails" or "raw") with the field it names, when that field is of a
// type the side object holds (`types`, named `what` in the problem otherwise).
template <typename Use>
void side_entries(const RecordLayout& layout, const Json& side, std::string_view side_name,
                  std::initializer_list<FieldType> types, std::string_view what, const Place& place,
                  const std::string& prefix, Use use) {
    if (!side.is_object()) return place.add(prefix + std::string(side_name) + " is not an object");
    for (const auto& [key, value] : side.items()) {
        const std::string name = prefix + std::string(side_name) + "." + quoted_key(key);
        const FieldInfo* f = field_named(layout, key);
        if (f && std::find(types.begin(), types.end(), f->type) != types.end())
            use(*f, value, name);
        else
            place.add(name + ": " + quoted_key(key) + " is no " + std::string(what) + " field of " +
                      std::string(layout.name));
    }
}

// The bytes behind a string's characters, as many as there is room for; the rest of the room zero.
void load_tails(const RecordLayout& layout, const Json& tails, MutableBytes record, const Place& place,
                const std::string& prefix) {
    side_entries(layout, tails, TAILS, {FieldType::String}, "string", place, prefix,
                 [&](const FieldInfo& f, const Json& value, const std::string& name) {
                     const auto bytes = value.is_string() ? bytes_of_hex(value.get<std::string>()) : std::nullopt;
                     if (!bytes || bytes->size() > f.capacity)
                         return place.add(name + " " + quoted(value) + " is not at most " + std::to_string(f.capacity) +
                                          " bytes in hex");
                     const std::size_t counted = common::get(record, f.string()).size();
                     auto room = record.subspan(f.offset + 1 + counted, f.capacity - counted);
                     std::fill(room.begin(), room.end(), std::uint8_t{0});
                     std::copy_n(bytes->begin(), std::min(bytes->size(), room.size()), room.begin());
                 });
}

// The stored bytes of fields whose values cannot say them.
void load_raw(const RecordLayout& layout, const Json& raw, MutableBytes record, const Place& place,
              const std::string& prefix) {
    side_entries(layout, raw, RAW, {FieldType::String, FieldType::Boolean}, "string or boolean", place, prefix,
                 [&](const FieldInfo& f, const Json& value, const std::string& name) {
                     if (auto v = whole_number(value, 0, 0xFF, name, place))
                         record[f.offset] = static_cast<std::uint8_t>(*v);
                 });
}

// A string as JSON onto `out`, as much of it as `room` leaves.
void put_quoted_string(std::string_view text, std::string& out, std::size_t room) {
    const std::string_view kept = first_characters(text, room > out.size() ? room - out.size() : 0);
    out += Json(std::string(kept)).dump();
    if (kept.size() < text.size()) out.insert(out.size() - 1, ELLIPSIS);
}

// A value as compact JSON onto `out`, cut once `out` holds `room` bytes: no more of a long array or
// string is ever looked at.
void put_quoted(const Json& value, std::string& out, std::size_t room) {
    if (value.is_string()) return put_quoted_string(value.get_ref<const std::string&>(), out, room);
    if (!value.is_structured()) {
        out += value.dump();
        return;
    }
    const bool object = value.is_object();
    out += object ? '{' : '[';
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (out.size() >= room) {
            out += ELLIPSIS;
            return;
        }
        if (it != value.begin()) out += ',';
        if (object) {
            put_quoted_string(it.key(), out, room);
            out += ':';
        }
        put_quoted(*it, out, room);
    }
    out += object ? '}' : ']';
}

}  // namespace

std::string quoted(const Json& value) {
    std::string out;
    put_quoted(value, out, QUOTED);
    return out;
}

std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<std::uint8_t>(text[i]) & 0xC0) != 0x80 && seen++ == count) return text.substr(0, i);
    return text;
}

std::string quoted_key(std::string_view key) {
    const std::string_view kept = first_characters(key, QUOTED);
    return std::string(kept) + (kept.size() < key.size() ? std::string(ELLIPSIS) : "");
}

std::string printable(std::string_view text) {
    std::string shown;
    while (!text.empty()) {
        const platform::Utf8Char c = platform::decode_utf8(text);
        const std::size_t used = c.used == 0 ? text.size() : c.used;  // a character cut off at the end
        const std::optional<char32_t> cp = c.used == 0 ? std::nullopt : c.code_point;
        if (cp && (*cp < 0x20 || *cp == 0x7F))
            platform::append_utf8(shown, platform::cp437_glyph(static_cast<std::uint8_t>(*cp)));
        else if (!cp || (*cp >= 0x80 && *cp <= 0x9F))
            platform::append_utf8(shown, U'\uFFFD');
        else
            shown.append(text.substr(0, used));
        text.remove_prefix(used);
    }
    return shown;
}

std::string listed(std::span<const std::string_view> names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + std::string(names[i]);
    return text;
}

std::string comma_separated(std::span<const std::string_view> names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + std::string(names[i]);
    return text;
}

std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        text.push_back(DIGITS[b >> 4]);
        text.push_back(DIGITS[b & 0xF]);
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> bytes_of_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = platform::hex_digit_value(text[i]);
        const int low = platform::hex_digit_value(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

const FieldInfo* field_named(const RecordLayout& layout, std::string_view name) {
    for (const FieldInfo& f : layout.fields)
        if (f.name == name) return &f;
    return nullptr;
}

std::optional<std::int64_t> whole_number(const Json& value, std::int64_t low, std::int64_t high,
                                         const std::string& name, const Place& place) {
    std::optional<std::int64_t> number;
    if (value.is_number_unsigned())
        number = static_cast<std::int64_t>(
            std::min<std::uint64_t>(value.get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()));
    else if (value.is_number_integer())
        number = value.get<std::int64_t>();
    if (!number) {
        place.add(name + " " + quoted(value) + " is not a whole number");
    } else if (*number < low) {
        place.add(name + " " + quoted(value) + " is below " + std::to_string(low));
    } else if (*number > high) {
        place.add(name + " " + quoted(value) + " is above " + std::to_string(high));
    } else {
        return number;
    }
    return std::nullopt;
}

std::string shown_value(const FieldInfo& f, std::span<const std::uint8_t> record) {
    return rules_for(f.type).shown(f, record);
}

std::size_t shown_cells(const FieldInfo& f, std::span<const std::uint8_t> record) {
    return f.type == FieldType::String ? common::get(record, f.string()).size() : shown_value(f, record).size();
}

std::size_t column_width(const FieldInfo& f) {
    std::size_t width = f.name.size();
    if (f.type == FieldType::String) width = std::max(width, f.capacity);
    if (f.type == FieldType::Word) width = std::max<std::size_t>(width, 5);
    for (std::string_view v : f.values) width = std::max(width, v.size());
    return width;
}

void put_fields(const RecordLayout& layout, std::span<const std::uint8_t> record, Json& object) {
    Json tails = Json::object();
    Json raw = Json::object();
    for (const FieldInfo& f : layout.fields) {
        const TypeRules& rules = rules_for(f.type);
        const std::string name(f.name);
        object[name] = rules.json(f, record);
        if (f.type == FieldType::String && !all_zero(tail_of(f, record))) tails[name] = hex(tail_of(f, record));
        if (auto byte = rules.raw(f, record)) raw[name] = *byte;
    }
    if (!tails.empty()) object[std::string(TAILS)] = std::move(tails);
    if (!raw.empty()) object[std::string(RAW)] = std::move(raw);
}

void load_fields(const RecordLayout& layout, const Json& object, std::span<std::uint8_t> record,
                 std::span<const std::string_view> other_keys, const Place& place, const std::string& prefix) {
    for (const auto& [key, value] : object.items()) {
        if (std::find(other_keys.begin(), other_keys.end(), key) != other_keys.end() || key == TAILS || key == RAW)
            continue;
        if (const FieldInfo* f = field_named(layout, key))
            rules_for(f->type).load(*f, value, record, prefix + key, place);
        else
            place.add("unknown field " + prefix + quoted_key(key) + " (no field of " + std::string(layout.name) + ")");
    }
    // After the strings, whose new characters the tails go behind; the raw bytes last of all.
    if (object.contains(TAILS)) load_tails(layout, object.at(std::string(TAILS)), record, place, prefix);
    if (object.contains(RAW)) load_raw(layout, object.at(std::string(RAW)), record, place, prefix);
}

void judge_fields(const RecordLayout& layout, std::span<const std::uint8_t> record, std::vector<FieldFinding>& found,
                  const std::string& prefix) {
    for (const FieldInfo& f : layout.fields) rules_for(f.type).judge(f, record, prefix + std::string(f.name), found);
}

}  // namespace table
