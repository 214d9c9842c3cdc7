#pragma once
// A main window built over its own temporary data folder, with the model hub on loopback.

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "support/fake_hub.h"
#include "tolvane/app/main_window.h"
#include "tolvane/app/workers.h"
#include "tolvane/utils.h"

namespace tolvane::app::testing {

// Points TOLVANE_DATA_DIR at a fresh folder for the life of the object, and HF_ENDPOINT at a
// loopback hub with nothing listed, so that no pair lookup of the window leaves the machine.
class ScopedDataDir {
public:
    ScopedDataDir() {
        if (const char* previous = std::getenv("TOLVANE_DATA_DIR")) previous_ = previous;
        ::setenv("TOLVANE_DATA_DIR", folder_.path().toStdString().c_str(), 1);
    }
    ~ScopedDataDir() {
        tolvane::detail::remove_session_folder();  // the next test gets a session folder of its own
        if (previous_)
            ::setenv("TOLVANE_DATA_DIR", previous_->c_str(), 1);
        else
            ::unsetenv("TOLVANE_DATA_DIR");
    }
    ScopedDataDir(const ScopedDataDir&) = delete;
    ScopedDataDir& operator=(const ScopedDataDir&) = delete;

    std::string path() const { return folder_.path().toStdString(); }
    std::string file(const std::string& name) const { return path() + "/" + name; }

    tolvane::testing::FakeHub& hub() { return hub_; }

private:
    QTemporaryDir folder_;
    std::optional<std::string> previous_;
    tolvane::testing::FakeHub hub_;
    tolvane::testing::ScopedEnvironmentVariable endpoint_{"HF_ENDPOINT", hub_.endpoint()};
};

// Waits until the window has taken the listing of the hub's pairs that it had a worker make, if
// any; false when it has not within the limit.
inline bool wait_for_pair_listing(const TolvaneApp& window, int limit_ms = 30000) {
    return QTest::qWaitFor([&] { return window.findChildren<PairListingWorker*>().isEmpty(); }, limit_ms);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { window = std::make_unique<TolvaneApp>(); }
    void TearDown() override { window.reset(); }

    ScopedDataDir data_dir;
    std::unique_ptr<TolvaneApp> window;
};

}  // namespace tolvane::app::testing
