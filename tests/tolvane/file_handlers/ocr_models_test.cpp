/*
 * Tests the OCR model files: the plan of files for a language, which of them are missing or
 * damaged in the data folder, and the download that fills them in. The fixture points
 * TESSDATA_PREFIX at a fresh temporary folder that serves as the system's model folder, and it
 * serves records from a loopback server. A file is therefore copied from that folder when it is
 * there and fetched from the server otherwise. download() runs download_ocr_models with a
 * one-second stall limit and records each progress callback in calls_, so the tests can compare
 * them.
 */
#include "tolvane/file_handlers/ocr_models.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <tuple>

#include "platform/ocr/model_table.h"
#include "support/data_dir.h"
#include "support/fake_file_server.h"
#include "support/fake_hub.h"

namespace fs = std::filesystem;
namespace detail = tolvane::file_handlers::detail;
using tolvane::file_handlers::download_ocr_models;
using tolvane::file_handlers::ocr_download_plan;
using tolvane::file_handlers::ocr_missing_downloads;
using tolvane::file_handlers::OCRModelDownload;
using namespace tolvane::testing;

namespace {

// Real model files are copied from this system folder, so the tests that use it need those files
// installed.
const fs::path DEBIAN_MODELS = "/usr/share/tesseract-ocr/5/tessdata";

// Gives the MD5 as lowercase hex, two digits per digest byte with the high half first, so a byte
// 0x3f becomes "3f".
std::string md5_of(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    EVP_Q_digest(nullptr, "MD5", nullptr, bytes.data(), bytes.size(), digest, &length);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += {HEX[digest[i] >> 4], HEX[digest[i] & 0xF]};
    return out;
}

// Builds the record the plan should hold for a table file: its name, its address and its digest in
// the md5sum field, with md5 left empty.
OCRModelDownload table_record(const std::string& filename) {
    const auto* file = tolvane::platform::ocr::find_model_file(filename);
    return {file->filename(), file->url(), std::string(file->md5), {}};
}

class OcrModelsTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Using the error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(system_, ec);
    }

    // A record served by the loopback server, with the digest of the given bytes.
    OCRModelDownload served(const std::string& filename, const std::string& bytes) {
        // The digest follows these bytes, so a test can later serve other bytes under the same
        // name to make them fail the check.
        server_.set_file(filename, bytes);
        return {filename, server_.url(filename), md5_of(bytes), {}};
    }

    std::vector<std::string> download(const std::vector<OCRModelDownload>& records,
                                      const std::string& language = "en") {
        tolvane::platform::ocr::TransferLimits limits;
        // The short stall limit keeps the stall test to about a second, and it shows up in the
        // error message as "1 seconds".
        limits.stall_timeout = std::chrono::seconds(1);
        return download_ocr_models(
            language,
            [this](int index, int total, const std::string& name) {
                calls_.emplace_back(index, total, name);
            },
            records, limits);
    }

    [[nodiscard]] std::size_t requests_for(const std::string& path) const {
        std::size_t count = 0;
        // Every attempt to fetch a path counts, whether it is the engine's fetch or the direct
        // request.
        for (const auto& request : server_.requests()) count += request.path == path;
        return count;
    }

    [[nodiscard]] fs::path folder() const { return data_.path() / "ocr_models"; }

    ScopedDataDir data_;
    // Members are built in declaration order, so the temporary folder exists before
    // TESSDATA_PREFIX is set to it.
    fs::path system_ = make_temp_folder("tolvane-tessdata-");
    ScopedEnvironmentVariable tessdata_{"TESSDATA_PREFIX", system_.string()};
    FakeFileServer server_;
    std::vector<std::tuple<int, int, std::string>> calls_;
};

// The plan follows the candidates, source first, and skips any code the table lacks, so "xx"
// leaves English alone.
TEST_F(OcrModelsTest, ThePlanHoldsTheFilesOfBothCandidatesOnceInOrder) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"en", {"eng.traineddata", "deu.traineddata"}},   {"de", {"deu.traineddata", "eng.traineddata"}},
        {"fr", {"fra.traineddata", "eng.traineddata"}},   {"zh", {"chi_sim.traineddata", "eng.traineddata"}},
        {"ha", {"Latin.traineddata", "eng.traineddata"}}, {"xx", {"eng.traineddata"}},
    };
    for (const auto& [language, files] : cases) {
        SCOPED_TRACE(language);
        std::vector<OCRModelDownload> expected;
        for (const std::string& file : files) expected.push_back(table_record(file));
        EXPECT_EQ(ocr_download_plan(language), expected);
    }
    // Without a language, the plan starts with English.
    EXPECT_EQ(ocr_download_plan().front().filename, "eng.traineddata");
}

TEST_F(OcrModelsTest, MissingListsAbsentAndDamagedFilesAndTheDownloadFillsThemFromTheSystemModels) {
    for (const char* name : {"eng.traineddata", "deu.traineddata"})
        fs::copy_file(DEBIAN_MODELS / name, system_ / name);
    // The data folder is still empty, so both files of the English plan count as missing.
    EXPECT_EQ(ocr_missing_downloads("en").size(), 2u);
    fs::copy_file(DEBIAN_MODELS / "eng.traineddata", folder() / "eng.traineddata");
    write_file(folder() / "deu.traineddata", "truncated");
    // The correct English copy is no longer missing, but the truncated German one fails its digest
    // and is listed.
    EXPECT_EQ(ocr_missing_downloads("de"), std::vector<OCRModelDownload>{table_record("deu.traineddata")});

    // No server is involved: the system's copies serve, the damaged file is replaced.
    const auto paths = download({}, "de");
    EXPECT_EQ(paths, (std::vector<std::string>{(folder() / "deu.traineddata").string(),
                                               (folder() / "eng.traineddata").string()}));
    // The callbacks follow the German plan's order, German then English, each with a total of 2.
    EXPECT_EQ(calls_, (decltype(calls_){{1, 2, "deu.traineddata"}, {2, 2, "eng.traineddata"}}))
        << "a present file still gets its callback";
    EXPECT_TRUE(ocr_missing_downloads("de").empty());
    EXPECT_TRUE(ocr_missing_downloads("en").empty());
}

TEST_F(OcrModelsTest, DownloadFetchesMissingAndDamagedFilesAndKeepsGoodOnes) {
    const auto good = served("good.traineddata", "good model");
    const auto missing = served("missing.traineddata", "fresh model");
    const auto damaged = served("damaged.traineddata", "repaired model");
    write_file(folder() / "good.traineddata", "good model");
    write_file(folder() / "damaged.traineddata", "bit rot");

    download({good, missing, damaged});
    // A file whose bytes already match its digest is never requested.
    EXPECT_EQ(requests_for("good.traineddata"), 0u);
    EXPECT_EQ(read_file(folder() / "missing.traineddata"), "fresh model");
    EXPECT_EQ(read_file(folder() / "damaged.traineddata"), "repaired model");
    EXPECT_EQ(calls_.size(), 3u);
}

// The right bytes arrive on the second attempt. The first attempt makes two requests (the engine's
// fetch and the direct request) and the second makes one, three in all. A file that is always
// wrong takes two attempts of two requests each, four in all, and then raises the error.
TEST_F(OcrModelsTest, AFileThatFailsItsDigestIsFetchedAgainAndTwiceIsAnError) {
    // The engine's fetch and the plain request each get the bad bytes once per attempt.
    auto flaky = served("flaky.traineddata", "right");
    server_.set_file_sequence("flaky.traineddata", {"wrong", "wrong", "right"});
    download({flaky});
    EXPECT_EQ(read_file(folder() / "flaky.traineddata"), "right");
    EXPECT_EQ(requests_for("flaky.traineddata"), 3u);

    const auto before = served("before.traineddata", "fine");
    auto bad = served("bad.traineddata", "expected");
    server_.set_file("bad.traineddata", "always wrong");
    try {
        download({before, bad});
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Downloaded OCR model is incomplete or invalid: bad.traineddata");
    }
    EXPECT_EQ(requests_for("bad.traineddata"), 4u);
    EXPECT_FALSE(fs::exists(folder() / "bad.traineddata")) << "a file known to be wrong is not kept";
    // A file finished before the failure stays on disk.
    EXPECT_EQ(read_file(folder() / "before.traineddata"), "fine");
}

// A digest of blanks counts as none, so a file already present is kept and never requested. An
// empty md5sum falls back to md5, trimmed. With neither digest, whatever bytes are fetched are
// kept.
TEST_F(OcrModelsTest, AnEmptyDigestMakesPresenceEnoughAndMd5IsReadInItsPlace) {
    auto any = served("any.traineddata", "served");
    any.md5sum = " ";
    write_file(folder() / "any.traineddata", "whatever is here");
    auto fallback = served("fallback.traineddata", "proper");
    fallback.md5 = " " + fallback.md5sum + " ";
    fallback.md5sum.clear();
    write_file(folder() / "fallback.traineddata", "improper");
    auto unverified = served("unverified.traineddata", "anything goes");
    unverified.md5sum.clear();

    download({any, fallback, unverified});
    EXPECT_EQ(read_file(folder() / "any.traineddata"), "whatever is here");
    EXPECT_EQ(read_file(folder() / "fallback.traineddata"), "proper");
    EXPECT_EQ(read_file(folder() / "unverified.traineddata"), "anything goes");
    EXPECT_EQ(requests_for("any.traineddata"), 0u);
}

// A blank address skips the transfer but still returns the file's path, while a blank name skips
// the record and returns no path. The callback's total counts all three records, so the one
// transfer reports index 2.
TEST_F(OcrModelsTest, RecordsWithoutAddressOrNameAreSkippedWithoutCallback) {
    const auto real = served("real.traineddata", "model");
    const OCRModelDownload no_url{"local.traineddata", "  ", "", ""};
    const OCRModelDownload no_name{" ", server_.url("real.traineddata"), "", ""};
    const auto paths = download({no_url, real, no_name});
    EXPECT_EQ(paths, (std::vector<std::string>{(folder() / "local.traineddata").string(),
                                               (folder() / "real.traineddata").string()}));
    EXPECT_EQ(calls_, (decltype(calls_){{2, 3, "real.traineddata"}})) << "the total counts skipped records";
    EXPECT_EQ(requests_for("real.traineddata"), 1u);
}

TEST_F(OcrModelsTest, TheDirectRequestWithItsUserAgentStandsInWhenTheEnginesFetchFails) {
    const auto record = served("eng.traineddata", "model");
    // fail_once makes the first request fail, so the file arrives through the second, direct
    // request, which must carry the user agent checked below.
    server_.set_fault("eng.traineddata", FileFault::fail_once);
    download({record});
    EXPECT_EQ(read_file(folder() / "eng.traineddata"), "model");
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].user_agent, "Tolvane/1.0");
}

// A failure ends the list: later records are never requested, while files finished earlier stay on
// disk.
TEST_F(OcrModelsTest, AFailedTransferEndsTheDownloadAtOnceKeepingEarlierFiles) {
    const auto first = served("first.traineddata", "one");
    const auto broken = served("broken.traineddata", "two");
    const auto stalled = served("stalled.traineddata", "three");
    const auto never = served("never.traineddata", "four");
    server_.set_fault("broken.traineddata", FileFault::server_error);
    server_.set_fault("stalled.traineddata", FileFault::stall);

    EXPECT_THROW(download({first, broken, never}), std::runtime_error);
    EXPECT_EQ(requests_for("broken.traineddata"), 2u)
        << "the engine's fetch and the direct request, no retry";
    EXPECT_EQ(read_file(folder() / "first.traineddata"), "one");

    try {
        download({stalled, never});
        FAIL() << "a stalled server must end the download";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("sent no data for 1 seconds"), std::string::npos)
            << error.what();
    }
    // A stalled transfer leaves no partial file behind.
    EXPECT_FALSE(fs::exists(folder() / "stalled.traineddata"));
    EXPECT_EQ(requests_for("never.traineddata"), 0u);
}

// A name with a parent-directory step refuses the whole list, so not even the valid first record
// is requested or reported.
TEST_F(OcrModelsTest, ANameThatIsNotPlainRefusesTheWholeListBeforeAnyTransfer) {
    const auto fine = served("fine.traineddata", "model");
    const auto escaping = served("../settings.json", "model");
    EXPECT_THROW(download({fine, escaping}), std::runtime_error);
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_TRUE(calls_.empty());
}

// The check copies English from the system folder into the data folder's ocr_models, reports that
// folder, and reports every file present. The copy also matches the table's record.
TEST_F(OcrModelsTest, TheJobTimeCheckFetchesWhatTheReaderLacks) {
    fs::copy_file(DEBIAN_MODELS / "eng.traineddata", system_ / "eng.traineddata");
    const auto availability = detail::ensure_ocr_models_available({"eng"});
    EXPECT_EQ(availability.folder, folder());
    EXPECT_TRUE(availability.all_present);
    EXPECT_TRUE(
        detail::ocr_model_matches_metadata(folder() / "eng.traineddata", table_record("eng.traineddata")));
    // A language the table does not know needs no file, so nothing counts as present.
    EXPECT_FALSE(detail::ensure_ocr_models_available({"klingon"}).all_present);
}

}  // namespace
