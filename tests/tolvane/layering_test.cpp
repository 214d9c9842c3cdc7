// The layers include only downwards: the core builds and runs without Qt, and the dialogs of the
// widgets package know nothing of the window that opens them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// "file: line" of every include below src/ that matches the pattern, in the files the filter keeps.
template <typename Filter>
std::vector<std::string> includes_matching(const std::regex& pattern, Filter keep_file) {
    const fs::path root = fs::path(TOLVANE_SOURCE_ROOT_FOR_TESTS) / "src";
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        if (!keep_file(relative)) continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            if (std::regex_search(line, pattern)) found.push_back(relative + ": " + line);
        }
    }
    return found;
}

TEST(Layering, NoQtIncludeBelowTheWindowLayers) {
    const std::regex qt_include(R"(^\s*#\s*include\s*[<"](Q[A-Za-z]+|Qt[A-Za-z]*/))");
    const auto offenders = includes_matching(qt_include, [](const std::string& file) {
        return !starts_with(file, "tolvane/app/") && !starts_with(file, "tolvane/widgets/") &&
               file != "main.cpp";
    });
    EXPECT_TRUE(offenders.empty()) << offenders.front();
}

TEST(Layering, TheDialogsNeedNothingOfTheWindow) {
    const std::regex app_include(R"(^\s*#\s*include\s*"tolvane/app/)");
    const auto offenders = includes_matching(
        app_include, [](const std::string& file) { return starts_with(file, "tolvane/widgets/"); });
    EXPECT_TRUE(offenders.empty()) << offenders.front();
}

}  // namespace
