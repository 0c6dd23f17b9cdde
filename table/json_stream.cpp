#include "table/json_stream.hpp"

#include <istream>
#include <set>
#include <streambuf>

namespace table {
namespace {

// Where the parse is: one frame per open object or array, each with the keys seen so far or the
// index of the next element.
struct Frame {
    bool array = false;
    std::size_t index = 0;
    std::string key;
    std::set<std::string> keys;
    std::size_t key_count = 0;  // the duplicates among them too
};

// The text read where it lies, without the copy a string stream makes of it.
class TextBuffer : public std::streambuf {
public:
    explicit TextBuffer(const std::string& text) {
        char* start = const_cast<char*>(text.data());  // the get area is only read
        setg(start, start, start + text.size());
    }
};

// Why a parse stopped before the end of its document.
enum class Stop { None, TooDeep, TooManyKeys, TooManyElements, TooManyValues };

// The DOM parser's events passed on, with the frames kept beside them.
class CheckedParser {
public:
    CheckedParser(Json& result, const DocumentLimits& limits) : dom_(result), limits_(limits) {}

    bool null() { return value_done() && dom_.null(); }
    bool boolean(bool v) { return value_done() && dom_.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return value_done() && dom_.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return value_done() && dom_.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const std::string& s) { return value_done() && dom_.number_float(v, s); }
    bool string(std::string& v) { return value_done() && dom_.string(v); }
    bool binary(Json::binary_t& v) { return value_done() && dom_.binary(v); }
    bool start_object(std::size_t n) { return opened(false) && dom_.start_object(n); }
    bool start_array(std::size_t n) { return opened(true) && dom_.start_array(n); }
    bool end_object() { return closed() && dom_.end_object(); }
    bool end_array() { return closed() && dom_.end_array(); }
    bool key(std::string& k) {
        Frame& top = frames_.back();
        if (++top.key_count > limits_.keys) return stopped(Stop::TooManyKeys);
        top.key = k;
        if (!top.keys.insert(k).second) given_twice();
        return dom_.key(k);
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) {
        return dom_.parse_error(position, token, error);
    }

    Stop stop() const { return stop_; }
    // The object or array the parse stopped in, as the path of keys and array indexes to it.
    const std::vector<std::string>& stopped_in() const { return stopped_in_; }
    // Each key given twice, as the path of keys and array indexes to it: as many as a refusal
    // shows, and how many more there were.
    const std::vector<std::vector<std::string>>& duplicates() const { return duplicates_; }
    std::size_t more_duplicates() const { return more_duplicates_; }

private:
    bool value_done() {
        if (++values_ > limits_.values) return stopped(Stop::TooManyValues);
        if (!frames_.empty() && frames_.back().array && ++frames_.back().index > limits_.elements)
            return stopped(Stop::TooManyElements);
        return true;
    }
    bool opened(bool array) {
        if (frames_.size() >= MAX_DEPTH) return stopped(Stop::TooDeep);
        frames_.push_back(Frame{array, 0, {}, {}, 0});
        return true;
    }
    bool closed() {
        frames_.pop_back();
        return value_done();
    }
    void given_twice() {
        if (duplicates_.size() < Problems::KEPT)
            duplicates_.push_back(path());
        else
            ++more_duplicates_;
    }
    bool stopped(Stop why) {
        stop_ = why;
        stopped_in_ = path();
        if (!stopped_in_.empty()) stopped_in_.pop_back();
        return false;
    }
    std::vector<std::string> path() const {
        std::vector<std::string> parts;
        for (const Frame& frame : frames_) parts.push_back(frame.array ? std::to_string(frame.index) : frame.key);
        return parts;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    const DocumentLimits& limits_;
    std::vector<Frame> frames_;
    std::vector<std::vector<std::string>> duplicates_;
    std::size_t more_duplicates_ = 0;
    std::size_t values_ = 0;
    Stop stop_ = Stop::None;
    std::vector<std::string> stopped_in_;
};

// A place in a document as a refusal names it: "area 5: NAME", "area 5", or the keys joined by
// dots; nothing for the document itself.
std::string place_of(const Json& document, const std::vector<std::string>& path) {
    std::size_t from = 0;
    std::string where;
    if (path.size() >= 2 && path[0] == "areas" && document.contains("areas") && document.at("areas").is_array()) {
        const Json& areas = document.at("areas");
        const std::size_t index = std::stoul(path[1]);  // an array's index, as the parser counted it
        if (index < areas.size() && areas[index].is_object()) {
            const Json number = areas[index].value("area", Json());
            where = "area " + (number.is_number() ? number.dump() : "listed " + std::to_string(index + 1) + ".");
            from = 2;
        }
    }
    std::string key;
    for (std::size_t i = from; i < path.size(); ++i) key += (key.empty() ? "" : ".") + quoted_key(path[i]);
    return where + (!where.empty() && !key.empty() ? ": " : "") + printable(key);
}

// Why the parse stopped, as a refusal says it.
std::string stop_text(const CheckedParser& parser, const Json& document, const DocumentLimits& limits) {
    const std::string place = place_of(document, parser.stopped_in());
    const std::string at = place.empty() ? "" : place + ": ";
    switch (parser.stop()) {
    case Stop::TooDeep: return "nested deeper than " + std::to_string(MAX_DEPTH) + " levels";
    case Stop::TooManyKeys: return at + "more than " + std::to_string(limits.keys) + " keys, more than a record has";
    case Stop::TooManyElements:
        return at + "more than " + std::to_string(limits.elements) + " elements, more than load takes" + limits.beyond;
    case Stop::TooManyValues:
        return "more than " + std::to_string(limits.values) + " values, more than load takes" + limits.beyond;
    case Stop::None: break;
    }
    return {};
}

}  // namespace

ParsedDocuments parse_documents(const std::string& text, const DocumentLimits& limits) {
    ParsedDocuments parsed;
    std::vector<Problems> refusals;  // each document's
    TextBuffer buffer(text);
    std::istream in(&buffer);
    while ((in >> std::ws).peek() != std::char_traits<char>::eof()) {
        if (refusals.size() == limits.documents) {
            refusals.emplace_back().push_back("more than " + std::to_string(limits.documents) +
                                              " documents, one for each kind of file");
            break;
        }
        Json document;
        CheckedParser parser(document, limits);
        Json::sax_parse(in, &parser, nlohmann::detail::input_format_t::json, false);
        Problems& found = refusals.emplace_back();
        if (parser.stop() != Stop::None) {
            found.push_back(stop_text(parser, document, limits));
            break;
        }
        for (const auto& path : parser.duplicates()) found.push_back(place_of(document, path) + " is given twice");
        found.count_more(parser.more_duplicates());
        parsed.documents.push_back(std::move(document));
    }
    // With one document, its number says nothing.
    for (std::size_t i = 0; i < refusals.size(); ++i)
        parsed.refusals.add_all(refusals[i], refusals.size() > 1 ? "document " + std::to_string(i + 1) + ": " : "");
    return parsed;
}

}  // namespace table
