#pragma once
// What every handler test needs: a private data folder for the job's files, a real engine over the
// fake back end (ASCII letters upper-cased, so "Hello" becomes "HELLO"), batch settings with a
// cancel flag, and a record of every progress event.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/data_dir.h"
#include "support/fake_backend.h"
#include "tolvane/file_handlers/base.h"
#include "tolvane/models.h"
#include "tolvane/translation/engine.h"

namespace tolvane::file_handlers::testing {

struct ProgressEvent {
    std::string stage;
    double progress;
    std::optional<int> current;
    std::optional<int> total;
    std::string detail;
};

class HandlerTest : public ::testing::Test {
protected:
    HandlerTest() : engine_(tolvane::testing::fake_request("en", "de"), fake_.factory()) {
        settings_.cancel_event = std::make_shared<CancelEvent>();
        settings_.progress_callback = [this](const std::string& stage, double progress,
                                             std::optional<int> current, std::optional<int> total,
                                             const std::string& detail) {
            events_.push_back({stage, progress, current, total, detail});
            if (cancel_after_events_ && events_.size() >= *cancel_after_events_)
                settings_.cancel_event->set();
        };
    }

    // Writes a source file into the test's folder and returns its path.
    std::string source(const std::string& name, const std::string& bytes) {
        const auto path = dir_.path() / name;
        tolvane::testing::write_file(path, bytes);
        return path.string();
    }

    // The planned output path out/<name>; like the runner, the test makes its folder first.
    std::string destination(const std::string& name) {
        std::filesystem::create_directories(dir_.path() / "out");
        return (dir_.path() / "out" / name).string();
    }

    // Runs the handler of the file's kind from the handler table into out/<name>.
    std::string run(const std::string& source_path, const std::string& name = "") {
        const FileHandler* handler = get_handler(source_path);
        if (!handler) throw std::logic_error("no handler for " + source_path);
        const std::string target =
            destination(name.empty() ? std::filesystem::path(source_path).filename().string() : name);
        return (*handler)(source_path, target, engine_, settings_);
    }

    std::string read(const std::string& path) { return tolvane::testing::read_file(path); }

    std::vector<std::string> details() const {
        std::vector<std::string> out;
        for (const auto& event : events_) out.push_back(event.detail);
        return out;
    }

    // Sets the cancel flag once this many progress events have arrived.
    void cancel_after(std::size_t events) { cancel_after_events_ = events; }

    tolvane::testing::ScopedDataDir dir_;
    tolvane::testing::FakeBackendFactory fake_;
    translation::TranslationEngine engine_;
    BatchSettings settings_;
    std::vector<ProgressEvent> events_;
    std::optional<std::size_t> cancel_after_events_;
};

}  // namespace tolvane::file_handlers::testing
