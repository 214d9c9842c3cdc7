// The core must build and run without Qt: only the window layers may include it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace fs = std::filesystem;

TEST(Layering, NoQtIncludeBelowTheWindowLayers) {
    const fs::path root = fs::path(TOLVANE_SOURCE_ROOT_FOR_TESTS) / "src";
    const std::regex qt_include(R"(^\s*#\s*include\s*[<"](Q[A-Za-z]+|Qt[A-Za-z]*/))");
    std::vector<std::string> offenders;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        if (relative.rfind("tolvane/app/", 0) == 0 || relative.rfind("tolvane/widgets/", 0) == 0 ||
            relative == "main.cpp")
            continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            if (std::regex_search(line, qt_include)) offenders.push_back(relative + ": " + line);
        }
    }
    EXPECT_TRUE(offenders.empty()) << offenders.front();
}
