#pragma once
// The failure of the OCR engine layer: a model file that cannot be loaded or fetched, an image it
// cannot read. The message is English and says which file.

#include <stdexcept>

namespace tolvane::platform::ocr {

class OcrError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tolvane::platform::ocr
