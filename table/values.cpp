#include "table/values.hpp"

#include "platform/dos/cp437.hpp"

namespace table {

using common::FieldInfo;
using common::FieldType;

std::string shown_text(std::string_view cp437) { return platform::cp437_to_utf8(cp437); }

std::string printable(std::string_view text) {
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        const bool c1 = b == 0xC2 && i + 1 < text.size() && (static_cast<std::uint8_t>(text[i + 1]) & 0xE0) == 0x80;
        if (b < 0x20 || b == 0x7F) {
            platform::append_utf8(shown, platform::cp437_glyph(b));
        } else if (c1) {
            platform::append_utf8(shown, U'\uFFFD');
            ++i;
        } else {
            shown.push_back(text[i]);
        }
    }
    return shown;
}

std::string json_text(std::string_view cp437) {
    std::string text;
    text.reserve(cp437.size());
    for (char c : cp437) {
        if (c == '\0')
            text.push_back(c);
        else
            platform::append_utf8(text, platform::cp437_glyph(static_cast<std::uint8_t>(c)));
    }
    return text;
}

Cp437Result cp437_of_json(std::string_view utf8) {
    Cp437Result result;
    while (!utf8.empty()) {
        const platform::Utf8Char c = platform::decode_utf8(utf8);
        if (c.used == 0) break;
        utf8.remove_prefix(c.used);
        if (!c.code_point) continue;
        const char32_t cp = *c.code_point;
        if (cp < 0x20 || cp == 0x7F) {
            result.bytes.push_back(static_cast<char>(cp));
        } else if (auto b = platform::cp437_from_unicode(cp)) {
            result.bytes.push_back(static_cast<char>(*b));
        } else {
            result.missing = cp;
            return result;
        }
    }
    return result;
}

std::string listed(std::span<const std::string_view> names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + std::string(names[i]);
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
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

std::span<const std::uint8_t> tail_of(const FieldInfo& f, std::span<const std::uint8_t> record) {
    const std::size_t counted = common::get(record, f.string()).size();
    return record.subspan(f.offset + 1 + counted, f.capacity - counted);
}

std::string string_value(const FieldInfo& f, std::span<const std::uint8_t> record) {
    return common::get(record, f.string());
}

std::string shown_value(const FieldInfo& f, std::span<const std::uint8_t> record) {
    switch (f.type) {
    case FieldType::String:
        return shown_text(string_value(f, record));
    case FieldType::Byte:
        return std::to_string(common::get(record, f.byte()));
    case FieldType::Boolean: {
        const std::uint8_t v = common::get(record, f.byte());
        return v == 0 ? "false" : v == 1 ? "true" : std::to_string(v);
    }
    case FieldType::Enumeration: {
        const std::uint8_t v = common::get(record, f.byte());
        return v < f.values.size() ? std::string(f.values[v]) : std::to_string(v);
    }
    case FieldType::Word:
        return std::to_string(common::get(record, f.word()));
    case FieldType::Long:
        return std::to_string(common::get(record, f.longint()));
    case FieldType::Flags: {
        std::string text;
        for (std::size_t i = 0; i < common::FLAG_BYTES; ++i)
            text += (i ? " " : "") + std::to_string(record[f.offset + i]);
        return text;
    }
    case FieldType::Record: {
        std::string text;
        for (const FieldInfo& inner : f.nested->fields)
            text += (text.empty() ? "" : " ") + std::string(inner.name) + "=" +
                    shown_value(inner, record.subspan(f.offset, f.nested->size));
        return text;
    }
    case FieldType::Bytes:
        break;
    }
    return hex(record.subspan(f.offset, f.capacity));
}

}  // namespace table
