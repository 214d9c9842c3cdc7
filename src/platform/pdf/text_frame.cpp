/*
 * Computes a text frame's unit vectors from its angle and mirroring, and moves points between page
 * space and the frame by projecting them onto those vectors.
 */
#include "platform/pdf/text_frame.h"

#include <cmath>

namespace tolvane::platform::pdf {

namespace {
constexpr double PI = 3.14159265358979323846;
}

std::array<double, 2> TextFrame::along() const {
    const double radians = angle * PI / 180.0;
    // Page y grows downward, so a counter-clockwise turn makes the y component negative: at 90
    // degrees along is (0, -1), up the page.
    return {std::cos(radians), -std::sin(radians)};
}

std::array<double, 2> TextFrame::down() const {
    const std::array<double, 2> a = along();
    // For upright text along (1, 0) gives down (0, 1), toward the page's bottom; mirroring flips
    // it to (0, -1).
    return mirrored ? std::array<double, 2>{a[1], -a[0]} : std::array<double, 2>{-a[1], a[0]};
}

std::array<double, 2> TextFrame::to_frame(double x, double y) const {
    const std::array<double, 2> a = along();
    const std::array<double, 2> d = down();
    // Dot products with the two orthonormal vectors, so to_page undoes this exactly.
    return {x * a[0] + y * a[1], x * d[0] + y * d[1]};
}

std::array<double, 2> TextFrame::to_page(double x, double y) const {
    const std::array<double, 2> a = along();
    const std::array<double, 2> d = down();
    // The point rebuilt as x along plus y down.
    return {x * a[0] + y * d[0], x * a[1] + y * d[1]};
}

}  // namespace tolvane::platform::pdf
