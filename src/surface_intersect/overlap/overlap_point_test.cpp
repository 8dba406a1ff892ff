// Overlap of two surfaces at a pair of parameter points: like analytic
// surfaces that coincide, a surface lying in the plane of a planar one, or
// two surfaces agreeing to second order at the points.
#include "surface_intersect/overlap/overlap_point_test.h"

#include <cmath>

#include "eval/surface_eval.h"
#include "object/model/eval_records.h"
#include "object/point/point_grid.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "surface_intersect/resolution/branch_directions.h"
#include "surface_intersect/analytic/special_case_dispatch.h"

namespace {

// The pointer is tested first, so a null pair counts as not finite instead of being read.
bool finite_uv(const double *uv) { return uv && std::isfinite(uv[0]) && std::isfinite(uv[1]); }

} // namespace

extern "C" int ks_xss_n_ov_pt(const double *uvA, struct ks_surface *srfA, const double *uvB,
                              struct ks_surface *srfB, int *err)
{
    // Stands in for a null err, so later failures can write *err unconditionally. Success never
    // clears *err: the caller must zero it beforehand.
    int dummy = 0;
    if (!err)
        err = &dummy;
    if (!srfA || !srfB || !finite_uv(uvA) || !finite_uv(uvB) || srfA->dim != 3 || srfB->dim != 3) {
        *err = 1;
        return -1;
    }
    // Six points per surface hold the position, two first and three second derivatives (1 + 2 +
    // 3); ga and gb link this local storage for the evaluator to fill.
    double A[6][3], B[6][3];
    ks_spoint a[6], b[6];
    ks_spoint *ga = ks_set_sp2(&a[0], &a[1], &a[2], &a[3], &a[4], &a[5], A[0], A[1], A[2], A[3],
                               A[4], A[5]);
    ks_spoint *gb = ks_set_sp2(&b[0], &b[1], &b[2], &b[3], &b[4], &b[5], B[0], B[1], B[2], B[3],
                               B[4], B[5]);
    if (ks_eval_srf(uvA[0], uvA[1], 2, 2, srfA, ga) < 0 ||
        ks_eval_srf(uvB[0], uvB[1], 2, 2, srfB, gb) < 0) {
        *err = 1;
        return -1;
    }
    double d1[3], d2[3];
    int e = 0;
    // Only the count is kept; the directions d1 and d2 are dropped.
    const int n = ks_dir_xsrf_tan(ga, gb, d1, d2, &e);
    if (e) {
        *err = e;
        return -1;
    }
    return n;
}

extern "C" int ks_xss_q_ov_pt(const double *uvA, struct ks_surface *srfA, const double *uvB,
                              struct ks_surface *srfB, double tol, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    if (!srfA || !srfB || !finite_uv(uvA) || !finite_uv(uvB) || !std::isfinite(tol)) {
        *err = 1;
        return 0;
    }
    double gap = 0.0;
    int e = 0;
    const int like = ks_xss_q_spec_ov(srfA, srfB, tol, &gap, &e);
    if (e) {
        *err = e;
        return 0;
    }
    // -1 means the analytic comparison left the question open; any other answer is final.
    if (like != -1)
        return like;
    double Q[3], N[3];
    // Order matters: the first call supplies the plane Q, N that the second tests srfB against.
    if (ks_q_srf_plnr(srfA, tol, Q, N) && ks_q_srf_on_pln(srfB, tol, Q, N))
        return 1;
    const int n = ks_xss_n_ov_pt(uvA, srfA, uvB, srfB, &e);
    // Checked before n, because -1 stands for failure as well as for every direction qualifying.
    if (e) {
        *err = e;
        return 0;
    }
    // Only a negative count passes through: -1 stays -1, while 2 branch directions give 0, no
    // overlap.
    return n < 0 ? n : 0;
}
