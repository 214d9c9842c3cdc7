#pragma once
// Resizing images with a convolution filter whose support widens with the reduction, so that an
// image made smaller is averaged rather than sampled and shows no aliasing. Alpha is premultiplied
// while filtering, so the colour of transparent pixels never bleeds into visible ones. Each result
// is kept within the range of the input samples under its own footprint: the filters' overshoot
// would otherwise draw light halos around dark text (and dark ones around light text), which
// survive erasing the text and show as ghosts of it.
//
// The image is resized output row by output row, so that beside the input and the result only a
// few rows are held in floating point; bands of rows may be made on several threads, and the
// result is the same whatever their number.
//
// Threads: pure functions; safe on any thread.

#include "platform/imaging/image.h"

namespace tolvane::platform::imaging {

enum class Resample {
    Lanczos,  // Lanczos, three lobes: sharp, for enlarging text and reducing it back
    Default,  // bicubic (Keys, a = -0.5): smooth, for colour samples
};

// The image at width x height, made on up to `threads` threads. Throws ImageError for a side
// below 1.
[[nodiscard]] Image resize(const Image& image, int width, int height, Resample filter = Resample::Default,
                           int threads = 1);

}  // namespace tolvane::platform::imaging
