// Decoding several sources together gives each of them exactly the tokens it gets alone, on a
// random model of the size of the published OPUS-MT conversions: padding, finished examples that
// leave the batch and the shared products must change nothing.

#include <gtest/gtest.h>

#include "inference/transformer.h"
#include "inference/translator.h"
#include "support/ct2_model_writer.h"
#include "test_folder.h"

namespace tolvane::testing {
namespace {

using inference::ComputeType;
using inference::Device;
using inference::TranslationOptions;
using inference::Translator;
using Tokens = std::vector<std::string>;

const TestFolder& opus_mt_size_model() {
    static const TestFolder folder;
    static const bool written = [] {
        ModelFolderOptions options;
        options.weight_dtype = DataType::INT8;
        write_model_folder(folder.path(), random_transformer(opus_mt_shape(), 26), options);
        return true;
    }();
    (void)written;
    return folder;
}

// Sources of 1 to 40 tokens, some repeated, each ending with the end token.
std::vector<Tokens> mixed_sources(const Translator& translator) {
    const std::vector<std::string>& vocabulary = translator.model().model().source_vocabulary().tokens();
    std::vector<Tokens> sources;
    for (const std::size_t length : {12, 1, 40, 7, 7, 25, 3, 18, 33, 2, 12, 9}) {
        Tokens source;
        for (std::size_t i = 0; i < length; ++i)
            source.push_back(vocabulary[(sources.size() * 7919 + i * 104729) % (vocabulary.size() - 10) + 5]);
        source.push_back("</s>");
        sources.push_back(std::move(source));
    }
    sources.push_back(sources[3]);
    return sources;
}

TEST(BatchDecoding, EachExampleGetsTheTokensItGetsAlone) {
    struct Threads {
        std::size_t inter, intra;
        std::vector<std::size_t> beams;
    };
    for (const Threads& threads : {Threads{1, 1, {1, 2, 4}}, Threads{3, 2, {2}}}) {
        const Translator translator(opus_mt_size_model().path().string(), Device::CPU, ComputeType::INT8,
                                    threads.inter, threads.intra);
        const std::vector<Tokens> sources = mixed_sources(translator);
        for (const std::size_t beam : threads.beams) {
            TranslationOptions options;
            options.beam_size = beam;
            options.max_decoding_length = 16;
            const auto together = translator.translate_batch(sources, {}, options);
            ASSERT_EQ(together.size(), sources.size());
            for (std::size_t i = 0; i < sources.size(); ++i) {
                const auto alone = translator.translate_batch({sources[i]}, {}, options);
                EXPECT_EQ(together[i].output(), alone.front().output())
                    << "example " << i << ", beam " << beam << ", threads " << threads.inter << "x"
                    << threads.intra;
            }
        }
    }
}

}  // namespace
}  // namespace tolvane::testing
