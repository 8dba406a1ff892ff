// Feasibility test of a constant-distance fillet with unequal distances:
// ball positions found from pairs of surface samples must touch each
// surface nearer its own contact than the other's.
#include "fillet/constant_distance/surface_fillet_feasibility.h"

#include <cmath>

#include "fillet/common/fillet_vectors_internal.h"
#include "core/tolerance.h"
#include "object/model/eval_records.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "query/derivatives/surface_directions.h"
#include "surface_intersect/analytic/plane_crossings.h"

using namespace ks_filv;

namespace {

// Takes points and normals on a grid of each base surface and, pair by pair, solves for a ball
// centre on both offsets, then compares the vectors from that centre to the two contacts. A pair
// that cannot be carried through a step is skipped and does not count against the fillet. The
// first inconsistent pair ends the run with 1, so 0 is given only after the whole grid has been
// tried. The work grows with the squares of both counts: 4 and 4 give up to 256 pairs.
struct Sample {
    double uv[2], P[3], N[3];
};

bool domain(ks_surface *s, double *d)
{
    return ks_domain(reinterpret_cast<ks_ob *>(s), d) == 0 && finite(d, 4);
}

bool sample(ks_surface *s, const double *d, int cnt, int i, int j, Sample &out)
{
    // Cell centres keep the samples off the domain's edges: with cnt 4 over 0 to 1 the parameters
    // are 0.125, 0.375, 0.625 and 0.875.
    out.uv[0] = d[0] + (i + 0.5) * (d[2] - d[0]) / cnt;
    out.uv[1] = d[1] + (j + 0.5) * (d[3] - d[1]) / cnt;
    return ks_eval2_0normal(out.uv[0], out.uv[1], reinterpret_cast<ks_ob *>(s), 1, out.P,
                            out.N) >= 0;
}

// The unit direction in srf's tangent plane at uv from P towards Q; false
// when it cannot be formed.
bool toward(ks_surface *srf, const double *uv, const double *P, const double *Q)
{
    double X[3], Su[3], Sv[3], D[3], duv[2];
    if (ks_eval2_1(uv[0], uv[1], reinterpret_cast<ks_ob *>(srf), X, Su, Sv) < 0)
        return false;
    sub(Q, P, D, 3);
    // Contacts that coincide have no direction between them, and the caller then drops the pair.
    if (!unit(D, D, 3, KS_tol_mach10))
        return false;
    int e = 0;
    ks_set_ssx_pdir(D, Su, Sv, duv, &e);
    return e == 0;
}

} // namespace

extern "C" {

int ks_rbf_srf_srf_chk(ks_surface *srf1, ks_surface *srf2, ks_surface *off1, ks_surface *off2,
                       int cnt1, int cnt2)
{
    double d1[4], d2[4];
    if (!srf1 || !srf2 || !off1 || !off2 || !domain(srf1, d1) || !domain(srf2, d2) ||
        cnt1 <= 0)
        return 2;
    int counted = 0;
    for (int i = 0; i < cnt1; ++i)
        for (int j = 0; j < cnt1; ++j) {
            Sample a;
            if (!sample(srf1, d1, cnt1, i, j, a))
                continue;
            for (int k = 0; k < cnt2; ++k)
                for (int l = 0; l < cnt2; ++l) {
                    Sample b;
                    if (!sample(srf2, d2, cnt2, k, l, b))
                        continue;
                    double M[3], D[3];
                    mid(a.P, b.P, M, 3);
                    cross(a.N, b.N, D);
                    if (!unit(D, D, 3, KS_tol_dist))
                        continue;
                    // The pair works on its own copies, so sample a stays as it was for the later
                    // pairs. The contacts are read from the base surfaces at these parameters,
                    // which relies on each offset sharing its base's parametrisation.
                    double uv1[2] = {a.uv[0], a.uv[1]}, uv2[2] = {b.uv[0], b.uv[1]};
                    double P1[3], Su1[3], Sv1[3], N1[3], P2[3], Su2[3], Sv2[3], N2[3], X[3];
                    ks_spoint s1[3], s2[3];
                    ks_srfd sd1, sd2;
                    ks_set_srfdat(off1, uv1, P1, Su1, Sv1, N1,
                                  ks_set_sp1(&s1[0], &s1[1], &s1[2], P1, Su1, Sv1), nullptr,
                                  &sd1);
                    ks_set_srfdat(off2, uv2, P2, Su2, Sv2, N2,
                                  ks_set_sp1(&s2[0], &s2[1], &s2[2], P2, Su2, Sv2), nullptr,
                                  &sd2);
                    if (ks_x_sspl_it(&sd1, &sd2, M, D, X, 0.01 * KS_tol_dist) <= 0)
                        continue;
                    double C1[3], C2[3];
                    if (ks_eval2_0(uv1[0], uv1[1], reinterpret_cast<ks_ob *>(srf1), C1) < 0 ||
                        ks_eval2_0(uv2[0], uv2[1], reinterpret_cast<ks_ob *>(srf2), C2) < 0 ||
                        !toward(srf1, uv1, C1, C2) || !toward(srf2, uv2, C2, C1))
                        continue;
                    double r[3], s[3];
                    sub(C1, X, r, 3);
                    sub(C2, X, s, 3);
                    const double rr = dot(r, r, 3), rs = dot(r, s, 3), ss = dot(s, s, 3);
                    // With r of length 1 and s of length 3 at 60 degrees, r.r = 1 is below r.s =
                    // 1.5 and the pair is refused; at 90 degrees r.s is 0 and it passes.
                    if (rr < rs || rs > ss)
                        return 1;
                    ++counted;
                }
        }
    return counted ? 0 : 2;
}

} // extern "C"
