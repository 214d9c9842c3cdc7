/*
 * Keeps one scratch folder per process, made lazily by scratch_dir and removed at exit, with a
 * data subfolder that TOLVANE_DATA_DIR points to. A harness calls clear_scratch, writes its input
 * with write_scratch_file and then calls run_handler_on. run_handler_on looks the handler up by
 * the file's extension and runs it against an engine on the fake back end. split_parts cuts one
 * fuzzer input into several.
 */
#include "support/fuzz_support.h"

#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "support/data_dir.h"
#include "support/fake_backend.h"
#include "tolvane/file_handlers/base.h"
#include "tolvane/models.h"
#include "tolvane/translation/engine.h"
#include "tolvane/utils.h"

namespace fs = std::filesystem;

namespace tolvane::fuzzing {
namespace {

constexpr const char* DATA_FOLDER = "data";

fs::path make_scratch_dir() {
    const fs::path folder = testing::make_temp_folder("tolvane-fuzz-");
    fs::create_directories(folder / DATA_FOLDER);
    // setenv with 1 overwrites any value already set, so the program's data folder is always this
    // process's own.
    setenv("TOLVANE_DATA_DIR", (folder / DATA_FOLDER).c_str(), 1);
    // A reader that wrongly went to the hub would fail at once instead of leaving the machine.
    setenv("HF_ENDPOINT", "http://127.0.0.1:9", 1);
    return folder;
}

}  // namespace

const fs::path& scratch_dir() {
    // As a function-local static, the folder is made once, on the first call, and the atexit
    // cleanup is registered only then.
    static const fs::path folder = [] {
        fs::path made = make_scratch_dir();
        std::atexit([] {
            std::error_code ec;
            // The error_code overload keeps a failed delete at exit from throwing.
            fs::remove_all(scratch_dir(), ec);
        });
        return made;
    }();
    return folder;
}

fs::path write_scratch_file(const std::string& name, std::string_view bytes) {
    const fs::path path = scratch_dir() / name;
    testing::write_file(path, std::string(bytes));
    return path;
}

void clear_scratch() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(scratch_dir(), ec)) {
        // The data folder survives because TOLVANE_DATA_DIR points into it for the whole process.
        if (entry.path().filename() != DATA_FOLDER) fs::remove_all(entry.path(), ec);
    }
}

void run_handler(std::string_view extension, std::string_view bytes, const std::string& translation_mode) {
    clear_scratch();
    run_handler_on(write_scratch_file("source" + std::string(extension), bytes), translation_mode);
}

void run_handler_on(const fs::path& source, const std::string& translation_mode) {
    const std::string suffix = source.extension().string();
    // Output goes under out/ with the source's extension: source.docx gives out/translated.docx.
    const fs::path destination = scratch_dir() / "out" / ("translated" + suffix);
    fs::create_directories(destination.parent_path());
    const file_handlers::FileHandler* handler = file_handlers::get_handler(source.string());
    // A missing handler is a harness mistake, not a refusal, so it is thrown outside the try and
    // reaches the fuzzer.
    if (!handler) throw std::logic_error("no handler for " + suffix);

    testing::FakeBackendFactory fake;
    translation::TranslationEngine engine(testing::fake_request("en", "de"), fake.factory());
    BatchSettings settings;
    settings.translation_mode = translation_mode;
    try {
        (*handler)(source.string(), destination.string(), engine, settings);
    } catch (const std::exception&) {
        // Refusing a damaged file is the handler's answer, not a finding.
    }
}

std::vector<std::string_view> split_parts(std::string_view text, std::size_t count) {
    std::vector<std::string_view> parts;
    // Stops after count - 1 cuts. For "a\0b\0c" with count 2 the result is "a" and "b\0c". resize
    // pads with empty views when there were fewer NULs, and with count 0 it drops the remainder
    // pushed below.
    while (parts.size() + 1 < count) {
        const auto nul = text.find('\0');
        if (nul == std::string_view::npos) break;
        parts.push_back(text.substr(0, nul));
        text.remove_prefix(nul + 1);
    }
    parts.push_back(text);
    parts.resize(count);
    return parts;
}

}  // namespace tolvane::fuzzing
