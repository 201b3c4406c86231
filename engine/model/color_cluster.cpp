/*
 * Reduces a frame to its main background and foreground colours by clustering pixels in YCbCr, and
 * tidies masks of the kind it produces. Detection labels each pixel by a coarse colour cell, takes
 * or finds a backing colour, folds nearby cells into the backing cluster, then splits the rest
 * into background-like clusters and foreground candidates ranked by size and position. Merges are
 * recorded in a shared label table and reach the pixel array only on a flush, so labels have to be
 * read through that table. The reported colours are averaged from the original pixels carrying the
 * final labels, not from the coarse cells.
 */
#include "engine/model/color_cluster.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "engine/model/runtime.h"

namespace {

// Half of the quantisation step for a shift of s bits, so that adding it before the shift rounds
// to the nearest level: s = 5 has step 32 and adds 16, while s = 0 does not quantise and adds
// nothing.
constexpr int kAddonForDiv[9] = {0, 1, 2, 4, 8, 16, 32, 64, 128};

uint8_t clamp255(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// City-block distance over luma and both chroma channels; the merge thresholds in this code are in
// these units.
int dist(const ColorNode& a, const ColorNode& b) {
    return std::abs(a.y - b.y) + std::abs(a.cb - b.cb) + std::abs(a.cr - b.cr);
}
int dist(const ColorNode& a, const YUVVal& b) {
    return std::abs(a.y - b.y) + std::abs(a.cb - b.cb) + std::abs(a.cr - b.cr);
}
// Leaves luma out, so that a lit and a shaded part of one backing can still be found close.
int chroma_dist(const ColorNode& a, const ColorNode& b) {
    return std::abs(a.cb - b.cb) + std::abs(a.cr - b.cr);
}

// Count-weighted mean of a channel, rounded half up.
uint8_t mean_channel(int a, int64_t ca, int b, int64_t cb) {
    // The 64-bit weights keep the products from overflowing for large pixel counts. Example: 10
    // with one pixel and 13 with one pixel give (23 + 1) / 2 = 12. Two empty sides would divide by
    // zero, so the first value is kept.
    const int64_t c = ca + cb;
    if (c <= 0) return static_cast<uint8_t>(a);
    return clamp255(static_cast<int>((a * ca + b * cb + c / 2) / c));
}

// into takes from's colour into its mean and its count.
void absorb(ColorNode& into, const ColorNode& from) {
    // Both counts are read first because all three channels must be weighted by the count from
    // before the merge. The sum saturates at INT32_MAX instead of wrapping to a negative count,
    // which other steps read as "merged away".
    const int64_t ca = into.count, cb = from.count;
    into.y = mean_channel(into.y, ca, from.y, cb);
    into.cb = mean_channel(into.cb, ca, from.cb, cb);
    into.cr = mean_channel(into.cr, ca, from.cr, cb);
    into.count = static_cast<int32_t>(std::min<int64_t>(ca + cb, INT32_MAX));
}

void sort_by_count(ColorNode* nodes, int count) {
    // The stable sort keeps equal counts in their earlier order, so results do not vary with the
    // sort implementation.
    std::stable_sort(nodes, nodes + count,
                     [](const ColorNode& a, const ColorNode& b) { return a.count > b.count; });
}

ColorNode empty_node() {
    ColorNode n{};
    n.chromatic = 0;
    return n;
}

// Pixel labels under merges: a merge relabels every pixel of one label, which a table does
// in constant time; the pixels are rewritten once, when they are read.
class Labels {
  public:
    // Works on the caller's array without owning it, so px must outlive this object. The table has
    // one entry for every value up to the largest label, and its memory therefore grows with the
    // largest label, not with the number of distinct ones.
    Labels(int* px, size_t n) : m_px(px), m_n(n) {
        int32_t top = kKorvFirstCellLabel;
        for (size_t i = 0; i < n; ++i) top = std::max(top, px[i]);
        m_parent.resize(size_t(top) + 1);
        for (size_t i = 0; i < m_parent.size(); ++i) m_parent[i] = int32_t(i);
    }
    // Every pixel now labelled `from` takes `to`.
    void merge(int32_t from, int32_t to) {
        // Labels outside the table, negative ones included, are ignored here, and flush leaves
        // such pixels as they are.
        if (!valid(from) || !valid(to)) return;
        // Both ends are resolved to their roots first, so a chain of merges stays a forest without
        // cycles: after 7 into 5, merging 5 into 9 sends the pixels of 7 to 9 as well.
        from = find(from);
        to = find(to);
        if (from != to) m_parent[size_t(from)] = to;
        m_dirty = true;
    }
    void flush() {
        if (!m_dirty) return;
        for (size_t i = 0; i < m_n; ++i) {
            if (valid(m_px[i])) m_px[i] = find(m_px[i]);
        }
        // The pixels now carry root labels, so the table starts again as the identity and later
        // merges apply to what the array holds.
        for (size_t i = 0; i < m_parent.size(); ++i) m_parent[i] = int32_t(i);
        m_dirty = false;
    }
    // The array matches the merges made so far; a later merge makes it stale until the next flush.
    const int* pixels() {
        flush();
        return m_px;
    }
    size_t size() const { return m_n; }
    size_t label_space() const { return m_parent.size(); }

  private:
    bool valid(int32_t l) const { return l >= 0 && size_t(l) < m_parent.size(); }
    int32_t find(int32_t l) {
        int32_t root = l;
        while (m_parent[size_t(root)] != root) root = m_parent[size_t(root)];
        // Second walk: every label on the path is pointed straight at the root, which keeps later
        // lookups short. The next link is saved before it is overwritten.
        while (m_parent[size_t(l)] != root) {
            const int32_t next = m_parent[size_t(l)];
            m_parent[size_t(l)] = root;
            l = next;
        }
        return root;
    }

    int* m_px;
    size_t m_n;
    std::vector<int32_t> m_parent;
    bool m_dirty = false;
};

// Decides whether a cluster belongs to the backing's family. Either both chroma channels lie
// within 19 of the backing, whatever the luma, or the same RGB channel dominates in both colours.
// Greys never qualify.
bool background_like(const ColorNode& node, const YUVVal& k) {
    if (!node.chromatic) return false;
    if (std::abs(node.cb - k.cb) <= 19 && std::abs(node.cr - k.cr) <= 19) return true;
    uint8_t br, bg, bb, nr, ng, nb;
    korv_yuv_to_rgb(k, &br, &bg, &bb);
    korv_yuv_to_rgb({node.y, node.cb, node.cr}, &nr, &ng, &nb);
    // The margin is strict: with the other two channels at 80 and 60, a value of 101 dominates and
    // 100 does not.
    auto dominated = [](int a, int o1, int o2) { return a > o1 + 20 && a > o2 + 20; };
    return (dominated(br, bb, bg) && dominated(nr, nb, ng)) ||
           (dominated(bg, br, bb) && dominated(ng, nr, nb)) ||
           (dominated(bb, br, bg) && dominated(nb, nr, ng));
}

// Fills places [from, to) of list from entries (n of them), the last repeated; empty nodes
// when there are none.
void fill_repeating(ColorNode* list, int from, int to, const ColorNode* entries, int n) {
    // With two entries A and B and places 1 to 4 to fill, the list gets A, B, B, B.
    for (int i = from; i < to; ++i) {
        const int j = i - from;
        list[i] = n > 0 ? entries[j < n ? j : n - 1] : empty_node();
    }
}

// Splits the clusters into background-like ones and foreground candidates, then reduces the former
// to n_bg - 1 places. bg_list[0] must already hold the backing cluster, whose label is skipped
// here, and fg_candidates needs room for count nodes.
void found_bk_color_n(YUVVal backing, ColorNode* bg_list, const ColorNode* nodes, int count,
                      int n_bg, Labels& labels, ColorNode* fg_candidates, int* fg_count) {
    std::vector<ColorNode> temp;
    int fg = 0;
    const int32_t target = bg_list[0].label;
    for (int i = 0; i < count; ++i) {
        const ColorNode& node = nodes[i];
        if (node.count < 0 || node.label == target) continue;
        if (background_like(node, backing)) {
            temp.push_back(node);
        } else {
            fg_candidates[fg++] = node;
        }
    }
    *fg_count = fg;
    // One background place is already taken by the backing cluster, so nothing is folded; the
    // candidates above have been handed out by then.
    if (n_bg <= 1) return;
    sort_by_count(temp.data(), int(temp.size()));
    const size_t want = size_t(n_bg - 1);
    // The smallest cluster is folded away until the rest fit. As want is at least 1, one entry is
    // left after the pop and temp[0] exists.
    while (temp.size() > want) {
        const ColorNode last = temp.back();
        temp.pop_back();
        auto near = [&](size_t i) {
            return temp[i].chromatic == last.chromatic && dist(temp[i], last) < 3;
        };
        // The target is chosen in order: the largest cluster if it is within distance 3, else the
        // first other cluster that near, else the closest one. Place 0 is thus the fallback when
        // nothing else is closer.
        size_t into = 0;
        if (!near(0)) {
            bool found = false;
            for (size_t i = 1; i < temp.size() && !found; ++i) {
                if (near(i)) {
                    into = i;
                    found = true;
                }
            }
            if (!found) {
                int best = dist(temp[0], last);
                for (size_t i = 1; i < temp.size(); ++i) {
                    if (temp[i].chromatic != last.chromatic) continue;
                    const int d = dist(temp[i], last);
                    if (d < best) {
                        best = d;
                        into = i;
                    }
                }
            }
        }
        absorb(temp[into], last);
        // The label table has to follow the colour merge, or the final pixel averages would miss
        // the pixels of the folded cluster.
        labels.merge(last.label, temp[into].label);
    }
    fill_repeating(bg_list, 1, n_bg, temp.data(), int(temp.size()));
}

// Position figures for one candidate cluster. The extreme starting values let the first pixel set
// the box, and the sums are 64-bit because they add a distance for every pixel.
struct PlaceStats {
    int64_t pixels = 0, d1_sum = 0, d2_sum = 0;
    int xmin = INT_MAX, xmax = INT_MIN, ymin = INT_MAX, ymax = INT_MIN;
    int px = 0, py = 0;  // the point P
    int best = 2000000;  // L1 distance from P to Q so far
    int qx = 0, qy = 0;  // Q
    bool has_q = false;
};

// Picks n_fg foreground colours: merges close candidates, scores the survivors by position,
// colourfulness and size, and keeps the lowest scores. It reorders and alters cand in place.
void found_fg_color_n(ColorNode* cand, int count, ColorNode* fg_list, int n_fg, Labels& labels,
                      int width, int height, int distance) {
    if (n_fg <= 0) return;
    sort_by_count(cand, count);
    // With no more candidates than places there is nothing to choose, so merging and scoring are
    // skipped and the last candidate is repeated.
    if (count <= n_fg) {
        fill_repeating(fg_list, 0, n_fg, cand, count);
        return;
    }
    int merged = 0;
    // Each merge moves a mean and can bring another candidate into range, so passes repeat until
    // one changes nothing. Every merge retires one candidate, which ends the loop.
    for (bool again = true; again;) {
        again = false;
        for (int i = 0; i < count; ++i) {
            if (cand[i].count == 0) continue;
            for (int j = 0; j < count; ++j) {
                if (j == i || cand[j].count == 0 || dist(cand[i], cand[j]) >= distance) continue;
                absorb(cand[i], cand[j]);
                labels.merge(cand[j].label, cand[i].label);
                // A zero count marks the candidate as absorbed; it is skipped from here on and
                // sorts behind the live ones.
                cand[j].count = 0;
                ++merged;
                again = true;
            }
        }
    }
    sort_by_count(cand, count);
    const int live = count - merged;
    // The size a candidate is measured against. More candidates than places are present here, so
    // the index is in range.
    const int c_ref = cand[n_fg - 1].count;

    // Per-candidate statistics in three passes over the labels, whatever the candidate count.
    const int* px = labels.pixels();
    // Maps a label to its place in cand, with -1 for labels that are not candidates, such as the
    // background's. This holds only while cand keeps its order, so the sort by placement has to
    // come after the scoring.
    std::vector<int32_t> slot(labels.label_space(), -1);
    for (int i = 0; i < live; ++i) {
        if (cand[i].label >= 0 && size_t(cand[i].label) < slot.size())
            slot[size_t(cand[i].label)] = i;
    }
    std::vector<PlaceStats> st(size_t(live > 0 ? live : 0));
    const int hw = width / 2, hh = height / 2;
    auto slot_of = [&](size_t i) -> int {
        const int l = px[i];
        return l >= 0 && size_t(l) < slot.size() ? slot[size_t(l)] : -1;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int s = slot_of(size_t(y) * size_t(width) + size_t(x));
            if (s < 0) continue;
            PlaceStats& p = st[size_t(s)];
            ++p.pixels;
            // Distance from the frame's centre, averaged later into d1.
            p.d1_sum += std::abs(x - hw) + std::abs(y - hh);
            p.xmin = std::min(p.xmin, x);
            p.xmax = std::max(p.xmax, x);
            p.ymin = std::min(p.ymin, y);
            p.ymax = std::max(p.ymax, y);
        }
    }
    // P is half the box's extent measured from the frame's origin, as the score was tuned.
    for (PlaceStats& p : st) {
        if (p.pixels == 0) continue;
        p.px = (p.xmax - p.xmin) / 2;
        p.py = (p.ymax - p.ymin) / 2;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int s = slot_of(size_t(y) * size_t(width) + size_t(x));
            if (s < 0) continue;
            PlaceStats& p = st[size_t(s)];
            // Q is the cluster's own pixel nearest to P, needed because P may fall outside the
            // cluster. The strict comparison below keeps the first such pixel in scan order, and
            // the spread d2 can only be summed once Q is final.
            const int d = std::abs(x - p.px) + std::abs(y - p.py);
            if (d < p.best) {
                p.best = d;
                p.qx = x;
                p.qy = y;
                p.has_q = true;
            }
        }
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int s = slot_of(size_t(y) * size_t(width) + size_t(x));
            if (s < 0) continue;
            PlaceStats& p = st[size_t(s)];
            p.d2_sum += std::abs(x - p.qx) + std::abs(y - p.qy);
        }
    }
    const int w200 = width / 200;
    const int w4 = width / 4 > 0 ? width / 4 : 1;  // narrow frames: no division by 0
    for (int i = 0; i < live; ++i) {
        ColorNode& c = cand[i];
        // Candidates more than 100 pixels smaller than the reference are pushed back whatever
        // their position. With three places and counts 900, 500, 400, 350, 200 the reference is
        // 400: 350 is still scored, 200 gets 1000000.
        if (c_ref - c.count > 100) {
            c.placement = 1000000;
            continue;
        }
        const PlaceStats& p = st[size_t(i)];
        int64_t d1 = p.pixels > 0 ? p.d1_sum / p.pixels : 0;
        // A mean distance of 5 or less from the centre, which includes a cluster without pixels,
        // is replaced by a very large one and so ranks late.
        if (d1 <= 5) d1 = 1000000;
        const int64_t d2 = p.pixels > 0 ? p.d2_sum / p.pixels : 0;
        const int t = std::abs(c.cr - 127) + std::abs(c.cb - 127) + std::abs(c.cr - c.cb);
        // Lower is better. At width 1920, w200 is 9 and w4 is 480; a cluster with d1 300, d2 120,
        // Cr 150, Cb 100 and 48000 pixels has t = 23 + 27 + 50 = 100 and scores 240 + 60 - 900 -
        // 100 = -700. Below a width of 200 the colour term is zero.
        const double score =
            0.8 * double(d1) + 0.5 * double(d2) - double(t) * double(w200) - double(c.count / w4);
        c.placement = static_cast<int32_t>(std::clamp(score, double(INT32_MIN), double(INT32_MAX)));
    }
    std::stable_sort(cand, cand + live, [](const ColorNode& a, const ColorNode& b) {
        return a.placement < b.placement;
    });
    for (int i = 0; i < n_fg; ++i) fg_list[i] = cand[i];
}

// Runs the whole detection and returns 1, or -1 for bad arguments. label_px needs one int per
// pixel. Allocation failures leave as std::bad_alloc, which the callers turn into a result code.
int make_detection(const unsigned char* image, int width, int height, unsigned char* mask_out,
                   int* label_px, const RGBVal* backing, RGBVal* bg_out, RGBVal* fg_out, int n_bg,
                   int n_fg, int merge_distance, int bits, int fg_distance) {
    size_t n = 0;
    // Pixel counts and labels are kept in 32-bit integers, so a frame with more than INT_MAX
    // pixels is refused.
    if (!korv_frame_elems(width, height, 1, &n) || n > size_t(INT_MAX) || width < 1 || height < 1 ||
        !image || !label_px) {
        return -1;
    }
    n_bg = std::max(n_bg, 0);
    n_fg = std::max(n_fg, 0);
    // A bit count out of range falls back to the coarsest luma, a single bit.
    if (bits < 1 || bits > 8) bits = 1;
    const int s = 8 - bits;
    const int addon = kAddonForDiv[s];
    // A luma limit of 256 / s; with no quantisation (s = 0) no luma limit at all.
    const int y_distance = s > 0 ? 256 / s : 256;

    // Cells and labels, in pixel order.
    struct Cell {
        uint32_t index;
        int32_t count, label;
    };
    std::vector<Cell> cells;
    std::unordered_map<uint32_t, uint32_t> cell_of;
    int32_t grey_count[256] = {};
    int32_t grey_label[256] = {};
    int32_t next_grey = kKorvFirstGreyLabel;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char* p = image + 3 * i;
        // The image is stored blue first, hence the reversed channels.
        const YUVVal c = korv_rgb_to_yuv(p[2], p[1], p[0]);
        int32_t label;
        // Very dark and very bright pixels are taken out before the chroma is looked at. They use
        // slots 0 and 255, which the grey branch cannot reach because it only sees luma 7 to 248.
        if (c.y <= 6) {
            label = kKorvLabelDark;
            ++grey_count[0];
            grey_label[0] = label;
        } else if (c.y > 248) {
            label = kKorvLabelBright;
            ++grey_count[255];
            grey_label[255] = label;
        } else if (c.cb >= 125 && c.cb <= 129 && c.cr >= 125 && c.cr <= 129) {
            // A grey level receives its label when first seen, so grey labels are handed out in
            // pixel order.
            if (grey_count[c.y]++ == 0) grey_label[c.y] = next_grey++;
            label = grey_label[c.y];
        } else {
            // Only luma is quantised, while chroma stays exact in the low 16 bits. With 3 bits s
            // is 5, so luma 100 gives (100 + 16) >> 5 = 3, which is turned back into 96 when the
            // node is built.
            const uint32_t level = uint32_t(c.y + addon) >> s;
            const uint32_t index = level * 65536u + uint32_t(c.cb) * 256u + c.cr;
            // The stored value is the place the new cell is about to take, so the push below must
            // directly follow a fresh insertion.
            auto [it, fresh] = cell_of.try_emplace(index, uint32_t(cells.size()));
            if (fresh) {
                cells.push_back({index, 0, kKorvFirstCellLabel + int32_t(cells.size())});
            }
            // The reference is taken after the push, which may move the cells in memory.
            Cell& cell = cells[it->second];
            ++cell.count;
            label = cell.label;
        }
        label_px[i] = label;
    }

    std::vector<ColorNode> nodes;
    nodes.reserve(cells.size() + 256);
    // Ordering by colour index makes ties in the later stable sort by count independent of where a
    // colour first appears. The indices in cell_of are no longer valid after this.
    std::sort(cells.begin(), cells.end(),
              [](const Cell& a, const Cell& b) { return a.index < b.index; });
    for (const Cell& c : cells) {
        ColorNode node{};
        // The top level can reach 256, for example luma 245 with a shift of 5, so it is clamped to
        // 255.
        node.y = clamp255(int((c.index >> 16) << s));
        node.cb = uint8_t((c.index >> 8) & 255u);
        node.cr = uint8_t(c.index & 255u);
        node.count = c.count;
        node.label = c.label;
        node.chromatic = 1;
        nodes.push_back(node);
    }
    for (int i = 0; i < 256; ++i) {
        if (grey_count[i] == 0) continue;
        ColorNode node{};
        const bool ends = grey_label[i] == kKorvLabelDark || grey_label[i] == kKorvLabelBright;
        node.y = uint8_t(ends ? i : i - 3);
        node.cb = node.cr = 127;
        node.count = grey_count[i];
        node.label = grey_label[i];
        node.chromatic = 0;
        nodes.push_back(node);
    }
    const int count = int(nodes.size());
    sort_by_count(nodes.data(), count);

    YUVVal k{};
    if (backing) {
        k = korv_rgb_to_yuv(backing->r, backing->g, backing->b);
    } else {
        // Scratch needs room for every node, as each may become its own cluster. The search works
        // on copies, so nodes and labels are unchanged by it.
        std::vector<ColorNode> scratch(static_cast<size_t>(count));
        FoundBkColor(scratch.data(), nodes.data(), count, merge_distance, y_distance);
        k = {scratch[0].y, scratch[0].cb, scratch[0].cr};
    }
    // When only the backing is wanted, its colour is returned directly. This path sets only r, g
    // and b of the one answer and does not write mask_out.
    if (n_bg == 1 && n_fg == 0) {
        korv_yuv_to_rgb(k, &bg_out[0].r, &bg_out[0].g, &bg_out[0].b);
        return 1;
    }

    // The nodes are ordered by count, so this picks the most populous node that is closer to the
    // backing than the first one; when there is none, the first stays the target.
    int target = 0;
    const int d0 = dist(nodes[0], k);
    for (int i = 1; i < count; ++i) {
        if (dist(nodes[size_t(i)], k) < d0) {
            target = i;
            break;
        }
    }
    Labels labels(label_px, n);
    int merged = 0;
    ColorNode& t = nodes[size_t(target)];
    for (int i = 0; i < count; ++i) {
        ColorNode& node = nodes[size_t(i)];
        // The distance is measured to the running mean, which shifts with each node taken in, so
        // the order by count affects what joins.
        if (i == target || node.count < 0 || dist(node, t) >= merge_distance) continue;
        absorb(t, node);
        labels.merge(node.label, t.label);
        // A negative count marks the node as merged and moves it behind the live ones in the next
        // sort.
        node.count = -1;
        ++merged;
    }
    // The backing cluster always has a place, even when no background colour is asked for.
    std::vector<ColorNode> bg_list(size_t(std::max(n_bg, 1)));
    // Copied before the sort below, after which t refers to whichever node lands in that place.
    bg_list[0] = t;
    sort_by_count(nodes.data(), count);
    const int live = count - merged;
    std::vector<ColorNode> candidates(size_t(live > 0 ? live : 1));
    int fg_count = 0;
    found_bk_color_n(k, bg_list.data(), nodes.data(), live, n_bg, labels, candidates.data(),
                     &fg_count);
    // Folding may have changed the counts, so the backgrounds are ordered again and the backing
    // cluster need not stay first.
    sort_by_count(bg_list.data(), n_bg);
    std::vector<ColorNode> fg_list(static_cast<size_t>(n_fg));
    if (n_fg > 0) {
        found_fg_color_n(candidates.data(), fg_count, fg_list.data(), n_fg, labels, width, height,
                         fg_distance);
    }

    // Means of every answered label in one pass.
    const int* px = labels.pixels();
    struct Sum {
        int64_t b = 0, g = 0, r = 0, n = 0;
    };
    std::vector<Sum> sums(labels.label_space());
    std::vector<uint8_t> wanted(labels.label_space(), 0);
    // Marking the labels first lets one pass over the pixels serve every answer, repeated ones
    // included.
    auto want = [&](const ColorNode& e) {
        if (e.label >= 0 && size_t(e.label) < wanted.size()) wanted[size_t(e.label)] = 1;
    };
    for (int i = 0; i < n_bg; ++i) want(bg_list[size_t(i)]);
    for (int i = 0; i < n_fg; ++i) want(fg_list[size_t(i)]);
    for (size_t i = 0; i < n; ++i) {
        const int l = px[i];
        if (l < 0 || size_t(l) >= wanted.size() || !wanted[size_t(l)]) continue;
        Sum& sm = sums[size_t(l)];
        sm.b += image[3 * i];
        sm.g += image[3 * i + 1];
        sm.r += image[3 * i + 2];
        ++sm.n;
    }
    auto answer = [&](const ColorNode& e, RGBVal* out) {
        *out = RGBVal{0, 0, 0, 0, e.label};
        if (e.label < 0 || size_t(e.label) >= sums.size()) return;
        const Sum& sm = sums[size_t(e.label)];
        // A place without pixels, or with label 0, stays black with a count of 0, which also
        // avoids dividing by zero.
        if (sm.n == 0 || e.label == 0) return;
        out->b = uint8_t(sm.b / sm.n);
        out->g = uint8_t(sm.g / sm.n);
        out->r = uint8_t(sm.r / sm.n);
        out->count = int32_t(sm.n);
    };
    for (int i = 0; i < n_bg; ++i) answer(bg_list[size_t(i)], &bg_out[i]);
    for (int i = 0; i < n_fg; ++i) answer(fg_list[size_t(i)], &fg_out[i]);

    if (mask_out) {
        // The mask keeps the pixels of the largest background after the sort and paints the others
        // white, which the mask functions below read as excluded.
        const int32_t bl = bg_list[0].label;
        for (size_t i = 0; i < n; ++i) {
            const bool keep = px[i] == bl;
            for (int c = 0; c < 3; ++c) mask_out[3 * i + c] = keep ? image[3 * i + c] : 255;
        }
    }
    return 1;
}

// Brings the frame to 8 bits, runs the detection and scales the answers back. Returns 0 on
// success, -1 for bad arguments and -2 when memory runs out.
int analyze(const pixeli* image, int width, int height, int n_bg, int n_fg, pixeli* bg_out,
            pixeli* fg_out) {
    n_bg = std::max(n_bg, 0);
    n_fg = std::max(n_fg, 0);
    if ((n_bg == 0 && n_fg == 0) || width < 1 || height < 1 || !image) return -1;
    if ((n_bg > 0 && !bg_out) || (n_fg > 0 && !fg_out)) return -1;
    size_t n = 0;
    // Dividing by 3 keeps the byte count of the packed image within int as well.
    if (!korv_frame_elems(width, height, 1, &n) || n > size_t(INT_MAX) / 3) return -1;
    bool eight = true;
    // The depth is judged from the values: one channel above 255 makes the whole frame count as
    // 16-bit. Then 32832 becomes 128 for the detection, and 128 comes back as 32768, as the low
    // byte is not restored.
    for (size_t i = 0; i < n && eight; ++i) {
        eight = image[i].r <= 255 && image[i].g <= 255 && image[i].b <= 255;
    }
    const int shift = eight ? 0 : 8;
    try {
        std::vector<unsigned char> bytes(3 * n);
        std::vector<int> labels(n);
        for (size_t i = 0; i < n; ++i) {
            bytes[3 * i] = uint8_t(image[i].b >> shift);
            bytes[3 * i + 1] = uint8_t(image[i].g >> shift);
            bytes[3 * i + 2] = uint8_t(image[i].r >> shift);
        }
        std::vector<RGBVal> bg(static_cast<size_t>(n_bg)), fg(static_cast<size_t>(n_fg));
        make_detection(bytes.data(), width, height, nullptr, labels.data(), nullptr, bg.data(),
                       fg.data(), n_bg, n_fg, 40, 3, 10);
        auto out = [shift](const RGBVal& v) {
            return pixeli{uint16_t(v.r << shift), uint16_t(v.g << shift), uint16_t(v.b << shift),
                          0};
        };
        for (int i = 0; i < n_bg; ++i) bg_out[i] = out(bg[size_t(i)]);
        for (int i = 0; i < n_fg; ++i) fg_out[i] = out(fg[size_t(i)]);
    } catch (const std::bad_alloc&) {
        return -2;
    }
    return 0;
}

}  // namespace

// Fixed point with 16 fractional bits. The luma weights add up to 65536, so white stays 255, and
// each chroma row adds up to 0, so greys land on 128. Pure green gives Y 149, Cb 43, Cr 21.
YUVVal korv_rgb_to_yuv(uint8_t r, uint8_t g, uint8_t b) {
    const int R = r, G = g, B = b;
    YUVVal c;
    c.y = clamp255((19595 * R + 38470 * G + 7471 * B) >> 16);
    c.cb = clamp255(((32768 * B - 11059 * R - 21709 * G) >> 16) + 128);
    c.cr = clamp255(((32768 * R - 27439 * G - 5329 * B) >> 16) + 128);
    return c;
}

void korv_yuv_to_rgb(const YUVVal& c, uint8_t* r, uint8_t* g, uint8_t* b) {
    // The constant terms fold in the chroma bias of 128, for example 91881 * 128 = 11760768.
    // Results outside the byte range are clamped, since many YCbCr triples have no RGB equivalent.
    const int Y = c.y, Cb = c.cb, Cr = c.cr;
    *r = clamp255((65536 * Y + 91881 * Cr - 11760768) >> 16);
    *g = clamp255((65536 * Y + 8877568 - 46802 * Cr - 22554 * Cb) >> 16);
    *b = clamp255((65536 * Y + 116130 * Cb - 14864640) >> 16);
}

// Splits packed blue-green-red pixels into three planes of bytes / 3 entries each. The size is in
// bytes, and an incomplete last pixel is ignored.
void RGB2YUV444(const unsigned char* bgr, unsigned char* y, unsigned char* cb, unsigned char* cr,
                int bytes) {
    if (!bgr || !y || !cb || !cr || bytes < 3) return;
    for (int i = 0; i < bytes / 3; ++i) {
        const YUVVal c = korv_rgb_to_yuv(bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i]);
        y[i] = c.y;
        cb[i] = c.cb;
        cr[i] = c.cr;
    }
}

int korv_analyze(const pixeli* image, int width, int height, int n_bg, int n_fg, pixeli* bg_out,
                 pixeli* fg_out) {
    return analyze(image, width, height, n_bg, n_fg, bg_out, fg_out);
}

int korv_analyze_guide(const pixeli* image, const pixeli* guide, int width, int height, int n_bg,
                       int n_fg, pixeli* bg_out, pixeli* fg_out) {
    // The guide is only tested for presence; the colours come from image. At least one background
    // has to be asked for.
    if (n_bg < 1 || !guide || !bg_out) return -1;
    return analyze(image, width, height, n_bg, n_fg, bg_out, fg_out);
}

int MakeDetection(const unsigned char* image, int width, int height, unsigned char* mask_out,
                  int* labels, const RGBVal* backing, RGBVal* bg_out, RGBVal* fg_out, int n_bg,
                  int n_fg, int merge_distance, int bits, int fg_distance) {
    // The answer arrays are checked here because the inner function writes to them unchecked; it
    // tests the image and labels itself.
    if ((n_bg > 0 && !bg_out) || (n_fg > 0 && !fg_out)) return -1;
    try {
        return make_detection(image, width, height, mask_out, labels, backing, bg_out, fg_out, n_bg,
                              n_fg, merge_distance, bits, fg_distance);
    } catch (const std::bad_alloc&) {
        return -2;
    }
}

// Finds the dominant clusters and returns how many there are, the backing first. The nodes must be
// sorted by count, largest first, and out needs room for count entries.
int FoundBkColor(ColorNode* out, const ColorNode* nodes, int count, int distance, int y_distance) {
    if (count < 1 || !out || !nodes) return 0;
    int k = 0;
    out[k++] = nodes[0];
    if (count > 1 && nodes[1].count > 29) {
        // Nodes under 30 pixels are left out; the sorted order allows stopping at the first one.
        // The largest node is used whatever its size.
        for (int i = 1; i < count && nodes[i].count >= 30; ++i) {
            int best = 0, best_d = dist(out[0], nodes[i]);
            for (int c = 1; c < k; ++c) {
                const int d = dist(out[c], nodes[i]);
                if (d < best_d) {
                    best_d = d;
                    best = c;
                }
            }
            if (best_d < distance) {
                absorb(out[best], nodes[i]);
                out[best].spread += best_d;
            } else {
                out[k++] = nodes[i];
            }
        }
    }
    // Second stage, with separate limits for chroma and luma. With limits 40 and 51, clusters (96,
    // 60, 70) and (128, 70, 85) stay apart above, being 57 apart in total, but merge here with
    // chroma 25 and luma 32.
    for (bool again = true; again;) {
        again = false;
        for (int a = 0; a < k && !again; ++a) {
            if (out[a].count < 0) continue;
            bool any = false;
            for (int b = 0; b < k; ++b) {
                if (b == a || out[b].count < 0) continue;
                const int cd = chroma_dist(out[a], out[b]);
                if (cd < distance && std::abs(out[a].y - out[b].y) < y_distance) {
                    absorb(out[a], out[b]);
                    out[a].spread += cd;
                    out[b].count = -1;
                    any = true;
                }
            }
            if (any) {
                int m = 0;
                for (int c = 0; c < k; ++c) {
                    // Compacting in place is possible because m never passes c.
                    if (out[c].count >= 0) out[m++] = out[c];
                }
                k = m;
                again = true;  // start again from the first cluster
            }
        }
    }
    sort_by_count(out, k);
    // A grey winner gives way to the largest chromatic cluster, which is copied into the first
    // place. If every cluster is grey, the grey stays.
    if (!out[0].chromatic) {
        for (int c = 1; c < k; ++c) {
            if (out[c].chromatic) {
                out[0] = out[c];
                break;
            }
        }
    }
    return k;
}

void FoundBkColorN(YUVVal backing, ColorNode* bg_list, ColorNode* nodes, int count, int n_bg,
                   int* labels, ColorNode* fg_candidates, int* fg_count, int width, int height,
                   int) {
    if (!bg_list || !nodes || !labels || !fg_candidates || !fg_count || width < 1 || height < 1) {
        return;
    }
    // The table covers the caller's whole label array, which must hold width * height entries; the
    // flush below writes the merges back into it.
    Labels l(labels, size_t(width) * size_t(height));
    found_bk_color_n(backing, bg_list, nodes, count, n_bg, l, fg_candidates, fg_count);
    l.flush();
}

void FoundFgColorN(ColorNode* candidates, int count, ColorNode* fg_list, ColorNode*, int n_fg,
                   int* labels, int width, int height, int distance) {
    if (!candidates || !fg_list || !labels || width < 1 || height < 1 || count < 0) return;
    Labels l(labels, size_t(width) * size_t(height));
    found_fg_color_n(candidates, count, fg_list, n_fg, l, width, height, distance);
    // Scoring flushes only when it is reached, so this covers the remaining paths and leaves the
    // caller's labels up to date.
    l.flush();
}

int CheckColorIsEqual(const ColorNode& node, const YUVVal& backing, const RGBVal&, int) {
    return background_like(node, backing) ? 1 : 0;
}

// Tells whether one of the eight neighbours is kept in the mask, judged by its first byte.
// Neighbours outside the frame do not count.
int ExistNeibourhood(const unsigned char* mask, int width, int height, int x, int y) {
    static constexpr int kOrder[8][2] = {{-1, 0}, {1, 0},  {0, 1},   {-1, 1},
                                         {1, 1},  {0, -1}, {-1, -1}, {1, -1}};
    for (const auto& d : kOrder) {
        const int nx = x + d[0], ny = y + d[1];
        if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
        if (mask[3 * (size_t(ny) * size_t(width) + size_t(nx))] < 255) return 1;
    }
    return 0;
}

// Repairs the mask for one colour: fills pinholes, marks the deep excluded interior, grows the
// kept area along its edge where the image resembles the colour, then fills pinholes again.
void FilterMask(const unsigned char* image, unsigned char* mask, int width, int height, int index,
                const RGBVal* colours, int count) {
    if (!image || !mask || !colours || width < 1 || height < 1 || index < 0 || index >= count) {
        return;
    }
    const RGBVal q = colours[index];
    auto at = [&](int x, int y) { return 3 * (size_t(y) * size_t(width) + size_t(x)); };
    auto excluded = [&](int x, int y) { return mask[at(x, y)] == 255; };
    auto set_q = [&](int x, int y) {
        unsigned char* m = mask + at(x, y);
        m[0] = q.b;
        m[1] = q.g;
        m[2] = q.r;
    };
    auto hole_fill = [&] {
        for (int y = 1; y + 1 < height; ++y) {
            for (int x = 1; x + 1 < width; ++x) {
                if (!excluded(x, y)) continue;
                int open = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        if ((dx || dy) && !excluded(x + dx, y + dy)) ++open;
                    }
                }
                // At least seven of the eight neighbours must be kept. Filling happens in place,
                // so a filled pixel can count as kept for the next one.
                if (open > 6) set_q(x, y);
            }
        }
    };
    hole_fill();
    std::vector<uint8_t> flag(size_t(width) * size_t(height), 0);
    // There is no bounds check here, so callers have to stay r pixels away from the border.
    auto window_excluded = [&](int x, int y, int r) {
        for (int dy = -r; dy <= r; ++dy) {
            for (int dx = -r; dx <= r; ++dx) {
                if (!excluded(x + dx, y + dy)) return false;
            }
        }
        return true;
    };
    // The centre of a fully excluded 5x5 window counts as interior, which the growth step must not
    // touch.
    for (int y = 2; y + 2 < height; ++y) {
        for (int x = 2; x + 2 < width; ++x) {
            if (window_excluded(x, y, 2)) flag[size_t(y) * size_t(width) + size_t(x)] = 1;
        }
    }
    for (int y = 1; y + 1 < height; ++y) {
        for (int x = 1; x + 1 < width; ++x) {
            uint8_t& f = flag[size_t(y) * size_t(width) + size_t(x)];
            if (f || !window_excluded(x, y, 1)) continue;
            int flagged = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if ((dx || dy) && flag[size_t(y + dy) * size_t(width) + size_t(x + dx)]) {
                        ++flagged;
                    }
                }
            }
            // Extends the interior to pixels with an excluded 3x3 window and at least four flagged
            // neighbours. Flags set here count for later pixels of the same scan.
            if (flagged >= 4) f = 1;
        }
    }
    bool largest = true;
    // Only a colour with at least as many pixels as every other may grow; a tie still allows it.
    for (int i = 0; i < count; ++i) largest = largest && colours[i].count <= q.count;
    if (largest) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Growth is limited to excluded pixels outside the interior that touch a kept one.
                // The mask changes during the scan, so a pixel taken here can open the way for
                // those to its right and below.
                if (!excluded(x, y) || flag[size_t(y) * size_t(width) + size_t(x)] ||
                    !ExistNeibourhood(mask, width, height, x, y)) {
                    continue;
                }
                const unsigned char* p = image + at(x, y);
                const int B = p[0], G = p[1], R = p[2];
                bool take = false;
                // The rule follows the kind of colour. For red 30, green 60, blue 200, 250 > 90
                // selects the blue rule with its distance limit of 120; for 40, 180, 60, 110 > 220
                // fails and green dominance decides. An even light grey such as 200, 200, 200
                // matches no rule and does not grow.
                if (q.b + 50 > q.r + q.g) {
                    take = B + 50 > R + G &&
                           std::abs(B - q.b) + std::abs(G - q.g) + std::abs(R - q.r) < 120;
                } else if (q.r > q.g && q.r > q.b) {
                    take = R > G && R > B;
                } else if (q.g > q.r && q.g > q.b) {
                    take = G > R && G > B;
                }
                if (take) set_q(x, y);
            }
        }
    }
    hole_fill();
}

// Median filter on each channel separately, so a result may combine values from different pixels.
// It works in place, so later windows see values already filtered, and a border of half a window
// is left unchanged.
void Median_linear_rect(unsigned char* image, short width, short height, short window_width,
                        short window_height) {
    if (!image || width < 1 || height < 1 || window_width < 1 || window_height < 1) return;
    const int hw = window_width / 2, hh = window_height / 2;
    std::vector<unsigned char> v(size_t(window_width) * size_t(window_height));
    const size_t mid = v.size() / 2;
    for (int c = 0; c < 3; ++c) {
        for (int y = hh; y + hh < height; ++y) {
            for (int x = hw; x + hw < width; ++x) {
                size_t k = 0;
                for (int dy = -hh; dy < window_height - hh; ++dy) {
                    for (int dx = -hw; dx < window_width - hw; ++dx) {
                        const int yy = y + dy, xx = x + dx;
                        v[k++] = (yy < height && xx < width)
                                     ? image[3 * (size_t(yy) * size_t(width) + size_t(xx)) + c]
                                     : 0;
                    }
                }
                std::sort(v.begin(), v.end(),
                          [](unsigned char a, unsigned char b) { return a > b; });
                // In descending order a 3x3 window takes the fifth of nine values; an even-sized
                // window takes the lower of its two middle values.
                image[3 * (size_t(y) * size_t(width) + size_t(x)) + c] = v[mid];
            }
        }
    }
}

// Comparator of the qsort kind, largest count first. The label settles ties, since qsort does not
// keep the order of equal elements, and comparing instead of subtracting avoids overflow.
int comparebyNodesCount(const void* a, const void* b) {
    const ColorNode& x = *static_cast<const ColorNode*>(a);
    const ColorNode& y = *static_cast<const ColorNode*>(b);
    if (x.count != y.count) return x.count > y.count ? -1 : 1;
    return (x.label > y.label) - (x.label < y.label);
}

// Same scheme with the lowest placement first, as a low score marks the better candidate.
int comparebyNodesPlacement(const void* a, const void* b) {
    const ColorNode& x = *static_cast<const ColorNode*>(a);
    const ColorNode& y = *static_cast<const ColorNode*>(b);
    if (x.placement != y.placement) return x.placement < y.placement ? -1 : 1;
    return (x.label > y.label) - (x.label < y.label);
}

int compareByte(const void* a, const void* b) {
    const unsigned char x = *static_cast<const unsigned char*>(a);
    const unsigned char y = *static_cast<const unsigned char*>(b);
    return (y > x) - (y < x);  // descending; equal bytes compare equal
}

// The size of the result is the city-block chroma distance. The sign tells the direction only if
// the differences do not oppose each other: 5 and 3 give 8 one way and -8 the other, while 5 and
// -3 give 8 both ways, so it cannot serve as a sort order.
int comparebyUV(const YUVVal& a, const YUVVal& b) {
    const int dcb = a.cb - b.cb, dcr = a.cr - b.cr;
    if ((dcb > 0 && dcr < 0) || (dcb < 0 && dcr > 0)) return std::abs(dcb) + std::abs(dcr);
    return dcb + dcr;
}

// The same idea over three channels, but negative only when all three differences are below zero:
// 0, -2, -3 gives 5, not -5.
int comparebyYUV(const YUVVal& a, const YUVVal& b) {
    const int d[3] = {a.y - b.y, a.cb - b.cb, a.cr - b.cr};
    const bool all_nonneg = d[0] >= 0 && d[1] >= 0 && d[2] >= 0;
    const bool all_neg = d[0] < 0 && d[1] < 0 && d[2] < 0;
    if (all_nonneg || all_neg) return d[0] + d[1] + d[2];
    return std::abs(d[0]) + std::abs(d[1]) + std::abs(d[2]);
}
