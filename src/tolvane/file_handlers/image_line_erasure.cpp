/*
 * Erases the source glyphs of the wanted lines in two parallel passes over shared index vectors.
 * The first pass finds each line's glyph mask and text colour on the reference, largest lines
 * first when there is more than one thread. The second pass puts lines whose glyph boxes overlap
 * into groups and erases each group on a single thread in increasing index order, skipping a
 * repeated line. Between the passes each mask keeps only what erasing needs, and after erasing it
 * is reset. The caller's check runs before each line in both passes.
 */
#include "tolvane/file_handlers/image_line_erasure.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <string>
#include <tuple>

#include "platform/parallel/parallel.h"

namespace tolvane::file_handlers {
namespace {

// A line's box rounded to whole pixels with its source text: a line read twice is erased once.
using ErasedKey = std::tuple<long, long, long, long, std::string>;

// Rounding merges near-equal boxes: x0 of 10.4 and 10.49 both key as 10, while 10.4 and 10.6 key
// as 10 and 11. A line without source text keys on an empty text.
ErasedKey erased_key(const OCRLine& line) {
    return {std::lround(line.x0), std::lround(line.top), std::lround(line.x1), std::lround(line.bottom),
            line.source_text.value_or("")};
}

// Strict comparisons mean boxes that only share an edge do not meet, and an empty box meets
// nothing, so it forms a group of its own.
bool boxes_meet(const detail::PixelBox& a, const detail::PixelBox& b) {
    return !a.empty() && !b.empty() && a.left < b.right && b.left < a.right && a.upper < b.lower &&
           b.upper < a.lower;
}

// Path halving: each step links a node to its grandparent, which shortens later searches. A root
// is its own parent, which ends the loop.
std::size_t root_of(std::vector<std::size_t>& parent, std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

// The erase box's area, clamped at zero for an inverted box. It is used only to order the work.
double line_area(const OCRLine& line) {
    const detail::OCRBox box = detail::line_erase_box(line);
    return std::max(0.0, box.x1 - box.x0) * std::max(0.0, box.bottom - box.top);
}

// Overlaps are counted twice, so this is only a cost estimate for scheduling. The sum is a long
// long so that large boxes do not overflow int.
long long area_of(const std::vector<std::size_t>& group, const std::vector<detail::PixelBox>& boxes) {
    long long area = 0;
    for (const std::size_t i : group) area += static_cast<long long>(boxes[i].width()) * boxes[i].height();
    return area;
}

}  // namespace

namespace detail {

// Union-find over every pair of boxes, so the cost is quadratic. For example, if boxes 0 and 2
// meet and box 1 meets neither, the result is {{0,2},{1}}.
std::vector<std::vector<std::size_t>> overlapping_groups(const std::vector<PixelBox>& boxes) {
    std::vector<std::size_t> parent(boxes.size());
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            if (boxes_meet(boxes[i], boxes[j])) parent[root_of(parent, j)] = root_of(parent, i);
        }
    }
    std::vector<std::vector<std::size_t>> groups;
    // boxes.size() marks a root without a group yet. Groups are created in the order their first
    // index is met, and members are appended in increasing order.
    std::vector<std::size_t> group_of_root(boxes.size(), boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        std::size_t& group = group_of_root[root_of(parent, i)];
        if (group == boxes.size()) {
            group = groups.size();
            groups.emplace_back();
        }
        groups[group].push_back(i);
    }
    return groups;
}

}  // namespace detail

std::vector<std::optional<Rgb>> erase_lines(cv::Mat& working, const cv::Mat& reference,
                                            const std::vector<OCRLine>& lines,
                                            const std::vector<bool>& wanted, double scale, int threads,
                                            const LineCheck& check) {
    // An index past the end of `wanted` counts as not wanted.
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i < wanted.size() && wanted[i]) chosen.push_back(i);
    }
    std::vector<std::optional<Rgb>> colours(lines.size());
    std::vector<GlyphMask> found(chosen.size());
    // The largest lines first, so that no thread is left with a long one at the end.
    std::vector<std::size_t> by_size(chosen.size());
    std::iota(by_size.begin(), by_size.end(), std::size_t{0});
    // Stable sorting keeps index order for equal areas. Results are still stored at their own slot
    // k, so the outcome does not depend on which thread takes which line.
    if (threads > 1) {
        std::stable_sort(by_size.begin(), by_size.end(), [&](std::size_t a, std::size_t b) {
            return line_area(lines[chosen[a]]) > line_area(lines[chosen[b]]);
        });
    }
    platform::parallel::for_each_index(chosen.size(), threads, [&](std::size_t n) {
        const std::size_t k = by_size[n];
        if (check) check();
        const OCRLine& line = lines[chosen[k]];
        GlyphMask glyphs = find_glyphs(reference, line, scale);
        // A line whose glyphs are not told from their ground is neither erased nor redrawn.
        if (glyphs.readable) colours[chosen[k]] = glyph_colour(reference, glyphs);
        // Erasing needs only the mask and the ground.
        glyphs.core.release();
        glyphs.whole.release();
        glyphs.distance.release();
        found[k] = std::move(glyphs);
    });

    std::vector<detail::PixelBox> boxes;
    boxes.reserve(found.size());
    for (const GlyphMask& glyphs : found) boxes.push_back(glyphs.box);
    std::vector<std::vector<std::size_t>> groups = detail::overlapping_groups(boxes);
    // The largest groups first, so that no thread is left with a long one at the end.
    std::stable_sort(groups.begin(), groups.end(),
                     [&](const auto& a, const auto& b) { return area_of(a, boxes) > area_of(b, boxes); });
    platform::parallel::for_each_index(groups.size(), threads, [&](std::size_t g) {
        // The set is local to a group, so a repeated line is skipped only when it falls into the
        // same group as its first copy.
        std::set<ErasedKey> erased;
        for (const std::size_t k : groups[g]) {
            if (check) check();
            const ErasedKey key = erased_key(lines[chosen[k]]);
            // The key is recorded only when erasing succeeds, so a failed erase leaves the next
            // copy free to try.
            if (erased.count(key) == 0 && erase_glyphs(working, found[k])) erased.insert(key);
            found[k] = GlyphMask{};
        }
    });
    return colours;
}

}  // namespace tolvane::file_handlers
