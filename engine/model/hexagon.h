// One layer of RT+ thresholds (the base, key or col value of the seven hexagon vertices) as a
// height field over the plane across the key axis, fitted to sampled points (x, y, d): their
// plane position and key coordinate as KorvantaBase::transfer gives them. Excluding a point
// lowers the surface until it no longer lies above the point; including raises it until it
// no longer lies below. Only the centre and the two corners of the point's sector move, to the
// plane through the point that changes the volume under the surface least (a 500-step descent
// over the plane's tilt). Heights stay within 0..1.
//
// Vertices: V0 (0, 0), V1 (1, 0), V2 (0.5, 1), V3 (-0.5, 1), V4 (-1, 0), V5 (-0.5, -1),
// V6 (0.5, -1). Sector k (0..5) is the triangle V0, V(k+1), V(k+2), V7 standing for V1; every
// sector has area 0.5. Vertex 0 touches all sectors, vertex i (1..6) sectors i-2 and i-1
// (vertex 1: sectors 5 and 0).
#pragma once

#include <cstdint>

// Direction of a fit.
enum HexDir : int {
    kHexInclude = 0,
    kHexExclude = 1,
};

class Hexagon {
  public:
    static constexpr int kVertices = 7;
    static constexpr int kSectors = 6;
    // Fixed length of a fit: the result is that of the last step, whatever came before.
    static constexpr int kFitSteps = 500;

    // Flat: every height and pending height 0, nothing pending.
    Hexagon();
    virtual ~Hexagon();

    // The (x, y, z) triple of vertex i; an index outside 0..6 gives (0, 0, 0).
    const double* vertex(int i) const;
    // z of vertex i; 0 for an index outside 0..6.
    double vertexZ(int i) const;
    // Pending height of vertex i (what applyZshift would store); 0 outside 0..6.
    double pendingZ(int i) const;
    // Sectors with a pending change, bit k for sector k.
    uint8_t dirty() const { return m_dirty; }

    // Pending height h for vertex i (others ignored). Vertex 0 marks all six sectors (the mask
    // is set, not added to), vertex 1 adds sectors 0 and 5, vertex i sectors i-2 and i-1.
    void Zshift(int i, double h);
    // Every height becomes its pending height; nothing pending.
    void applyZshift();
    // Every pending height becomes its height; nothing pending.
    void cancelZshift();
    // Height of vertex i limited to 0..1 (NaN to 0) and applied at once; an index outside
    // 0..6 changes no height but still applies what was pending.
    void setVertexZ(int i, double z);

    // Volume over one sector with these corner heights: 0.5 x (lo + ((mid - lo) / (hi - lo)
    // + 1) x (hi - lo) x 0.33333333) for the sorted heights, 0.5 x lo when all are equal.
    static double getRawVolume(double h1, double h2, double h3);
    // |sum over the pending sectors of the volume with the pending heights minus the volume
    // with the present ones|.
    double getVolumeDiff() const;
    // Tilt (nx, ny) of the plane over sector k (0..5) through heights z0 (V0), z1 (V(k+1)) and
    // z2 (V(k+2)): the plane z = z0 - nx (x - x0) - ny (y - y0). A k outside 0..5 gives 0, 0.
    void getNormal(int k, double z0, double z1, double z2, double* nx, double* ny) const;

    // Fits the surface to the point (x, y, d) in the direction dir. Nothing changes when the
    // point lies within 0.001 of the surface or already on the wanted side (at or below it for
    // an exclude, above it for an include). Afterwards nothing is pending.
    void convergence(const double point[3], int dir);
    void excludePoint(const double point[3]) { convergence(point, kHexExclude); }
    void includePoint(const double point[3]) { convergence(point, kHexInclude); }

    // Descent steps the last convergence computed (0 when it returned early; fewer than
    // kFitSteps when the tilt came back to an earlier value, which fixes every later step).
    int lastSteps() const { return m_lastSteps; }

  private:
    double m_vertex[kVertices][3];
    double m_zshift[kVertices];
    uint8_t m_dirty = 0;
    int m_lastSteps = 0;
};
