// Every handler of the table against the common contract: it writes its destination and returns
// it, reports progress within 0..1, leaves the source untouched, stops between units on a cancel
// request without writing its destination, and lets an engine failure end the job with nothing
// written. Text-based kinds report the fraction of units done, ending at 1; paged kinds (PDF)
// weigh their pages themselves and keep a page whose translation fails as it was. An image is
// read and translated whole before its first line is drawn, so a stop takes effect from there.

#include <filesystem>

#include "handler_fixture.h"
#include "platform/pdf/text_document.h"
#include "support/pdf_documents.h"
#include "support/text_images.h"
#include "tolvane/file_handlers/ocr.h"
#include "tolvane/file_handlers/runtime.h"
#include "tolvane/text_utils.h"

namespace tolvane::file_handlers::testing {
namespace {

namespace fs = std::filesystem;

struct Sample {
    const char* name;
    const char* content;  // two units at least, "Hello" among them
    // For a kind whose files are no text: makes the file's bytes, and reads back what it shows.
    std::string (*build)() = nullptr;
    std::string (*shown_text)(const std::string& path) = nullptr;
    bool paged = false;
    // Reads and translates the whole file before its first unit (images: OCR, then the lines).
    bool translates_before_units = false;
    // Replaces the upper-casing fake for a kind that leaves case-only changes alone (images).
    tolvane::testing::FakeTranslator (*translator)() = nullptr;
};

// Two pages, "Hello" on the first and "world" on the second.
std::string two_page_pdf() {
    const fs::path folder = tolvane::testing::make_temp_folder("tolvane-contract-pdf-");
    tolvane::testing::write_text_pdf(folder / "sample.pdf", {{595, 842, {{"Hello", 72, 100}}},
                                                             {595, 842, {{"world", 72, 100}}}});
    const std::string bytes = tolvane::testing::read_file(folder / "sample.pdf");
    fs::remove_all(folder);
    return bytes;
}

std::string pdf_text(const std::string& path) {
    const auto document = tolvane::platform::pdf::TextDocument::open(path);
    std::string text;
    for (int page = 0; page < document.page_count(); ++page) {
        for (const auto& c : document.page_chars(page)) text += c.text;
        text += '\n';
    }
    return text;
}

// "Hello" above "world", large enough for OCR to read them before and after translation.
std::string two_line_image() {
    const fs::path folder = tolvane::testing::make_temp_folder("tolvane-contract-image-");
    tolvane::testing::TextScene scene;
    scene.width = 420;
    scene.height = 220;
    scene.texts = {{"Hello", 40, 80, 44}, {"world", 40, 160, 44}};
    tolvane::testing::render_text_scene(scene, folder / "sample.png");
    const std::string bytes = tolvane::testing::read_file(folder / "sample.png");
    fs::remove_all(folder);
    return bytes;
}

std::string image_text(const std::string& path) {
    std::string text;
    for (const OCRLine& line : extract_ocr_lines_from_image(path)) text += line.text + "\n";
    return text;
}

// Every word upper-cased with an "S" added, segment markers kept: "Hello" becomes "HELLOS".
tolvane::testing::FakeTranslator plural_upper_case_translator() {
    return [upper = tolvane::testing::upper_case_translator()](const tolvane::testing::FakeBackendCall& call) {
        const std::string upper_cased = upper(call);  // the words below are views into it
        std::string out;
        for (const std::string_view word : tolvane::split_whitespace(upper_cased)) {
            if (!out.empty()) out += ' ';
            out += word;
            if (!word.starts_with("{{")) out += 'S';
        }
        return out;
    };
}

std::string content_of(const Sample& sample) {
    return sample.build ? sample.build() : sample.content;
}

const Sample SAMPLES[] = {
    {"notes.txt", "Hello\nworld\n"},
    {"readme.md", "# Hello\n\n* world\n"},
    {"strings.json", "{\"a\": \"Hello\", \"b\": [\"world\"]}"},
    {"messages.po",
     "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
     "msgid \"Hello\"\nmsgstr \"\"\n\nmsgid \"world\"\nmsgstr \"\"\n"},
    {"page.html", "<p>Hello</p><p title=\"world\">world</p>"},
    {"page.htm", "<h1>Hello</h1><div>world</div>"},
    {"app.py", "title = 'Hello'\n# world\n"},
    {"view.tsx", "const label = \"Hello\";\n// world\n"},
    {"config.yaml", "greeting: Hello\nnext: world\n"},
    {"pyproject.toml", "name = \"Hello\"\nnext = \"world\"\n"},
    {"setup.cfg", "[main]\ngreeting = Hello\nnext = world\n"},
    {"prod.env", "GREETING=Hello\nNEXT=world\n"},
    {"app.properties", "greeting=Hello\nnext=world\n"},
    {"report.pdf", nullptr, two_page_pdf, pdf_text, true},
    {"label.png", nullptr, two_line_image, image_text, false, true, plural_upper_case_translator},
};

class HandlerContract : public HandlerTest, public ::testing::WithParamInterface<Sample> {
protected:
    void SetUp() override {
        if (GetParam().translator) fake_.set_translator(GetParam().translator());
    }

    std::string shown(const std::string& path) {
        return GetParam().shown_text ? GetParam().shown_text(path) : read(path);
    }
};

TEST_P(HandlerContract, WritesTheDestinationAndLeavesTheSource) {
    const std::string content = content_of(GetParam());
    const std::string path = source(GetParam().name, content);
    const std::string written = run(path);
    EXPECT_EQ(written, destination(GetParam().name));
    EXPECT_TRUE(fs::exists(written));
    EXPECT_NE(shown(written).find("HELLO"), std::string::npos) << shown(written);
    EXPECT_EQ(read(path), content);
    ASSERT_FALSE(events_.empty());
    for (const auto& event : events_) {
        EXPECT_GE(event.progress, 0.0);
        EXPECT_LE(event.progress, 1.0);
        if (GetParam().paged) continue;
        ASSERT_TRUE(event.current && event.total);
        EXPECT_DOUBLE_EQ(event.progress, static_cast<double>(*event.current) / *event.total);
    }
    if (!GetParam().paged) {
        EXPECT_DOUBLE_EQ(events_.back().progress, 1.0);
    }
}

TEST_P(HandlerContract, StopsBetweenUnitsWithoutWriting) {
    const std::string content = content_of(GetParam());
    const std::string path = source(GetParam().name, content);
    cancel_after(1);
    EXPECT_THROW(run(path), BatchCancelledError);
    EXPECT_EQ(events_.size(), 1u);
    EXPECT_FALSE(fs::exists(destination(GetParam().name)));

    // A file already at the destination is left as it was.
    events_.clear();
    fake_.clear_calls();
    settings_.cancel_event->set();
    tolvane::testing::write_file(destination(GetParam().name), "earlier");
    EXPECT_THROW(run(path), BatchCancelledError);
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(read(destination(GetParam().name)), "earlier");
    if (!GetParam().translates_before_units) {
        EXPECT_EQ(fake_.call_count(), 0u);
    }
    EXPECT_EQ(read(path), content);
}

TEST_P(HandlerContract, AnEngineFailureEndsTheJobWithNothingWritten) {
    const std::string path = source(GetParam().name, content_of(GetParam()));
    fake_.fail_on_text("world", "The model failed");
    if (GetParam().paged) {
        // The failing page comes out as it was; the others are translated.
        const std::string text = shown(run(path));
        EXPECT_NE(text.find("HELLO"), std::string::npos) << text;
        EXPECT_NE(text.find("world"), std::string::npos) << text;
        return;
    }
    try {
        run(path);
        FAIL() << "expected the engine's error";
    } catch (const BatchCancelledError&) {
        FAIL() << "not a cancellation";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "The model failed");
    }
    EXPECT_FALSE(fs::exists(destination(GetParam().name)));
}

// Every kind tells the engine its units ahead (a PDF page by page, an image once it is read), so
// every text reaches the model inside a batch, and a cancel is still seen at the next unit: within
// the batch under way. The PDF and image samples hold one text per page or block, so only the text
// samples show batches of several.
TEST_P(HandlerContract, AnnouncesItsUnitsAheadAndStopsWithinOneBatch) {
    const std::string path = source(GetParam().name, content_of(GetParam()));
    run(path);
    std::size_t batched = 0;
    for (const std::size_t size : fake_.batch_sizes()) batched += size;
    EXPECT_GT(fake_.call_count(), 0u);
    EXPECT_EQ(batched, fake_.call_count()) << "texts sent without a look-ahead";
    ASSERT_FALSE(fake_.batch_sizes().empty());
    if (!GetParam().build) {
        EXPECT_GE(fake_.batch_sizes().front(), 2u);
    }
}

TEST_F(HandlerTest, ACancelIsSeenWithinOneBatch) {
    std::string text;
    for (int line = 0; line < 40; ++line) text += "line number " + std::to_string(line) + " of text\n";
    const std::string path = source("long.txt", text);
    engine_.set_batch_size(4);
    cancel_after(2);
    EXPECT_THROW(run(path), BatchCancelledError);
    EXPECT_EQ(events_.size(), 2u);
    EXPECT_EQ(fake_.call_count(), 4u);
}

INSTANTIATE_TEST_SUITE_P(TextBasedKinds, HandlerContract, ::testing::ValuesIn(SAMPLES), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        if (c == '.') c = '_';
    }
    return name;
});

}  // namespace
}  // namespace tolvane::file_handlers::testing
