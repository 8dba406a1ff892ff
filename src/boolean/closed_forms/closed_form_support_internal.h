// Small helpers shared by the closed-form builders of this folder: vector
// arithmetic, domains, and handing a finished edge pair over to the rings.
#ifndef KS_BOOLEAN_CLOSED_FORMS_SUPPORT_INTERNAL_H
#define KS_BOOLEAN_CLOSED_FORMS_SUPPORT_INTERNAL_H

#include <cmath>

#include "topology/records/new_edge_records.h"
#include "topology/crossings/face_edge_records.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "topology/records/topology_builders.h"

namespace ks_cf {

constexpr double kTwoPi = 6.283185307179586476925286766559;

inline double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline void sub3(const double *a, const double *b, double *out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] - b[i];
}

inline void cross3(const double *a, const double *b, double *out)
{
    const double x = a[1] * b[2] - a[2] * b[1];
    const double y = a[2] * b[0] - a[0] * b[2];
    const double z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

inline double len3(const double *a)
{
    return std::sqrt(dot3(a, a));
}

inline bool finite3(const double *a)
{
    return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

inline double dist2d(const double *a, const double *b)
{
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

inline double dist3d(const double *a, const double *b)
{
    double d[3];
    sub3(a, b, d);
    return len3(d);
}

// Domain of a spline and of a curve (first spline's start, last spline's
// end).
inline void bs_domain(const ks_spline *bs, double *t0, double *t1)
{
    *t0 = *bs->node0->t;
    *t1 = *bs->noden->t;
}

inline void crv_domain(const ks_curve *crv, double *t0, double *t1)
{
    *t0 = *crv->bs0->node0->t;
    *t1 = *crv->bs0->prev->noden->t;
}

// Every crossing of the pair is finite (point, direction, both uv points
// and uv directions); a pair with a non-finite crossing is refused.
inline bool crossings_finite(const ks_fAfBxd *pair, long *count)
{
    long n = 0;
    if (const ks_ffxd *h = pair->ffxd) {
        const ks_ffxd *x = h;
        do {
            if (!finite3(x->P) || !finite3(x->D) || !std::isfinite(x->uvA[0]) ||
                !std::isfinite(x->uvA[1]) || !std::isfinite(x->uvB[0]) ||
                !std::isfinite(x->uvB[1]) || !std::isfinite(x->duvA[0]) ||
                !std::isfinite(x->duvA[1]) || !std::isfinite(x->duvB[0]) ||
                !std::isfinite(x->duvB[1]))
                return false;
            ++n;
            x = x->next;
        } while (x && x != h && n <= 1000000);
    }
    *count = n;
    return true;
}

// Deletes a twin pair of new trimming edges (either may be null).
inline void drop_tedges(ks_tedge *teA, ks_tedge *teB)
{
    if (teA)
        teA->twin = nullptr;
    if (teB)
        teB->twin = nullptr;
    ks_db_te(&teB);
    ks_db_te(&teA);
}

// The twin edges of one piece: A's holds the 3-D curve and A's p-curve, B's
// only its p-curve.  The edges take over the three curves; when memory is
// refused every curve is deleted and false answered.
inline bool make_tedges(ks_curve *crv, ks_curve *pA, double e_tolA, double pe_tolA, ks_curve *pB,
                        double e_tolB, double pe_tolB, int gcon, ks_tedge **teA, ks_tedge **teB)
{
    *teA = ks_bld_te(nullptr, nullptr, nullptr, crv, e_tolA, 0, gcon, 0, pA, pe_tolA, nullptr);
    if (!*teA) {
        ks_db_crv(&crv);
        ks_db_crv(&pA);
        ks_db_crv(&pB);
        return false;
    }
    *teB = ks_bld_te(nullptr, nullptr, nullptr, nullptr, e_tolB, 0, gcon, 0, pB, pe_tolB, *teA);
    if (!*teB) {
        drop_tedges(*teA, nullptr);
        *teA = nullptr;
        ks_db_crv(&pB);
        return false;
    }
    return true;
}

// Appends one KS_TEDL record for each edge at the end of its ring (an empty
// ring starts with it).  On refused memory both edges are deleted, the
// rings stay as they were and false is answered.
inline bool append_tedl_pair(KS_TEDL **ringA, KS_TEDL **ringB, ks_tedge *teA, ks_tedge *teB,
                             int V_id0, int V_id1, int ff_tan0, int ff_tan1, int lhsA, int rhsA,
                             int lhsB, int rhsB)
{
    KS_TEDL *a = ks_bld_tedl_data(*ringA, nullptr, V_id0, V_id1, teA, ff_tan0, ff_tan1, lhsA, rhsA);
    if (!a) {
        drop_tedges(teA, teB);
        return false;
    }
    KS_TEDL *b = ks_bld_tedl_data(*ringB, nullptr, V_id0, V_id1, teB, ff_tan0, ff_tan1, lhsB, rhsB);
    if (!b) {
        a->te = nullptr;
        ks_db_tedl_one(&a);
        drop_tedges(teA, teB);
        return false;
    }
    if (!*ringA)
        *ringA = a;
    if (!*ringB)
        *ringB = b;
    return true;
}

} // namespace ks_cf

#endif
