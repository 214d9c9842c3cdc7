#pragma once
// A test fixture for code that uses the model library: a private data folder, a fake hub that
// HF_ENDPOINT points at (so no lookup can leave the loopback address), and helpers that write
// library folders and the OPUS pair manifest.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/data_dir.h"
#include "support/fake_hub.h"
#include "support/model_library.h"
#include "tolvane/models.h"
#include "tolvane/services/model_manager.h"
#include "tolvane/utils.h"

namespace tolvane::testing {

// The what() of the exception that the action throws, or "(no failure)".
inline std::string message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no failure)";
}

class LibraryTest : public ::testing::Test {
protected:
    using PairIds = std::vector<std::pair<std::string, std::vector<std::string>>>;

    [[nodiscard]] std::filesystem::path models_dir() const { return data_.path() / "translate_models"; }
    [[nodiscard]] std::filesystem::path manifest_path() const {
        return data_.path() / "opus_auto_manifest.json";
    }
    [[nodiscard]] std::string custom_catalog_path() const {
        return (data_.path() / "custom_models.json").string();
    }

    // The configured OPUS accounts; account(1) is the preferred one.
    static std::string account(std::size_t index) { return services::OPUS_AUTO_MANIFEST_AUTHORS.at(index); }

    static long long now_seconds() {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    void write_manifest(const PairIds& pairs, const Json& updated_at) const {
        Json pair_object = Json::object();
        for (const auto& [key, ids] : pairs) pair_object[key] = ids;
        Json manifest = Json::object();
        manifest["updated_at"] = updated_at;
        manifest["pairs"] = pair_object;
        save_json(manifest_path().string(), manifest);
    }
    // A manifest listed a moment ago, so no manager lists the hub because of it.
    void write_fresh_manifest(const PairIds& pairs) const { write_manifest(pairs, now_seconds() - 60); }

    std::filesystem::path library_snapshot(const std::string& repo_id, const std::string& revision = "rev1",
                                           const ModelFiles& files = minimal_model_files()) const {
        return write_library_snapshot(models_dir(), repo_id, revision, files);
    }

    ScopedDataDir data_;
    FakeHub hub_;
    ScopedEnvironmentVariable endpoint_{"HF_ENDPOINT", hub_.endpoint()};
};

}  // namespace tolvane::testing
