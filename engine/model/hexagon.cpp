#include "engine/model/hexagon.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int kV = Hexagon::kVertices;
constexpr int kS = Hexagon::kSectors;

constexpr double kPosition[kV][2] = {{0.0, 0.0},  {1.0, 0.0},   {0.5, 1.0}, {-0.5, 1.0},
                                     {-1.0, 0.0}, {-0.5, -1.0}, {0.5, -1.0}};
// The two corners of sector k.
constexpr int kCorner[kS][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 1}};

// Half-width of the band around the surface where a point counts as on it.
constexpr double kOnSurface = 0.001;
// Tilt offset of the four volume probes of a descent step.
constexpr double kProbe = 0.017;
// A tilt that comes back within this many steps is recognised as a cycle.
constexpr int kCycleWindow = 16;

constexpr double kZeroTriple[3] = {0.0, 0.0, 0.0};

bool valid(int i) {
    return i >= 0 && i < kV;
}

// Bit-exact equality: a repeated tilt repeats every later step only if every bit matches.
bool same_tilt(double ax, double ay, double bx, double by) {
    return std::memcmp(&ax, &bx, sizeof ax) == 0 && std::memcmp(&ay, &by, sizeof ay) == 0;
}

// Sector of a plane position: the centre's neighbours in the order of the corners; the ray
// py = 0, px > 0 belongs to sector 5 (V6, V1).
int sector_of(double px, double py) {
    if (py > 0) {
        if (2 * px > py) return 0;
        if (py > -2 * px) return 1;
        return 2;
    }
    if (2 * px < py) return 3;
    if (-2 * px <= py) return 5;
    return 4;
}

}  // namespace

Hexagon::Hexagon() {
    for (int i = 0; i < kV; ++i) {
        m_vertex[i][0] = kPosition[i][0];
        m_vertex[i][1] = kPosition[i][1];
        m_vertex[i][2] = 0.0;
        m_zshift[i] = 0.0;
    }
}

Hexagon::~Hexagon() = default;

const double* Hexagon::vertex(int i) const {
    return valid(i) ? m_vertex[i] : kZeroTriple;
}

double Hexagon::vertexZ(int i) const {
    return valid(i) ? m_vertex[i][2] : 0.0;
}

double Hexagon::pendingZ(int i) const {
    return valid(i) ? m_zshift[i] : 0.0;
}

void Hexagon::Zshift(int i, double h) {
    if (!valid(i)) return;
    m_zshift[i] = h;
    if (i == 0) {
        m_dirty = 0x3F;
    } else if (i == 1) {
        m_dirty |= 0x21;
    } else {
        m_dirty |= static_cast<uint8_t>((1u << (i - 2)) | (1u << (i - 1)));
    }
}

void Hexagon::applyZshift() {
    m_dirty = 0;
    for (int i = 0; i < kV; ++i) m_vertex[i][2] = m_zshift[i];
}

void Hexagon::cancelZshift() {
    m_dirty = 0;
    for (int i = 0; i < kV; ++i) m_zshift[i] = m_vertex[i][2];
}

void Hexagon::setVertexZ(int i, double z) {
    // NaN (a damaged threshold) becomes 0 like any height below the range.
    const double h = !(z >= 0.0) ? 0.0 : (z < 1.0 ? z : 1.0);
    Zshift(i, h);
    applyZshift();
}

double Hexagon::getRawVolume(double h1, double h2, double h3) {
    double lo = h1;
    double mid = h2;
    double hi = h3;
    if (lo > mid) std::swap(lo, mid);
    if (mid > hi) std::swap(mid, hi);
    if (lo > mid) std::swap(lo, mid);
    const double span = hi - lo;
    if (span > 0) return 0.5 * (lo + ((mid - lo) / span + 1) * span * 0.33333333);
    return 0.5 * lo;
}

double Hexagon::getVolumeDiff() const {
    double sum = 0.0;
    for (int k = 0; k < kS; ++k) {
        if (!(m_dirty & (1u << k))) continue;
        const int a = kCorner[k][0];
        const int b = kCorner[k][1];
        sum += getRawVolume(m_zshift[0], m_zshift[a], m_zshift[b]) -
               getRawVolume(m_vertex[0][2], m_vertex[a][2], m_vertex[b][2]);
    }
    return std::fabs(sum);
}

void Hexagon::getNormal(int k, double z0, double z1, double z2, double* nx, double* ny) const {
    if (k < 0 || k >= kS) {
        *nx = 0.0;
        *ny = 0.0;
        return;
    }
    const double* v0 = m_vertex[0];
    const double* v1 = m_vertex[kCorner[k][0]];
    const double* v2 = m_vertex[kCorner[k][1]];
    const double dx1 = v1[0] - v0[0];
    const double dy1 = v1[1] - v0[1];
    const double dx2 = v2[0] - v0[0];
    const double dy2 = v2[1] - v0[1];
    const double dz1 = z1 - z0;
    const double dz2 = z2 - z0;
    const double det = dx1 * dy2 - dy1 * dx2;  // never 0: every sector has area 0.5
    *nx = (dy1 * dz2 - dy2 * dz1) / det;
    *ny = (dz1 * dx2 - dx1 * dz2) / det;
}

// The descent depends on nothing but the tilt it starts a step with (the heights and the
// point are fixed during a fit), so a tilt seen before repeats every later step: the
// 500th step is then known without computing the ones in between. Within a step the
// present volumes of the six sectors do not change either and are computed once.
void Hexagon::convergence(const double point[3], int dir) {
    m_lastSteps = 0;
    const double px = point[0];
    const double py = point[1];
    const double pd = point[2];
    if (std::isnan(px) || std::isnan(py) || std::isnan(pd)) return;

    const int k = sector_of(px, py);
    const int idx[3] = {0, kCorner[k][0], kCorner[k][1]};
    const double z[3] = {m_vertex[idx[0]][2], m_vertex[idx[1]][2], m_vertex[idx[2]][2]};

    double nx = 0.0;
    double ny = 0.0;
    getNormal(k, z[0], z[1], z[2], &nx, &ny);
    const double h = z[0] + nx * (m_vertex[0][0] - px) + ny * (m_vertex[0][1] - py);
    const double diff = h - pd;
    if (-kOnSurface < diff && diff < kOnSurface) return;
    const bool exclude = dir == kHexExclude;
    if (exclude && diff <= 0) return;
    if (!exclude && diff > 0) return;
    const bool lowering = diff > 0;

    double dx[3];
    double dy[3];
    for (int j = 0; j < 3; ++j) {
        dx[j] = m_vertex[idx[j]][0] - px;
        dy[j] = m_vertex[idx[j]][1] - py;
    }
    double present[kS];
    for (int s = 0; s < kS; ++s) {
        present[s] =
            getRawVolume(m_vertex[0][2], m_vertex[kCorner[s][0]][2], m_vertex[kCorner[s][1]][2]);
    }

    // Heights of the step with tilt (sx, sy): the plane through the point, clamped to 0..1
    // when it leaves the range (true), otherwise limited by the present heights.
    auto heights = [&](double sx, double sy, double hv[3]) {
        bool outside = false;
        for (int j = 0; j < 3; ++j) {
            hv[j] = pd - (dx[j] * sx + dy[j] * sy);
            if (hv[j] < 0.0 || hv[j] > 1.0) outside = true;
        }
        if (outside) {
            for (int j = 0; j < 3; ++j) hv[j] = hv[j] < 0.0 ? 0.0 : (hv[j] > 1.0 ? 1.0 : hv[j]);
        } else {
            for (int j = 0; j < 3; ++j) {
                if (lowering ? z[j] < hv[j] : z[j] > hv[j]) hv[j] = z[j];
            }
        }
        return outside;
    };
    // The volume change of the plane through the point with tilt (tx, ty) over V0, Va, Vb.
    double pending[kV];
    for (int i = 0; i < kV; ++i) pending[i] = m_zshift[i];
    auto probe = [&](double tx, double ty) {
        for (int j = 0; j < 3; ++j) pending[idx[j]] = pd - (dx[j] * tx + dy[j] * ty);
        double sum = 0.0;
        for (int s = 0; s < kS; ++s) {
            sum += getRawVolume(pending[0], pending[kCorner[s][0]], pending[kCorner[s][1]]) -
                   present[s];
        }
        return std::fabs(sum);
    };

    // Entering tilt of every step; a repeat within kCycleWindow steps ends the loop with the
    // tilt that the last step would start with.
    double seenX[kFitSteps];
    double seenY[kFitSteps];
    double sx = 0.0;
    double sy = 0.0;
    auto repeats = [&](int step) {
        for (int p = 1; p <= kCycleWindow && p <= step; ++p) {
            if (!same_tilt(seenX[step - p], seenY[step - p], sx, sy)) continue;
            const int first = step - p;
            const int at = first + (kFitSteps - 1 - first) % p;
            sx = seenX[at];
            sy = seenY[at];
            return true;
        }
        return false;
    };
    for (int step = 0; step < kFitSteps; ++step) {
        m_lastSteps = step;
        if (repeats(step)) break;
        seenX[step] = sx;
        seenY[step] = sy;
        m_lastSteps = step + 1;
        if (step == kFitSteps - 1) break;
        double hv[3];
        const bool outside = heights(sx, sy, hv);
        getNormal(k, hv[0], hv[1], hv[2], &sx, &sy);
        if (outside) continue;
        const double vmx = probe(sx - kProbe, sy);
        const double vpx = probe(sx + kProbe, sy);
        const double vmy = probe(sx, sy - kProbe);
        const double vpy = probe(sx, sy + kProbe);
        sx = sx + vmx - vpx;
        sy = sy + vmy - vpy;
    }
    double hv[3];
    heights(sx, sy, hv);
    for (int j = 0; j < 3; ++j) Zshift(idx[j], hv[j]);
    applyZshift();
}
