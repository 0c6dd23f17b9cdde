// Arbitrary terminal input, split into reads at arbitrary places, its text read as UTF-8, an 8-bit
// charset or a multibyte one: the decoder never crashes, never keeps waiting after a timeout,
// delivers only well-formed DOS keys, and has no break left queued once every key is taken.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "platform/terminal/charset.hpp"
#include "platform/terminal/keys.hpp"

namespace {

// The charset of typed text, chosen by `choice`.
const platform::TypedText& typed_text(std::uint8_t choice) {
    static const platform::TypedText texts[] = {
        platform::TypedText{},
        platform::Charset::choose("", "ISO-8859-1").typed_text(),
        platform::Charset::choose("", "GB18030").typed_text(),
        platform::Charset::choose("", "BIG5-HKSCS").typed_text(),
    };
    return texts[choice % std::size(texts)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    platform::KeyDecoder decoder(typed_text(input.empty() ? 0 : static_cast<std::uint8_t>(input.front() >> 1)));
    decoder.expect_cursor_report(!input.empty() && input.front() & 1);
    while (!input.empty()) {
        // The low bits of a byte choose the length of the next read.
        std::size_t chunk = std::min<std::size_t>(input.size(), 1 + (static_cast<std::uint8_t>(input[0]) % 7));
        decoder.feed(input.substr(0, chunk));
        input.remove_prefix(chunk);
        if (chunk % 3 == 0) decoder.timeout_elapsed();
        while (auto key = decoder.next())
            if (key->key.ch == 0 && key->key.scan == 0) std::abort();  // an extended key always has its scan code
    }
    decoder.timeout_elapsed();
    if (decoder.waiting()) std::abort();
    while (decoder.next()) {}
    if (decoder.break_queued()) std::abort();  // the count of breaks went wrong
    return 0;
}
