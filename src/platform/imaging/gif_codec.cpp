/*
 * Reads and writes single-frame GIF files through giflib's callback I/O. Decoding feeds the bytes
 * through a read cursor, checks the logical screen's pixel count, walks records up to the first
 * image descriptor (taking transparency from any graphic control extension before it), and paints
 * that one frame in RGBA on a transparent canvas the size of the screen. Encoding first turns the
 * image into at most 256 palette indices, exactly when the opaque colours fit and otherwise
 * through giflib's quantizer. It reserves one entry for transparency when some alpha is below 128,
 * then writes the screen, an optional control extension, the descriptor and the rows, in that
 * order, into a growing byte vector.
 */
#include "platform/imaging/gif_codec.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/imaging/codecs.h"

namespace tolvane::platform::imaging::detail {
namespace {

constexpr int PALETTE_SIZE = 256;
// Both steps of encoding use this threshold: deciding whether a transparent palette entry is
// reserved, and choosing which pixels point at it.
constexpr std::uint8_t OPAQUE_ENOUGH = 128;  // alpha from which a pixel is drawn

// The decoder's user data; offset counts the bytes already handed to giflib, and the vector must
// outlive the decoder.
struct ReadCursor {
    const std::vector<unsigned char>* bytes;
    std::size_t offset = 0;
};

// Copies at most what is left, so a request near the end gets a short count (3 bytes left and 10
// wanted gives 3) and one at the end gets 0; a negative request counts as 0.
int read_bytes(GifFileType* gif, GifByteType* out, int wanted) {
    auto* cursor = static_cast<ReadCursor*>(gif->UserData);
    const std::size_t left = cursor->bytes->size() - cursor->offset;
    const std::size_t count = std::min(left, static_cast<std::size_t>(std::max(wanted, 0)));
    std::memcpy(out, cursor->bytes->data() + cursor->offset, count);
    cursor->offset += count;
    return static_cast<int>(count);
}

// The user data given to EGifOpen is the output vector; every write is appended whole and reported
// as fully written.
int write_bytes(GifFileType* gif, const GifByteType* data, int count) {
    auto* out = static_cast<std::vector<unsigned char>*>(gif->UserData);
    out->insert(out->end(), data, data + count);
    return count;
}

// Lets unique_ptr close the decoder on every exit, throws included; the close's own error code is
// dropped.
struct DecoderCloser {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};

// Appends giflib's text for the code when it has one, else throws the bare message.
[[noreturn]] void fail(const char* what, int code) {
    const char* reason = GifErrorString(code);
    throw ImageError(std::string(what) + (reason ? std::string(": ") + reason : std::string()));
}

// A 24-bit key with alpha left out, e.g. (1, 2, 3) becomes 0x010203.
std::uint32_t packed(const std::uint8_t* rgb) {
    return (static_cast<std::uint32_t>(rgb[0]) << 16) | (static_cast<std::uint32_t>(rgb[1]) << 8) | rgb[2];
}

// Pixels marked transparent point at transparent_index, which stays NO_TRANSPARENT_COLOR when no
// entry is reserved.
struct Indexed {
    std::vector<GifColorType> palette;  // at most 256 entries
    std::vector<GifByteType> indices;   // one per pixel, row by row
    int transparent_index = NO_TRANSPARENT_COLOR;
};

// The exact colours when they fit beside the transparent entry; nothing otherwise.
bool index_exactly(const Image& rgba, int limit, Indexed& out) {
    // Maps each packed colour to its palette index; transparent pixels are skipped and keep index
    // 0 from the resize until indexed_colours marks them.
    std::unordered_map<std::uint32_t, GifByteType> slots;
    out.indices.resize(static_cast<std::size_t>(rgba.width()) * rgba.height());
    std::size_t i = 0;
    for (int y = 0; y < rgba.height(); ++y) {
        const std::uint8_t* p = rgba.pixels().ptr<std::uint8_t>(y);
        for (int x = 0; x < rgba.width(); ++x, p += 4, ++i) {
            if (p[3] < OPAQUE_ENOUGH) continue;
            // The proposed index is the slot count before insertion, so colours are numbered 0, 1,
            // 2 in order of first appearance, matching their place in the palette.
            const auto [slot, added] = slots.try_emplace(packed(p), static_cast<GifByteType>(slots.size()));
            if (added) {
                // Fails on the colour one past the limit, leaving palette and indices half filled;
                // the caller resets out before quantizing.
                if (static_cast<int>(slots.size()) > limit) return false;
                out.palette.push_back({p[0], p[1], p[2]});
            }
            out.indices[i] = slot->second;
        }
    }
    return true;
}

// Splits the pixels into the three planes GifQuantizeBuffer takes; transparent pixels take part
// too, since alpha is not passed.
void index_by_quantizing(const Image& rgba, int limit, Indexed& out) {
    const std::size_t count = static_cast<std::size_t>(rgba.width()) * rgba.height();
    std::vector<GifByteType> red(count), green(count), blue(count);
    std::size_t i = 0;
    for (int y = 0; y < rgba.height(); ++y) {
        const std::uint8_t* p = rgba.pixels().ptr<std::uint8_t>(y);
        for (int x = 0; x < rgba.width(); ++x, p += 4, ++i) {
            red[i] = p[0];
            green[i] = p[1];
            blue[i] = p[2];
        }
    }
    // In and out: asks for up to limit colours and receives the count the quantizer used.
    int size = limit;
    out.palette.assign(PALETTE_SIZE, GifColorType{0, 0, 0});
    out.indices.assign(count, 0);
    if (GifQuantizeBuffer(static_cast<unsigned>(rgba.width()), static_cast<unsigned>(rgba.height()), &size,
                          red.data(), green.data(), blue.data(), out.indices.data(),
                          out.palette.data()) != GIF_OK) {
        throw ImageError("The image's colours could not be reduced for GIF");
    }
    // Clamping keeps at least one entry and never more than limit, so the transparent entry
    // appended later still fits within 256.
    out.palette.resize(static_cast<std::size_t>(std::clamp(size, 1, limit)));
    // The quantizer works on 5 bits per channel; each entry becomes the exact mean of its pixels,
    // so that a flat area keeps its colour.
    std::vector<std::array<double, 4>> sums(out.palette.size(), {0, 0, 0, 0});
    for (std::size_t p = 0; p < count; ++p) {
        const std::size_t index = out.indices[p];
        // Indices that point past the kept palette add to no mean.
        if (index >= sums.size()) continue;
        sums[index][0] += red[p];
        sums[index][1] += green[p];
        sums[index][2] += blue[p];
        sums[index][3] += 1;
    }
    // Entries no pixel uses keep the quantizer's colour; the others take the rounded mean, e.g.
    // reds 10 and 13 in one entry give 12.
    for (std::size_t i = 0; i < sums.size(); ++i) {
        if (sums[i][3] == 0) continue;
        out.palette[i] = {static_cast<GifByteType>(std::lround(sums[i][0] / sums[i][3])),
                          static_cast<GifByteType>(std::lround(sums[i][1] / sums[i][3])),
                          static_cast<GifByteType>(std::lround(sums[i][2] / sums[i][3]))};
    }
}

Indexed indexed_colours(const Image& image) {
    const Image rgba = image.convert(Mode::RGBA);
    bool transparent = false;
    // Only decides whether any pixel is transparent, stopping at the first one found.
    for (int y = 0; y < rgba.height() && !transparent; ++y) {
        const std::uint8_t* p = rgba.pixels().ptr<std::uint8_t>(y);
        for (int x = 0; x < rgba.width(); ++x, p += 4) {
            if (p[3] < OPAQUE_ENOUGH) {
                transparent = true;
                break;
            }
        }
    }
    // With transparency one entry is left free, so the colours get at most 255 indices and the
    // transparent entry goes right after them.
    const int limit = transparent ? PALETTE_SIZE - 1 : PALETTE_SIZE;
    Indexed out;
    if (!index_exactly(rgba, limit, out)) {
        // Discards the partial result of the exact attempt.
        out = {};
        index_by_quantizing(rgba, limit, out);
    }
    if (transparent) {
        // The transparent entry sits right after the colours in use, e.g. index 3 when three
        // colours were found.
        out.transparent_index = static_cast<int>(out.palette.size());
        out.palette.push_back({0, 0, 0});
        std::size_t i = 0;
        for (int y = 0; y < rgba.height(); ++y) {
            const std::uint8_t* p = rgba.pixels().ptr<std::uint8_t>(y);
            for (int x = 0; x < rgba.width(); ++x, p += 4, ++i) {
                // Needed for both paths: exact indexing skipped these pixels and quantizing gave
                // them a colour index.
                if (p[3] < OPAQUE_ENOUGH) out.indices[i] = static_cast<GifByteType>(out.transparent_index);
            }
        }
    }
    // encode_gif builds its colour map from exactly PALETTE_SIZE entries of this vector, so unused
    // entries are filled with black.
    out.palette.resize(PALETTE_SIZE, GifColorType{0, 0, 0});  // a GIF palette has 2^n entries
    return out;
}

// The frame's colour table, else the file's.
const ColorMapObject* colour_table(const GifFileType* gif) {
    // Null when the file has neither table, which read_first_frame turns into an error.
    return gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
}

// Reads one extension; a graphic control block before the first frame gives its transparency.
void read_extension(GifFileType* gif, GraphicsControlBlock& control) {
    // Every graphic control block before the first frame passes through here, so the last one's
    // transparency is the one used.
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) fail("The GIF file could not be decoded", gif->Error);
    // block[0] holds the sub-block's length and the data follows it; a control block shorter than
    // 4 bytes is not decoded.
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        DGifExtensionToGCB(block[0], block + 1, &control);
    }
    // Every remaining sub-block is consumed so that the next record type is read from the right
    // place.
    while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) fail("The GIF file could not be decoded", gif->Error);
    }
}

// The rows of the frame in the order the file stores them: interlaced frames in four passes.
std::vector<int> stored_row_order(int height, bool interlaced) {
    // Gives, for each stored line in turn, the frame row it belongs to; e.g. height 10 interlaced
    // gives 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(height));
    if (!interlaced) {
        for (int row = 0; row < height; ++row) rows.push_back(row);
        return rows;
    }
    constexpr int START[] = {0, 4, 2, 1}, STEP[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int row = START[pass]; row < height; row += STEP[pass]) rows.push_back(row);
    }
    return rows;
}

// The frame whose descriptor was just read, in RGBA on the file's logical screen.
Image read_first_frame(GifFileType* gif, const GraphicsControlBlock& control) {
    // After this call gif->Image holds the frame's position, size, interlace flag and its own
    // colour table, if any.
    if (DGifGetImageDesc(gif) != GIF_OK) fail("The GIF file could not be decoded", gif->Error);
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* colours = colour_table(gif);
    if (!colours) throw ImageError("The GIF file has no colour table");
    if (desc.Width < 1 || desc.Height < 1) throw ImageError("The GIF file's first image is empty");

    // The canvas is the whole logical screen, fully transparent, since the frame may cover only
    // part of it or reach past it.
    Image out(gif->SWidth, gif->SHeight, Mode::RGBA, {0, 0, 0, 0});
    std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
    for (const int row : stored_row_order(desc.Height, desc.Interlace)) {
        // Every stored line is read, even those off the canvas, so that the decoder stays in step
        // with the data.
        if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK) {
            fail("The GIF file's first image could not be decoded", gif->Error);
        }
        const int y = desc.Top + row;
        if (y < 0 || y >= out.height()) continue;
        std::uint8_t* target = out.pixels().ptr<std::uint8_t>(y);
        for (int column = 0; column < desc.Width; ++column) {
            const int x = desc.Left + column;
            const int index = line[static_cast<std::size_t>(column)];
            // Pixels off the canvas, of the transparent index or past the table's colour count
            // stay transparent; with no control block TransparentColor stays NO_TRANSPARENT_COLOR,
            // which no index equals.
            if (x < 0 || x >= out.width() || index == control.TransparentColor || index >= colours->ColorCount) continue;
            const GifColorType& colour = colours->Colors[index];
            std::uint8_t* p = target + static_cast<std::size_t>(x) * 4;
            p[0] = colour.Red;
            p[1] = colour.Green;
            p[2] = colour.Blue;
            p[3] = 255;
        }
    }
    return out;
}

}  // namespace

// Checks only the six-byte signature of either GIF version.
bool looks_like_gif(const std::vector<unsigned char>& bytes) {
    return bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0);
}

Image decode_gif(const std::vector<unsigned char>& bytes, long long max_pixels) {
    ReadCursor cursor{&bytes};
    int error = 0;
    // Declared after cursor, so the decoder is closed before the cursor it reads from goes away.
    std::unique_ptr<GifFileType, DecoderCloser> gif(DGifOpen(&cursor, read_bytes, &error));
    if (!gif) fail("The GIF file could not be opened", error);
    if (gif->SWidth < 1 || gif->SHeight < 1) throw ImageError("The GIF file holds no image");
    // The screen size is checked before any pixel data is decoded.
    check_pixel_count(gif->SWidth, gif->SHeight, max_pixels);

    // Only the first frame is read, record by record: a later frame that is damaged does not
    // matter, and a first frame that breaks off fails rather than leaving the rest blank.
    GraphicsControlBlock control{};
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) != GIF_OK) fail("The GIF file could not be decoded", gif->Error);
        if (record == TERMINATE_RECORD_TYPE) throw ImageError("The GIF file holds no image");
        if (record == EXTENSION_RECORD_TYPE) {
            read_extension(gif.get(), control);
        } else if (record == IMAGE_DESC_RECORD_TYPE) {
            return read_first_frame(gif.get(), control);
        }
    }
}

std::vector<unsigned char> encode_gif(const Image& image) {
    // Indexing comes before the encoder is opened, so a failed quantizing throws with nothing to
    // close.
    const Indexed indexed = indexed_colours(image);
    std::vector<unsigned char> bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, write_bytes, &error);
    if (!gif) fail("The GIF file could not be started", error);
    // Takes the error code before closing, because EGifCloseFile frees the file structure the code
    // lives in.
    const auto close_failing = [&gif](const char* what) {
        const int code = gif->Error;
        int ignored = 0;
        EGifCloseFile(gif, &ignored);
        fail(what, code);
    };
    ColorMapObject* palette = GifMakeMapObject(PALETTE_SIZE, indexed.palette.data());
    if (!palette) close_failing("The GIF colour table could not be made");
    // Picks GIF89a only when a control extension will be written.
    EGifSetGifVersion(gif, indexed.transparent_index != NO_TRANSPARENT_COLOR);
    // Colour resolution 8 and background index 0; the colour map is freed on the next line whether
    // or not the write succeeded.
    const int screen = EGifPutScreenDesc(gif, image.width(), image.height(), 8, 0, palette);
    GifFreeMapObject(palette);
    if (screen != GIF_OK) close_failing("The GIF header could not be written");
    if (indexed.transparent_index != NO_TRANSPARENT_COLOR) {
        // Disposal unspecified and the remaining fields zero; only the transparent index matters
        // for a single frame.
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.TransparentColor = indexed.transparent_index;
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK) {
            close_failing("The GIF transparency could not be written");
        }
    }
    // The frame fills the whole screen at (0, 0), is not interlaced and has no colour table of its
    // own, so the screen's table applies.
    if (EGifPutImageDesc(gif, 0, 0, image.width(), image.height(), false, nullptr) != GIF_OK) {
        close_failing("The GIF image could not be written");
    }
    for (int y = 0; y < image.height(); ++y) {
        // indices is row-major with width entries per row; EGifPutLine takes a non-const pointer.
        auto* row = const_cast<GifByteType*>(indexed.indices.data() + static_cast<std::size_t>(y) * image.width());
        if (EGifPutLine(gif, row, image.width()) != GIF_OK) close_failing("The GIF image could not be written");
    }
    // Closing writes the trailer and frees gif; on failure the error comes from the close itself.
    if (EGifCloseFile(gif, &error) != GIF_OK) fail("The GIF file could not be finished", error);
    return bytes;
}

}  // namespace tolvane::platform::imaging::detail
