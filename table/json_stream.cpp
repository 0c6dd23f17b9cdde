#include "table/json_stream.hpp"

#include <istream>
#include <set>
#include <sstream>

namespace table {
namespace {

// Where the parse is: one frame per open object or array, each with the keys seen so far or the
// index of the next element.
struct Frame {
    bool array = false;
    std::size_t index = 0;
    std::string key;
    std::set<std::string> keys;
};

// The DOM parser's events passed on, with the frames kept beside them.
class CheckedParser {
public:
    explicit CheckedParser(Json& result) : dom_(result) {}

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
        top.key = k;
        if (!top.keys.insert(k).second) duplicates_.push_back(path());
        return dom_.key(k);
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) {
        return dom_.parse_error(position, token, error);
    }

    bool too_deep() const { return too_deep_; }
    // Each key given twice, as the path of keys and array indexes to it.
    const std::vector<std::vector<std::string>>& duplicates() const { return duplicates_; }

private:
    bool value_done() {
        if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
        return true;
    }
    bool opened(bool array) {
        if (frames_.size() >= MAX_DEPTH) {
            too_deep_ = true;
            return false;
        }
        frames_.push_back(Frame{array, 0, {}, {}});
        return true;
    }
    bool closed() {
        frames_.pop_back();
        return value_done();
    }
    std::vector<std::string> path() const {
        std::vector<std::string> parts;
        for (const Frame& frame : frames_) parts.push_back(frame.array ? std::to_string(frame.index) : frame.key);
        return parts;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    std::vector<Frame> frames_;
    std::vector<std::vector<std::string>> duplicates_;
    bool too_deep_ = false;
};

// A duplicate's place as a refusal names it: "area 5: NAME", or the keys joined by dots.
std::string place_of(const Json& document, const std::vector<std::string>& path) {
    std::size_t from = 0;
    std::string where;
    if (path.size() >= 3 && path[0] == "areas" && document.contains("areas") && document.at("areas").is_array()) {
        const Json& areas = document.at("areas");
        const std::size_t index = std::stoul(path[1]);  // an array's index, as the parser counted it
        if (index < areas.size() && areas[index].is_object()) {
            const Json number = areas[index].value("area", Json());
            where = "area " + (number.is_number() ? number.dump() : "listed " + std::to_string(index + 1) + ".") + ": ";
            from = 2;
        }
    }
    std::string key;
    for (std::size_t i = from; i < path.size(); ++i) key += (key.empty() ? "" : ".") + path[i];
    return where + printable(key);
}

}  // namespace

ParsedDocuments parse_documents(const std::string& text) {
    ParsedDocuments parsed;
    std::istringstream in(text);
    std::size_t started = 0;
    while ((in >> std::ws).peek() != std::char_traits<char>::eof()) {
        Json document;
        CheckedParser parser(document);
        Json::sax_parse(in, &parser, nlohmann::detail::input_format_t::json, false);
        const std::string lead = "document " + std::to_string(++started) + ": ";
        if (parser.too_deep()) {
            parsed.refusals.push_back(lead + "nested deeper than " + std::to_string(MAX_DEPTH) + " levels");
            break;
        }
        for (const auto& path : parser.duplicates())
            parsed.refusals.push_back(lead + place_of(document, path) + " is given twice");
        parsed.documents.push_back(std::move(document));
    }
    // With one document, its number says nothing.
    if (started <= 1)
        for (std::string& refusal : parsed.refusals) refusal.erase(0, refusal.find(": ") + 2);
    return parsed;
}

}  // namespace table
