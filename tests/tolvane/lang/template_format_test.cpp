/*
 * Checks format_template, which fills {name} fields from a map of values. It gives no result for
 * any text it cannot fill exactly: an unknown name, an unbalanced brace, an empty or positional
 * field, a format spec, a conversion, attribute access or a padded name. Doubled braces stand for
 * single ones, and values the text never names are ignored.
 */
#include "tolvane/lang/template_format.h"

#include <gtest/gtest.h>

using tolvane::lang::format_template;
using tolvane::lang::TemplateValues;

namespace {

struct FormatCase {
    const char* text;
    std::optional<std::string> expected;
};

TEST(FormatTemplate, FillsNamedFieldsAndRefusesEverythingElse) {
    const TemplateValues values = {{"count", 3}, {"suffix", "s"}, {"percent", 42}, {"unused", "x"}};
    const FormatCase cases[] = {
        {"{count} language{suffix} selected", "3 languages selected"},
        {"Progress: {percent}%", "Progress: 42%"},
        {"{{count}} {count}", "{count} 3"},
        {"}}{{", "}{"},
        {"no fields at all", "no fields at all"},
        {"", ""},
        {"{missing}", std::nullopt},
        {"{count", std::nullopt},
        {"count}", std::nullopt},
        {"{}", std::nullopt},
        {"{0}", std::nullopt},
        {"{count:>5}", std::nullopt},
        {"{count!r}", std::nullopt},
        {"{count.real}", std::nullopt},
        {"{ count }", std::nullopt},
    };
    // The case's text is streamed into the failure message, so a failing case names itself.
    for (const auto& c : cases) EXPECT_EQ(format_template(c.text, values), c.expected) << c.text;
}

TEST(FormatTemplate, KeepsValueTextsAsTheyAre) {
    // A value's text goes in as it is: braces inside it are not read as fields, and a negative
    // number keeps its sign.
    const TemplateValues values = {{"path", "/tmp/{odd} name"}, {"total", -7}};
    EXPECT_EQ(format_template("Preset exported to {path} ({total})", values),
              "Preset exported to /tmp/{odd} name (-7)");
}

}  // namespace
