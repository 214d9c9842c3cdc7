// Runs one file through the handler of its kind with a stand-in model, for checking by hand that
// real files survive: "identity" returns every text unchanged (the output must then equal the
// input in content and structure), "upper" upper-cases its ASCII letters (only the texts a reader
// sees may change, and code must still parse).
//
//     stand_in_translate identity|upper SOURCE DESTINATION
//
// Prints the path written, or the job's error on standard error with exit status 1.

#include <cctype>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "tolvane/file_handlers/base.h"
#include "tolvane/models.h"
#include "tolvane/text_utils.h"
#include "tolvane/translation/backend.h"
#include "tolvane/translation/engine.h"

namespace {

using tolvane::translation::BackendSpec;
using tolvane::translation::TranslationBackend;

class StandInBackend : public TranslationBackend {
public:
    explicit StandInBackend(bool upper) : upper_(upper) {}

    std::string translate_text(const std::string& text, const std::string&, const std::string&) override {
        // A real back end returns its translation trimmed; so does the stand-in.
        std::string out(tolvane::strip_whitespace(text));
        if (upper_) {
            for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return out;
    }

private:
    bool upper_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::string(argv[1]) != "identity" && std::string(argv[1]) != "upper")) {
        std::cerr << "usage: stand_in_translate identity|upper SOURCE DESTINATION\n";
        return 2;
    }
    const bool upper = std::string(argv[1]) == "upper";
    const std::string source = argv[2];
    const std::string destination = argv[3];
    try {
        const tolvane::file_handlers::FileHandler* handler = tolvane::file_handlers::get_handler(source);
        if (!handler) throw std::runtime_error("no handler for " + source);
        tolvane::translation::TranslationRequest request;
        request.source_language = "en";
        request.target_language = "de";
        request.model_path = "stand-in";
        tolvane::translation::TranslationEngine engine(
            request, [upper](const BackendSpec&) { return std::make_unique<StandInBackend>(upper); });
        tolvane::BatchSettings settings;
        std::cout << (*handler)(source, destination, engine, settings) << "\n";
    } catch (const std::exception& error) {
        std::cerr << source << ": " << error.what() << "\n";
        return 1;
    }
    return 0;
}
