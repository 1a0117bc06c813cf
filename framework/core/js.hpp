// Writing values into JavaScript source.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw {

// A double-quoted JavaScript string literal holding the text exactly: quotes, backslashes,
// control characters, U+2028/U+2029 and "</" (so "</script" cannot end an enclosing element)
// are escaped. The text is UTF-8; other characters pass through.
std::string js_string_literal(std::string_view text);

// Replaces every placeholder of the template by its value written as a string literal.
std::string render_js_template(std::string_view tmpl,
                               const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace fw
