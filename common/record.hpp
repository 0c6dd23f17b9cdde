#pragma once
// Fixed-layout records as byte images, read and written field by field in little-endian order, so
// that a record on disk never depends on the host's padding or byte order.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace common {

// string[N]: a length byte, then N character bytes of which the first `length` count.
struct StringField {
    std::size_t offset;
    std::size_t capacity;
};
struct ByteField {
    std::size_t offset;
};
struct WordField {  // unsigned 16-bit
    std::size_t offset;
};
struct LongField {  // signed 32-bit
    std::size_t offset;
};

// The accessors on any byte image that holds the field: a record, or a record inside a larger block.
inline std::uint8_t get(std::span<const std::uint8_t> bytes, ByteField f) { return bytes[f.offset]; }
inline void set(std::span<std::uint8_t> bytes, ByteField f, std::uint8_t v) { bytes[f.offset] = v; }
inline std::uint16_t get(std::span<const std::uint8_t> bytes, WordField f) {
    return static_cast<std::uint16_t>(bytes[f.offset] | (bytes[f.offset + 1] << 8));
}
inline void set(std::span<std::uint8_t> bytes, WordField f, std::uint16_t v) {
    bytes[f.offset] = static_cast<std::uint8_t>(v & 0xFF);
    bytes[f.offset + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline std::int32_t get(std::span<const std::uint8_t> bytes, LongField f) {
    std::uint32_t v = 0;
    for (std::size_t i = 4; i-- > 0;) v = (v << 8) | bytes[f.offset + i];
    return static_cast<std::int32_t>(v);
}
inline void set(std::span<std::uint8_t> bytes, LongField f, std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) bytes[f.offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The counted characters; a length byte above the capacity counts as the capacity.
inline std::string get(std::span<const std::uint8_t> bytes, StringField f) {
    std::size_t len = std::min<std::size_t>(bytes[f.offset], f.capacity);
    return std::string(reinterpret_cast<const char*>(&bytes[f.offset + 1]), len);
}
// Cut to the capacity; the bytes behind the new characters keep what they held.
inline void set(std::span<std::uint8_t> bytes, StringField f, std::string_view value) {
    std::size_t len = std::min(value.size(), f.capacity);
    bytes[f.offset] = static_cast<std::uint8_t>(len);
    std::copy_n(value.begin(), len, bytes.begin() + static_cast<std::ptrdiff_t>(f.offset + 1));
}

template <std::size_t N>
class RecordImage {
public:
    static constexpr std::size_t SIZE = N;
    std::array<std::uint8_t, N> bytes{};

    std::span<std::uint8_t> span() { return bytes; }
    std::span<const std::uint8_t> span() const { return bytes; }
    void clear() { bytes.fill(0); }

    template <typename Field>
    auto get(Field f) const {
        return common::get(span(), f);
    }
    void set(StringField f, std::string_view v) { common::set(span(), f, v); }
    void set(ByteField f, std::uint8_t v) { common::set(span(), f, v); }
    void set(WordField f, std::uint16_t v) { common::set(span(), f, v); }
    void set(LongField f, std::int32_t v) { common::set(span(), f, v); }
    friend bool operator==(const RecordImage&, const RecordImage&) = default;
};

// An array of records as the one block of bytes it is on disk, for reads and writes of many at once.
template <typename Record, std::size_t N>
std::span<std::uint8_t> bytes_of(std::array<Record, N>& records) {
    static_assert(sizeof(records) == N * Record::SIZE, "records must be packed byte images");
    return {reinterpret_cast<std::uint8_t*>(records.data()), sizeof(records)};
}

}  // namespace common
