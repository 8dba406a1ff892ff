// Pieces shared by the quadric pairs traced by generator angle: frame
// conversions, per-call work tables, the closed angle list, line segments
// between crossing points and the all-or-nothing hand-over to the header.
#ifndef KS_SURFACE_INTERSECT_QUADRIC_PAIRS_INTERNAL_H
#define KS_SURFACE_INTERSECT_QUADRIC_PAIRS_INTERNAL_H

#include <cmath>
#include <cstddef>

#include "core/hooks.h"
#include "object/curve/curve_record.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/analytic/knot_curve_crossings.h"
#include "surface_intersect/analytic/quadric_pairs.h"

namespace ks_qp {

const double kTwoPi = 6.283185307179586476925286766559;

inline double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline bool finite3(const double *a)
{
    return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

// Frame coordinates of the world point P, and of the world direction V.
inline void to_frame(const ks_xqq_data *d, const double *P, double *p)
{
    const double r[3] = {P[0] - d->O[0], P[1] - d->O[1], P[2] - d->O[2]};
    p[0] = dot3(r, d->ex);
    p[1] = dot3(r, d->ey);
    p[2] = dot3(r, d->ez);
}

inline void dir_to_frame(const ks_xqq_data *d, const double *V, double *p)
{
    p[0] = dot3(V, d->ex);
    p[1] = dot3(V, d->ey);
    p[2] = dot3(V, d->ez);
}

inline void from_frame(const ks_xqq_data *d, const double *p, double *P)
{
    for (int i = 0; i < 3; ++i)
        P[i] = d->O[i] + p[0] * d->ex[i] + p[1] * d->ey[i] + p[2] * d->ez[i];
}

// Generator direction of the cone at theta and its theta-derivative.
inline void cone_dir(const ks_xqq_data *d, double theta, double *D, double *dD)
{
    const double s = std::sin(theta), c = std::cos(theta);
    for (int i = 0; i < 3; ++i) {
        D[i] = d->w[i] + d->kA * (s * d->e1[i] + c * d->e2[i]);
        if (dD)
            dD[i] = d->kA * (c * d->e1[i] - s * d->e2[i]);
    }
}

// Per-call tables, freed by the destructor.
struct Tables {
    double knt[3 * KS_KNT_CRVS_MAX_PTS]; // knot-line crossing points
    double *ang = nullptr;
    size_t ang_bytes = 0;
    double *pts = nullptr; // piece ends, then lone points
    size_t pts_bytes = 0;
    int *idx = nullptr;
    size_t idx_bytes = 0;
    ~Tables()
    {
        void *p;
        if (ang) {
            p = ang;
            ks_dal_mem(&p, ang_bytes);
        }
        if (pts) {
            p = pts;
            ks_dal_mem(&p, pts_bytes);
        }
        if (idx) {
            p = idx;
            ks_dal_mem(&p, idx_bytes);
        }
    }
};

template <typename T> T *table(size_t count, size_t *bytes)
{
    *bytes = count * sizeof(T);
    return static_cast<T *>(ks_al_mem(*bytes));
}

// Hands crv (may be null) and the np points over to the header: both or
// neither.  False on refused memory, with the header as it was and crv
// deleted.
bool settle(KS_XSS_3D_HEADER *hdr, ks_curve *crv, const double *pts, int np);

// Appends the spline bs (may be null) to crv; false (bs deleted) on refused
// memory.
bool append_bs(ks_curve *crv, ks_spline *bs);

// Line segments between crossing points in angle order: 2 or 4 points in
// pairs; 3 points when one of them is the apex (shared end of two lines).
// 0 points: nothing.  Other counts have no defined pairing: -1 (declined).
// 1 on success, 0 on refused memory.
int lines_from_points(const double *pts, const double *ang, int n, const double *apex,
                      ks_curve *crv);

// Hands the traced curve crv (form -1; deleted when it holds no spline) and
// the np points over to the header: 1, or 0 with *err = 3 on refused memory.
int settle_curve(KS_XSS_3D_HEADER *hdr, ks_curve *crv, const double *pts, int np, int *err);

// Hands the line segments that a builder put into crv over to the header.
// r is the builder's answer (1 built, 0 refused memory, negative declined);
// crv is deleted unless handed over, and *err becomes 3 on refused memory.
// 1 when handed over, else 0.
int settle_lines(KS_XSS_3D_HEADER *hdr, ks_curve *crv, int r, int *err);

// A bounded cone: small end C0 (radius r0 <= r1), large end C1, unit axis a
// from C0 to C1, height h, slope k = (r0 - r1) / h and apex V.
struct ConeGeom {
    double C0[3], C1[3], a[3], V[3];
    double r0, r1, h, k;
};

// The cone of the property record; false when a value is not finite, or
// the height or the difference of the radii is not above KS_tol_dist.
bool cone_geom(const ks_pro_cne *cn, ConeGeom *g);

// Sorts the count angles ascending, keeps each that exceeds the last kept
// by more than 1e-7, and closes the list with the first angle + 2 pi (a
// single angle t0, or none, t0 = 0, gives [t0, t0 + 2 pi]).  The array
// needs room for one more entry than count, and at least 2.  Returns the
// number kept.
int close_angle_list(double *ang, int count);

} // namespace ks_qp

#endif
