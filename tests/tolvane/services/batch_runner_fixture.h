#pragma once
// What the batch runner tests share: a private data folder with a model library (LibraryTest), an
// OPUS pair list written as a fresh manifest, library snapshots for chosen pairs, queued source
// files in the test's own input folder, and batch settings for a source and its targets.

#include <filesystem>
#include <string>
#include <vector>

#include "support/data_dir.h"
#include "support/library_fixture.h"
#include "tolvane/models.h"
#include "tolvane/services/batch_runner.h"

namespace tolvane::services::testing {

class BatchRunnerTest : public tolvane::testing::LibraryTest {
protected:
    // The preferred account's repository of a pair such as "en-de".
    static std::string opus_repo(const std::string& pair) {
        return account(1) + "/opus-mt-" + pair + "-ctranslate2";
    }

    // A fresh pair list that knows these pairs ("en-de", ...), so no manager lists the hub.
    void publish_pairs(const std::vector<std::string>& pairs) const {
        PairIds ids;
        for (const std::string& pair : pairs) {
            const auto dash = pair.find('-');
            ids.push_back({pair.substr(0, dash) + "->" + pair.substr(dash + 1), {opus_repo(pair)}});
        }
        write_fresh_manifest(ids);
    }

    // A usable snapshot of the pair's repository in the library.
    [[nodiscard]] std::string download_pair(const std::string& pair) const {
        return library_snapshot(opus_repo(pair)).string();
    }

    [[nodiscard]] std::filesystem::path input_dir() const { return data_.path() / "in"; }
    [[nodiscard]] std::filesystem::path output_dir() const { return data_.path() / "out"; }

    // Writes a source file into the input folder and returns its path.
    [[nodiscard]] std::string queue(const std::string& name,
                                    const std::string& bytes = "Hello world\n") const {
        const std::filesystem::path path = input_dir() / name;
        tolvane::testing::write_file(path, bytes);
        return path.string();
    }

    static BatchSettings settings_for(const std::string& source, const std::vector<std::string>& targets,
                                      const std::string& model_name = "opus-auto") {
        BatchSettings settings;
        settings.source_language = source;
        settings.target_languages = targets;
        settings.model_name = model_name;
        return settings;
    }
};

}  // namespace tolvane::services::testing
