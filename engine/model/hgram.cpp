/*
 * Smooths, differences and scales a row of integer bins, and searches it for peaks, steep edges
 * and runs. All work is done on the first m_count bins of storage that is sized once, at
 * construction. diff turns counts into slopes and gives up one bin, so it has to run before the
 * two diff_detect searches, which look for slopes. The searches leave the bins unchanged.
 */
#include "engine/model/hgram.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/model/shell_geometry.h"

namespace {

// Truncation leaves a dead band: -6 to 6 all give 0, so slight slopes never count as edges.
int32_t q7(int32_t x) {
    return x / 7;
}

// Limits instead of wrapping. A difference such as 2000000000 - (-2000000000) becomes 2147483647;
// the weighted means of smooth stay in range anyway.
int32_t narrow(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

hgram::hgram(int n) : m_count(n > 0 ? n : 0), m_capacity(m_count) {
    // The extra element means that even an empty record owns an array.
    m_bins = std::make_unique<int32_t[]>(static_cast<size_t>(m_capacity) + 1);  // value-init 0
}

// Allocates by capacity, not count, so a copy of a record shortened by diff can still take as many
// bins as the original.
hgram::hgram(const hgram& other) : hgram(other.m_capacity) {
    m_count = other.m_count;
    std::memcpy(m_bins.get(), other.m_bins.get(), sizeof(int32_t) * size_t(m_count));
}

hgram& hgram::operator=(const hgram& other) {
    if (this == &other) return *this;
    if (other.m_count > m_capacity) {
        throw std::length_error("hgram: assigned histogram has more bins than the target holds");
    }
    m_count = other.m_count;
    std::memcpy(m_bins.get(), other.m_bins.get(), sizeof(int32_t) * size_t(m_count));
    return *this;
}

void hgram::smooth() {
    const int n = m_count;
    if (n < 2) return;
    int32_t* b = m_bins.get();
    // Each result needs the old values of both neighbours, hence the separate buffer. Bins 0, 8, 0
    // become 2, 4, 2.
    auto t = std::make_unique<int32_t[]>(size_t(n));
    t[0] = narrow((3 * int64_t(b[0]) + b[1]) / 4);
    for (int i = 1; i < n - 1; ++i)
        t[i] = narrow((int64_t(b[i - 1]) + b[i + 1] + 2 * int64_t(b[i])) / 4);
    t[n - 1] = narrow((3 * int64_t(b[n - 1]) + b[n - 2]) / 4);
    std::memcpy(b, t.get(), sizeof(int32_t) * size_t(n));
}

int hgram::diff() {
    if (m_count < 1) return m_count;
    int32_t* b = m_bins.get();
    // Working upwards in place is sound because b[i + 1] is read before it is overwritten.
    for (int i = 0; i + 1 < m_count; ++i) b[i] = narrow(int64_t(b[i + 1]) - b[i]);
    return --m_count;
}

void hgram::normalize_180x120() {
    if (m_count <= 0) return;
    int64_t total = 0;
    for (int i = 0; i < m_count; ++i) total += m_bins[i];
    // Nothing counted: there is no scale, and the bins stay as they are (all 0 for counts).
    if (total == 0) return;
    const float scale = 21600.0f / static_cast<float>(total);
    for (int i = 0; i < m_count; ++i) {
        // Truncation can leave the sum short: seven bins of 1 become 3085 each, 21595 in all.
        m_bins[i] = korv_trunc_i32(static_cast<float>(m_bins[i]) * scale);
    }
}

int hgram::search_pinnacle_from(int from) const {
    if (from < 0) return -1;
    const int start = from == 0 ? 1 : from;
    const int n = m_count;
    if (start >= n - 1) return -1;
    const int32_t* b = m_bins.get();
    for (int i = start; i <= n - 2; ++i) {
        // Strict on the left only, so a plateau reports its first bin: 1, 5, 5, 2 gives 1, and so
        // does 1, 5, 5, 7.
        if (b[i - 1] < b[i] && b[i] >= b[i + 1]) return i;
    }
    return -1;
}

int hgram::diff_detect_forward_increase_from(int from) const {
    const int n = m_count;
    const int32_t* b = m_bins.get();
    for (int i = std::max(from + 1, 1); i <= n - 2; ++i) {
        const int32_t q = q7(b[i]);
        if (q > 0 && q > q7(b[i - 1]) && q >= q7(b[i + 1])) return i;
    }
    return -1;
}

int hgram::diff_detect_reverse_increase_from(int from) const {
    const int n = m_count;
    const int32_t* b = m_bins.get();
    for (int i = std::min(from + 1, n - 2); i >= 1; --i) {
        const int32_t q = q7(b[i]);
        // The quotient must reach -41, so the shallowest fall accepted is -287.
        if (q < -40 && q < q7(b[i + 1]) && q <= q7(b[i - 1])) return i;
    }
    return -1;
}

// Scans downwards from the last bin. first_end is the first bin at or below the threshold under
// the top run, or the bin 21 below first_top when the run is longer.
int hgram::find(int& second_bottom, int& second_top, int& first_top, int& first_end,
                int& threshold) const {
    bool have_top = false, have_end = false, have_second = false;
    int result = 0;
    const int32_t* b = m_bins.get();
    for (int i = m_count - 1; i >= 0; --i) {
        if (b[i] > threshold) {
            if (!have_top) {
                first_top = i;
                have_top = true;
            }
            if (have_end) {
                if (!have_second) {
                    // With first_top 100 and first_end 95, a bin above the threshold at 90 is
                    // bridged into the first run, while one at 87 starts the second (95 - 87 > 7).
                    if (first_end - i > 7 || first_top - i > 20) {
                        second_top = i;
                        second_bottom = i;
                        have_second = true;
                        result = 1;
                    } else {
                        have_end = false;  // a short gap near the top is bridged
                    }
                } else {
                    // Later gaps are not examined, so second_bottom ends at the lowest bin above
                    // the threshold.
                    second_bottom = i;
                    result = 1;
                }
            } else if (first_top - i > 20) {
                first_end = i;
                have_end = true;
            }
        } else if (have_top && !have_end) {
            first_end = i;
            have_end = true;
        }
    }
    return result;
}

void hgram::get_info(int& min_value, int& max_value, int& first, int& last) const {
    min_value = 0;
    max_value = 0;
    // Starting from opposite ends lets the first non-empty bin set both; with several bins, all 0,
    // first stays above last.
    first = m_count - 1;
    last = 0;
    for (int i = 0; i < m_count; ++i) {
        const int32_t v = m_bins[i];
        if (v == 0) continue;
        if (first > i) first = i;
        if (last < i) last = i;
        if (v > max_value) max_value = v;
        if (min_value > v) min_value = v;
    }
}

void hgram::reverse_entry() {
    std::reverse(m_bins.get(), m_bins.get() + m_count);
}
