/*
 * Exercises the life of a key record: reset to defaults, copying, release of the blocks it owns,
 * and blending of two keys. The fixture saves the process-wide allocator pair before each test and
 * puts it back afterwards, so a test can install pairs that count, return null or throw. The pair
 * counters are globals that the fixture resets, while g_destroyed is zeroed by the test itself
 * just before the step it watches. Records come either filled with a byte pattern, to show what a
 * reset overwrites, or with numbers derived from a base, to make blends easy to work out.
 */
#include "engine/model/fixcoef.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/model/korvanta_rt.h"
#include "engine/model/korvanta_rtplus.h"
#include "engine/model/runtime.h"

namespace {

// Counting allocator pairs, to see which pair frees what.
struct PairStats {
    int allocs = 0, frees = 0;
};
PairStats g_first, g_second;
// The allocator table holds plain function pointers, which cannot carry state. Making the counter
// a template argument gives each pair its own functions and so its own counts.
template <PairStats* S>
void* counting_alloc(size_t n) {
    ++S->allocs;
    return std::malloc(n);
}
template <PairStats* S>
void counting_free(void* p) {
    ++S->frees;
    std::free(p);
}
constexpr auto first_alloc = counting_alloc<&g_first>;
constexpr auto first_free = counting_free<&g_first>;
constexpr auto second_alloc = counting_alloc<&g_second>;
constexpr auto second_free = counting_free<&g_second>;
// An allocator can fail in two ways, by returning null or by throwing. This one and the next cover
// both.
void* null_alloc(size_t) {
    return nullptr;
}
void* throwing_alloc(size_t) {
    throw std::bad_alloc();
}

// Restores the system pair after each test.
class FixcoefTest : public testing::Test {
  protected:
    // The pair must be saved before the test body installs another, or TearDown would put back the
    // wrong one.
    void SetUp() override {
        saved_ = korv_def_cb;
        g_first = {};
        g_second = {};
    }
    // Runs after a failed ASSERT too, so a null or throwing allocator never stays behind for the
    // next test.
    void TearDown() override { korvanta_memory_funcs_callback(&saved_); }
    void install(void* (*a)(size_t), void (*f)(void*)) {
        const korv_alloc_table t = {a, f};
        korvanta_memory_funcs_callback(&t);
    }

  private:
    korv_alloc_table saved_{};
};

// A model object whose destruction is seen.
int g_destroyed = 0;
// Counts deletions made through the base pointer kept in the record. This relies on the base
// destructor being virtual, which the override makes the compiler check.
class CountingModel : public KorvantaRT {
  public:
    ~CountingModel() override { ++g_destroyed; }
};

// A record with every byte set, then the pointers cleared: what a used key looks like.
fixcoef dirty_record() {
    fixcoef k{};
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&k);
    // Since 7 is odd, the pattern runs through all 256 byte values before it repeats, and
    // neighbouring bytes always differ.
    for (size_t i = 0; i < sizeof k; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    // The resets release what the owned pointers refer to. Pattern bytes left in them would be
    // taken for real blocks and freed.
    k.kernel16 = nullptr;
    k.kernel8 = nullptr;
    k.model_instance = nullptr;
    k.simd_planes = nullptr;
    k.ext_shapes = nullptr;
    k.obey_shapes = nullptr;
    return k;
}

TEST_F(FixcoefTest, InitKEYpGivesTheEmptyKey) {
    fixcoef k = dirty_record();
    // The list has a real address but lives on the stack: the reset has to drop the pointer and
    // must not free it.
    KorvantaShapeImpl* shapes[1] = {nullptr};
    k.ext_shapes = shapes;
    k.obey_shapes = shapes;
    // The snapshot serves the last checks, which prove that the reset leaves file names,
    // corrections, garbwipe and planes alone.
    const fixcoef before = k;
    init_KEYp(&k);
    for (int i = 0; i < kNumAxes; ++i) {
        ASSERT_EQ(k.inner_radius[i], 0.0f);
        ASSERT_EQ(k.mid_radius[i], 0.0f);
        ASSERT_EQ(k.outer_radius[i], 0.0f);
    }
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(k.center[c], 0.0f);
        EXPECT_EQ(k.back_color[c], 0);
    }
    EXPECT_EQ(k.flag, 0u);
    EXPECT_EQ(k.spare_int1, 0);
    EXPECT_EQ(k.spare_int2, 5);
    EXPECT_EQ(k.adjust_grid, 12);
    EXPECT_EQ(k.adjust_threshold, 2550);
    EXPECT_EQ(k.grain_on, 0);
    EXPECT_EQ(k.grain_amount, 0.0f);
    EXPECT_EQ(k.ext_shapes, nullptr);
    EXPECT_EQ(k.obey_shapes, nullptr);
    EXPECT_EQ(k.model_instance, nullptr);
    EXPECT_FLOAT_EQ(k.rt_threshold[0], 0.05f);
    EXPECT_FLOAT_EQ(k.rt_threshold[1], 1.732f);
    EXPECT_FLOAT_EQ(k.rt_threshold[2], 1.732f);
    // Resetting a record also leaves the two shared models in place, so code that runs after it
    // can count on them.
    EXPECT_NE(g_korvRt, nullptr);
    EXPECT_NE(g_korvRtPlus, nullptr);
    // Left as they were.
    EXPECT_EQ(std::memcmp(k.file_name1, before.file_name1, sizeof k.file_name1), 0);
    EXPECT_EQ(std::memcmp(k.file_name2, before.file_name2, sizeof k.file_name2), 0);
    EXPECT_EQ(std::memcmp(k.fg_correction, before.fg_correction, sizeof k.fg_correction), 0);
    EXPECT_EQ(std::memcmp(k.bg_correction, before.bg_correction, sizeof k.bg_correction), 0);
    EXPECT_EQ(std::memcmp(k.garbwipe, before.garbwipe, sizeof k.garbwipe), 0);
    EXPECT_EQ(std::memcmp(k.inner_plane, before.inner_plane, sizeof k.inner_plane), 0);
}

TEST_F(FixcoefTest, InitializeDataStoresTheDefaultBlocks) {
    fixcoef k = dirty_record();
    initialize_data(&k);
    // These blocks are the ones init_KEYp does not touch. A record that only went through
    // init_KEYp still has its old values here.
    const int32_t garb[12] = {-1, -1, -1, -1, -1, -1, 999999, 999999, -1, -1, -1, -1};
    const float corr[12] = {0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(k.garbwipe[i], garb[i]) << i;
        EXPECT_EQ(k.fg_correction[i], corr[i]) << i;
        EXPECT_EQ(k.bg_correction[i], corr[i]) << i;
    }
    EXPECT_EQ(k.spare_int2, 5);
}

TEST_F(FixcoefTest, DefaultInitialisedRecordHoldsNoPerRenderBlock) {
    fixcoef k;  // the pointers start null even without {}
    EXPECT_EQ(k.model_instance, nullptr);
    EXPECT_EQ(k.simd_planes, nullptr);
    EXPECT_EQ(k.ext_shapes, nullptr);
    initialize_data(&k);  // must not release garbage
    EXPECT_EQ(k.simd_planes, nullptr);
}

TEST_F(FixcoefTest, InitKEYpReleasesAPreparedRecordsBlock) {
    install(first_alloc, first_free);
    fixcoef k{};
    // The record owns this object and the planes below. A reset that merely nulled the pointers
    // would leak both.
    k.model_instance = new CountingModel;
    k.simd_planes = alloc_simd_planes();
    ASSERT_NE(k.simd_planes, nullptr);
    g_destroyed = 0;
    init_KEYp(&k);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(k.model_instance, nullptr);
    EXPECT_EQ(k.simd_planes, nullptr);
    // Compares the two counts instead of expecting a fixed number, so the check holds however many
    // blocks were requested.
    EXPECT_EQ(g_first.frees, g_first.allocs);
}

TEST_F(FixcoefTest, CopyOfAPreparedRecordSharesNothingThatIsFreed) {
    install(first_alloc, first_free);
    fixcoef src{};
    initialize_data(&src);
    src.center[1] = 40000.0f;
    src.mid_radius[17] = 123.0f;
    KorvantaShapeImpl* shapes[1] = {nullptr};
    src.obey_shapes = shapes;
    src.model_instance = new CountingModel;
    src.simd_planes = alloc_simd_planes();
    ASSERT_NE(src.simd_planes, nullptr);
    // A lambda without captures converts to a plain function pointer. It does nothing and is there
    // to give the source a non-null kernel.
    src.kernel16 = [](const pixeli*, const pixeli*, const pixeli*, const pixeli*, pixeli*, int,
                      fixcoef*) {};

    fixcoef dst{};
    copyKEYp(&dst, &src);
    EXPECT_EQ(dst.model_instance, nullptr);
    EXPECT_EQ(dst.simd_planes, nullptr);
    EXPECT_EQ(dst.kernel16, nullptr);    // it would read the table the copy does not have
    EXPECT_EQ(dst.obey_shapes, shapes);  // unowned lists are shared
    EXPECT_EQ(dst.center[1], 40000.0f);
    EXPECT_EQ(dst.mid_radius[17], 123.0f);
    // Everything else byte for byte.
    fixcoef expect = src;
    expect.model_instance = nullptr;
    expect.simd_planes = nullptr;
    expect.kernel16 = nullptr;
    EXPECT_EQ(std::memcmp(&dst, &expect, sizeof dst), 0);

    g_destroyed = 0;
    // The model must be destroyed once over these three calls. Had the copy kept the pointer,
    // releasing dst would delete it a second time.
    release_prepared(&src);
    release_prepared(&dst);
    init_KEYp(&dst);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(g_first.frees, g_first.allocs);

    copyKEYp(&dst, &dst);  // self-copy is harmless
    EXPECT_EQ(dst.spare_int2, 5);
}

TEST_F(FixcoefTest, SimdPlanesAreAlignedAndFreedByThePairThatMadeThem) {
    install(first_alloc, first_free);
    float* planes = alloc_simd_planes();
    ASSERT_NE(planes, nullptr);
    // 16 bytes is the alignment that aligned SSE loads and stores need; an unaligned address would
    // fault there.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(planes) % 16, 0u);
    for (int i = 0; i < kNumFaces * kSimdFloatsPerFace; ++i) planes[i] = 1.0f;  // all usable
    install(second_alloc, second_free);
    free_simd_planes(planes);
    // Only the pointer is passed to free_simd_planes, yet the first pair has to do the freeing
    // although the second is installed by now. The block must therefore lead back to its own free
    // function.
    EXPECT_EQ(g_first.frees, 1);
    EXPECT_EQ(g_second.frees, 0);
    free_simd_planes(nullptr);
}

TEST_F(FixcoefTest, FailedSimdAllocationIsNullWhicheverPairFails) {
    install(null_alloc, std::free);
    EXPECT_EQ(alloc_simd_planes(), nullptr);
    // The exception has to be turned into a null result inside the call, so callers need just one
    // check.
    install(throwing_alloc, std::free);
    EXPECT_EQ(alloc_simd_planes(), nullptr);
}

// Gives each kind of field its own multiple of base plus the index. With base 300, axis 2 gets
// inner 302, mid 602 and outer 902, so a blend that mixed up shells or axes would not match.
fixcoef blend_input(float base) {
    fixcoef k{};
    initialize_data(&k);
    for (int c = 0; c < 3; ++c) k.center[c] = base + 1000.0f * c;
    for (int i = 0; i < kNumAxes; ++i) {
        k.inner_radius[i] = base + i;
        k.mid_radius[i] = 2 * base + i;
        k.outer_radius[i] = 3 * base + i;
    }
    for (int i = 0; i < 12; ++i) {
        k.fg_correction[i] = base * 0.001f + i;
        k.bg_correction[i] = base * 0.002f - i;
    }
    k.grain_amount = base * 0.0001f;
    return k;
}

TEST_F(FixcoefTest, WeightaveAtZeroReproducesAButClearsTheFlag) {
    fixcoef a = blend_input(300.0f);
    fixcoef b = blend_input(7000.0f);
    a.flag = fixcoef_flag::model_rtplus | fixcoef_flag::replace_color;
    a.spare_int1 = 42;
    a.spare_int2 = 9;
    std::strcpy(a.file_name1, "first");
    std::strcpy(a.file_name2, "second");
    a.grain_on = 2;
    b.grain_on = 3;
    fixcoef out{};
    initialize_data(&out);
    // A value neither input was given, so finding it afterwards shows that weightave leaves this
    // field of the output as it was.
    out.adjust_grid = 77;
    weightave(&out, &a, &b, 0.0f);
    EXPECT_EQ(out.flag, 0u);
    // Weight 0 has to give the floats of a bit for bit, so the comparison allows no rounding at
    // all.
    EXPECT_EQ(std::memcmp(out.center, a.center, sizeof a.center), 0);
    EXPECT_EQ(std::memcmp(out.inner_radius, a.inner_radius, sizeof a.inner_radius), 0);
    EXPECT_EQ(std::memcmp(out.mid_radius, a.mid_radius, sizeof a.mid_radius), 0);
    EXPECT_EQ(std::memcmp(out.outer_radius, a.outer_radius, sizeof a.outer_radius), 0);
    EXPECT_EQ(std::memcmp(out.fg_correction, a.fg_correction, sizeof a.fg_correction), 0);
    EXPECT_EQ(std::memcmp(out.bg_correction, a.bg_correction, sizeof a.bg_correction), 0);
    EXPECT_EQ(out.spare_int1, 42);
    EXPECT_EQ(out.spare_int2, 9);
    EXPECT_STREQ(out.file_name1, "first");
    EXPECT_STREQ(out.file_name2, "second");
    // Grain mode is a choice and not a quantity: it comes from the first key, not from a blend of
    // 2 and 3.
    EXPECT_EQ(out.grain_on, 2);
    EXPECT_EQ(out.adjust_grid, 77);  // not blended
}

TEST_F(FixcoefTest, WeightaveTruncatesTheIntegerBlends) {
    fixcoef a = blend_input(0.0f), b = blend_input(0.0f);
    a.back_color[0] = 65535;
    b.back_color[0] = 0;
    a.back_color[1] = 1;
    b.back_color[1] = 2;
    a.garbwipe[0] = -1;
    b.garbwipe[0] = 999999;
    a.garbwipe[1] = 3;
    b.garbwipe[1] = -4;
    fixcoef out{};
    weightave(&out, &a, &b, 0.5f);
    // 65535 * 0.5 is 32767.5, cut to 32767. In the next channel 1 and 2 average 1.5, cut to 1.
    EXPECT_EQ(out.back_color[0], 32767);
    EXPECT_EQ(out.back_color[1], 1);
    // -0.5 + 499999.5 is 499999 exactly, so the -1 of an unset entry is blended like any other
    // number.
    EXPECT_EQ(out.garbwipe[0], 499999);
    EXPECT_EQ(out.garbwipe[1], 0);  // -0.5 truncates toward zero
    EXPECT_EQ(out.center[2], 2000.0f);
    EXPECT_EQ(out.mid_radius[5], 5.0f);
}

TEST_F(FixcoefTest, WeightaveInPlaceAndWithAWildWeight) {
    fixcoef a = blend_input(100.0f), b = blend_input(500.0f);
    std::strcpy(a.file_name1, "kept");
    weightave(&a, &a, &b, 0.25f);  // out aliases a
    // Works out as 75 + 125 = 200. Writing into a is allowed because each value is read before its
    // place is overwritten; a version that cleared the output first would lose the first key.
    EXPECT_EQ(a.inner_radius[0], 0.75f * 100.0f + 0.25f * 500.0f);
    EXPECT_STREQ(a.file_name1, "kept");

    fixcoef c = blend_input(100.0f), d = blend_input(500.0f);
    c.back_color[2] = 100;
    d.back_color[2] = 65535;
    fixcoef out{};
    // Converting a NaN to an integer is undefined in C++, so the blend has to catch it first; the
    // expected result is 0.
    weightave(&out, &c, &d, NAN);  // defined, not undefined conversions
    EXPECT_EQ(out.back_color[2], 0);
    EXPECT_EQ(out.garbwipe[3], 0);
    // A weight of 4 extrapolates: 100 * -3 + 65535 * 4 = 261840, far above 16 bits, so the result
    // is limited to 65535 and does not wrap.
    weightave(&out, &c, &d, 4.0f);
    EXPECT_EQ(out.back_color[2], 65535);
}

}  // namespace
