/*
 * Blurs a frame along x and then y with a box or a tent, at a cost per pixel that does not grow
 * with the radius. Each pass filters rows with running sums and writes its result transposed, so
 * the second pass meets the columns as rows and turns the image back. For pixels the sums run over
 * alpha and premultiplied colours, and the output step divides the colours by the new alpha.
 * Integer channels use exact 64-bit sums and a fixed-point reciprocal, except for wide tents,
 * which like float channels use float sums.
 */
#include "lib/QVLib/Blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lib/QVLib/ChannelMath.h"
#include "platform/os/fixmath.h"

namespace QVLib {

namespace {

// The tent's integer workers serve radii up to this; m^2 x 65535 then stays below 2^31.
constexpr float kTentIntegerLimit = 180.0f;

// With n = ceil(r), the box weighs 1 at offsets |j| < n and 1 - (n - r) at |j| = n; the tent
// weighs r + 1 - |j| for |j| up to n. At r = 1.5 the box is 0.5, 1, 1, 1, 0.5 (total 4) and the
// tent 0.5, 1.5, 2.5, 1.5, 0.5 (total 6.5).
enum class Kernel { kBox, kTent };

// Lane count and value type of the working row: one lane for a channel, four for a pixel
// (alpha, then the premultiplied colours).
template <class T>
struct Lanes {
    static constexpr int kCount = Element<T>::kMultiChannel ? 4 : 1;
    using Channel = typename Element<T>::Channel;
    using Value = std::conditional_t<kFloatChannel<Channel>, float, int32_t>;
};

// x / y in 2.30, rounded half up, for divisors wider than 32 bits (large box radii at 16 bits).
int64_t FracDiv64(int64_t x, int64_t y) {
    // The quotient is formed with one bit more than the result keeps, and that bit does the
    // rounding. y must not be 0.
    return ((x << 31) / y + 1) >> 1;
}

// Sum of |j| for j = u..v (u <= v).
int64_t SumAbs(int64_t u, int64_t v) {
    // Sum of a..b for 0 <= a <= b. A range across zero is split: u = -2, v = 3 gives 3 + 6 = 9.
    const auto up = [](int64_t a, int64_t b) { return (a + b) * (b - a + 1) / 2; };
    if (u >= 0) return up(u, v);
    if (v <= 0) return up(-v, -u);
    return up(1, -u) + up(1, v);
}

// The geometry of one pass: n = ceil(r), f = n - r (single precision), and f in 2.30.
struct PassShape {
    int n, m, N;
    float f;
    int64_t F;
};

// r = 2.25 gives n = 3, m = 4, N = 7, f = 0.75 and F = 805306368. F is truncated for the box but
// rounded for the tent, so the two branches can differ by one unit for the same radius.
PassShape ShapeOf(float r, Kernel kernel) {
    PassShape s{};
    s.n = static_cast<int>(std::ceil(r));
    s.m = s.n + 1;
    s.N = 2 * s.n + 1;
    s.f = static_cast<float>(s.n) - r;
    if (kernel == Kernel::kBox)
        s.F = static_cast<int64_t>(s.f * 1073741824.0f);
    else
        s.F = static_cast<int64_t>(static_cast<double>(s.f) * 1073741824.0 + 0.5);
    return s;
}

// The running sums of one row. p holds W elements of L lanes; emit(k, S) receives the lane
// sums of output k. Acc is int64 (exact, products rounded in 2.30) or float.
//
// The state before the first output is formed directly from the row with its ends repeated,
// in time proportional to min(n, W): a radius far beyond the row costs no more than a small one.
template <int L, class Acc, class Val, class Emit>
void FilterRow(const Val* p, int W, const PassShape& s, Kernel kernel, Emit&& emit) {
    constexpr bool kInt = std::is_integral_v<Acc>;
    using Wide = std::conditional_t<kInt, int64_t, double>;
    // The part f of a value, which the kernel's ends lack. In integers the same value always
    // yields the same part, so what is taken off when an element enters is given back exactly when
    // it leaves and the sums never drift.
    const auto rf = [&s](Acc x) -> Acc {
        if constexpr (kInt)
            return (x * s.F + (int64_t{1} << 29)) >> 30;
        else
            return x * s.f;
    };
    const auto at = [p, W](int i, int j) -> Acc {
        return static_cast<Acc>(p[static_cast<std::ptrdiff_t>(std::clamp(i, 0, W - 1)) * L + j]);
    };
    // Sum over i = lo..hi of weight(i) x p(i) and of rf(p(i)), runs of repeated ends at once.
    const auto clampedSums = [&](int lo, int hi, int j, auto weightSum, Wide& sum, Wide& fsum) {
        sum = 0;
        fsum = 0;
        if (lo > hi) return;
        // Positions up to 0 all read element 0, so the whole group is added as one weight sum
        // times one value.
        const int aHi = std::min(hi, 0);
        if (lo <= aHi) {
            const Acc v = at(0, j);
            sum += static_cast<Wide>(weightSum(lo, aHi)) * static_cast<Wide>(v);
            fsum += static_cast<Wide>(aHi - lo + 1) * static_cast<Wide>(rf(v));
        }
        const int bLo = std::max(lo, 1), bHi = std::min(hi, W - 2);
        for (int i = bLo; i <= bHi; ++i) {
            const Acc v = at(i, j);
            sum += static_cast<Wide>(weightSum(i, i)) * static_cast<Wide>(v);
            fsum += static_cast<Wide>(rf(v));
        }
        // The inner max keeps a row of one element from counting position 0 twice; positions from
        // 1 on then read that same element here.
        const int cLo = std::max(lo, std::max(1, W - 1));
        if (cLo <= hi) {
            const Acc v = at(W - 1, j);
            sum += static_cast<Wide>(weightSum(cLo, hi)) * static_cast<Wide>(v);
            fsum += static_cast<Wide>(hi - cLo + 1) * static_cast<Wide>(rf(v));
        }
    };
    const auto count = [](int a, int b) { return int64_t{b} - a + 1; };
    const int n = s.n;
    Acc S[L], D[L], Lsum[L], e[L];
    if (kernel == Kernel::kTent) {
        const int64_t m = s.m;
        // Sum of m - |i + 1| for i = a..b: the tent centred on position -1, one step before the
        // first output.
        const auto tentWeight = [m](int a, int b) {
            return m * (int64_t{b} - a + 1) - SumAbs(int64_t{a} + 1, int64_t{b} + 1);
        };
        // State as of output -1: S is the weighted sum, D the plain sum from the centre to the
        // right end, and Lsum the sum of the n positions left of the centre, which all repeat
        // element 0.
        for (int j = 0; j < L; ++j) {
            Wide sum, fsum, dsum, unused;
            clampedSums(-1 - n, n - 1, j, tentWeight, sum, fsum);
            clampedSums(-1, n - 1, j, count, dsum, unused);
            S[j] = static_cast<Acc>(sum - fsum);
            D[j] = static_cast<Acc>(dsum);
            Lsum[j] = static_cast<Acc>(static_cast<Wide>(n) * static_cast<Wide>(at(0, j)));
        }
        for (int k = 0; k < W; ++k) {
            const Val* pa = p + std::ptrdiff_t{std::min(k + n, W - 1)} * L;
            const Val* ph = p + std::ptrdiff_t{std::max(k - 1, 0)} * L;
            const Val* pb = p + std::ptrdiff_t{std::clamp(k - n - 1, 0, W - 1)} * L;
            for (int j = 0; j < L; ++j) {
                const Acc a = static_cast<Acc>(pa[j]), h = static_cast<Acc>(ph[j]),
                          b = static_cast<Acc>(pb[j]);
                // One step to the right raises the weights of k..k + n by one (the new D) and
                // lowers those of k - n - 1..k - 1 by one (t). S therefore needs D already updated
                // and Lsum still old. With n = 1, f = 0 and the row 0, 4, 0, S runs 4, 8, 4.
                D[j] = D[j] + a - h;
                const Acc t = h + Lsum[j];
                S[j] = S[j] + rf(b) - rf(a) + D[j] - t;
                Lsum[j] = t - b;
            }
            emit(k, S);
        }
    } else {
        // Also centred on -1. e holds the part of the next step that is already known: the right
        // end element becomes a full member and gains its missing part, and the left end element
        // drops out.
        for (int j = 0; j < L; ++j) {
            Wide sum, unused;
            clampedSums(-n, n - 2, j, count, sum, unused);
            const Acc b0 = at(-1 - n, j), a0 = at(n - 1, j);
            S[j] = static_cast<Acc>(sum) + (b0 - rf(b0)) + (a0 - rf(a0));
            e[j] = rf(a0) - (b0 - rf(b0));
        }
        for (int k = 0; k < W; ++k) {
            const Val* pa = p + std::ptrdiff_t{std::min(k + n, W - 1)} * L;
            const Val* pb = p + std::ptrdiff_t{std::clamp(k - n, 0, W - 1)} * L;
            for (int j = 0; j < L; ++j) {
                const Acc a = static_cast<Acc>(pa[j]), b = static_cast<Acc>(pb[j]);
                // The entering element counts only 1 - f, and the one that becomes the new left
                // end gives up f.
                S[j] = S[j] + e[j] + (a - rf(a)) - rf(b);
                e[j] = rf(a) - (b - rf(b));
            }
            emit(k, S);
        }
    }
}

// Pixel lanes of a source row: alpha unchanged, colours premultiplied by alpha.
template <ChannelType C, class Val>
void PremultiplyRow(const Pixel<C>* row, int W, Val* out) {
    // Weighting by alpha keeps the colours of clear pixels from bleeding into their neighbours.
    for (int x = 0; x < W; ++x) {
        const Pixel<C>& q = row[x];
        if constexpr (kFloatChannel<C>) {
            out[4 * x] = q.alpha;
            out[4 * x + 1] = q.red * q.alpha;
            out[4 * x + 2] = q.green * q.alpha;
            out[4 * x + 3] = q.blue * q.alpha;
        } else {
            const int64_t a = q.alpha;
            out[4 * x] = static_cast<Val>(a);
            out[4 * x + 1] = static_cast<Val>(MulScaled<C>(q.red, a));
            out[4 * x + 2] = static_cast<Val>(MulScaled<C>(q.green, a));
            out[4 * x + 3] = static_cast<Val>(MulScaled<C>(q.blue, a));
        }
    }
}

// One filtering direction: reads the rows of src and writes row y of the result as column y of
// dst.
template <class T>
class BlurPass {
  public:
    using Ln = Lanes<T>;
    using C = typename Ln::Channel;
    using Val = typename Ln::Value;
    using Value = typename Element<T>::Value;
    static constexpr int L = Ln::kCount;
    static constexpr bool kPixel = Element<T>::kMultiChannel;

    BlurPass(Context& context, const FrameBuf<T>& dst, const FrameBuf<T>& src,
             std::vector<Val>& work)
        : context_(context), dst_(dst), src_(src), work_(work) {}

    void run(float radius, Kernel kernel) {
        // Width and height change places in the result, so the destination must hold the
        // transposed size; it may be larger.
        _Assert(dst_.width >= src_.height && dst_.height >= src_.width, __LINE__, kBlurFile);
        if constexpr (kFloatChannel<C>) {
            if (kernel == Kernel::kTent)
                runRows<float>(ShapeOf(radius, kernel), kernel, TentFloatOut(radius));
            else
                runRows<float>(ShapeOf(radius, kernel), kernel, BoxFloatOut(radius));
        } else if (kernel == Kernel::kBox) {
            const PassShape s = ShapeOf(radius, kernel);
            runRows<int64_t>(s, kernel, IntOut(BoxNorm(s), /*tent=*/false));
        } else if (radius > kTentIntegerLimit) {
            // Beyond this radius the kernel totals of TentNorm would no longer fit the 32-bit
            // arguments of FracDiv, so integer values are summed in float.
            runRows<float>(ShapeOf(radius, kernel), kernel, TentFloatIntOut(radius));
        } else if (kPixel && radius < 1.0f) {
            // Pixels at a radius below 1 are filtered at radius 1 and mixed with the original in
            // proportion to the radius: 0.25 gives a blend of 16384, a quarter of the filtered
            // value. Single channels use the fractional kernel instead.
            const PassShape s = ShapeOf(1.0f, kernel);
            runRows<int64_t>(s, kernel, IntOut(TentNorm(s), /*tent=*/true),
                             static_cast<int64_t>(radius * 65536.0f));
        } else {
            const PassShape s = ShapeOf(radius, kernel);
            runRows<int64_t>(s, kernel, IntOut(TentNorm(s), /*tent=*/true));
        }
    }

  private:
    // Normalisation of the integer workers: the reciprocal of the kernel's total in 2.30
    // (pixels) or in the channel form of each kernel.
    struct Norm {
        int64_t fract;    // 1 / total in 2.30
        int64_t fixed;    // the same in 16.16
        int64_t channel;  // the channel workers' factor in 2.30
    };

    static Norm BoxNorm(const PassShape& s) {
        constexpr int64_t M = C::kFullScale;
        // Rounded just as FilterRow rounds the end elements, so a full-scale row stays at full
        // scale. For 8 bits and r = 1.5 this is 128 and the divisor 5 x 255 - 256 = 1019, which is
        // also the row's sum 3 x 255 + 2 x 127.
        const int64_t roundedMf = (M * s.F + (int64_t{1} << 29)) >> 30;
        const int64_t fract = FracDiv64(M, s.N * M - 2 * roundedMf);
        return {fract, static_cast<int64_t>(::Frac2Fix(static_cast<Fract>(fract))), fract};
    }

    static Norm TentNorm(const PassShape& s) {
        constexpr double M = C::kFullScale;
        // m^2 is the sum of the weights m - |j|, less f for each of the N positions. For r = 2 the
        // total is 9. The pixel factor comes from the total times full scale, rounded up, the
        // channel factor from the total in 16.16, so their last bits may differ.
        const double total = double(s.m) * s.m - (double(s.F) / 1073741824.0) * s.N;
        const int64_t fract =
            ::FracDiv(static_cast<Fract>(C::kFullScale), static_cast<Fract>(std::ceil(total * M)));
        const int64_t t16 = static_cast<int64_t>(total * 65536.0 + 0.5);
        const int64_t channel = ::FracDiv(65536, static_cast<Fract>(t16));
        return {fract, (fract + (1 << 13)) >> 14, channel};
    }

    // Integer outputs; blend (16.16, tent below radius 1 only) mixes in the unfiltered pixel.
    struct IntOut {
        Norm norm;
        bool tent;
        IntOut(Norm n, bool t) : norm(n), tent(t) {}
    };

    struct TentFloatOut {
        float norm;
        explicit TentFloatOut(float r) {
            const PassShape s = ShapeOf(r, Kernel::kTent);
            norm = 1.0f / (static_cast<float>(s.m * s.m) - static_cast<float>(s.N) * s.f);
        }
    };
    struct TentFloatIntOut : TentFloatOut {
        using TentFloatOut::TentFloatOut;
    };
    struct BoxFloatOut {
        float norm;
        explicit BoxFloatOut(float r) {
            const PassShape s = ShapeOf(r, Kernel::kBox);
            // N - 2f equals 2r + 1, the width of the box.
            norm = 1.0f / (static_cast<float>(s.N) - 2.0f * s.f);
        }
    };

    static constexpr int64_t kMax = static_cast<int64_t>(C::kFullScale);
    static int64_t Clamp(int64_t v) { return std::clamp<int64_t>(v, 0, kMax); }
    // Product with a 2.30 factor, rounded. As a factor is about 1 / total, the product stays near
    // the result times 2^30, far inside 64 bits.
    static int64_t FixRound(int64_t s, int64_t f) { return (s * f + (int64_t{1} << 29)) >> 30; }

    Value emitInt(const int64_t* S, const IntOut& out) const {
        if constexpr (!kPixel) {
            return static_cast<Value>(Clamp(FixRound(S[0], out.norm.channel)));
        } else {
            // Besides avoiding a division by zero, this keeps alpha 1 of the deep types away from
            // the quotients: full scale / 1 does not fit a signed 16.16 value, while full scale /
            // 2 does.
            constexpr int64_t Z = C::kFullScale == 255 ? 0 : 1;  // one unit at 16 bits is clear
            const int64_t nf = out.norm.fract;
            const int64_t a = std::min(FixRound(S[0], nf), kMax);
            if (a <= Z) return Value::kZeroValue;
            int64_t colour[3];
            // At full alpha there is nothing to divide out, so the plain reciprocal serves.
            if (a == kMax) {
                for (int c = 0; c < 3; ++c) colour[c] = FixRound(S[c + 1], nf);
            } else {
                // The colour factor is reciprocal x full scale / alpha. At 8 bits with total 9 and
                // a = 51, q is 5.0 and g about 0.56, so the 2.30 form g2 = 5/9 is used: a colour
                // sum of 459 gives 255. Only factors above 1 are applied in 16.16, where they have
                // bits enough.
                const int64_t q = quotients_[static_cast<std::size_t>(a)];
                const int64_t g = (out.norm.fixed * q + (1 << 15)) >> 16;
                if (g > 65536) {
                    for (int c = 0; c < 3; ++c) colour[c] = (S[c + 1] * g + (1 << 15)) >> 16;
                } else {
                    const int64_t g2 = (q * nf + (1 << 15)) >> 16;
                    for (int c = 0; c < 3; ++c) colour[c] = FixRound(S[c + 1], g2);
                }
            }
            using St = typename C::Storage;
            return Value(static_cast<St>(a), static_cast<St>(Clamp(colour[0])),
                         static_cast<St>(Clamp(colour[1])), static_cast<St>(Clamp(colour[2])));
        }
    }

    Value emitFloat(const float* S, float norm) const {
        if constexpr (!kPixel) {
            if constexpr (kFloatChannel<C>)
                return norm * S[0];
            else
                return StoreTrunc<C>(norm * S[0] + 0.5f);
        } else if constexpr (kFloatChannel<C>) {
            // Below alpha 1, norm / a reduces to 1 / S[0], which turns premultiplied sums back
            // into plain colours. From 1 on the colours are only normalised, not divided by alpha.
            // Zero must leave first, as 1 / S[0] would be infinite.
            const float a = norm * S[0];
            if (a == 0.0f) return Value::kZeroValue;
            const float factor = a < 1.0f ? 1.0f / S[0] : norm;
            return Value(a, S[1] * factor, S[2] * factor, S[3] * factor);
        } else {
            constexpr float M = static_cast<float>(C::kFullScale);
            const int64_t a = LimitedTrunc<int64_t>(norm * S[0] + 0.5f, -1, kMax);
            if (a <= 0) return Value::kZeroValue;
            // S[c] / S[0] is the colour as a fraction, and M brings it to full scale; at full
            // alpha the two factors agree and norm is used.
            const float factor = a >= kMax ? norm : M / S[0];
            using St = typename C::Storage;
            return Value(static_cast<St>(a), StoreTrunc<C>(S[1] * factor + 0.5f),
                         StoreTrunc<C>(S[2] * factor + 0.5f), StoreTrunc<C>(S[3] * factor + 0.5f));
        }
    }

    // Rows are filtered in tiles of kTile; each tile is then written as kTile-long runs of
    // the destination's rows, so the transposed write does not touch one cache line per value.
    // A cancel leaves the columns of earlier tiles written and the others as they were.
    static constexpr int kTile = 16;

    // blend is -1 for no mixing because 0 is a real amount: a radius under 1 / 65536 truncates to
    // 0 and returns the source pixel.
    template <class Acc, class Out>
    void runRows(const PassShape& s, Kernel kernel, const Out& out, int64_t blend = -1) {
        const int W = src_.width, H = src_.height;
        if (W <= 0) return;
        // Only emitInt for pixels reads the table, so the other paths do not pay for it.
        if constexpr (std::is_same_v<Out, IntOut> && kPixel) prepareQuotients();
        work_.resize(static_cast<std::size_t>(W) * L);
        Val* p = work_.data();
        std::vector<Value> tile(static_cast<std::size_t>(W) * kTile);
        for (int y0 = 0; y0 < H; y0 += kTile) {
            // The last tile may be shorter: 40 rows make tiles of 16, 16 and 8.
            const int rows = std::min(kTile, H - y0);
            for (int j = 0; j < rows; ++j) {
                const int y = y0 + j;
                context_.checkAbort();
                const Value* row = src_.row(y);
                if constexpr (kPixel)
                    PremultiplyRow<C>(row, W, p);
                else
                    for (int x = 0; x < W; ++x) p[x] = static_cast<Val>(row[x]);
                Value* t = tile.data() + static_cast<std::ptrdiff_t>(j) * W;
                const auto emit = [&](int k, const Acc* S) {
                    if constexpr (std::is_same_v<Out, IntOut>) {
                        Value v = emitInt(S, out);
                        if constexpr (kPixel) {
                            // Mixes with the untouched source row, not with the premultiplied copy
                            // in p.
                            if (blend >= 0) v = Blend(row[k], v, blend);
                        }
                        t[k] = v;
                    } else {
                        t[k] = emitFloat(S, out.norm);
                    }
                };
                FilterRow<L, Acc>(p, W, s, kernel, emit);
            }
            // Element k of source row y0 + j goes to column y0 + j of destination row k.
            for (int k = 0; k < W; ++k) {
                Value* d = dst_.row(k) + y0;
                const Value* t = tile.data() + k;
                for (int j = 0; j < rows; ++j) d[j] = t[static_cast<std::ptrdiff_t>(j) * W];
            }
        }
    }

    // FixDiv(M, a) for every alpha a, once per pass instead of once per pixel.
    void prepareQuotients() {
        if (!quotients_.empty()) return;
        quotients_.resize(static_cast<std::size_t>(kMax) + 1);
        // Entry 0 is a filler that keeps alpha usable as the index; emitInt returns before reading
        // it.
        quotients_[0] = 0;
        for (int64_t a = 1; a <= kMax; ++a)
            quotients_[static_cast<std::size_t>(a)] =
                ::FixDiv(static_cast<Fixed>(kMax), static_cast<Fixed>(a));
    }

    // Mixes alpha and plain colours each on its own. With 100, 200 and blend 16384 the result is
    // 100 + 25 = 125. As blend is below 65536, the result lies between both inputs and needs no
    // clamp.
    static Value Blend(const Value& o, const Value& x, int64_t blend) {
        const auto mix = [blend](int64_t ov, int64_t xv) {
            return ov + (((xv - ov) * blend + (1 << 15)) >> 16);
        };
        using St = typename C::Storage;
        return Value(static_cast<St>(mix(o.alpha, x.alpha)), static_cast<St>(mix(o.red, x.red)),
                     static_cast<St>(mix(o.green, x.green)), static_cast<St>(mix(o.blue, x.blue)));
    }

    Context& context_;
    const FrameBuf<T>& dst_;
    const FrameBuf<T>& src_;
    // Owned by the caller and shared by both passes, which resize it to their own row length.
    std::vector<Val>& work_;
    std::vector<int64_t> quotients_;
};

bool Filters(float r) {
    return static_cast<double>(r) > kNoBlurRadius;
}

void Blur(Context& context, const FrameBuffer& dst, const FrameBuffer& src, float rx, float ry,
          Kernel kernel, const char* name) {
    const auto valid = [](float r) { return std::isfinite(r) && r <= kMaxBlurRadius; };
    _Assert(valid(rx) && valid(ry), __LINE__, kBlurFile);
    _Assert(dst.sameSize(src) && src.width >= 0 && src.height >= 0, __LINE__, kBlurFile);
    Dispatch<BufferTypes>(src, name, [&]<class T>(const FrameBuf<T>& source) {
        // Both buffers must have the same element type; a mismatch throws std::bad_cast.
        const auto& destination = dynamic_cast<const FrameBuf<T>&>(dst);
        if (!Filters(rx) && !Filters(ry)) {
            destination.load(source, kAlignTopLeft);
            return;
        }
        // Holds the transposed image between the steps. The destination is first written in the
        // second step, so a cancel during the first leaves it untouched.
        const std::unique_ptr<FrameBuffer> tmpOwner = dst.newFrameBuffer(dst.height, dst.width);
        const auto& tmp = dynamic_cast<const FrameBuf<T>&>(*tmpOwner);
        std::vector<typename Lanes<T>::Value> work;
        // Reserved for the longer side, so the resize in either pass never has to reallocate.
        work.reserve(static_cast<std::size_t>(std::max(src.width, src.height)) * Lanes<T>::kCount);
        // A direction without a blur must still be transposed, or the other step would filter the
        // wrong axis and the image would end up turned.
        if (Filters(rx))
            BlurPass<T>(context, tmp, source, work).run(rx, kernel);
        else
            tmp.transpose(source);
        if (Filters(ry))
            BlurPass<T>(context, destination, tmp, work).run(ry, kernel);
        else
            destination.transpose(tmp);
    });
}

}  // namespace

void BoxBlur(Context& context, const FrameBuffer& dst, const FrameBuffer& src, float xRadius,
             float yRadius) {
    Blur(context, dst, src, xRadius, yRadius, Kernel::kBox, "BoxBlur");
}

void TentBlur(Context& context, const FrameBuffer& dst, const FrameBuffer& src, float xRadius,
              float yRadius) {
    Blur(context, dst, src, xRadius, yRadius, Kernel::kTent, "TentBlur");
}

}  // namespace QVLib
