/*
 * Converts stored weight types to their byte sizes and names, maps a compute type name to its
 * enumerator and then to the two forms the processor runs, and converts single half and bfloat16
 * values to and from float32 bit by bit. Each function is a pure switch or bit operation with no
 * shared state.
 */
#include "inference/types.h"

#include <bit>
#include <cmath>

namespace tolvane::inference {

// Bytes per stored element; a value outside the enumerators falls out of the switch and yields 0.
std::size_t item_size(DataType type) {
    switch (type) {
        case DataType::FLOAT32:
        case DataType::INT32:
            return 4;
        case DataType::INT16:
        case DataType::FLOAT16:
        case DataType::BFLOAT16:
            return 2;
        case DataType::INT8:
            return 1;
    }
    return 0;
}

std::string_view data_type_name(DataType type) {
    switch (type) {
        case DataType::FLOAT32:
            return "float32";
        case DataType::INT8:
            return "int8";
        case DataType::INT16:
            return "int16";
        case DataType::INT32:
            return "int32";
        case DataType::FLOAT16:
            return "float16";
        case DataType::BFLOAT16:
            return "bfloat16";
    }
    return "unknown";
}

ComputeType compute_type_from_string(std::string_view name) {
    struct Entry {
        std::string_view name;
        ComputeType type;
    };
    static constexpr Entry entries[] = {
        {"default", ComputeType::DEFAULT},
        {"auto", ComputeType::AUTO},
        {"int8", ComputeType::INT8},
        {"int8_float32", ComputeType::INT8_FLOAT32},
        {"int8_float16", ComputeType::INT8_FLOAT16},
        {"int8_bfloat16", ComputeType::INT8_BFLOAT16},
        {"int16", ComputeType::INT16},
        {"float32", ComputeType::FLOAT32},
        {"float16", ComputeType::FLOAT16},
        {"bfloat16", ComputeType::BFLOAT16},
    };
    // Exact, case-sensitive match over the ten names, so "INT8" is rejected.
    for (const Entry& entry : entries) {
        if (entry.name == name) return entry.type;
    }
    throw InferenceError("Unknown compute type '" + std::string(name) +
                         "'; use int8, int8_float32, int8_float16, int8_bfloat16, float32, float16, "
                         "bfloat16, default or auto.");
}

// Every int8 name gives INT8 and every float name FLOAT32 whatever the saved weights are; only
// DEFAULT and AUTO reach the saved type, e.g. DEFAULT with integer weights gives INT8.
ResolvedComputeType resolve_compute_type(ComputeType requested, bool saved_integer_weights) {
    switch (requested) {
        case ComputeType::INT8:
        case ComputeType::INT8_FLOAT32:
        case ComputeType::INT8_FLOAT16:
        case ComputeType::INT8_BFLOAT16:
            return ResolvedComputeType::INT8;
        case ComputeType::FLOAT32:
        case ComputeType::FLOAT16:
        case ComputeType::BFLOAT16:
            return ResolvedComputeType::FLOAT32;
        case ComputeType::INT16:
            throw InferenceError(
                "The int16 compute type is not supported on this processor runtime; use int8 or float32.");
        case ComputeType::DEFAULT:
        case ComputeType::AUTO:
            break;
    }
    return saved_integer_weights ? ResolvedComputeType::INT8 : ResolvedComputeType::FLOAT32;
}

// Widens an IEEE 754 half: the exponent is rebiased from 15 to 127 (+112) and the 10 mantissa bits
// move to the top of float's 23, e.g. 0x3c00 has exponent 15 and mantissa 0, giving (15 + 112) <<
// 23, which is 1.0f.
float half_to_float(uint16_t bits) {
    const uint32_t sign = static_cast<uint32_t>(bits & 0x8000u) << 16;
    const uint32_t exponent = (bits >> 10) & 0x1fu;
    const uint32_t mantissa = bits & 0x3ffu;
    if (exponent == 0) {
        // Zero or subnormal: value = mantissa * 2^-24.
        const float magnitude = std::ldexp(static_cast<float>(mantissa), -24);
        return sign ? -magnitude : magnitude;
    }
    if (exponent == 0x1f) return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

float bfloat16_to_float(uint16_t bits) {
    // Exact: a bfloat16 is the upper half of a float32, so the low 16 bits become zero.
    return std::bit_cast<float>(static_cast<uint32_t>(bits) << 16);
}

uint16_t float_to_half(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    const float magnitude = std::fabs(value);
    if (std::isnan(value)) return static_cast<uint16_t>(sign | 0x7e00u);
    // 65520 lies halfway between the largest half, 65504, and the next step, and that tie rounds
    // to the even side, infinity, as does anything larger.
    if (magnitude >= 65520.0f) return static_cast<uint16_t>(sign | 0x7c00u);
    if (magnitude < 6.103515625e-05f) {
        // Subnormal half: a multiple of 2^-24, rounded to nearest even.
        const float scaled = std::nearbyint(magnitude * 16777216.0f);
        return static_cast<uint16_t>(sign | static_cast<uint16_t>(scaled));
    }
    const uint32_t abs_bits = bits & 0x7fffffffu;
    // Adding 0x0fff plus the lowest kept bit rounds the 13 dropped bits to nearest even; a carry
    // may run into the exponent, which the shift below then picks up.
    const uint32_t rounding = 0x0fffu + ((abs_bits >> 13) & 1u);
    const uint32_t rounded = abs_bits + rounding;
    return static_cast<uint16_t>(sign | (((rounded >> 23) - 112) << 10) | ((rounded >> 13) & 0x3ffu));
}

uint16_t float_to_bfloat16(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    // Plain truncation could leave a NaN with an all-zero mantissa, which reads as infinity;
    // setting a mantissa bit keeps it a NaN.
    if (std::isnan(value)) return static_cast<uint16_t>((bits >> 16) | 0x40u);
    // Same rounding as the half case, over the 16 dropped bits.
    const uint32_t rounding = 0x7fffu + ((bits >> 16) & 1u);
    return static_cast<uint16_t>((bits + rounding) >> 16);
}

}  // namespace tolvane::inference
