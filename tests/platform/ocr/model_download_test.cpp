/*
 * Tests the OCR model download code. It covers the MD5 helper, reuse of a system copy of a model,
 * digest-checked fetching, the unchecked plain download, refusal of unsafe names, the lookup of
 * the system model folder, and the model table. The fixture creates two temporary folders and
 * points TESSDATA_PREFIX at the second one, which stands as the system model folder. A
 * FakeFileServer serves files or faults by path and records each request, so a test can tell
 * whether a network fetch happened and which User-Agent it carried.
 */
#include "platform/ocr/model_download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/ocr/model_table.h"
#include "platform/ocr/ocr_error.h"
#include "support/data_dir.h"
#include "support/fake_file_server.h"
#include "support/fake_hub.h"

namespace fs = std::filesystem;
namespace ocr = tolvane::platform::ocr;
using tolvane::testing::FakeFileServer;
using tolvane::testing::FileFault;
using tolvane::testing::make_temp_folder;
using tolvane::testing::read_file;
using tolvane::testing::ScopedEnvironmentVariable;
using tolvane::testing::write_file;

namespace {

// MD5 of "model bytes".
constexpr const char* MODEL_MD5 = "cfca6e26b6c2a9e94994644c684dfee0";

class ModelDownloadTest : public ::testing::Test {
protected:
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder_, ec);
        fs::remove_all(system_, ec);
    }

    // The one-second stall timeout keeps the stall cases fast, and the expected message "sent no
    // data for 1 seconds" depends on it.
    static ocr::DownloadOptions quick() {
        ocr::DownloadOptions options;
        options.limits.stall_timeout = std::chrono::seconds(1);
        options.limits.connect_timeout = std::chrono::seconds(5);
        return options;
    }

    // Lists what is left in the target folder, so a test can prove that no partial or temporary
    // files remain.
    [[nodiscard]] std::vector<std::string> folder_entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        return names;
    }

    FakeFileServer server_;
    // folder_ and system_ are declared before tessdata_. Members are initialised in declaration
    // order, so system_ already holds its path when it is read here.
    fs::path folder_ = make_temp_folder("tolvane-ocr-models-");
    // The system's model folder, empty unless a test fills it.
    fs::path system_ = make_temp_folder("tolvane-tessdata-");
    ScopedEnvironmentVariable tessdata_{"TESSDATA_PREFIX", system_.string()};
};

TEST(FileMd5, IsLowerCaseHexOfTheWholeFileAcrossChunks) {
    const fs::path folder = make_temp_folder("tolvane-md5-");
    write_file(folder / "abc", "abc");
    write_file(folder / "big", std::string((1 << 20) + 3, 'x'));
    EXPECT_EQ(ocr::file_md5(folder / "abc"), "900150983cd24fb0d6963f7d28e17f72");
    // Digest of 1 MiB + 3 bytes of 'x', computed independently.
    EXPECT_EQ(ocr::file_md5(folder / "big"), "72b541d94a5a0913f8b8b1b3f963d3b1") << "spans two chunks";
    // A missing file is reported as an OcrError.
    EXPECT_THROW(ocr::file_md5(folder / "missing"), ocr::OcrError);
    fs::remove_all(folder);
}

TEST_F(ModelDownloadTest, TheSystemCopyServesOfflineWhenItsDigestMatches) {
    write_file(system_ / "eng.traineddata", "model bytes");
    // The expected digest is given in upper case and still matches, so the comparison ignores
    // case. The empty request list shows that no fetch happened.
    ocr::fetch_model_file(server_.url("eng"), "eng.traineddata", folder_, "CFCA6E26B6C2A9E94994644C684DFEE0",
                          quick());
    EXPECT_EQ(read_file(folder_ / "eng.traineddata"), "model bytes");
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ModelDownloadTest, ASystemFileWithAnotherDigestIsPassedOverForTheAddress) {
    write_file(system_ / "eng.traineddata", "an older release");
    server_.set_file("eng", "model bytes");
    ocr::fetch_model_file(server_.url("eng"), "eng.traineddata", folder_, MODEL_MD5, quick());
    EXPECT_EQ(read_file(folder_ / "eng.traineddata"), "model bytes");
    ASSERT_EQ(server_.requests().size(), 1u);
    // fetch_model_file sends no User-Agent; compare download_file below, which sends the one set
    // in the options.
    EXPECT_EQ(server_.requests()[0].user_agent, "") << "the engine's own fetch sends no User-Agent";
}

TEST_F(ModelDownloadTest, AFetchThatFailsLeavesNoFileBehind) {
    server_.set_file("wrong", "not the model");
    server_.set_fault("broken", FileFault::server_error);
    server_.set_fault("silent", FileFault::stall);
    struct Case {
        std::string path, expected_md5, message_part;
    } cases[] = {
        {"wrong", MODEL_MD5, "does not match its MD5 digest"},
        // Without a digest of its own the caller is held to the table's digest of that name.
        {"wrong", "", "does not match its MD5 digest"},
        {"broken", MODEL_MD5, "HTTP 500"},
        {"missing", MODEL_MD5, "HTTP 404"},
        {"silent", MODEL_MD5, "sent no data for 1 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.expected_md5);
        try {
            ocr::fetch_model_file(server_.url(c.path), "eng.traineddata", folder_, c.expected_md5, quick());
            FAIL() << "no failure";
        } catch (const ocr::OcrError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos) << error.what();
        }
        // After every failure the folder must be empty, with no downloaded or partial file left.
        EXPECT_TRUE(folder_entries().empty());
    }
}

TEST_F(ModelDownloadTest, ThePlainDownloadSendsItsUserAgentAndReplacesOnlyWhenComplete) {
    write_file(folder_ / "eng.traineddata", "old");
    server_.set_fault("eng", FileFault::stall);
    ocr::DownloadOptions options = quick();
    options.user_agent = "Tolvane/1.0";
    // The stalled download fails, and the old file keeps its content because it is replaced only
    // once a download completes.
    EXPECT_THROW(ocr::download_file(server_.url("eng"), folder_ / "eng.traineddata", options), ocr::OcrError);
    EXPECT_EQ(read_file(folder_ / "eng.traineddata"), "old");

    FakeFileServer other;
    other.set_file("eng", "whatever it sends");
    ocr::download_file(other.url("eng"), folder_ / "eng.traineddata", options);
    EXPECT_EQ(read_file(folder_ / "eng.traineddata"), "whatever it sends")
        << "the plain download checks no digest";
    EXPECT_EQ(other.requests().at(0).user_agent, "Tolvane/1.0");
    // Only the final file remains, with no temporary file beside it.
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"eng.traineddata"});
}

TEST_F(ModelDownloadTest, NamesThatReachOutOfTheFolderAreRefused) {
    server_.set_file("eng", "model bytes");
    // A parent step, a subfolder, an empty name and ".." are all refused.
    for (const char* name : {"../eng.traineddata", "sub/eng.traineddata", "", ".."}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(ocr::fetch_model_file(server_.url("eng"), name, folder_ / "inner", MODEL_MD5, quick()),
                     ocr::OcrError);
    }
    // No request was made, so the names are refused before any network traffic.
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_FALSE(fs::exists(folder_ / "eng.traineddata"));
}

TEST(SystemTessdata, IsTheEnvironmentsFolderElseDebians) {
    {
        // A value made only of spaces counts as unset, and the lookup falls back to the fixed
        // path.
        const ScopedEnvironmentVariable unset("TESSDATA_PREFIX", "  ");
        EXPECT_EQ(ocr::system_tessdata_dir(), "/usr/share/tesseract-ocr/5/tessdata");
    }
    const ScopedEnvironmentVariable set("TESSDATA_PREFIX", "/opt/tessdata");
    EXPECT_EQ(ocr::system_tessdata_dir(), "/opt/tessdata");
}

TEST(ModelTable, NamesEveryFileOnceAndFlatWithAPinnedAddressAndDigest) {
    std::set<std::string> names;
    for (const ocr::ModelFile& file : ocr::model_files()) {
        SCOPED_TRACE(std::string(file.upstream_path));
        EXPECT_TRUE(ocr::is_plain_file_name(file.filename()));
        // insert returns false in second when the name is already present, which catches duplicate
        // names.
        EXPECT_TRUE(names.insert(file.filename()).second);
        EXPECT_EQ(file.url(), std::string(ocr::MODEL_BASE_URL) + std::string(file.upstream_path));
        EXPECT_EQ(file.md5.size(), 32u);
    }
    // The table must hold exactly 123 distinct file names.
    EXPECT_EQ(names.size(), 123u);
    const ocr::ModelFile* latin = ocr::find_model_file("Latin.traineddata");
    ASSERT_NE(latin, nullptr);
    EXPECT_EQ(latin->url(),
              "https://github.com/tesseract-ocr/tessdata_fast/raw/4.1.0/script/Latin.traineddata");
    // Lookup is by plain file name, not by the upstream path that includes a folder.
    EXPECT_EQ(ocr::find_model_file("script/Latin.traineddata"), nullptr);
}

TEST(ModelTable, AgreesWithTheModelsDebianInstalled) {
    for (const char* name : {"eng.traineddata", "deu.traineddata"}) {
        SCOPED_TRACE(name);
        // This test reads the models installed on the machine, so it needs these two files to be
        // present at this path.
        const fs::path installed = fs::path("/usr/share/tesseract-ocr/5/tessdata") / name;
        const ocr::ModelFile* file = ocr::find_model_file(name);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(ocr::file_md5(installed), file->md5);
        EXPECT_EQ(fs::file_size(installed), file->bytes);
    }
}

}  // namespace
