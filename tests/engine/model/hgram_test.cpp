// The integer histogram: its operations on small hand-made bins, the empty and degenerate
// cases, and assignment that must never write past the target's bins.
#include "engine/model/hgram.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

hgram make(std::vector<int32_t> v) {
    hgram h(static_cast<int>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) h[int(i)] = v[i];
    return h;
}

std::vector<int32_t> bins(const hgram& h) {
    return std::vector<int32_t>(h.bins(), h.bins() + h.count());
}

struct SmoothCase {
    std::vector<int32_t> in, out;
};

TEST(Hgram, SmoothTruncatesTowardZero) {
    const SmoothCase cases[] = {
        {{0, 0, 8, 0, 0}, {0, 2, 4, 2, 0}},
        {{4, 0}, {3, 1}},
        {{-1, 0, 0}, {0, 0, 0}},
        {{7}, {7}},  // one bin: nothing to smooth against
    };
    for (const SmoothCase& c : cases) {
        hgram h = make(c.in);
        h.smooth();
        EXPECT_EQ(bins(h), c.out);
    }
}

TEST(Hgram, DiffShrinksTheCount) {
    hgram h = make({1, 4, 9, 16});
    EXPECT_EQ(h.diff(), 3);
    EXPECT_EQ(bins(h), (std::vector<int32_t>{3, 5, 7}));
    hgram empty(0);
    EXPECT_EQ(empty.diff(), 0);
    EXPECT_EQ(empty.count(), 0);
}

TEST(Hgram, NormalizeScalesToTheTotalAndLeavesAnEmptyHistogram) {
    hgram h = make({1, 1, 2});
    h.normalize_180x120();
    EXPECT_EQ(bins(h), (std::vector<int32_t>{5400, 5400, 10800}));
    hgram zero(256);
    zero.normalize_180x120();
    for (int i = 0; i < 256; ++i) ASSERT_EQ(zero[i], 0);
    hgram cancel = make({3, -3});  // sums to 0 after a diff-like shape
    cancel.normalize_180x120();
    EXPECT_EQ(bins(cancel), (std::vector<int32_t>{3, -3}));
}

TEST(Hgram, Searches) {
    EXPECT_EQ(make({1, 3, 3, 1}).search_pinnacle_from(0), 1);  // a plateau peaks at its start
    EXPECT_EQ(make({1, 3, 3, 1}).search_pinnacle_from(3), -1);
    EXPECT_EQ(make({1, 3, 3, 1}).search_pinnacle_from(-2), -1);
    EXPECT_EQ(make({0, 6, 20, 13}).diff_detect_forward_increase_from(0), 2);  // 6 / 7 is 0
    EXPECT_EQ(make({0, 6, 20, 13}).diff_detect_forward_increase_from(-5), 2);
    // A fall of more than 40 x 7 below its neighbours, found searching down from from + 1.
    hgram fall = make({0, 0, -300, 0, 0, 0});
    EXPECT_EQ(fall.diff_detect_reverse_increase_from(3), 2);
    EXPECT_EQ(fall.diff_detect_reverse_increase_from(1), 2);
    EXPECT_EQ(fall.diff_detect_reverse_increase_from(0), -1);
    // A start past the end is brought inside: no bin beyond the last is read.
    EXPECT_EQ(fall.diff_detect_reverse_increase_from(100), 2);
    EXPECT_EQ(make({0, -300}).diff_detect_reverse_increase_from(5), -1);
}

TEST(Hgram, FindTheTopRunAndASecondOneBelowIt) {
    hgram h(256);
    for (int i = 200; i <= 210; ++i) h[i] = 5;
    int sb = -7, st = -7, ft = -7, fe = -7, th = 0;
    EXPECT_EQ(h.find(sb, st, ft, fe, th), 0);
    EXPECT_EQ(ft, 210);
    EXPECT_EQ(fe, 199);
    EXPECT_EQ(sb, -7);  // never assigned
    for (int i = 150; i <= 160; ++i) h[i] = 5;
    EXPECT_EQ(h.find(sb, st, ft, fe, th), 1);
    EXPECT_EQ(st, 160);
    EXPECT_EQ(sb, 150);
}

TEST(Hgram, GetInfoAndReverse) {
    hgram h = make({0, 5, -3, 0});
    int mn = 9, mx = 9, first = 9, last = 9;
    h.get_info(mn, mx, first, last);
    EXPECT_EQ(mn, -3);
    EXPECT_EQ(mx, 5);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);
    h.reverse_entry();
    EXPECT_EQ(bins(h), (std::vector<int32_t>{0, -3, 5, 0}));
}

TEST(Hgram, AssignmentNeverWritesPastTheTarget) {
    hgram small = make({1, 2});
    const hgram big = make({7, 8, 9});
    EXPECT_THROW(small = big, std::length_error);
    EXPECT_EQ(bins(small), (std::vector<int32_t>{1, 2}));

    hgram room(4);
    room = big;
    EXPECT_EQ(bins(room), (std::vector<int32_t>{7, 8, 9}));
    EXPECT_EQ(room.capacity(), 4);
    // A record shrunk by diff still takes back as many bins as it was made with.
    hgram d = make({1, 2, 3});
    d.diff();
    d = big;
    EXPECT_EQ(bins(d), (std::vector<int32_t>{7, 8, 9}));

    hgram copy(big);  // owns its own bins
    copy[0] = 100;
    EXPECT_EQ(big[0], 7);
}

}  // namespace
