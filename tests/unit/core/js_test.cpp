/*
 * Checks how text becomes a JavaScript string literal and how the IPC script template is filled
 * with such literals. The first part runs a table of texts through js_string_literal; the second
 * renders a small template and then the built-in one.
 */
#include <gtest/gtest.h>

#include "framework/core/ipc_script.hpp"
#include "framework/core/js.hpp"

namespace {

// The name becomes part of the test's name, so it must be unique and use only letters, digits and
// underscores.
struct LiteralCase {
    const char* name;
    std::string text;
    std::string literal;
};

class JsStringLiteral : public testing::TestWithParam<LiteralCase> {};

// "<" is escaped before "/" and "!" so that an inline script cannot be ended or turned into a
// comment by its own text; elsewhere, as in the z85_key case, it stays. The control case gives its
// length because the text contains a NUL.
TEST_P(JsStringLiteral, EscapesWhatWouldEndOrChangeTheLiteral) {
    EXPECT_EQ(fw::js_string_literal(GetParam().text), GetParam().literal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsStringLiteral,
    testing::Values(LiteralCase{"plain", "windows", "\"windows\""},
                    LiteralCase{"empty", "", "\"\""},
                    LiteralCase{"quotes", "a\"b'c", "\"a\\\"b\\'c\""},
                    LiteralCase{"backslash", "C:\\dir\\", "\"C:\\\\dir\\\\\""},
                    LiteralCase{"newlines", "a\nb\r\tc", "\"a\\nb\\r\\tc\""},
                    LiteralCase{"line_separators", "a\u2028b\u2029c", "\"a\\u2028b\\u2029c\""},
                    LiteralCase{"script_end", "</script><!--", "\"\\x3C/script>\\x3C!--\""},
                    LiteralCase{"control", std::string("a\0b\x1f", 4), "\"a\\x00b\\x1F\""},
                    LiteralCase{"vietnamese", "Thông báo", "\"Thông báo\""},
                    LiteralCase{"z85_key", "0Hp]&.{z*w:6<L@%$#!/", "\"0Hp]&.{z*w:6<L@%$#!/\""}),
    [](const testing::TestParamInfo<LiteralCase>& info) { return std::string(info.param.name); });

TEST(IpcScript, EveryPlaceholderBecomesAnEscapedLiteralInOnePass) {
    // os_name stands here twice to show that each occurrence is replaced. The key passed below is
    // itself a placeholder, which a second pass would turn into the OS name.
    const std::string tmpl = "a=__TEMPLATE_os_name__;b=__TEMPLATE_invoke_key__;c=__TEMPLATE_os_name__;"
                             "d=__TEMPLATE_fetch_channel_data_command__;e=__TEMPLATE_process_ipc_message_fn__;";
    // A value holding another placeholder's text stays as it is.
    std::string out = fw::render_ipc_script(tmpl, {"t\"x", "win\\dows", "cmd\u2028", "__TEMPLATE_os_name__"});
    EXPECT_EQ(out, "a=\"win\\\\dows\";b=\"__TEMPLATE_os_name__\";c=\"win\\\\dows\";"
                   "d=\"cmd\\u2028\";e=\"t\\\"x\";");
}

TEST(IpcScript, TheBuiltInTemplateHasEveryPlaceholderAndNoneIsLeftAfterRendering) {
    std::string_view tmpl = fw::ipc_script_template();
    // Without this check, a template that lacks a placeholder would still pass the test for
    // leftovers below.
    for (auto placeholder : {fw::kIpcTransportPlaceholder, fw::kOsNamePlaceholder, fw::kChannelCommandPlaceholder,
                             fw::kInvokeKeyPlaceholder})
        EXPECT_NE(tmpl.find(placeholder), std::string_view::npos) << placeholder;
    std::string key = fw::generate_invoke_key();
    std::string out = fw::render_ipc_script(
        tmpl, {std::string(fw::kIpcTransport), std::string(fw::kOsName), std::string(fw::kChannelDataCommand), key});
    EXPECT_EQ(out.find("__TEMPLATE_"), std::string::npos);
    EXPECT_NE(out.find("const osName = \"windows\";"), std::string::npos);
    // A key can contain "</" or "<!", which are escaped, so the expected text goes through the
    // same function.
    EXPECT_NE(out.find("const invokeKey = " + fw::js_string_literal(key) + ";"), std::string::npos);
}

}  // namespace
