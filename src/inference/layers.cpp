/*
 * Builds the Transformer's layers over a loaded Model: each constructor looks up its variables by
 * scope name, checks their type and shape through model.fail (which throws), and keeps raw
 * pointers into them. Dense::forward takes one of two paths: a float32 product with gemm_f32, or,
 * for int8 weights, quantising the input per row into this thread's scratch, an integer product
 * with the lazily made compensation, and dequantisation with scales, bias and activation in one
 * pass. quantize_input, integer_product_columns and dequantize_columns run those same int8 steps
 * one block of columns at a time. embeddings_scale reads the optional attribute that sets the
 * embeddings' multiplier.
 */
#include "inference/layers.h"

#include <cmath>

namespace tolvane::inference {

namespace {

// The quantised input and the int32 product of the last Dense call on this thread. Buffers only
// grow, so steady decoding allocates nothing.
struct ProductScratch {
    std::vector<uint8_t> input;
    std::vector<float> row_scales;
    std::vector<int32_t> product;
};

// Returns this thread's scratch grown to at least the requested sizes. Its contents are whatever
// the last call on this thread left, and pointers into it hold only until a later call grows a
// buffer, because resize may reallocate.
ProductScratch& product_scratch(int64_t rows, int64_t input_size, int64_t output_size) {
    thread_local ProductScratch scratch;
    auto grow = [](auto& buffer, int64_t size) {
        // Buffers never shrink: a call for 8 rows and then one for 2 rows keeps room for 8 rows of
        // input.
        if (buffer.size() < static_cast<std::size_t>(size)) buffer.resize(static_cast<std::size_t>(size));
    };
    grow(scratch.input, rows * input_size);
    grow(scratch.row_scales, rows);
    grow(scratch.product, rows * output_size);
    return scratch;
}

// For the shape {512, 1024} this gives "[512, 1024]"; a scalar gives "[]".
std::string shape_text(const Variable& variable) {
    std::string text = "[";
    for (std::size_t i = 0; i < variable.shape.size(); ++i) {
        if (i) text += ", ";
        text += std::to_string(variable.shape[i]);
    }
    return text + "]";
}

// Returns only a float32 rank-1 variable of exactly `size` values; anything else ends in
// model.fail, which throws.
const Variable& vector_variable(const Model& model, const std::string& name, int64_t size) {
    const Variable& variable = model.get(name);
    if (variable.dtype != DataType::FLOAT32 || variable.rank() != 1 || variable.dim(0) != size) {
        model.fail("the variable '" + name + "' is " + std::string(data_type_name(variable.dtype)) + " " +
                   shape_text(variable) + " but must be float32 [" + std::to_string(size) + "]");
    }
    return variable;
}

}  // namespace

// A size of 0 skips that check, and the dimension is then taken from the weight: Dense(model,
// scope, 512) over a [512, 2048] weight gets an input size of 2048.
Dense::Dense(const Model& model, const std::string& scope, int64_t output_size, int64_t input_size)
    : scope_(scope) {
    const std::string name = scope + "/weight";
    const Variable& weight = model.get(name);
    if (weight.rank() != 2 || (output_size > 0 && weight.dim(0) != output_size) ||
        (input_size > 0 && weight.dim(1) != input_size)) {
        model.fail("the weight '" + name + "' has the shape " + shape_text(weight) + " but must be [" +
                   (output_size > 0 ? std::to_string(output_size) : "any") + ", " +
                   (input_size > 0 ? std::to_string(input_size) : "any") + "]");
    }
    output_size_ = weight.dim(0);
    input_size_ = weight.dim(1);
    // The rounding mode that quantize_rows_u8 uses for the inputs, fixed by the model.
    round_ = model.round_before_cast();
    // int8 weights need a float32 scale with one value per output row. The compensation object is
    // only allocated here; compensation() fills it later.
    if (weight.dtype == DataType::INT8) {
        weight_s8_ = weight.values<int8_t>();
        weight_scale_ = vector_variable(model, name + "_scale", output_size_).values<float>();
        compensation_ = std::make_unique<Compensation>();
    } else {
        weight_f32_ = weight.values<float>();
    }
    // The bias is optional, but when present it must be float32 [output_size].
    if (model.contains(scope + "/bias"))
        bias_ = vector_variable(model, scope + "/bias", output_size_).values<float>();
}

// call_once fills the values on the first call from any thread; concurrent callers wait for it, so
// the const layer can be shared across threads. Only the int8 paths call this, and only int8
// weights have compensation_ allocated.
const int32_t* Dense::compensation() const {
    std::call_once(compensation_->made, [this] {
        compensation_->values.resize(static_cast<std::size_t>(output_size_));
        ops::shift_compensation(weight_s8_, output_size_, input_size_, compensation_->values.data());
    });
    return compensation_->values.data();
}

void Dense::forward(const float* x, int64_t rows, float* y, std::optional<ops::Activation> activation) const {
    // With no rows, nothing runs: neither the scratch nor the compensation is touched.
    if (rows == 0) return;
    if (weight_f32_) {
        // x and W both have input_size_ as their leading dimension, because W is [out, in] and is
        // multiplied transposed. Bias and activation then run as separate passes over y.
        ops::gemm_f32(x, input_size_, weight_f32_, input_size_, y, output_size_, rows, output_size_,
                      input_size_);
        if (bias_) ops::add_bias(y, rows, output_size_, bias_);
        if (activation) ops::apply_activation(*activation, y, rows * output_size_);
        return;
    }
    // The three steps must run in this order: each one reads the buffer that the one before it
    // filled in the same scratch.
    ProductScratch& scratch = product_scratch(rows, input_size_, output_size_);
    ops::quantize_rows_u8(x, rows, input_size_, scratch.input.data(), scratch.row_scales.data(), round_);
    ops::gemm_u8s8(scratch.input.data(), weight_s8_, compensation(), scratch.product.data(), rows, output_size_,
                   input_size_);
    ops::dequantize_product(scratch.product.data(), rows, output_size_, scratch.row_scales.data(),
                            weight_scale_, bias_, y, activation);
}

void Dense::quantize_input(const float* x, int64_t rows, uint8_t* input, float* row_scales) const {
    // This is the same quantisation as forward, so block products built from this input match
    // forward's exactly.
    ops::quantize_rows_u8(x, rows, input_size_, input, row_scales, round_);
}

void Dense::integer_product_columns(const uint8_t* input, int64_t rows, int64_t first, int64_t count,
                                    int32_t* products) const {
    // Output columns first .. first + count are weight rows, so they start at first * input_size_.
    // For example, first 256 with an input size of 512 starts 131072 weights in, and their
    // compensation starts at entry 256. products is [rows, count].
    ops::gemm_u8s8(input, weight_s8_ + first * input_size_, compensation() + first, products, rows, count,
                   input_size_);
}

float Dense::dequantize_columns(const int32_t* products, float row_scale, int64_t first, int64_t count,
                                float* y) const {
    // Handles one row: row_scale is that row's value from quantize_input, and the weight scales
    // and bias are offset to `first` like the products.
    return ops::dequantize_row_max(products, count, row_scale, weight_scale_ + first,
                                   bias_ ? bias_ + first : nullptr, y);
}

// Runs only the product for benchmarking, and the result is thrown away. The int8 path multiplies
// whatever is in this thread's scratch: zeros from growth, or the data of an earlier call.
void Dense::product_only(int64_t rows) const {
    if (weight_f32_) {
        thread_local std::vector<float> input;
        thread_local std::vector<float> output;
        if (input.size() < static_cast<std::size_t>(rows * input_size_))
            input.resize(rows * input_size_, 0.5f);
        if (output.size() < static_cast<std::size_t>(rows * output_size_)) output.resize(rows * output_size_);
        ops::gemm_f32(input.data(), input_size_, weight_f32_, input_size_, output.data(), output_size_, rows,
                      output_size_, input_size_);
        return;
    }
    ProductScratch& scratch = product_scratch(rows, input_size_, output_size_);
    ops::gemm_u8s8(scratch.input.data(), weight_s8_, compensation(), scratch.product.data(), rows,
                   output_size_, input_size_);
}

LayerNorm::LayerNorm(const Model& model, const std::string& scope, int64_t depth)
    : depth_(depth), epsilon_(model.config().layer_norm_epsilon) {
    gamma_ = vector_variable(model, scope + "/gamma", depth).values<float>();
    // A missing beta gets its own message here; get would only report a missing variable.
    if (!model.contains(scope + "/beta")) {
        model.fail("the layer norm '" + scope +
                   "' has no beta: RMS normalisation is not supported by this runtime");
    }
    beta_ = vector_variable(model, scope + "/beta", depth).values<float>();
}

void LayerNorm::forward(const float* x, int64_t rows, float* y) const {
    ops::layer_norm(x, gamma_, beta_, epsilon_, rows, depth_, y);
}

void LayerNorm::add_and_normalise(const float* sublayer, int64_t rows, float* x) const {
    // Writes norm(x + sublayer) into x in place, so x holds the residual stream both before and
    // after the call.
    ops::add_layer_norm(sublayer, x, gamma_, beta_, epsilon_, rows, depth_);
}

Embeddings::Embeddings(const Model& model, const std::string& scope) : scope_(scope) {
    const std::string name = scope + "/weight";
    const Variable& weight = model.get(name);
    // Only the rank is checked; the vocabulary size and depth are taken from the weight as they
    // are.
    if (weight.rank() != 2) model.fail("the embeddings '" + name + "' have the shape " + shape_text(weight));
    rows_ = weight.dim(0);
    depth_ = weight.dim(1);
    if (weight.dtype == DataType::INT8) {
        weight_s8_ = weight.values<int8_t>();
        weight_scale_ = vector_variable(model, name + "_scale", rows_).values<float>();
    } else {
        weight_f32_ = weight.values<float>();
    }
}

void Embeddings::lookup(const int32_t* ids, int64_t count, float scale, float* out) const {
    for (int64_t i = 0; i < count; ++i) {
        const int32_t id = ids[i];
        // Every id is checked before its row is written, so rows before a bad id are already in
        // `out` when the error is thrown. The error is InferenceError rather than model.fail,
        // because the model itself is valid.
        if (id < 0 || id >= rows_) {
            throw InferenceError("Token id " + std::to_string(id) + " is outside the " +
                                 std::to_string(rows_) + " rows of the embeddings '" + scope_ + "'.");
        }
        float* row = out + i * depth_;
        if (weight_f32_) {
            const float* source = weight_f32_ + static_cast<int64_t>(id) * depth_;
            for (int64_t k = 0; k < depth_; ++k) row[k] = source[k];
        } else {
            const int8_t* source = weight_s8_ + static_cast<int64_t>(id) * depth_;
            const float row_scale = weight_scale_[id];
            // An int8 row is divided by its own scale: a stored 64 with a row scale of 128 gives
            // 0.5.
            for (int64_t k = 0; k < depth_; ++k) row[k] = static_cast<float>(source[k]) / row_scale;
        }
        // The multiply is skipped when the factor is exactly 1.
        if (scale != 1.0f) ops::scale(row, depth_, scale);
    }
}

PositionEncoder::PositionEncoder(const Model& model, const std::string& scope, int64_t depth)
    : depth_(depth) {
    const std::string name = scope + "/position_encodings/encodings";
    // A saved table must be float32 [any, depth]. Without one, depth must be even so that sin and
    // cos halves pair up, and at least 4 because add divides by half - 1: a depth of 2 would
    // divide by zero.
    if (const Variable* table = model.find(name)) {
        if (table->dtype != DataType::FLOAT32 || table->rank() != 2 || table->dim(1) != depth) {
            model.fail("the position table '" + name + "' has the shape " + shape_text(*table) +
                       " but must be [any, " + std::to_string(depth) + "]");
        }
        table_ = table->values<float>();
        rows_ = table->dim(0);
    } else if (depth % 2 != 0 || depth < 4) {
        model.fail("positions cannot be generated for the odd or tiny model depth " + std::to_string(depth));
    }
}

void PositionEncoder::add(float* x, int64_t position) const {
    if (table_) {
        // The table bounds the position; the generated sinusoid has no upper limit.
        if (position >= rows_) {
            throw InferenceError(
                "No position encodings are defined for positions >= " + std::to_string(rows_) +
                ", but got position " + std::to_string(position) + ".");
        }
        ops::add(table_ + position * depth_, x, depth_);
        return;
    }
    // Models saved without a table use the sinusoid [sin | cos] with the time shifted by one.
    const int64_t half = depth_ / 2;
    // The frequencies exp(-i * step) fall from 1 at i = 0 to 1/10000 at i = half - 1. For depth
    // 512, half is 256 and step = ln(10000) / 255 ≈ 0.0361.
    const double step = std::log(10000.0) / static_cast<double>(half - 1);
    for (int64_t i = 0; i < half; ++i) {
        // Position 0 uses time 1, so its first angle is 1.0, which adds sin 0.841 and cos 0.540.
        const double angle = static_cast<double>(position + 1) * std::exp(-static_cast<double>(i) * step);
        x[i] += static_cast<float>(std::sin(angle));
        x[half + i] += static_cast<float>(std::cos(angle));
    }
}

float embeddings_scale(const Model& model, const std::string& scope, const std::string& embeddings_scope,
                       int64_t depth) {
    // With no attribute at all the factor is sqrt(depth): about 22.63 for depth 512.
    // attribute_type also tries the name's last part alone.
    const float square_root = std::sqrt(static_cast<float>(depth));
    std::string name = scope + "/scale_embeddings";
    auto type = model.attribute_type(name);
    if (!type) {
        // Older files set the flag on the embeddings themselves.
        name = embeddings_scope + "/multiply_by_sqrt_depth";
        type = model.attribute_type(name);
    }
    if (!type) return square_root;
    // scalar_attribute throws unless the attribute holds exactly one value.
    const double value = *model.scalar_attribute(name);
    // A floating attribute is the factor itself (0.5 gives 0.5). An integer attribute is a flag:
    // non-zero gives sqrt(depth), zero gives 1.
    if (*type == DataType::FLOAT32 || *type == DataType::FLOAT16 || *type == DataType::BFLOAT16) {
        return value != 1.0 ? static_cast<float>(value) : 1.0f;
    }
    return value != 0.0 ? square_root : 1.0f;
}

}  // namespace tolvane::inference
