// The back end's rules that need no model: speed profiles, token limits, slicing, prefixes and the
// M2M100 language table.

#include <gtest/gtest.h>

#include "tolvane/constants.h"
#include "tolvane/translation/ctranslate2_backend.h"

namespace tolvane::translation {
namespace {

TEST(CTranslate2BackendRules, SpeedProfilesGiveThreadsAndBeam) {
    struct Case {
        const char* profile;
        int requested;
        int processors;
        SpeedSettings expected;
    };
    const Case cases[] = {
        // "fast" takes the processors, at most 8, whatever the request.
        {"fast", 4, 1, {1, 1}},
        {"fast", 4, 2, {2, 1}},
        {"fast", 1, 16, {8, 1}},
        {"  FAST ", 4, 16, {8, 1}},
        // "accurate": the request, at most 2 and at most the processors.
        {"accurate", 4, 1, {1, 4}},
        {"accurate", 4, 2, {2, 4}},
        {"Accurate", 4, 16, {2, 4}},
        {"accurate", 1, 16, {1, 4}},
        // Every other name is "balanced": the request, at most 4 and at most the processors.
        {"balanced", 4, 1, {1, 2}},
        {"balanced", 4, 2, {2, 2}},
        {"balanced", 4, 16, {4, 2}},
        {"balanced", 8, 16, {4, 2}},
        {"", 3, 16, {3, 2}},
        {"turbo", 16, 16, {4, 2}},
        {"BALANCED", 2, 16, {2, 2}},
        // A request of 0 (or less) counts as 1; a processor count below 1 counts as 1.
        {"balanced", 0, 16, {1, 2}},
        {"accurate", -3, 16, {1, 4}},
        {"fast", 4, 0, {1, 1}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(detail::speed_settings(test.profile, test.requested, test.processors), test.expected)
            << "'" << test.profile << "' request " << test.requested << " on " << test.processors;
    }
    EXPECT_GE(detail::processor_count(), 1);
}

TEST(CTranslate2BackendRules, InputTokenLimitByFamilyAndModelLength) {
    struct Case {
        const char* family;
        std::optional<std::int64_t> model_max_length;
        std::size_t limit;
    };
    const Case cases[] = {
        {"m2m100", 1024, 960}, {"m2m100", 100, 64},      {"m2m100", 10, 448},  {"m2m100", 100000, 448},
        {"m2m100", 64, 64},    {"m2m100", 99999, 99935}, {"m2m100", 63, 448},  {"m2m100", std::nullopt, 448},
        {"other", 512, 448},   {"marian", 1024, 448},    {"marian", 100, 448}, {"marian", std::nullopt, 448},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(detail::input_token_limit(test.family, test.model_max_length), test.limit)
            << test.family << " " << test.model_max_length.value_or(-1);
    }
}

TEST(CTranslate2BackendRules, SlicesOfExactlyTheLimitAndAShorterLast) {
    std::vector<std::string> tokens;
    for (int i = 0; i < 1000; ++i) tokens.push_back("t" + std::to_string(i));
    const auto slices = detail::slice_tokens(tokens, 448);
    ASSERT_EQ(slices.size(), 3U);
    EXPECT_EQ(slices[0].size(), 448U);
    EXPECT_EQ(slices[1].size(), 448U);
    EXPECT_EQ(slices[2].size(), 104U);
    EXPECT_EQ(slices[1].front(), "t448");
    EXPECT_EQ(slices[2].back(), "t999");
    EXPECT_EQ(detail::slice_tokens(tokens, 1000).size(), 1U);
    EXPECT_TRUE(detail::slice_tokens({}, 448).empty());
}

TEST(CTranslate2BackendRules, SlicesFitThePositionTableAndTheRuntimeInputLength) {
    struct Case {
        std::size_t limit;
        std::optional<std::int64_t> encoder_positions;
        std::size_t max_input_length;
        std::size_t runtime_added;
        std::size_t slice;
    };
    const Case cases[] = {
        {448, 512, 1024, 0, 448},           // an OPUS-MT model: the limit holds
        {448, 512, 1024, 1, 448},           // the runtime's own end token still fits
        {448, 256, 1024, 0, 256},           // a short table shortens the slice
        {448, 256, 1024, 1, 255},           // ... by the tokens the runtime adds as well
        {448, std::nullopt, 1024, 0, 448},  // a generated table has no end
        {960, 1024, 1024, 0, 960},          // M2M100
        {4000, 8192, 1024, 1, 1023},        // the runtime would cut a longer source
        {4000, std::nullopt, 0, 1, 4000},   // no input length at all
        {448, 1, 1024, 1, 1},               // never below one token
    };
    for (const Case& test : cases) {
        EXPECT_EQ(detail::slice_length(test.limit, test.encoder_positions, test.max_input_length,
                                       test.runtime_added),
                  test.slice)
            << test.limit << " " << test.encoder_positions.value_or(-1) << " " << test.runtime_added;
    }
}

TEST(CTranslate2BackendRules, DecodingLengthLeavesRoomForAFullSliceWithinTheDecoderTable) {
    EXPECT_EQ(detail::decoding_length(448, 512), 512U);
    EXPECT_EQ(detail::decoding_length(960, 1024), 1024U);
    EXPECT_EQ(detail::decoding_length(100, 1024), 256U);
    EXPECT_EQ(detail::decoding_length(448, std::nullopt), 896U);
    EXPECT_EQ(detail::decoding_length(15, 16), 16U);
}

TEST(CTranslate2BackendRules, SliceResultsJoinWithOneSpaceWithoutEmptyOnes) {
    EXPECT_EQ(detail::join_slice_results({"eins zwei", "", "drei", ""}), "eins zwei drei");
    EXPECT_EQ(detail::join_slice_results({"", ""}), "");
}

TEST(CTranslate2BackendRules, PrefixIsDroppedOnlyWhenTheHypothesisBeginsWithIt) {
    using Tokens = std::vector<std::string>;
    EXPECT_EQ(detail::without_prefix({"__de__", "▁hallo"}, {"__de__"}), (Tokens{"▁hallo"}));
    EXPECT_EQ(detail::without_prefix({"▁hallo", "__de__"}, {"__de__"}), (Tokens{"▁hallo", "__de__"}));
    EXPECT_EQ(detail::without_prefix({"▁hallo"}, {}), (Tokens{"▁hallo"}));
    EXPECT_EQ(detail::without_prefix({}, {"__de__"}), Tokens{});
}

TEST(CTranslate2BackendRules, M2M100TableMapsEverySupportedCodeToItself) {
    const auto& table = M2M100_LANGUAGE_CODES();
    ASSERT_EQ(table.size(), LANGUAGE_LABELS.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].first, LANGUAGE_LABELS[i].code);
        EXPECT_EQ(table[i].second, LANGUAGE_LABELS[i].code);
    }
    EXPECT_EQ(detail::m2m100_code("de"), "de");
    EXPECT_EQ(detail::m2m100_code("ilo"), "ilo");
    for (const char* outside : {"xx", "", "DE", "zh-TW", "pt_BR"}) {
        EXPECT_EQ(detail::m2m100_code(outside), std::nullopt) << outside;
    }
}

}  // namespace
}  // namespace tolvane::translation
