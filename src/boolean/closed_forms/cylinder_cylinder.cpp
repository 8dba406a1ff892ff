// Cylinder/cylinder closed form.
#include "boolean/closed_forms/cylinder_cylinder.h"

#include <cmath>

#include "boolean/closed_forms/intersection_lines.h"
#include "topology/records/new_edge_records.h"
#include "core/tolerance.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/analytic/cylinder_pair_type.h"

namespace {

// Turns the classification of two cylinders into straight trimming edges on both faces.
// ks_te_cyl_cyl empties the rings, fetches the two cylinder records, lets ks_xss_cycy_typ sort the
// pair into a case, and calls ks_tedls_linear once for a tangent line or twice for two crossing
// lines. All pieces gather in the same two rings, which are emptied again if a call fails.
void empty_ring(KS_TEDL **ring)
{
    if (*ring)
        ks_db_tedl(ring);
    *ring = nullptr;
}

// Side codes (cA, cB) of the tangent line of classifier case 3 or 4.
void tangent_codes(int kase, bool sA, bool sB, bool big, int *cA, int *cB)
{
    int a, b;
    // Case 3 gives the faces opposite codes, case 4 equal ones. The radii matter in case 3 when sA
    // and sB agree, and in case 4 when they differ: case 3 with both set and A larger gives -2 and
    // 2.
    if (kase == 3) {
        if (sA && sB) {
            a = big ? -2 : 2;
            b = -a;
        } else if (sA) {
            a = 2;
            b = -2;
        } else if (sB) {
            a = -2;
            b = 2;
        } else {
            a = big ? 2 : -2;
            b = -a;
        }
    } else {
        if (sA && sB) {
            a = b = 2;
        } else if (sA) {
            a = b = big ? -2 : 2;
        } else if (sB) {
            a = b = big ? 2 : -2;
        } else {
            a = b = -2;
        }
    }
    *cA = a;
    *cB = b;
}

} // namespace

extern "C" {

int ks_te_cyl_cyl(ks_fAfBxd *pair, KS_TEDL **ringA, KS_TEDL **ringB, int *err)
{
    if (!ringA || !ringB || !err)
        return 0;
    empty_ring(ringA);
    empty_ring(ringB);
    if (!pair || !pair->fA || !pair->fB || !pair->fA->srf || !pair->fB->srf)
        return 0;
    int e = 0;
    const ks_pro_cyl *ca = static_cast<const ks_pro_cyl *>(ks_get_srf_pro(pair->fA->srf, &e));
    const ks_pro_cyl *cb = static_cast<const ks_pro_cyl *>(ks_get_srf_pro(pair->fB->srf, &e));
    // The records are read as cylinders only after both surfaces have reported type 2.
    if (!ca || !cb || ks_get_srf_type(pair->fA->srf) != 2 || ks_get_srf_type(pair->fB->srf) != 2) {
        *err = e ? e : 1;
        return 0;
    }
    double P1[3], Q1[3], T1[3], P2[3], Q2[3], T2[3], X[3], gap = 0.0;
    const int kase = ks_xss_cycy_typ(ca, cb, KS_tol_dist, P1, Q1, T1, P2, Q2, T2, X, &gap);
    // *err stays as it was, so a caller can tell this decline from a failure only if it cleared
    // *err beforehand.
    if (kase == 1)
        return 0;
    int r = 0;
    if (kase == 3 || kase == 4) {
        const double d[3] = {P1[0] - Q1[0], P1[1] - Q1[1], P1[2] - Q1[2]};
        // P1 and Q1 must lie at least KS_tol_dist apart to span a line. Without that, or without
        // crossings, the pair still counts as handled with no edge.
        if (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) >= KS_tol_dist && pair->ffxd) {
            // True when the flip flag and orient == 1 agree: flipnorm 1 with orient 1 gives true,
            // flipnorm 0 with orient 1 gives false.
            const bool sA = (pair->fA->flipnorm != 0) == (ca->orient == 1);
            const bool sB = (pair->fB->flipnorm != 0) == (cb->orient == 1);
            const bool big = ca->radius > cb->radius;
            int cA = 0, cB = 0;
            tangent_codes(kase, sA, sB, big, &cA, &cB);
            r = ks_tedls_linear(pair, P1, pair->ffxd->D, KS_tol_dist, KS_tol_parall, 1, cA, cA, cB, cB, ringA,
                                ringB);
        }
    } else if (kase == 5) {
        // Differing flip flags reverse both line directions before any piece is built, while the
        // side codes stay fixed.
        if ((pair->fA->flipnorm != 0) != (pair->fB->flipnorm != 0))
            for (int i = 0; i < 3; ++i) {
                T1[i] = -T1[i];
                T2[i] = -T2[i];
            }
        r = ks_tedls_linear(pair, P1, T1, KS_tol_dist, KS_tol_parall, 0, 1, -1, -1, 1, ringA, ringB);
        if (r == 0)
            r = ks_tedls_linear(pair, P2, T2, KS_tol_dist, KS_tol_parall, 0, 1, -1, -1, 1, ringA, ringB);
    }
    // The first line may already have added pieces when the second fails, so both rings are
    // emptied rather than left half filled.
    if (r != 0) {
        empty_ring(ringA);
        empty_ring(ringB);
        *err = 1;
        return 0;
    }
    return 1;
}
}
