#pragma once
// A record's layout as a table of its fields, by their declared names, in record order: what a
// tool that reads or writes every field of a record (as text, or field by field) walks. Each entry
// takes its place from the record's own field constants, and a record's table is checked at
// compile time to cover every byte of the record exactly once.
#include <cstddef>
#include <span>
#include <string_view>

#include "common/record.hpp"

namespace common {

enum class FieldType {
    String,       // string[N]
    Byte,         // unsigned 8-bit number
    Boolean,      // one byte, 0 or 1
    Enumeration,  // one byte holding the ordinal of one of `values`
    Word,         // unsigned 16-bit
    Long,         // signed 32-bit
    Flags,        // FLAGTYPE: four flag bytes
    Record,       // a nested record, laid out by `nested`
    Bytes,        // reserved bytes without meaning
};

struct RecordLayout;

struct FieldInfo {
    std::string_view name;
    FieldType type;
    std::size_t offset;
    std::size_t capacity = 0;  // a string's characters, or the number of reserved bytes
    std::span<const std::string_view> values = {};
    const RecordLayout* nested = nullptr;

    constexpr std::size_t width() const;
    constexpr StringField string() const { return {offset, capacity}; }
    constexpr ByteField byte() const { return {offset}; }
    constexpr WordField word() const { return {offset}; }
    constexpr LongField longint() const { return {offset}; }
};

struct RecordLayout {
    std::string_view name;  // the record type's name
    std::size_t size;
    std::span<const FieldInfo> fields;
};

inline constexpr std::size_t FLAG_BYTES = 4;

constexpr std::size_t FieldInfo::width() const {
    switch (type) {
    case FieldType::String: return capacity + 1;
    case FieldType::Word: return 2;
    case FieldType::Long:
    case FieldType::Flags: return 4;
    case FieldType::Record: return nested->size;
    case FieldType::Bytes: return capacity;
    case FieldType::Byte:
    case FieldType::Boolean:
    case FieldType::Enumeration: break;
    }
    return 1;
}

constexpr FieldInfo field(std::string_view name, StringField f) {
    return {name, FieldType::String, f.offset, f.capacity};
}
constexpr FieldInfo field(std::string_view name, ByteField f) { return {name, FieldType::Byte, f.offset}; }
constexpr FieldInfo field(std::string_view name, WordField f) { return {name, FieldType::Word, f.offset}; }
constexpr FieldInfo field(std::string_view name, LongField f) { return {name, FieldType::Long, f.offset}; }
constexpr FieldInfo boolean(std::string_view name, ByteField f) { return {name, FieldType::Boolean, f.offset}; }
constexpr FieldInfo enumeration(std::string_view name, ByteField f, std::span<const std::string_view> values) {
    return {name, FieldType::Enumeration, f.offset, 0, values};
}
constexpr FieldInfo flags(std::string_view name, std::size_t offset) { return {name, FieldType::Flags, offset}; }
constexpr FieldInfo record(std::string_view name, std::size_t offset, const RecordLayout& nested) {
    return {name, FieldType::Record, offset, 0, {}, &nested};
}
constexpr FieldInfo reserved(std::string_view name, std::size_t offset, std::size_t count) {
    return {name, FieldType::Bytes, offset, count};
}

// Every byte of the record belongs to exactly one field, in record order.
constexpr bool covers_every_byte(const RecordLayout& layout) {
    std::size_t next = 0;
    for (const FieldInfo& f : layout.fields) {
        if (f.offset != next) return false;
        next += f.width();
    }
    return next == layout.size;
}

}  // namespace common
