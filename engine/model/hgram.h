// A small integer histogram: a fixed number of 32-bit bins with the smoothing, differencing,
// normalisation and peak, edge and run searches that the histogram key and the hue detection
// build on. Bins may go negative (after diff).
//
// Arithmetic is 32-bit integer as the key's edge rules were tuned on; q(x) below is x / 7 and
// every division truncates toward zero. Intermediate products are formed in 64 bits so that
// huge bins stay defined; results equal the 32-bit ones wherever those do not overflow.
#pragma once

#include <cstdint>
#include <memory>

class hgram {
  public:
    // n bins, all 0; a negative n gives an empty record.
    explicit hgram(int n);
    hgram(const hgram& other);
    // Copies other's count and bins into this record's own storage, which is never
    // reallocated. Throws std::length_error, this record unchanged, when other holds more bins
    // than this record was made with.
    hgram& operator=(const hgram& other);
    ~hgram() = default;

    int count() const { return m_count; }
    // Bins the record was made with; the count shrinks below it through diff.
    int capacity() const { return m_capacity; }
    int32_t* bins() { return m_bins.get(); }
    const int32_t* bins() const { return m_bins.get(); }
    int32_t& operator[](int i) { return m_bins[i]; }
    int32_t operator[](int i) const { return m_bins[i]; }

    // [1 2 1] / 4, [3 1] / 4 at the ends. Fewer than 2 bins: unchanged.
    void smooth();
    // b[i] = b[i + 1] - b[i]; the count drops by one (an empty record stays empty). Returns it.
    int diff();
    // Scales the bins to sum to 21600 (scale in single precision, products truncated). A total
    // of 0 leaves the bins unchanged.
    void normalize_180x120();
    // First i at or after from (1 for from 0) with b[i - 1] < b[i] >= b[i + 1]; -1 for none or
    // a negative from.
    int search_pinnacle_from(int from) const;
    // On a difference histogram: first i after from with q(b[i]) > 0, q(b[i]) > q(b[i - 1]),
    // q(b[i]) >= q(b[i + 1]); -1 for none.
    int diff_detect_forward_increase_from(int from) const;
    // On a difference histogram: first i from from + 1 downwards to 1 with q(b[i]) < -40,
    // q(b[i]) < q(b[i + 1]), q(b[i]) <= q(b[i - 1]); -1 for none. Starts no higher than n - 2,
    // so every bin read exists.
    int diff_detect_reverse_increase_from(int from) const;
    // Topmost run of bins above threshold and a second run below it (see the source). Returns
    // 1 when a second run was found; outputs never assigned keep the caller's values.
    int find(int& second_bottom, int& second_top, int& first_top, int& first_end,
             int& threshold) const;
    // min_value <= 0 <= max_value over the bins; first / last non-empty bin (n - 1 and 0 when
    // every bin is 0).
    void get_info(int& min_value, int& max_value, int& first, int& last) const;
    void reverse_entry();
    void report() const {}

  private:
    std::unique_ptr<int32_t[]> m_bins;
    int m_count = 0;
    int m_capacity = 0;
};
