#pragma once
// Element types of stored weights, the compute types a model can run in, and the error type of the
// runtime. Plain values and free functions; safe from any thread.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tolvane::inference {

// Every failure of the runtime; what() is a complete English sentence.
class InferenceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The ids are the ones written in model.bin.
enum class DataType : uint8_t {
    FLOAT32 = 0,
    INT8 = 1,
    INT16 = 2,
    INT32 = 3,
    FLOAT16 = 4,
    BFLOAT16 = 5,
};

enum class Device { CPU };

// The names a caller may ask for. On the processor every int8 variant runs as int8 weights with
// float32 activations, and every float variant as float32.
enum class ComputeType {
    DEFAULT,  // int8 when the saved weights are integers, float32 otherwise
    AUTO,     // same as DEFAULT on the processor
    INT8,
    INT8_FLOAT32,
    INT8_FLOAT16,
    INT8_BFLOAT16,
    INT16,
    FLOAT32,
    FLOAT16,
    BFLOAT16,
};

// What the matrix products actually run in.
enum class ResolvedComputeType { INT8, FLOAT32 };

std::size_t item_size(DataType type);
std::string_view data_type_name(DataType type);
// Accepts "default", "auto", "int8", "int8_float32", "int8_float16", "int8_bfloat16", "int16",
// "float32", "float16", "bfloat16"; throws InferenceError on anything else.
ComputeType compute_type_from_string(std::string_view name);
// The processor form of a requested compute type; saved_integer_weights decides DEFAULT and AUTO.
ResolvedComputeType resolve_compute_type(ComputeType requested, bool saved_integer_weights);

float half_to_float(uint16_t bits);
float bfloat16_to_float(uint16_t bits);
// Round to nearest even, as converters write them.
uint16_t float_to_half(float value);
uint16_t float_to_bfloat16(float value);

}  // namespace tolvane::inference
