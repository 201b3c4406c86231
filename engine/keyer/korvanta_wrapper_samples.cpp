// The keyer's sample list, its application by the current tool, the backing-colour sample and
// the list of picked points.
#include <cstdint>
#include <cstring>

#include "engine/keyer/korvanta_wrapper.h"
#include "engine/model/korvanta_base.h"
#include "engine/model/select_bg.h"
#include "engine/model/shell_crossings.h"
#include "engine/model/shell_tuning.h"

namespace {

// Tools (currentTool).
enum Tool : int32_t {
    kSelectBg = 0,
    kCleanBgNoise = 1,
    kCleanFgNoise = 2,
    kFineTuning = 3,
    kSpillSponge = 4,
    kMatteSponge = 5,
    kMakeFgTransparent = 6,
    kRestoreDetail = 7,
    kSpillPlus = 16,
    kMattePlus = 17,
    kDetailPlus = 18,
    kSpillMinus = 19,
    kMatteMinus = 20,
    kDetailMinus = 21,
};

// Shells, numbered as remove_inconsistence's modes.
enum Shell : int { kInner = 0, kMid = 1, kOuter = 2 };

// The records a shell's edits run on, in order: the hybrid matte's second key shares the
// inner shell, its third the outer one; the middle shell is in all three. -1 ends a list.
constexpr int kRecordsOf[3][3] = {{0, 1, -1}, {0, 1, 2}, {0, 2, -1}};

using ListOp = int (*)(pixeli*, int, int, fixcoef*);
using ColourOp = int (*)(pixeli, fixcoef*);

// The shell tools: an operator over the whole sample list, or one at the sample average.
struct ShellTool {
    int32_t tool;
    Shell shell;
    ListOp over_list;
    ColourOp at_average;
};
constexpr ShellTool kShellTools[] = {
    {kCleanBgNoise, kInner, &jut_in, nullptr},  {kCleanFgNoise, kOuter, &dnt_out, nullptr},
    {kMatteSponge, kMid, &dnt_mid, nullptr},    {kMakeFgTransparent, kMid, &jut_mid, nullptr},
    {kRestoreDetail, kInner, &dnt_in, nullptr}, {kSpillPlus, kOuter, nullptr, &ldnt_out},
    {kMattePlus, kMid, nullptr, &ldnt_mid},     {kDetailPlus, kInner, nullptr, &ldnt_in},
    {kSpillMinus, kOuter, nullptr, &ljut_out},  {kMatteMinus, kMid, nullptr, &ljut_mid},
    {kDetailMinus, kInner, nullptr, &ljut_in},
};

// Entries of the list that may be read: a count from a damaged copy stays within the array.
int held(int32_t count) {
    if (count < 0) return 0;
    return count > kKorvMaxSamples ? kKorvMaxSamples : count;
}

// Runs a tool on each record of the shell, in order. A tool is a function of the record and
// the samples alone (the model objects only cache what each operator derives from its own
// record first), so a record equal bit for bit to one done before takes that one's result
// instead of running again: the hybrid matte's records are often copies of the main key, and
// their RT+ fits are then computed once per click.
template <class Fn>
void for_records(KorvantaWrapper& k, Shell shell, Fn&& fn) {
    struct Done {
        int record;
        fixcoef before;
    };
    Done done[2];
    int ndone = 0;
    for (int r : kRecordsOf[shell]) {
        if (r < 0) break;
        fixcoef& rec = k.coef[r];
        bool copied = false;
        for (int i = 0; i < ndone && !copied; ++i) {
            if (std::memcmp(&done[i].before, &rec, sizeof rec) == 0) {
                rec = k.coef[done[i].record];
                copied = true;
            }
        }
        if (copied) continue;
        const bool keep = ndone < 2;
        if (keep) {
            done[ndone].record = r;
            done[ndone].before = rec;
        }
        fn(&rec);
        if (keep) ++ndone;
    }
}

// The spill sponge grows the outer shells over the samples pushed out of the backing's
// dominance; the pushed copy lives in a host block, the list itself stays as sampled. Each
// record gets the copy afresh, pushed once: jut_out pushes the colours it works on again,
// and the hybrid matte's outer key should grow like the main key's, not further.
void spill_sponge(KorvantaWrapper& k, int n) {
    char** handle = nullptr;
    char* block = k.allocateBuffer(size_t(n) * sizeof(pixeli), handle);
    if (!block) return;  // the key stays as it was
    struct Release {
        KorvantaWrapper& k;
        char** handle;
        ~Release() { k.freeBuffer(handle); }
    } release{k, handle};
    pixeli* pushed = reinterpret_cast<pixeli*>(block);
    const float centre[3] = {k.coef[0].center[0], k.coef[0].center[1], k.coef[0].center[2]};
    for_records(k, kOuter, [&](fixcoef* rec) {
        make_sup_color(pushed, k.samples, n, centre);
        jut_out(pushed, n, 1, rec);
        remove_inconsistence(kOuter, rec);
    });
}

void apply(KorvantaWrapper& k) {
    const int n = held(k.sampleCount);
    // Nothing sampled, nothing to apply: the first entry may be a stale colour.
    if (n == 0) return;
    if (k.currentTool == kFineTuning) {
        k.RegistTuneaxis();
        return;
    }
    k.AverageSamples();

    if (k.currentTool == kSelectBg) {
        for_records(k, kMid, [&](fixcoef* rec) { korvanta_select_bg(&k.fgdPixSample, rec); });
        return;
    }
    if (k.currentTool == kSpillSponge) {
        spill_sponge(k, n);
        return;
    }
    for (const ShellTool& t : kShellTools) {
        if (t.tool != k.currentTool) continue;
        for_records(k, t.shell, [&](fixcoef* rec) {
            if (t.over_list) {
                t.over_list(k.samples, n, 1, rec);
            } else {
                t.at_average(k.fgdPixSample, rec);
            }
            remove_inconsistence(t.shell, rec);
        });
        return;
    }
}

}  // namespace

void KorvantaWrapper::SamplePixel(KorvantaSampleType type, pixeli& sample) {
    switch (type) {
        case kKorvSampleRestart:
            samples[0] = sample;
            sampleCount = 1;
            return;
        case kKorvSampleAppend: {
            const int n = held(sampleCount);
            if (n < kKorvMaxSamples) {
                samples[n] = sample;
                sampleCount = n + 1;
            }
            return;
        }
        case kKorvSampleApply:
            apply(*this);
            return;
        case kKorvSampleClear:
            std::memset(samples, 0, sizeof samples);
            sampleCount = 0;
            return;
    }
}

void KorvantaWrapper::AverageSamples() {
    const int n = held(sampleCount);
    if (n == 0) return;
    uint64_t sum[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        sum[0] += samples[i].r;
        sum[1] += samples[i].g;
        sum[2] += samples[i].b;
    }
    fgdPixSample.r = static_cast<uint16_t>(sum[0] / uint64_t(n));
    fgdPixSample.g = static_cast<uint16_t>(sum[1] / uint64_t(n));
    fgdPixSample.b = static_cast<uint16_t>(sum[2] / uint64_t(n));
}

void KorvantaWrapper::GetFgdPixSample(pixeli* out, bool refresh) {
    if (refresh) {
        // Limited first: a damaged centre must not overflow the 16-bit channels.
        fgdPixSample.r = korv_to_u16(coef[0].center[0]);
        fgdPixSample.g = korv_to_u16(coef[0].center[1]);
        fgdPixSample.b = korv_to_u16(coef[0].center[2]);
    }
    if (out) *out = fgdPixSample;
}

bool KorvantaWrapper::Found_SamplePoint(const PF_Point& point) const {
    for (const PF_Point& p : samplePoints) {
        if (p.h == point.h && p.v == point.v) return true;
    }
    return false;
}

void KorvantaWrapper::Add_SamplePoint(const PF_Point& point) {
    samplePoints.push_back(point);
}

const PF_Point* KorvantaWrapper::Get_SamplePoint(unsigned int index) const {
    if (samplePoints.empty()) return nullptr;
    return index < samplePoints.size() ? &samplePoints[index] : &samplePoints.front();
}

unsigned int KorvantaWrapper::Count_SamplePoints() const {
    return static_cast<unsigned int>(samplePoints.size());
}

void KorvantaWrapper::Clear_SamplePoints() {
    samplePoints.clear();
}
