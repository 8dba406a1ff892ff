// What the end-frame stage of a section's shape hands to the higher-degree
// and variant stages, and the small Bezier helpers they share.
#ifndef KS_MULTI_FILLET_SECTION_SHAPES_INTERNAL_H
#define KS_MULTI_FILLET_SECTION_SHAPES_INTERNAL_H

#include <cmath>

#include "multi_fillet/records/msf_records.h"
#include "multi_fillet/common/msf_vectors_internal.h"

namespace msf {

// How the end points of a section were found.
enum SectionBuild { kBuildRadius = 0, kBuildFreeRail = 1, kBuildOther = 2 };

// The end frame of a section: unit normals into the fillet at both ends,
// whether a free-rail side had its normal turned and whether it lies beyond
// its rail (then rail_u is the clamped rail parameter), and the ball radius
// of a radius construction.
struct SectionEnds {
    int build = kBuildOther;
    double N[2][3] = {{0, 0, 0}, {0, 0, 0}};
    int flipped[2] = {0, 0};
    int beyond[2] = {0, 0};
    double rail_u[2] = {0, 0};
    double radius = 0.0;
};

// Higher-degree shapes on the base cubic held in ctrl slots 0, 1, 2 and deg
// (the section's degree, 5 to 7): elevation, curvature-continuous ends and
// the apex of the asymmetric types.  1, or 0 when an end curvature cannot
// be found (points as far as computed, all finite).
int shape_high_degree(as_msf_header *hdr, as_msf_xsection *x, const SectionEnds &ends);

// Variant reshaping of a curvature-continuous section of degree 5 to 7 with
// end curvatures k0, k1 (0 at an end that is not curvature-continuous).
// Answers 2, 1, 0 or -1 to -5 as the shape came out; *psi the turn of the
// end tangents in degree units.
int shape_variant(as_msf_header *hdr, as_msf_xsection *x, double p1, const double N0[3],
                  const double N1[3], double k0, double k1, double *psi);

// ------------------------------------------------------------ Bezier helpers

// Point of the degree-n Bezier P (three doubles per point, n <= 7) at s.
inline void bez_point(int n, const double *P, double s, double out[3])
{
    double W[24] = {}; // the origin for a degree below 0
    for (int i = 0; i < 3 * (n + 1); ++i)
        W[i] = P[i];
    for (int r = 1; r <= n; ++r)
        for (int i = 0; i <= n - r; ++i)
            for (int k = 0; k < 3; ++k)
                W[3 * i + k] = (1.0 - s) * W[3 * i + k] + s * W[3 * (i + 1) + k];
    for (int k = 0; k < 3; ++k)
        out[k] = W[k];
}

// First (order 1) or second (order 2) derivative of the Bezier at s, from
// its hodograph points.
inline void bez_deriv(int n, const double *P, double s, int order, double out[3])
{
    double H[24];
    int m = n;
    for (int i = 0; i < 3 * (n + 1); ++i)
        H[i] = P[i];
    for (int o = 0; o < order; ++o) {
        if (m < 1) {
            out[0] = out[1] = out[2] = 0.0;
            return;
        }
        for (int i = 0; i < m; ++i)
            for (int k = 0; k < 3; ++k)
                H[3 * i + k] = m * (H[3 * (i + 1) + k] - H[3 * i + k]);
        --m;
    }
    bez_point(m, H, s, out);
}

// Curvature |B' x B''| / |B'|^3 at s; false (and *k 0) where B' vanishes.
inline bool bez_curvature(int n, const double *P, double s, double *k)
{
    double D1[3], D2[3], C[3];
    bez_deriv(n, P, s, 1, D1);
    bez_deriv(n, P, s, 2, D2);
    const double l = std::sqrt(dot(D1, D1));
    *k = 0.0;
    if (!(l > 1e-12))
        return false;
    cross(D1, D2, C);
    *k = std::sqrt(dot(C, C)) / (l * l * l);
    return std::isfinite(*k);
}

// Where the end tangent line of the given side (0: through P0 and P1; 1:
// through Pn and Pn-1) meets the normal plane of the curve at s; the
// neighbour point itself when the line runs along that plane.
void end_tangent_point(int n, const double *P, int side, double s, double out[3]);

} // namespace msf

#endif
