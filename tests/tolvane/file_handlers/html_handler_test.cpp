/*
 * Tests the HTML handler through the fixture's run(). Each test writes a page, runs the handler
 * into out/<name>, and compares the written bytes with what the fake back end gives, which
 * upper-cases ASCII letters. Most tests also check the texts the model received and the progress
 * details. Progress comes in two passes: "Node i/n" over text nodes under the stage "Translating
 * HTML", then "Tag i/n" over written elements under "Updating HTML attributes". The cases fix
 * which bytes must stay as written and how pages in other character sets come out as UTF-8. The
 * last test calls the detail helpers directly.
 */
#include "tolvane/file_handlers/html_handler.h"

#include "handler_fixture.h"
#include "tolvane/file_handlers/text_encoding.h"
#include "tolvane/file_handlers/text_io.h"

namespace tolvane::file_handlers::testing {
namespace {

using HtmlHandler = HandlerTest;

// Only text nodes and translatable attributes change; the doctype, style, script, comment,
// processing instruction and original attribute quoting must pass through byte for byte.
TEST_F(HtmlHandler, TranslatesTextAndKeepsEverythingElseAsWritten) {
    // "&nbsp;" in a translated node is written back as the raw UTF-8 no-break space, while "&amp;"
    // is escaped again; the symbol line keeps its entities because it is never rewritten.
    const std::string page =
        "<!DOCTYPE html>\n"
        "<html lang=en><head><meta charset=\"utf-8\"><title>My page</title>\n"
        "<style>p { content: \"keep me\"; }</style>\n"
        "<script>var s = \"<b>do not touch</b>\";</script></head>\n"
        "<body><!-- a comment stays -->\n"
        "<p CLASS='x'>Hello <b>big</b> world &amp; friends&nbsp;</p>\n"
        "<p>&copy; 2024&nbsp;&ndash;&nbsp;42</p>\n"
        "<?php echo 'processing'; ?>\n"
        "</body></html>\n";
    run(source("page.html", page));
    EXPECT_EQ(read(destination("page.html")),
              "<!DOCTYPE html>\n"
              "<html lang=en><head><meta charset=\"utf-8\"><title>MY PAGE</title>\n"
              "<style>p { content: \"keep me\"; }</style>\n"
              "<script>var s = \"<b>do not touch</b>\";</script></head>\n"
              "<body><!-- a comment stays -->\n"
              "<p CLASS='x'>HELLO <b>BIG</b> WORLD &amp; FRIENDS\xC2\xA0</p>\n"
              "<p>&copy; 2024&nbsp;&ndash;&nbsp;42</p>\n"
              "<?php echo 'processing'; ?>\n"
              "</body></html>\n");
    // Texts arrive decoded ("&amp;" as "&"), split at the inline <b>, and the symbol line is
    // counted as a node but not sent, so five nodes give only four texts.
    EXPECT_EQ(fake_.texts(),
              (std::vector<std::string>{"My page", "Hello ", "big", " world & friends\xC2\xA0"}));
    // Text nodes: title, three in the first paragraph, the symbol line.
    const std::vector<std::string> expected_details = {
        "Node 1/5", "Node 2/5", "Node 3/5", "Node 4/5", "Node 5/5", "Tag 1/10", "Tag 2/10", "Tag 3/10",
        "Tag 4/10", "Tag 5/10", "Tag 6/10", "Tag 7/10", "Tag 8/10", "Tag 9/10", "Tag 10/10"};
    // The ten tags are html, head, meta, title, style, script, body, two p and one b; the <?php ?>
    // instruction is not an element and is not counted.
    EXPECT_EQ(details(), expected_details);
    EXPECT_EQ(events_.front().stage, "Translating HTML");
    EXPECT_EQ(events_.back().stage, "Updating HTML attributes");
}

// No html, head or body is invented around a bare fragment, so the only counted element is the p.
TEST_F(HtmlHandler, NothingIsAddedAroundAFragment) {
    run(source("frag.htm", "<p>Hi there</p>"));
    EXPECT_EQ(read(destination("frag.htm")), "<p>HI THERE</p>");
    EXPECT_EQ(details(), (std::vector<std::string>{"Node 1/1", "Tag 1/1"}));
}

// 36 empty spans, three img elements and the div give the 40 counted elements.
TEST_F(HtmlHandler, AttributePassReportsOncePerElement) {
    std::string page = "<div>";
    for (int i = 0; i < 36; ++i) page += "<span></span>";
    page += "<img alt=\"a cat\"><img alt=\"   \"><img src=x alt='dog' title=\"  a word  \"></div>";
    run(source("tags.html", page));
    std::vector<std::string> expected;
    // The list is built with a Node entry and then compared without it, so the details must be the
    // 40 Tag events alone.
    expected.push_back("Node 1/1");  // no text at all still counts one unit
    for (int i = 1; i <= 40; ++i) expected.push_back("Tag " + std::to_string(i) + "/40");
    EXPECT_TRUE(details().size() == expected.size() - 1) << details().size();
    EXPECT_EQ(details(), std::vector<std::string>(expected.begin() + 1, expected.end()));
    // The whitespace-only alt is not sent; for the third img the fake records the title's trimmed
    // "a word" before the alt "dog".
    EXPECT_EQ(fake_.texts(), (std::vector<std::string>{"a cat", "a word", "dog"}));
    const std::string out = read(destination("tags.html"));
    // Rewritten values are trimmed and written in double quotes, while the untouched
    // whitespace-only alt keeps its original bytes.
    EXPECT_NE(out.find("<img alt=\"A CAT\"><img alt=\"   \"><img src=x alt=\"DOG\" title=\"A WORD\">"),
              std::string::npos)
        << out;
}

// " 42 " is only trimmed, since upper-casing leaves digits alone, and the href keeps its entity as
// written.
TEST_F(HtmlHandler, AttributeValuesAreTrimmedEscapedAndQuoted) {
    run(source("attr.html",
               "<a title=\" 42 \" href=\"/x?a=1&amp;b=2\">go</a>"
               "<abbr title='say &quot;hi&quot; &amp; wave'>x</abbr>"
               "<abbr title=\"it's &quot;so&quot;\">y</abbr>"));
    // A value holding a double quote keeps single quotes and needs no &quot;; a value holding both
    // quote kinds stays double-quoted and escapes only the double quotes.
    EXPECT_EQ(read(destination("attr.html")),
              "<a title=\"42\" href=\"/x?a=1&amp;b=2\">GO</a>"
              "<abbr title='SAY \"HI\" &amp; WAVE'>X</abbr>"
              "<abbr title=\"IT'S &quot;SO&quot;\">Y</abbr>");
}

// The fake returns markup characters for any input, so the test checks that translated text is
// escaped on write and that the source's "&lt;" reaches the model decoded.
TEST_F(HtmlHandler, TranslatedTextIsEscaped) {
    fake_.set_translator(
        [](const tolvane::testing::FakeBackendCall&) { return std::string("a < b & c > d"); });
    run(source("esc.html", "<p>x &lt; y</p>"));
    EXPECT_EQ(read(destination("esc.html")), "<p>a &lt; b &amp; c &gt; d</p>");
    EXPECT_EQ(fake_.texts(), std::vector<std::string>{"x < y"});
}

// The first declaration (ISO-8859-1) decides how \xE9 is read; it is written out as UTF-8 é, which
// stays lower case because the fake upper-cases ASCII only.
TEST_F(HtmlHandler, MetaCharsetIsWrittenAsUtf8) {
    run(source("meta.html",
               "<meta charset=ISO-8859-1><meta http-equiv=\"Content-Type\" content=\"text/html; "
               "charset=windows-1252\">"
               "<meta name=description content=\"charset=none\"><p>caf\xE9</p>"));
    // Both declaring meta forms are rewritten to utf-8, but a "charset=" inside a name=description
    // content is left alone.
    EXPECT_EQ(
        read(destination("meta.html")),
        "<meta charset=\"utf-8\"><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
        "<meta name=description content=\"charset=none\"><p>CAF\xC3\xA9</p>");
}

// Four ways to learn the encoding: a UTF-16 byte order mark, a meta charset, an http-equiv
// content, and detection with no declaration at all.
TEST_F(HtmlHandler, PagesInOtherCharacterSetsAreReadAsWrittenAndWrittenAsUtf8) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string output;
    };
    // Converts UTF-8 test text into the given charset, so each page's bytes are written as that
    // charset encodes them.
    const auto in = [](const std::string& text, const char* charset) {
        return *convert_charset(text, "UTF-8", charset);
    };
    const std::string japanese = "これは日本語のウェブページです。古い形式で保存されています。";
    // The UTF-16 page comes out with a UTF-8 byte order mark; the Japanese page has no ASCII
    // letters, so it comes out unchanged in UTF-8 with no meta added.
    const Case cases[] = {
        // Read as UTF-8, this page used to be one text node, markup and all.
        {"utf16.html", "\xFF\xFE" + in("<title>Hi</title><p class=\"x\">Grüße</p>", "UTF-16LE"),
         "\xEF\xBB\xBF<title>HI</title><p class=\"x\">GRüßE</p>"},
        {"declared.html", in("<meta charset=\"windows-1251\"><p>Привет, мир, ok</p>", "WINDOWS-1251"),
         "<meta charset=\"utf-8\"><p>Привет, мир, OK</p>"},
        {"equiv.html",
         in("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\"><p>Ёж ok</p>", "KOI8-R"),
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><p>Ёж OK</p>"},
        {"detected.html", in("<p>" + japanese + "</p>", "SHIFT_JIS"), "<p>" + japanese + "</p>"},
    };
    for (const auto& c : cases) {
        run(source(c.name, c.bytes));
        EXPECT_EQ(read(destination(c.name)), c.output) << c.name;
    }
    // The first text sent is "Hi" from the UTF-16 page, which shows its title was parsed as an
    // element and not as raw bytes.
    EXPECT_EQ(fake_.texts().front(), "Hi");
}

// The source's misnesting is written back as it stood, and the counted elements are just b and p.
TEST_F(HtmlHandler, MisnestedMarkupCountsEachWrittenElementOnce) {
    run(source("nest.html", "<b><p>one</b>two</p>"));
    EXPECT_EQ(read(destination("nest.html")), "<b><p>ONE</b>TWO</p>");
    EXPECT_EQ(events_.back().detail, "Tag 2/2");
}

// The parser's implied head is not written, so the counted elements are html and body, hence "Tag
// 2/2".
TEST_F(HtmlHandler, AByteOrderMarkStaysInFront) {
    run(source("bom.html", "\xEF\xBB\xBF<!DOCTYPE html><html><body title=\"Main\">Hi</body></html>"));
    EXPECT_EQ(read(destination("bom.html")),
              "\xEF\xBB\xBF<!DOCTYPE html><html><body title=\"MAIN\">HI</body></html>");
    EXPECT_EQ(events_.back().detail, "Tag 2/2");
}

// Each case holds markup that builds no element or a raw-text element; its bytes must survive,
// though a stray tag may land after the text around it, as the second and third cases show.
TEST_F(HtmlHandler, TagsThatBuildNothingStayInTheOutput) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"<div>Hi</body>\n</html>\n", "<div>HI</body>\n</html>\n"},
        {"<p>Hello</span> world</p>", "<p>HELLO WORLD</span></p>"},
        {"<p>one<head>two</p>", "<p>ONETWO<head></p>"},
        {"<title>a <b> c</title>", "<title>A &lt;B&gt; C</title>"},
        {"<textarea>\nline &amp; more</textarea>", "<textarea>\nLINE &amp; MORE</textarea>"},
        {"<table><tr>foster<td>cell</td></tr></table>", "<table><tr>FOSTER<td>CELL</td></tr></table>"},
        {"<p>a</p><![CDATA[cdata]]><p>b", "<p>A</p><![CDATA[cdata]]><p>B"},
        {"<template><p>inside</p></template>", "<template><p>INSIDE</p></template>"},
        {"<p>a < b</p>", "<p>A &lt; B</p>"},
    };
    // Each case gets its own file name, so the destinations of the cases do not overwrite one
    // another.
    int number = 0;
    for (const auto& c : cases) {
        const std::string name = "case" + std::to_string(++number) + ".html";
        run(source(name, c.in));
        EXPECT_EQ(read(destination(name)), c.out) << c.in;
    }
}

// Cases cover code-like elements (code, kbd, samp, var, pre), translate="no" inheritance including
// attributes, the notranslate class as a whole token, and which wins when both are present.
TEST_F(HtmlHandler, CodeAndTextMarkedNotToBeTranslatedStayAsWritten) {
    struct Case {
        const char* what;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"code elements",
         "<p>Use <code>#include &lt;stdlib.h&gt;</code>, <kbd>Ctrl</kbd>, <samp>Error</samp> and "
         "<var>name</var> here.</p>\n<pre>&lt;ul&gt;\n  <b>item</b> one\n&lt;/ul&gt;</pre>",
         "<p>USE <code>#include &lt;stdlib.h&gt;</code>, <kbd>Ctrl</kbd>, <samp>Error</samp> AND "
         "<var>name</var> HERE.</p>\n<pre>&lt;ul&gt;\n  <b>item</b> one\n&lt;/ul&gt;</pre>"},
        {"translate=no on a parent, its attributes included",
         "<div translate=\"no\"><p>Brand <b>Name</b></p><img alt=\"Logo\"></div><p title=\"tip\">Hi</p>",
         "<div translate=\"no\"><p>Brand <b>Name</b></p><img alt=\"Logo\"></div><p title=\"TIP\">HI</p>"},
        {"the class notranslate, a whole class name only",
         "<p class=\"x notranslate\">Keep <i>this</i></p><p class=\"notranslated\">Go</p>",
         "<p class=\"x notranslate\">Keep <i>this</i></p><p class=\"notranslated\">GO</p>"},
        {"translate=yes or empty lets a descendant be translated again",
         "<div translate=NO>Keep <span translate=\"yes\">go</span> <b translate>on</b></div>"
         "<p><code translate=\"yes\">Save</code></p>",
         "<div translate=NO>Keep <span translate=\"yes\">GO</span> <b translate>ON</b></div>"
         "<p><code translate=\"yes\">SAVE</code></p>"},
        {"another value inherits, and class notranslate outweighs translate=yes",
         "<div translate=\"no\"><span translate=\"maybe\">Keep</span></div>"
         "<p translate=\"yes\" class=\"notranslate\">Keep</p><p translate=\"maybe\">Go</p>",
         "<div translate=\"no\"><span translate=\"maybe\">Keep</span></div>"
         "<p translate=\"yes\" class=\"notranslate\">Keep</p><p translate=\"maybe\">GO</p>"},
    };
    // Numbered names keep each case's output separate, as in the test above.
    int number = 0;
    for (const auto& c : cases) {
        const std::string name = "kept" + std::to_string(++number) + ".html";
        run(source(name, c.in));
        EXPECT_EQ(read(destination(name)), c.out) << c.what;
    }
    // What is kept never reaches the model, so it costs no call and cannot be bent.
    for (const std::string& text : fake_.texts()) {
        EXPECT_EQ(text.find("Keep"), std::string::npos) << text;
        EXPECT_EQ(text.find("stdlib"), std::string::npos) << text;
    }
}

// with_utf8_charset replaces only the value of a charset parameter, keeps the name's case and
// everything after the next ';', and ignores names like "notcharset".
TEST(HtmlHelpers, CharsetPartsOfAContentDeclaration) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"text/html; charset=iso-8859-1", "text/html; charset=utf-8"},
        {"text/html;charset=Shift_JIS; x=y", "text/html;charset=utf-8; x=y"},
        {"text/html; CHARSET=latin1", "text/html; CHARSET=utf-8"},
        {"text/html", "text/html"},
        {"text/html; notcharset=x", "text/html; notcharset=x"},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::with_utf8_charset(c.in), c.out) << c.in;
    // charset_of_content drops surrounding quotes, tolerates spaces around '=', and returns an
    // empty string when no charset is given.
    EXPECT_EQ(detail::charset_of_content("text/html; charset=\"koi8-r\""), "koi8-r");
    EXPECT_EQ(detail::charset_of_content("text/html;CharSet = Shift_JIS; x=y"), "Shift_JIS");
    EXPECT_EQ(detail::charset_of_content("text/html"), "");
    // Quotes are left as they are in text content; only &, < and > are escaped.
    EXPECT_EQ(detail::escape_html_text("a&b<c>d\"e'"), "a&amp;b&lt;c&gt;d\"e'");
    EXPECT_EQ(detail::quote_html_attribute("plain"), "\"plain\"");
}

}  // namespace
}  // namespace tolvane::file_handlers::testing
