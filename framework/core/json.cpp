#include "json.hpp"

#include <string>

namespace fw {
namespace {

using Json = nlohmann::json;

// The library's own DOM builder with a depth check in front of it. The parser itself keeps its
// state on the heap; only the depth needs watching.
class BoundedSax {
public:
    BoundedSax(Json& root, std::size_t max_depth) : m_dom(root, false), m_max_depth(max_depth) {}

    bool null() { return m_dom.null(); }
    bool boolean(bool v) { return m_dom.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return m_dom.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return m_dom.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const Json::string_t& s) { return m_dom.number_float(v, s); }
    bool string(Json::string_t& v) { return m_dom.string(v); }
    bool binary(Json::binary_t& v) { return m_dom.binary(v); }
    bool start_object(std::size_t n) { return deeper() && m_dom.start_object(n); }
    bool key(Json::string_t& v) { return m_dom.key(v); }
    bool end_object() {
        --m_depth;
        return m_dom.end_object();
    }
    bool start_array(std::size_t n) { return deeper() && m_dom.start_array(n); }
    bool end_array() {
        --m_depth;
        return m_dom.end_array();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        m_error = e.what();
        return false;
    }

    bool too_deep() const { return m_too_deep; }
    const std::string& error() const { return m_error; }

private:
    bool deeper() {
        if (++m_depth > m_max_depth) {
            m_too_deep = true;
            return false;
        }
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_dom;
    std::size_t m_max_depth;
    std::size_t m_depth = 0;
    bool m_too_deep = false;
    std::string m_error;
};

}  // namespace

Result<nlohmann::json> parse_json(std::string_view text, std::size_t max_depth) {
    Json root;
    BoundedSax sax(root, max_depth);
    bool ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
    if (sax.too_deep())
        return make_error("JSON nested deeper than " + std::to_string(max_depth) + " levels");
    if (!ok) return make_error(sax.error().empty() ? std::string("invalid JSON") : "invalid JSON: " + sax.error());
    return root;
}

}  // namespace fw
