/*
 * Tests the batch runner's naming and request-building helpers without running a translation job.
 * The helpers cover output paths built from the settings and a source path, job type labels chosen
 * by suffix, detection of a leftover output, the glossary and translation request built for one
 * job, and the target summary. Each test either builds a BatchRunner with an empty file list and
 * the output folder "C:/out", or calls the detail functions directly. It then compares the results
 * with literal expected strings or JSON.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/data_dir.h"
#include "tolvane/services/batch_runner.h"

namespace fs = std::filesystem;
using tolvane::BatchSettings;
using tolvane::DictionaryEntry;
using tolvane::Json;
using tolvane::services::BatchRunner;
using tolvane::services::EnginePlan;
namespace detail = tolvane::services::detail;

namespace {

// Only the output mode and PDF export format are set, so every other field keeps its default, and
// the naming cases below rely on those defaults.
BatchSettings with_mode(const std::string& output_mode, const std::string& pdf_export_format = "pdf") {
    BatchSettings settings;
    settings.output_mode = output_mode;
    settings.pdf_export_format = pdf_export_format;
    return settings;
}

TEST(OutputNames, FollowTheSlugTheTargetAndTheLowerCaseSuffix) {
    struct Case {
        std::string output_mode;
        std::string pdf_export_format;
        std::string source;
        std::string target;
        std::string expected;
    };
    // Worked rules from these rows: spaces become underscores and the suffix is lower-cased
    // ("Quarterly Report.DOCX" gives "Quarterly_Report_de.docx"). A leading dot is dropped and the
    // rest after the next dot stays a suffix (".env.local" gives "env_de.local"). A name with no
    // letters falls back to "export". A PDF source takes its suffix from pdf_export_format, where
    // "docx" still yields ".txt". An empty target adds no "_" part.
    const Case cases[] = {
        {"new_folder", "pdf", "C:/in/Quarterly Report.DOCX", "de", "C:/out/Quarterly_Report_de.docx"},
        {"custom", "pdf", "/in/Notes.TXT", "fr", "C:/out/Notes_fr.txt"},
        {"new_folder", "pdf", "/in/.env", "de", "C:/out/env_de"},
        {"new_folder", "pdf", "/in/.ENV", "de", "C:/out/ENV_de"},
        {"new_folder", "pdf", "/in/.env.local", "de", "C:/out/env_de.local"},
        {"new_folder", "pdf", "/in/README", "de", "C:/out/README_de"},
        {"new_folder", "pdf", "/in/archive.", "de", "C:/out/archive_de"},
        {"new_folder", "pdf", "/in/日本語.txt", "de", "C:/out/日本語_de.txt"},
        {"new_folder", "pdf", "/in/Ελληνικά.txt", "de", "C:/out/Ελληνικά_de.txt"},
        {"new_folder", "pdf", "/in/Отчёт 2024.docx", "de", "C:/out/Отчёт_2024_de.docx"},
        {"new_folder", "pdf", "/in/Grüße aus Köln.md", "de", "C:/out/Grüße_aus_Köln_de.md"},
        {"new_folder", "pdf", "/in/★☆.md", "de", "C:/out/export_de.md"},
        {"new_folder", "pdf", "/in/Photo.PNG", "fr", "C:/out/Photo_fr.png"},
        {"new_folder", "pdf", "/in/Report.PDF", "de", "C:/out/Report_de.pdf"},
        {"new_folder", "txt", "/in/Report.PDF", "de", "C:/out/Report_de.txt"},
        {"new_folder", "docx", "/in/report.pdf", "de", "C:/out/report_de.txt"},
        {"new_folder", "txt", "/in/notes.txt", "", "C:/out/notes.txt"},
        {"same_folder", "pdf", "/data/in/sub/Book.html", "ja", "/data/in/sub/Book_ja.html"},
    };
    for (const Case& c : cases) {
        // A runner is built per case because the output mode is fixed at construction; no files
        // are queued since naming needs only the settings and the output folder.
        const BatchRunner runner(with_mode(c.output_mode, c.pdf_export_format), {}, "C:/out");
        EXPECT_EQ(runner.build_output_path(c.source, c.target), c.expected) << c.source;
    }
    // In "same_folder" mode the root is the source's own folder and the given "C:/out" is ignored;
    // in "custom" mode it is the folder passed in.
    const BatchRunner same_folder(with_mode("same_folder"), {}, "C:/out");
    EXPECT_EQ(same_folder.resolve_output_root("/data/in/a.txt", "de"), "/data/in");
    const BatchRunner custom(with_mode("custom"), {}, "/chosen");
    EXPECT_EQ(custom.resolve_output_root("/data/in/a.txt", "de"), "/chosen");
}

TEST(OutputNames, JobTypesFollowTheSuffix) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.txt", "Text"},      {"a.MD", "Text"},
        {"a.json", "JSON"},     {"a.js", "JavaScript"},
        {"a.jsx", "React JSX"}, {"a.po", "PO"},
        {"a.py", "Python"},     {"a.html", "HTML"},
        {"a.htm", "HTML"},      {"a.ts", "TypeScript"},
        {"a.tsx", "React TSX"}, {"a.toml", "TOML"},
        {"a.yaml", "YAML"},     {"a.yml", "YAML"},
        {"a.ini", "INI"},       {"a.cfg", "CFG"},
        {".env", "ENV"},        {".Env", "ENV"},
        {"prod.env", "ENV"},    {"a.properties", "Properties"},
        {"a.docx", "DOCX"},     {"a.xlsx", "XLSX"},
        {"a.pptx", "PPTX"},     {"a.PDF", "PDF"},
        {"Photo.PNG", "PNG"},   {"scan.tiff", "TIFF"},
        {"README", "File"},     {"archive.", "File"},
        {"data.xyz", "XYZ"},
    };
    // Suffixes match without regard to case; ".env", ".Env" and "prod.env" all count as ENV. A
    // name with no suffix or only a trailing dot is "File", and an unknown suffix such as "xyz"
    // becomes its upper-cased form "XYZ".
    for (const auto& [path, type] : cases) EXPECT_EQ(detail::job_type_for_path(path), type) << path;
}

TEST(OutputNames, APartialOutputIsWhateverExistsAtThePlannedPath) {
    const tolvane::testing::ScopedDataDir dir;
    const fs::path file = dir.path() / "half.txt";
    tolvane::testing::write_file(file, "half");
    // An empty path and a missing file both give "", while anything at the path, a folder
    // included, is returned unchanged.
    EXPECT_EQ(detail::existing_partial_output(""), "");
    EXPECT_EQ(detail::existing_partial_output((dir.path() / "none.txt").string()), "");
    EXPECT_EQ(detail::existing_partial_output(file.string()), file.string());
    EXPECT_EQ(detail::existing_partial_output(dir.path().string()), dir.path().string());
}

TEST(JobRequest, TheGlossaryKeepsTheLastRowOfEachSourceTerm) {
    const std::vector<DictionaryEntry> rows = {
        {"Save", "de", "Speichern"}, {"Open", "", "Öffnen"}, {"Save", "fr", "Enregistrer"},
        {"", "de", "Leer"},          {"Close", "de", ""},
    };
    // Rows with an empty source term or empty target text are dropped. A later row for the same
    // term replaces the earlier one instead of merging, so "Save" keeps only "fr". An empty
    // language code is kept as a key.
    EXPECT_EQ(detail::glossary_from_dictionary(rows),
              Json::parse(R"({"Save": {"fr": "Enregistrer"}, "Open": {"": "Öffnen"}})"));
    EXPECT_EQ(detail::glossary_from_dictionary({}), Json::object());
}

TEST(JobRequest, CarriesTheSettingsAndThePlan) {
    BatchSettings settings;
    settings.source_language = "fr";
    settings.dictionary_entries = {{"Save", "de", "Speichern"}, {"Save", "fr", "Enregistrer"}};
    settings.keyword_list = "Tolvane\nACME";
    settings.protection_patterns = "\\d+";
    settings.model_name = "opus-auto";
    settings.threads = 3;
    settings.speed_profile = "fast";
    // The positional fields map onto the request as asserted below: model path, family, pivot
    // language, pivot model path and pivot family; the leading "pivot" value is not checked.
    const EnginePlan plan{"pivot", "/m/fr-en", "marian", "en", "/m/en-de", "marian"};

    const auto request = detail::build_translation_request(settings, "de", plan);
    EXPECT_EQ(request.source_language, "fr");
    EXPECT_EQ(request.target_language, "de");
    // Every job gets every row; the engine picks the value for its own language.
    EXPECT_EQ(request.glossary_entries, Json::parse(R"({"Save": {"fr": "Enregistrer"}})"));
    EXPECT_EQ(request.keyword_lines, "Tolvane\nACME");
    EXPECT_EQ(request.protection_patterns, "\\d+");
    EXPECT_TRUE(request.include_default_protection);
    EXPECT_EQ(request.model_name, "opus-auto");
    EXPECT_EQ(request.model_path, "/m/fr-en");
    EXPECT_EQ(request.model_family, "marian");
    EXPECT_EQ(request.pivot_language, "en");
    EXPECT_EQ(request.pivot_model_path, "/m/en-de");
    EXPECT_EQ(request.pivot_model_family, "marian");
    EXPECT_EQ(request.threads, 3);
    EXPECT_EQ(request.speed_profile, "fast");

    // Default protection is off only for "all_text"; "auto", "code" and an empty mode all keep it
    // on.
    for (const auto& [mode, protection] :
         {std::pair{"all_text", false}, {"auto", true}, {"", true}, {"code", true}}) {
        settings.translation_mode = mode;
        EXPECT_EQ(detail::build_translation_request(settings, "de", plan).include_default_protection,
                  protection)
            << mode;
    }
}

TEST(JobRequest, TheTargetSummaryListsTenCodes) {
    using Strings = std::vector<std::string>;
    EXPECT_EQ(detail::summarize_targets({}), "");
    EXPECT_EQ(detail::summarize_targets({"de"}), "de");
    // Up to ten codes are joined with ", "; an eleventh code switches to a count, so eleven codes
    // end in "j, and 1 more".
    const Strings ten = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    EXPECT_EQ(detail::summarize_targets(ten), "a, b, c, d, e, f, g, h, i, j");
    Strings eleven = ten;
    eleven.push_back("k");
    EXPECT_EQ(detail::summarize_targets(eleven), "a, b, c, d, e, f, g, h, i, j, and 1 more");
}

}  // namespace
