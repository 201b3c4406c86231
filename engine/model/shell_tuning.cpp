/*
 * Reshapes one shell of a key from sampled colours and steps the RT+ and RT models with the same
 * colours. The image tools go through run_shell_op, which filters the samples when due, calls both
 * models and then fits the shell one sample at a time, so each fit starts from radii that earlier
 * samples may have moved. There iocondition tells the colour's side of its face, and push_plane or
 * swell_plane finds a face through the colour by bisection. The single-colour tools go through
 * run_nudge, which scales three radii by their weights without a search. Both paths edit the key's
 * radius tables in place.
 */
#include "engine/model/shell_tuning.h"

#include <climits>
#include <cmath>
#include <new>

#include "engine/model/korvanta_base.h"
#include "engine/model/korvanta_rt.h"
#include "engine/model/korvanta_rtplus.h"
#include "engine/model/median.h"
#include "engine/model/runtime.h"
#include "engine/model/shell_geometry.h"

namespace {

// Bound of the bisection scale: 3 x 65535, the longest reach along any axis mix.
constexpr float kScaleBound = 196605.0f;
// The search step halves each time, so 21 steps end at 196605 / 2^21, about 0.09 in s.
constexpr int kDentSteps = 21;
// 18 steps end at 196605 / 2^18, about 0.75. A jut radius is s times a weight of at most 1, so
// this also bounds the error of the radius.
constexpr int kJutSteps = 18;

using ModelEntry = int (KorvantaBase::*)(const pixeli*, int, fixcoef*);

enum class Shell { inner, mid, outer };

float* shell_radii(fixcoef* key, Shell shell) {
    switch (shell) {
        case Shell::inner:
            return key->inner_radius;
        case Shell::mid:
            return key->mid_radius;
        case Shell::outer:
            break;
    }
    return key->outer_radius;
}

// The first failure of the two model calls, else success.
int model_result(int rtplus, int rt) {
    // RT+ runs first, so its failure is the one reported when both models fail.
    if (rtplus < 0) return rtplus;
    if (rt < 0) return rt;
    return kKorvTuneOk;
}

// Called before any radius or model threshold is moved, so running out of memory can be reported
// with the shells unchanged. Being noexcept, it turns only std::bad_alloc into a result; any other
// exception would end the process.
bool make_models() noexcept {
    try {
        korv_ensure_models();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// One channel pushed 1.1 times as far from the backing: the difference in single, the scaling
// and the sum in double; NaN (a damaged centre) gives 0.
uint16_t push_channel(uint16_t channel, float centre) {
    // With centre 10000, channel 60000 becomes 50000 x 1.1 + 10000 = 65000, while 65535 would
    // reach 71088.5 and is limited to 65535. A channel below the centre moves down in the same
    // way.
    const float diff = static_cast<float>(channel) - centre;
    return korv_to_u16(static_cast<double>(diff) * 1.1 + static_cast<double>(centre));
}

void push_from_backing(pixeli* p, const fixcoef* key) {
    p->r = push_channel(p->r, key->center[0]);
    p->g = push_channel(p->g, key->center[1]);
    p->b = push_channel(p->b, key->center[2]);
}

// Weight above 0.999 on one axis: the colour lies on it, and that radius alone moves to
// `factor` times the colour's distance (single-precision length, double-precision factor).
bool set_on_axis(const pixeli* colour, const float contrib[3], float radius[3], const fixcoef* key,
                 double factor) {
    // With a colour 1000 away from the backing, a dent (0.99) sets the radius to 990 and a jut
    // (1.01) to 1010. The other two radii keep their values and the caller skips its bisection.
    for (int k = 0; k < 3; ++k) {
        if (static_cast<double>(contrib[k]) > 0.999) {
            const float dr = static_cast<float>(colour->r) - key->center[0];
            const float dg = static_cast<float>(colour->g) - key->center[1];
            const float db = static_cast<float>(colour->b) - key->center[2];
            const float len = std::sqrt(dr * dr + dg * dg + db * db);
            radius[k] = static_cast<float>(static_cast<double>(len) * factor);
            return true;
        }
    }
    return false;
}

// Here s works inversely: with weight 1/3, s = 196605 gives radius 1 and half that s gives radius
// 2. Taking the smaller value means a dent candidate never exceeds the present radius. A weight of
// zero cannot be divided by, so that axis keeps its radius.
float dent_candidate(float contrib, float s, float radius) {
    const float c = contrib > 0.0f ? 65535.0f / (contrib * s) : radius;
    return radius < c ? radius : c;
}

// Here s works directly: weight 1/3 at s = 196605 gives 65535. Taking the larger value keeps a jut
// from lowering a radius, and an axis of weight zero stays where it is.
float jut_candidate(float contrib, float s, float radius) {
    const float c = s * contrib;
    return c > radius ? c : radius;
}

bool axes_valid(const int axes[3]) {
    for (int k = 0; k < 3; ++k) {
        if (axes[k] < 0 || axes[k] >= kNumAxes) return false;
    }
    return true;
}

// The face's axes in the key's geometry, each checked before it indexes a radius table.
bool face_axes_checked(const fixcoef* key, int face, int axes[3]) {
    return korv_face_axes(key, face, axes) && axes_valid(axes);
}

// What tells one image tool from another. `jut` reverses three things together in run_shell_op:
// the side that needs no work, the plane search used, and the direction in which a radius may be
// stored.
struct ShellOp {
    Shell shell;
    bool jut;
    bool push_out;  // jut_out: colours pushed away from the backing first
    ModelEntry entry;
};

// Pixel count of the sample image, or -1 when there is none or it does not fit an int.
int sample_count(const pixeli* samples, int width, int height) {
    size_t n = 0;
    if (!samples || width < 1 || height < 1 || !korv_frame_elems(width, height, 1, &n) ||
        n > static_cast<size_t>(INT_MAX)) {
        return -1;
    }
    return static_cast<int>(n);
}

// Releases the median copy (never the caller's samples) on every way out.
class FilteredSamples {
  public:
    // Both pointers start equal, which marks the working array as the caller's; only a successful
    // filter makes them differ, and the destructor frees on that difference.
    explicit FilteredSamples(pixeli* samples) : m_samples(samples), m_work(samples) {}
    ~FilteredSamples() {
        if (m_work != m_samples) korv_free(m_work);
    }
    FilteredSamples(const FilteredSamples&) = delete;
    FilteredSamples& operator=(const FilteredSamples&) = delete;

    // False when the filter was due but gave nothing.
    bool filter(int width, int height, fixcoef* key, int& count) {
        // The count is handed on by reference because the median image is smaller: 5 x 4 samples
        // leave 3 x 2 = 6 colours. Below 3 x 3 the samples are used as they are, and that is no
        // failure.
        const bool due = (key->flag & fixcoef_flag::median) != 0 && width >= 3 && height >= 3;
        if (!due) return true;
        pixeli* out = medianFilter(m_samples, width, height, key, count);
        if (!out) return false;
        m_work = out;
        return true;
    }
    pixeli* get() const { return m_work; }

  private:
    pixeli* m_samples;
    pixeli* m_work;
};

int run_shell_op(pixeli* samples, int width, int height, fixcoef* key, const ShellOp& op) {
    int count = sample_count(samples, width, height);
    if (count < 0) return kKorvTuneNoSamples;
    FilteredSamples work(samples);
    if (!work.filter(width, height, key, count)) return kKorvTuneNoMemory;
    if (!make_models()) return kKorvTuneNoMemory;

    // Lives until the function returns, so its scope spans both model calls and all the radius
    // edits below.
    KorvModelTuning tuning(korv_model_tuning_lock());
    pixeli* colours = work.get();
    // The models must run before the loop, since with push_out the loop overwrites the very
    // colours they read.
    const int rtplus = (g_korvRtPlus->*op.entry)(colours, count, key);
    const int rt = (g_korvRt->*op.entry)(colours, count, key);

    float* shell = shell_radii(key, op.shell);
    for (int i = 0; i < count; ++i) {
        pixeli* p = &colours[i];
        if (op.push_out) push_from_backing(p, key);
        int axes[3];
        float radius[3];
        // The face and its axes in the key's own geometry (fixed or generated).
        if (!face_axes_checked(key, getsegment(p, key), axes)) continue;
        for (int k = 0; k < 3; ++k) radius[k] = shell[axes[k]];  // earlier samples may move it
        const int side = iocondition(radius, axes, p, key);
        // A jut has nothing to do for a colour already inside (-1), a dent for one already outside
        // (1).
        if (op.jut ? side == -1 : side == 1) continue;  // already where the tool wants it
        float contrib[3];
        // A colour within distance 1 of the backing has no usable direction and is skipped here,
        // as is a face that cannot be weighted.
        if (getcontrib(p, axes, contrib, key) < 0) continue;
        const int placed = op.jut ? swell_plane(p, axes, contrib, radius, key)
                                  : push_plane(p, axes, contrib, radius, key);
        if (placed == -1) continue;
        for (int k = 0; k < 3; ++k) {
            float& r = shell[axes[k]];
            // The on-axis shortcut sets a radius whatever it was, so the direction is checked
            // again before storing. Both comparisons are false for NaN, so a NaN result never
            // replaces a stored radius.
            if (op.jut ? radius[k] > r : r > radius[k]) r = radius[k];
        }
    }
    return model_result(rtplus, rt);
}

// The models are stepped first, then each radius is scaled by its own weight. With weight 0.5 a
// radius of 1000 becomes 967.3 for a dent and 1035 for a jut; an axis of weight 0 does not move.
int run_nudge(pixeli colour, fixcoef* key, Shell shell, float k, ModelEntry step) {
    if (!make_models()) return kKorvTuneNoMemory;
    KorvModelTuning tuning(korv_model_tuning_lock());
    const int rtplus = (g_korvRtPlus->*step)(&colour, 1, key);
    const int rt = (g_korvRt->*step)(&colour, 1, key);
    int axes[3];
    float w[3];
    if (getcontrib(&colour, axes, w, key) < 0) return model_result(rtplus, rt);
    if (!axes_valid(axes)) return model_result(rtplus, rt);
    float* s = shell_radii(key, shell);
    for (int i = 0; i < 3; ++i) s[axes[i]] = s[axes[i]] * (1.0f + k * w[i]);
    return model_result(rtplus, rt);
}

// At weight 1 a dent followed by a jut gives 0.9346 x 1.07 = 1.000022, so the two nearly cancel.
constexpr float kDentFactor = -0.0654f;
constexpr float kJutFactor = 0.07f;

}  // namespace

// Finds t, where the ray from the centre through the colour meets the plane, in units of the
// colour's distance. A plane twice as far away as the colour gives t = 2 and so -1; t = 1 is on
// the plane and gives 1, as does a negative t.
int iocondition(const float radius[3], const int axes[3], const pixeli* colour,
                const fixcoef* key) {
    const float* c = key->center;
    const KorvGeometry geometry = korv_geometry(key);
    float points[9];
    for (int k = 0; k < 3; ++k) {
        if (axes[k] < 0 || axes[k] >= kNumAxes) return 1;  // no face: as a ray along the plane
        for (int j = 0; j < 3; ++j) {
            points[3 * k + j] = c[j] + radius[k] * geometry.axes[axes[k]][j];
        }
    }
    float n[3];
    // The normal's length and sign cancel in num / den, so it needs neither scaling to unit length
    // nor a fixed winding.
    getnormal(n, points);
    const float d[3] = {static_cast<float>(colour->r) - c[0], static_cast<float>(colour->g) - c[1],
                        static_cast<float>(colour->b) - c[2]};
    const float den = (n[0] * d[0] + n[1] * d[1]) + n[2] * d[2];
    // Besides a parallel ray this catches a collapsed face, for example three zero radii, whose
    // normal is zero.
    if (den == 0.0f) return 1;
    const float num =
        (n[0] * (points[0] - c[0]) + n[1] * (points[1] - c[1])) + n[2] * (points[2] - c[2]);
    const float t = num / den;
    return t > 1.0f ? -1 : 1;
}

// Expects a colour inside the present face. The first step tries the smallest face, at s = 196605;
// if the colour is inside even that, s rises past the bound and the search gives up. The radii are
// written only after the last step, so a failed search leaves them unchanged.
int push_plane(const pixeli* colour, const int axes[3], const float contrib[3], float radius[3],
               const fixcoef* key) {
    if (set_on_axis(colour, contrib, radius, key, 0.99)) return 1;
    float s = kScaleBound;
    float h = kScaleBound;
    for (int step = 0; step < kDentSteps; ++step) {
        float c[3];
        for (int k = 0; k < 3; ++k) c[k] = dent_candidate(contrib[k], s, radius[k]);
        h *= 0.5f;
        // On or outside the candidate: a larger face (smaller s) is tried next.
        if (iocondition(c, axes, colour, key) == 1) {
            s -= h;
        } else {
            s += h;
        }
        if (s > kScaleBound || s < 0.0f) return -1;
    }
    for (int k = 0; k < 3; ++k) {
        if (contrib[k] > 0.0f) radius[k] = dent_candidate(contrib[k], s, radius[k]);
    }
    return 1;
}

// The mirror of push_plane: a larger s is a larger face, so a colour still outside raises s. The
// first step tries the largest face, and a colour outside it takes s past the bound and returns
// -1.
int swell_plane(const pixeli* colour, const int axes[3], const float contrib[3], float radius[3],
                const fixcoef* key) {
    if (set_on_axis(colour, contrib, radius, key, 1.01)) return 1;
    float s = kScaleBound;
    float h = kScaleBound;
    for (int step = 0; step < kJutSteps; ++step) {
        float c[3];
        for (int k = 0; k < 3; ++k) c[k] = jut_candidate(contrib[k], s, radius[k]);
        h *= 0.5f;
        if (iocondition(c, axes, colour, key) == 1) {
            s += h;
        } else {
            s -= h;
        }
        if (s > kScaleBound || s < 0.0f) return -1;
    }
    for (int k = 0; k < 3; ++k) radius[k] = jut_candidate(contrib[k], s, radius[k]);
    return 1;
}

int dnt_in(pixeli* samples, int width, int height, fixcoef* key) {
    return run_shell_op(samples, width, height, key,
                        {Shell::inner, false, false, &KorvantaBase::restoreDetail});
}

int dnt_mid(pixeli* samples, int width, int height, fixcoef* key) {
    return run_shell_op(samples, width, height, key,
                        {Shell::mid, false, false, &KorvantaBase::matteSponge});
}

int dnt_out(pixeli* samples, int width, int height, fixcoef* key) {
    return run_shell_op(samples, width, height, key,
                        {Shell::outer, false, false, &KorvantaBase::cleanFGColor});
}

int jut_in(pixeli* samples, int width, int height, fixcoef* key) {
    return run_shell_op(samples, width, height, key,
                        {Shell::inner, true, false, &KorvantaBase::cleanBGColor});
}

int jut_mid(pixeli* samples, int width, int height, fixcoef* key) {
    return run_shell_op(samples, width, height, key,
                        {Shell::mid, true, false, &KorvantaBase::makeFGTrans});
}

// The only tool that sets push_out. Without a median copy the caller's array keeps the pushed
// colours, so a second call on it starts from them and ends at 1.1 x 1.1 = 1.21 times the first
// distance.
int jut_out(pixeli* samples, int width, int height, fixcoef* key) {
    return run_shell_op(samples, width, height, key,
                        {Shell::outer, true, true, &KorvantaBase::spillSponge});
}

// In the nudges the models' Plus steps go with the negative factor, which shrinks the shell, and
// the Minus steps with the positive one.
int ldnt_in(pixeli colour, fixcoef* key) {
    return run_nudge(colour, key, Shell::inner, kDentFactor, &KorvantaBase::detailPlus);
}

int ldnt_mid(pixeli colour, fixcoef* key) {
    return run_nudge(colour, key, Shell::mid, kDentFactor, &KorvantaBase::mattePlus);
}

int ldnt_out(pixeli colour, fixcoef* key) {
    return run_nudge(colour, key, Shell::outer, kDentFactor, &KorvantaBase::spillPlus);
}

int ljut_in(pixeli colour, fixcoef* key) {
    return run_nudge(colour, key, Shell::inner, kJutFactor, &KorvantaBase::detailMinus);
}

int ljut_mid(pixeli colour, fixcoef* key) {
    return run_nudge(colour, key, Shell::mid, kJutFactor, &KorvantaBase::matteMinus);
}

int ljut_out(pixeli colour, fixcoef* key) {
    return run_nudge(colour, key, Shell::outer, kJutFactor, &KorvantaBase::spillMinus);
}
