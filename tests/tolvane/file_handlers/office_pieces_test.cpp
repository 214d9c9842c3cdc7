#include "tolvane/file_handlers/office_pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tolvane::file_handlers::office {
namespace {

using Texts = std::vector<std::string>;

std::string upper_cased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return text;
}

// A translator that upper-cases what it is given, answers a marked sentence as `answer` says,
// and records every text it is asked for.
struct Recorder {
    std::function<std::string(const std::string&)> answer = [](const std::string& text) { return text; };
    Texts asked;

    TextTranslator translator() {
        return [this](const std::string& text) {
            asked.push_back(text);
            const bool marked = text.find("{{VQSEG") != std::string::npos;
            return upper_cased(marked ? answer(text) : text);
        };
    }
};

TEST(OfficePieces, AMarkedSentenceIsCutBackIntoItsPiecesOrEachPieceGoesAlone) {
    const Texts pieces = {"Click ", "here", " to download"};
    const std::string sentence = "{{VQSEG0}} Click {{VQSEG1}} here {{VQSEG2}} to download";
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> answer;
        Texts asked_after_the_sentence;
    };
    const Texts alone = {"Click", "here", "to download"};
    const Case cases[] = {
        {"markers kept", [](const std::string& text) { return text; }, {}},
        {"markers dropped", [](const std::string&) { return std::string("Click here to download"); }, alone},
        {"markers in another order",
         [](const std::string&) {
             return std::string("{{VQSEG0}} Click {{VQSEG2}} to download {{VQSEG1}} here");
         },
         alone},
        {"words before the first marker",
         [](const std::string&) {
             return std::string("Please {{VQSEG0}} click {{VQSEG1}} here {{VQSEG2}} now");
         },
         alone},
        {"a piece left without words",
         [](const std::string&) {
             return std::string("{{VQSEG0}} {{VQSEG1}} click here {{VQSEG2}} to download");
         },
         alone},
    };
    for (const Case& c : cases) {
        Recorder recorder{c.answer, {}};
        EXPECT_EQ(translate_pieces(pieces, recorder.translator()), (Texts{"CLICK ", "HERE", " TO DOWNLOAD"}))
            << c.name;
        Texts asked = {sentence};
        asked.insert(asked.end(), c.asked_after_the_sentence.begin(), c.asked_after_the_sentence.end());
        EXPECT_EQ(recorder.asked, asked) << c.name;
        EXPECT_EQ(piece_requests(pieces), Texts{sentence}) << c.name;
    }
}

TEST(OfficePieces, SeparatorsCutTheTextAndBlankPiecesStayAsTheyAre) {
    struct Case {
        Texts pieces;
        Texts expected;
        Texts asked;  // also what piece_requests announces
    };
    const Case cases[] = {
        // A tab inside a link cuts it: each stretch goes on its own, marked where pieces meet.
        {{"See ", "one\ttwo", " now"},
         {"SEE ", "ONE\tTWO", " NOW"},
         {"{{VQSEG0}} See {{VQSEG1}} one", "{{VQSEG0}} two {{VQSEG1}} now"}},
        // The spaces between two links are no words; each link is a stretch of its own at the bars.
        {{"Home", " | ", "About", "  ", "Contact"},
         {"HOME", " | ", "ABOUT", "  ", "CONTACT"},
         {"Home", "About", "Contact"}},
        {{"Name", " ", "Value"}, {"NAME", " ", "VALUE"}, {"{{VQSEG0}} Name {{VQSEG1}} Value"}},
        // A break element's piece holds only its character and comes back as it was.
        {{"Total:", "\n", "42 items"}, {"TOTAL:", "\n", "42 ITEMS"}, {"Total:", "42 items"}},
        {{" ", "\t"}, {" ", "\t"}, {}},
        // An empty piece is an item (a slide number): the spaces around it keep one sentence.
        {{"This is slide ", "", " of the deck"},
         {"THIS IS SLIDE ", "", " OF THE DECK"},
         {"{{VQSEG0}} This is slide {{VQSEG1}} of the deck"}},
        // Without an item between them, or all on one side of it, such spaces stand columns apart.
        {{"Name ", " Value"}, {"NAME ", " VALUE"}, {"Name", "Value"}},
        {{"Name  ", "", "Value"}, {"NAME  ", "", "VALUE"}, {"Name", "Value"}},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        EXPECT_EQ(translate_pieces(c.pieces, recorder.translator()), c.expected) << c.pieces[0];
        EXPECT_EQ(recorder.asked, c.asked) << c.pieces[0];
        EXPECT_EQ(piece_requests(c.pieces), c.asked) << c.pieces[0];
    }
}

}  // namespace
}  // namespace tolvane::file_handlers::office
