// Trimming edge against face: dispatch, the general path through the
// curve/surface intersection, and the steps shared with the boundary pass
// and the straight-edge path (conversion, refinement, snapping, merging,
// classification).
#include "topology/crossings/edge_face_crossings.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "curve/records/curve_records.h"
#include "curve_intersect/curve_surface/crossing_thinning.h"
#include "curve_intersect/curve_surface/curve_surface_crossings.h"
#include "topology/crossings/degenerate_edge_face.h"
#include "topology/crossings/edge_face_crossings_internal.h"
#include "topology/crossings/face_edge_records.h"
#include "curve_intersect/curve_surface/face_tangency.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "mapping/edges/pedge_parameter.h"
#include "core/tolerance.h"
#include "eval/surface_eval.h"
#include "object/model/generic.h"
#include "surface/editing/surface_extension.h"
#include "object/curve/curve_record.h"
#include "object/parametric/parametric.h"
#include "object/point/point_list.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "query/surface_closest/surface_closest_point.h"
#include "query/iterations/tedge_evaluation.h"
#include "query/iterations/tedge_iterations.h"
#include "surface_intersect/analytic/plane_crossings.h"
#include "topology/crossings/point_face_classification.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"

namespace {

double dist2(const double *a, const double *b)
{
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

void copy3(double *to, const double *from)
{
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

// The edge that holds the shared 3-D curve: te itself or its twin.
ks_tedge *curve_holder(ks_tedge *te)
{
    if (te->edge)
        return te;
    if (te->twin && te->twin->edge)
        return te->twin;
    return NULL;
}

ks_face *face_of(const ks_tedge *te)
{
    return (te && te->owner) ? te->owner->owner : NULL;
}

// Point and (when T is given) first derivative of the edge at t in its
// default mode.  0, or -1 with *err set.
int eval_edge(ks_tedge *te, double t, double P[3], double T[3], int *err)
{
    double p[3] = {0, 0, 0}, d[3] = {0, 0, 0};
    ks_cpoint c1 = {NULL, NULL, d};
    ks_cpoint c0 = {T ? &c1 : NULL, NULL, p};
    c1.prev = &c0;
    int status = 0, e = 0;
    ks_eval_te(t, T ? 1 : 0, te, 0, &c0, NULL, NULL, NULL, NULL, &status, &e);
    if (e != 0 || status == 3) {
        *err = e != 0 ? e : 1;
        return -1;
    }
    copy3(P, p);
    if (T)
        copy3(T, d);
    return 0;
}

// Unit normal of srf at uv, into N; 0, or -1 when it cannot be evaluated.
int unit_normal(ks_surface *srf, const double uv[2], double N[3])
{
    if (!srf || ks_eval2_normal(uv[0], uv[1], srf, 1, N) < 0)
        return -1;
    return 0;
}

// The tangent plane's orthonormal frame about the unit normal n.
void tangent_frame(const double n[3], double e1[3], double e2[3])
{
    const double a[3] = {std::fabs(n[0]) < 0.6 ? 1.0 : 0.0, std::fabs(n[0]) < 0.6 ? 0.0 : 1.0, 0.0};
    const double d = a[0] * n[0] + a[1] * n[1] + a[2] * n[2];
    double l = 0.0;
    for (int k = 0; k < 3; ++k) {
        e1[k] = a[k] - d * n[k];
        l += e1[k] * e1[k];
    }
    l = std::sqrt(l);
    for (int k = 0; k < 3; ++k)
        e1[k] /= l;
    e2[0] = n[1] * e1[2] - n[2] * e1[1];
    e2[1] = n[2] * e1[0] - n[0] * e1[2];
    e2[2] = n[0] * e1[1] - n[1] * e1[0];
}

// The change of srf's unit normal n at uv along the unit tangent
// directions e1 and e2 (the shape operator), into dn[0] and dn[1]; false
// when the surface cannot be evaluated there or its first fundamental form
// is singular.
bool normal_turn(ks_surface *srf, const double uv[2], const double n[3], const double e1[3], const double e2[3],
                 double dn[2][3])
{
    double P[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
    if (ks_eval_srf_2(uv[0], uv[1], srf, P, Su, Sv, Suu, Suv, Svv) < 0)
        return false;
    auto dot = [](const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const double E = dot(Su, Su), F = dot(Su, Sv), G = dot(Sv, Sv);
    const double L = dot(Suu, n), M = dot(Suv, n), N = dot(Svv, n);
    const double det = E * G - F * F;
    if (!(det > 1e-24 * (E * G)) || !std::isfinite(det))
        return false;
    const double *e[2] = {e1, e2};
    for (int j = 0; j < 2; ++j) {
        // the parameter direction of e[j], then the shape operator on it
        const double bu = dot(Su, e[j]), bv = dot(Sv, e[j]);
        const double a0 = (G * bu - F * bv) / det, a1 = (E * bv - F * bu) / det;
        const double w0 = L * a0 + M * a1, w1 = M * a0 + N * a1;
        const double s0 = (G * w0 - F * w1) / det, s1 = (E * w1 - F * w0) / det;
        for (int k = 0; k < 3; ++k)
            dn[j][k] = -(Su[k] * s0 + Sv[k] * s1);
    }
    return true;
}

// Whether two surfaces through one point whose unit normals there (nF on
// the crossed face's surface at uvF, nE on the edge's face's at uvE, each as
// its surface gives it) are nearly parallel touch within the tolerance of
// the point: where the normals' difference and their turning rates (the
// first-order change of the normals along the common tangent plane) put the
// point at which the normals agree within KS_tol_dist of it.  Two cylinders
// crossed with the axis of one within the tolerance of the other's end
// plane meet at the end circle's crossing a tolerance away from the point
// where they are tangent: the crossing then is the tangency the exact
// placement gives, not a transversal crossing of nearly tangent faces.
bool touches_nearby(ks_surface *srfF, const double uvF[2], const double nF[3], ks_surface *srfE,
                    const double uvE[2], const double nE[3])
{
    const double b = nF[0] * nE[0] + nF[1] * nE[1] + nF[2] * nE[2];
    const double sg = b < 0.0 ? -1.0 : 1.0;
    const double g3[3] = {sg * nE[0] - nF[0], sg * nE[1] - nF[1], sg * nE[2] - nF[2]};
    if (!(g3[0] * g3[0] + g3[1] * g3[1] + g3[2] * g3[2] < 1e-6))
        return false;
    double e1[3], e2[3], dF[2][3], dE[2][3];
    tangent_frame(nF, e1, e2);
    if (!normal_turn(srfF, uvF, nF, e1, e2, dF) || !normal_turn(srfE, uvE, nE, e1, e2, dE))
        return false;
    auto dot = [](const double *a, const double *c) { return a[0] * c[0] + a[1] * c[1] + a[2] * c[2]; };
    // J delta = g on the frame: nF + dF delta = sg (nE + dE delta).
    double J[2][2], g[2] = {dot(g3, e1), dot(g3, e2)};
    for (int j = 0; j < 2; ++j) {
        double col[3];
        for (int k = 0; k < 3; ++k)
            col[k] = dF[j][k] - sg * dE[j][k];
        J[0][j] = dot(col, e1);
        J[1][j] = dot(col, e2);
    }
    const double det = J[0][0] * J[1][1] - J[0][1] * J[1][0];
    const double scale = std::fabs(J[0][0]) + std::fabs(J[0][1]) + std::fabs(J[1][0]) + std::fabs(J[1][1]);
    if (!(std::fabs(det) > 1e-8 * scale * scale))
        return false;
    // The two crossings of an end circle with a surface it all but touches
    // lie on either side of the tangency, each as far along the circle from
    // it as the tangency lies beyond the face's boundary: with that depth
    // within the tolerance (the contact the exact placement gives), they lie
    // within sqrt 2 tolerances of the point where the normals agree.
    const double d0 = (J[1][1] * g[0] - J[0][1] * g[1]) / det, d1 = (J[0][0] * g[1] - J[1][0] * g[0]) / det;
    return d0 * d0 + d1 * d1 <= 2.0 * KS_tol_dist2;
}

// 1 when the two faces present normals of one sense there, else -1 (as
// ks_ff_tan signs a tangency).
int presented_sign(const ks_face *a, const double na[3], const ks_face *b, const double nb[3])
{
    double d = na[0] * nb[0] + na[1] * nb[1] + na[2] * nb[2];
    if ((a->flipnorm != 0) != (b->flipnorm != 0))
        d = -d;
    return d > 0.0 ? 1 : -1;
}

int side_code(int c, int parallel, int flip)
{
    if (c == 1 || c == -1) {
        int v = parallel ? 2 * c : c;
        return flip ? -v : v;
    }
    return c == 0 ? 3 : 0;
}

// Frees every hit of p other than those with a bte, when p has several hits
// and at least one of them has a bte.
void keep_hits_on_boundary(ks_tefxdp *p)
{
    ks_tefxd *h0 = p->tefxd;
    if (!h0 || h0->next == h0)
        return;
    int any = 0;
    ks_tefxd *h = h0;
    do {
        if (h->bte)
            any = 1;
        h = h->next;
    } while (h != h0);
    if (!any)
        return;
    while (!p->tefxd->bte) {
        ks_tefxd *x = p->tefxd;
        p->tefxd = x->next;
        ks_db_tefxd(&x);
    }
    h = p->tefxd->next;
    while (h != p->tefxd) {
        ks_tefxd *nx = h->next;
        if (!h->bte)
            ks_db_tefxd(&h);
        h = nx;
    }
}

// The own side of a refined point: uv and s on te's face, and from the
// match (when it succeeded) s_twin.  0 or -1 (*err set).
int own_side(ks_tedge *te, ks_tefxdp *p, const double *T, int *matched, int *err)
{
    ks_surface *srf = ks_efx_own_srf(te);
    ks_tedge *twin = te->twin;
    double X[3], F[3];
    if (te->pedge) {
        double s = 0.0, st = 0.0;
        const int want_twin = twin && twin->pedge;
        *matched = rma_pedge_t_at_edge_t(te, p->t, &s, want_twin ? &st : NULL) == 0;
        if (*matched) {
            p->s = s;
            if (want_twin)
                p->s_twin = st;
            double q[2];
            if (ks_eval1_0(s, te->pedge, q) < 0) {
                *err = 1;
                return -1;
            }
            p->uv[0] = q[0];
            p->uv[1] = q[1];
        } else if (srf) {
            p->s = te->revedge ? -p->t : p->t;
            ks_x_pecrv_pln_it(srf, te->pedge, &p->s, p->P, T, p->uv, X, KS_tol_dist);
        }
        if (te->pe_tol != 0.0 && srf) {
            int flag = 0;
            double u = p->uv[0], v = p->uv[1];
            ks_dm_pt_srf_uv(srf, p->P, F, &u, &v, KS_tol_dist, &flag);
            if (flag == 0 || flag == 3) {
                p->uv[0] = u;
                p->uv[1] = v;
            }
        }
    } else {
        p->s = te->revedge ? -p->t : p->t;
        if (srf) {
            int e = 0;
            ks_cls_pt_srf(srf, p->P, p->uv, &e);
            if (e != 0) {
                *err = e;
                return -1;
            }
        }
    }
    return 0;
}

// The twin side: uv_twin and s_twin.  0 or -1 (*err set).
int twin_side(ks_tedge *te, ks_tefxdp *p, const double *T, int matched, int *err)
{
    ks_tedge *twin = te->twin;
    ks_surface *srf = ks_efx_own_srf(twin);
    if (!srf)
        return 0;
    double X[3], F[3];
    if (twin->pedge) {
        if (matched) {
            double q[2];
            if (ks_eval1_0(p->s_twin, twin->pedge, q) < 0) {
                *err = 1;
                return -1;
            }
            p->uv_twin[0] = q[0];
            p->uv_twin[1] = q[1];
        } else {
            p->s_twin = twin->revedge ? -p->t : p->t;
            ks_x_pecrv_pln_it(srf, twin->pedge, &p->s_twin, p->P, T, p->uv_twin, X, KS_tol_dist);
        }
        if (twin->pe_tol != 0.0) {
            int flag = 0;
            double u = p->uv_twin[0], v = p->uv_twin[1];
            ks_dm_pt_srf_uv(srf, p->P, F, &u, &v, KS_tol_dist, &flag);
            if (flag == 0 || flag == 3) {
                p->uv_twin[0] = u;
                p->uv_twin[1] = v;
            }
        }
    } else {
        int e = 0;
        ks_cls_pt_srf(srf, p->P, p->uv_twin, &e);
        if (e != 0) {
            *err = e;
            return -1;
        }
    }
    return 0;
}

// The parameter a refinement found for a point of a closed edge that
// started at one end of the edge's range: on a closed curve the two ends
// are one point, and an iteration may answer the other end for it.  The
// point stays at the end it was found at (its order along the edge and
// which end vertex it stands for hang on that).
double same_end(ks_tedge *te, const double trange[2], double t0, double t)
{
    const double k10 = 10.0 * KS_tol_knot;
    for (int k = 0; k < 2; ++k) {
        if (!(std::fabs(t0 - trange[k]) <= k10) || !(std::fabs(t - trange[1 - k]) <= k10))
            continue;
        double A[3], B[3];
        int e = 0;
        if (eval_edge(te, trange[0], A, nullptr, &e) < 0 || eval_edge(te, trange[1], B, nullptr, &e) < 0)
            return t;
        return dist2(A, B) <= KS_tol_dist2 ? trange[k] : t;
    }
    return t;
}

// Newton refinement of (t, uv) of one point onto the edge and the face's
// surface (steps for an edge whose 3-D curve is not exact).
int newton_refine(ks_tedge *te, ks_surface *srf, const double trange[2], ks_tefxdp *p, ks_tefxd *h,
                  int *err)
{
    double r[4];
    if (ks_efx_srf_range(srf, r) < 0)
        return 0;
    const double urange[2] = {r[0], r[2]}, vrange[2] = {r[1], r[3]};
    double C[3], T[3], S[3], Su[3], Sv[3];
    if (eval_edge(te, p->t, C, T, err) < 0)
        return -1;
    if (ks_eval2_1(h->uv[0], h->uv[1], srf, S, Su, Sv) < 0) {
        *err = 1;
        return -1;
    }
    const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                         Su[0] * Sv[1] - Su[1] * Sv[0]};
    const double nn = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    const double tt = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
    const double nt = N[0] * T[0] + N[1] * T[1] + N[2] * T[2];
    double Q[3], R[3];
    if (std::fabs(nt) < nn * tt * KS_tol_dist) {
        double t1 = p->t, u1 = h->uv[0], v1 = h->uv[1], Q1[3], R1[3];
        double t2 = p->t, u2 = h->uv[0], v2 = h->uv[1], Q2[3], R2[3];
        int e = 0;
        const int r1 = ks_ext_te_srf_it(te, srf, 10, trange, urange, vrange, &t1, &u1, &v1, Q1, R1, &e);
        if (e != 0) {
            *err = e;
            return -1;
        }
        const int r2 = ks_md_te_srf_it(te, srf, 10, trange, urange, vrange, &t2, &u2, &v2, Q2, R2, &e);
        if (e != 0) {
            *err = e;
            return -1;
        }
        const int ok1 = r1 != 0 && dist2(Q1, R1) <= KS_tol_dist2;
        const int ok2 = r2 != 0 && dist2(Q2, R2) <= KS_tol_dist2;
        int pick = 0;
        if (ok1 && ok2)
            pick = dist2(R1, p->P) <= dist2(R2, p->P) ? 1 : 2;
        else if (ok1)
            pick = 1;
        else if (ok2)
            pick = 2;
        if (pick == 1) {
            p->t = same_end(te, trange, p->t, t1);
            h->uv[0] = u1;
            h->uv[1] = v1;
        } else if (pick == 2) {
            p->t = same_end(te, trange, p->t, t2);
            h->uv[0] = u2;
            h->uv[1] = v2;
        }
        return 0;
    }
    const double k10 = 10.0 * KS_tol_knot;
    const int at_end = std::fabs(p->t - trange[0]) <= k10 || std::fabs(p->t - trange[1]) <= k10;
    if (at_end && dist2(C, S) <= KS_tol_dist2)
        return 0;
    double t = p->t, u = h->uv[0], v = h->uv[1];
    int e = 0;
    ks_md_te_srf_it(te, srf, 10, trange, urange, vrange, &t, &u, &v, Q, R, &e);
    if (e != 0) {
        *err = e;
        return -1;
    }
    p->t = same_end(te, trange, p->t, t);
    h->uv[0] = u;
    h->uv[1] = v;
    return 0;
}

// The sine of the angle between the tangent T and the surface of partials
// Su, Sv; false where either vanishes.
bool grazing_sine(const double T[3], const double Su[3], const double Sv[3], double *sine)
{
    const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                         Su[0] * Sv[1] - Su[1] * Sv[0]};
    const double nn = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    const double tt = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
    if (!(nn > 0.0) || !(tt > 0.0))
        return false;
    *sine = std::fabs(N[0] * T[0] + N[1] * T[1] + N[2] * T[2]) / (nn * tt);
    return std::isfinite(*sine);
}

// An exact edge meeting the surface at a grazing angle (a cylinder's seam
// ruling crossing another cylinder where the two lie within the tolerance
// of touching) has its crossing from the intersection of the curve with
// the surface good to the tolerance across the surface only: along the
// edge that is the tolerance over the angle, 1.5e-5 at a thousandth of a
// radian.  The traced curve of the two faces meets the edge at the exact
// point, and a crossing that far from it along the edge puts an end on the
// traced curve that no fit of the curve reaches without a kink.  So the
// point goes to the nearest point of the edge and the surface, where that
// lies nearer the surface than the point did and no further along the
// edge than its error can reach.  0 on success, also where nothing was
// moved; -1 with *err set when an evaluation fails.
int polish_grazing(ks_tedge *te, ks_surface *srf, const double trange[2], ks_tefxdp *p, ks_tefxd *h, int *err)
{
    double r[4];
    if (ks_efx_srf_range(srf, r) < 0)
        return 0;
    const double k10 = 10.0 * KS_tol_knot;
    if (std::fabs(p->t - trange[0]) <= k10 || std::fabs(p->t - trange[1]) <= k10)
        return 0;
    double C[3], T[3], S[3], Su[3], Sv[3], sine = 0.0;
    if (eval_edge(te, p->t, C, T, err) < 0)
        return -1;
    if (ks_eval2_1(h->uv[0], h->uv[1], srf, S, Su, Sv) < 0) {
        *err = 1;
        return -1;
    }
    // Square enough, the crossing is good along the edge too; tangent
    // within the tolerance, the touch rules read it.
    if (!grazing_sine(T, Su, Sv, &sine) || !(sine > KS_tol_dist) || sine > 0.01)
        return 0;
    const double d0 = std::sqrt(dist2(C, S));
    const double urange[2] = {r[0], r[2]}, vrange[2] = {r[1], r[3]};
    double t = p->t, u = h->uv[0], v = h->uv[1], Q[3], R[3];
    int e = 0;
    if (ks_md_te_srf_it(te, srf, 10, trange, urange, vrange, &t, &u, &v, Q, R, &e) != 1) {
        if (e != 0) {
            *err = e;
            return -1;
        }
        return 0;
    }
    // A root, the same crossing: the nearest points of an edge dipping
    // through the surface and out again within the tolerance may also be
    // where it lies deepest, between its two crossings, and that is kept
    // out by the angle there, which falls to nothing.
    const double d1 = std::sqrt(dist2(Q, R));
    const double reach = (d0 + KS_tol_dist) / sine;
    // A crossing already within a thousandth of the tolerance of the root
    // is that root and stays where it is: a move by rounding alone gains
    // nothing, and where it lands on some of the edges through one vertex
    // and not on others (a ball overhanging a cylinder by ten tolerances,
    // its great circles meeting the wall at a sine of 0.002, two of four
    // crossings moved by 2e-10) the answer's records at that vertex no
    // longer agree, and the next boolean built on the answer is refused.
    const double moved = std::sqrt(dist2(Q, C));
    if (!(d1 < d0) || !(d1 <= 1e-3 * KS_tol_dist) || !(moved <= reach) || moved <= 1e-3 * KS_tol_dist)
        return 0;
    double C1[3], T1[3], S1[3], Su1[3], Sv1[3], sine1 = 0.0;
    if (eval_edge(te, t, C1, T1, err) < 0)
        return -1;
    if (ks_eval2_1(u, v, srf, S1, Su1, Sv1) < 0) {
        *err = 1;
        return -1;
    }
    if (!grazing_sine(T1, Su1, Sv1, &sine1) || !(sine1 >= 0.5 * sine))
        return 0;
    p->t = t;
    h->uv[0] = u;
    h->uv[1] = v;
    return 0;
}

// Chooses which of two points at one place stays (1 the first, 2 the
// second) by their distances from the curve and their boundary edges.
int survivor(ks_curve *crv, ks_tefxdp *p, ks_tefxdp *q)
{
    double C[3];
    double d1 = 0.0, d2 = 0.0;
    if (ks_eval1_0(p->t, crv, C) >= 0)
        d1 = dist2(p->P, C);
    if (ks_eval1_0(q->t, crv, C) >= 0)
        d2 = dist2(q->P, C);
    const int in1 = d1 <= KS_tol_dist2, in2 = d2 <= KS_tol_dist2;
    const int b1 = p->tefxd->bte != NULL, b2 = q->tefxd->bte != NULL;
    if (in1 != in2)
        return in1 ? 1 : 2;
    if (b1 != b2) {
        if (in1) // both within: the one on the boundary
            return b1 ? 1 : 2;
        return b1 ? 2 : 1; // both beyond: the one off the boundary
    }
    return d2 < d1 ? 2 : 1;
}

// Moves the hits of q's ring to the end of p's ring.
void join_hits(ks_tefxdp *p, ks_tefxdp *q)
{
    ks_tefxd *a = p->tefxd, *b = q->tefxd;
    q->tefxd = NULL;
    if (!b)
        return;
    if (!a) {
        p->tefxd = b;
        return;
    }
    ks_tefxd *al = a->prev, *bl = b->prev;
    al->next = b;
    b->prev = al;
    bl->next = a;
    a->prev = bl;
}

int near_curve_end(ks_tedge *bte, double bt)
{
    double r[2];
    if (!bte || ks_efx_crv_range(ks_edge_of_te(bte), r) < 0)
        return 0;
    return std::fabs(bt - r[0]) <= KS_tol_knot || std::fabs(bt - r[1]) <= KS_tol_knot;
}

} // namespace

int ks_efx_crv_range(const ks_curve *crv, double r[2])
{
    if (!crv || !crv->bs0 || !crv->bs0->prev || !crv->bs0->node0 || !crv->bs0->node0->t ||
        !crv->bs0->prev->noden || !crv->bs0->prev->noden->t)
        return -1;
    r[0] = *crv->bs0->node0->t;
    r[1] = *crv->bs0->prev->noden->t;
    return 0;
}

int ks_efx_srf_range(ks_surface *srf, double r[4])
{
    if (!srf || ks_domain(srf, r) != 0)
        return -1;
    return 0;
}

ks_surface *ks_efx_own_srf(const ks_tedge *te)
{
    ks_face *f = face_of(te);
    return f ? f->srf : NULL;
}

void ks_efx_free_point(ks_tefxdp **ring, ks_tefxdp *p)
{
    if (*ring == p)
        *ring = (p->next == p) ? NULL : p->next;
    ks_db_tefxdp(&p);
}

int ks_efx_convert(const KS_XCS_HEADER *hdr, ks_face *face, ks_tefxdp **ring, int *err)
{
    const ks_csxd_eps *c0 = hdr->csxd0;
    if (!c0)
        return 0;
    const double tbd4[4] = {KS_EFX_TBD, KS_EFX_TBD, KS_EFX_TBD, KS_EFX_TBD};
    const ks_csxd_eps *c = c0;
    do {
        const int tan[2] = {KS_EFX_TAN_TBD, KS_EFX_TAN_TBD};
        const int side[2] = {side_code(c->from, c->parallel, face->flipnorm),
                             side_code(c->to, c->parallel, face->flipnorm)};
        ks_tefxd *h = ks_bld_tefxd(NULL, face, c->uv, tan, side, NULL, KS_EFX_TBD);
        if (!h) {
            *err = 1;
            return -1;
        }
        ks_tefxdp *p = ks_bld_tefxdp(*ring, -999, c->C, tbd4, c->t, KS_EFX_TBD, KS_EFX_TBD, 0, h);
        if (!p) {
            ks_db_tefxd(&h);
            *err = 1;
            return -1;
        }
        if (!*ring)
            *ring = p;
        c = c->next;
    } while (c != c0);
    return 0;
}

int ks_efx_refine(ks_tedge *te, ks_face *face, ks_tefxdp *ring, int *err)
{
    if (!ring)
        return 0;
    ks_curve *crv = ks_edge_of_te(te);
    ks_surface *srf = face->srf;
    double trange[2];
    if (ks_efx_crv_range(crv, trange) < 0) {
        *err = 1;
        return -1;
    }
    const int exact = ks_def_tedge(te) == 1;
    ks_face *own = face_of(te);
    ks_face *tface = te->twin ? face_of(te->twin) : NULL;
    ks_tefxdp *p = ring;
    do {
        ks_tefxd *h = p->tefxd;
        if (!exact && newton_refine(te, srf, trange, p, h, err) < 0)
            return -1;
        if (exact && polish_grazing(te, srf, trange, p, h, err) < 0)
            return -1;
        if (te->owner) {
            double S[3], X[3], T[3];
            if (ks_eval2_0(h->uv[0], h->uv[1], srf, S) < 0) {
                *err = 1;
                return -1;
            }
            copy3(p->P, S);
            if (eval_edge(te, p->t, X, T, err) < 0)
                return -1;
            const double tl = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
            if (!(tl > 0.0)) {
                *err = 1;
                return -1;
            }
            T[0] /= tl;
            T[1] /= tl;
            T[2] /= tl;
            p->s_twin = te->twin ? KS_EFX_TBD : 0.0;
            int matched = 0;
            if (own_side(te, p, T, &matched, err) < 0)
                return -1;
            if (te->twin && twin_side(te, p, T, matched, err) < 0)
                return -1;
            double nf[3], no[3], nt[3];
            const int okf = unit_normal(srf, h->uv, nf) == 0;
            const int oko = own && unit_normal(own->srf, p->uv, no) == 0;
            h->tan = ks_ff_tan(face, h->uv, okf ? nf : NULL, own, p->uv, oko ? no : NULL);
            if (h->tan == 0 && okf && oko && touches_nearby(srf, h->uv, nf, own->srf, p->uv, no))
                h->tan = presented_sign(face, nf, own, no);
            if (tface) {
                const int okt = unit_normal(tface->srf, p->uv_twin, nt) == 0;
                h->tan_twin = ks_ff_tan(face, h->uv, okf ? nf : NULL, tface, p->uv_twin, okt ? nt : NULL);
                if (h->tan_twin == 0 && okf && okt && touches_nearby(srf, h->uv, nf, tface->srf, p->uv_twin, nt))
                    h->tan_twin = presented_sign(face, nf, tface, nt);
            }
        } else {
            p->uv[0] = p->uv[1] = p->uv_twin[0] = p->uv_twin[1] = KS_EFX_TBD;
            p->s = p->s_twin = KS_EFX_TBD;
            h->tan = h->tan_twin = KS_EFX_TAN_TBD;
        }
        p->work = 0;
        h->bte = NULL;
        p = p->next;
    } while (p != ring);
    return 0;
}

namespace {

// A point taken to an end of its edge stands at the edge's vertex on the
// edge's own face and on its twin's: its parameters there are those of the
// p-curve's end at that vertex.  Left at the crossing found, a tolerance
// along the edge, they name no corner of either face (a torus's meridian
// ending on its seam a tolerance above a disc, the vertex on the disc's
// rim), and the crossing of the rim with that face at the corner is not
// found from them.  The p-curve's parameter need not be the edge's (a
// fitted p-curve may run ahead of its 3-D curve), so the end taken is the
// one whose image on the face's surface is the vertex V, within the
// tolerance (both ends, on a closed edge: the end prefer, 0 the start of the
// p-curve's domain, 1 its end); with none, the parameters stay as found.
void uv_at_vertex(ks_tedge *te, const double V[3], int prefer, double uv[2])
{
    ks_face *f = te ? face_of(te) : NULL;
    double dom[2];
    if (!te || !te->pedge || !f || !f->srf || ks_domain(te->pedge, dom) != 0)
        return;
    double e[2][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    bool on[2] = {false, false};
    for (int k = 0; k < 2; ++k) {
        double S[3];
        on[k] = ks_eval1_0(dom[k], te->pedge, e[k]) >= 0 && std::isfinite(e[k][0]) && std::isfinite(e[k][1]) &&
                ks_eval2_0(e[k][0], e[k][1], f->srf, S) >= 0 && dist2(S, V) <= KS_tol_dist2;
    }
    const int k = on[prefer] ? prefer : (on[1 - prefer] ? 1 - prefer : -1);
    if (k >= 0) {
        uv[0] = e[k][0];
        uv[1] = e[k][1];
    }
}

} // namespace

void ks_efx_snap(ks_tedge *te, ks_face *face, ks_tefxdp **ring)
{
    if (!*ring)
        return;
    ks_curve *crv = ks_edge_of_te(te);
    double r[2], E[2][3];
    if (ks_efx_crv_range(crv, r) < 0 || ks_eval1_0(r[0], crv, E[0]) < 0 || ks_eval1_0(r[1], crv, E[1]) < 0)
        return;
    const double k1000 = 1000.0 * KS_tol_knot;
    // A crossing within the distance tolerance of an end of the edge is at
    // that end's vertex: the face passes the vertex within the tolerance.
    // Near in parameter, or the curve runs between the two within the
    // tolerance (probed at the middle), so that a curve coming back near
    // its end from afar is not taken for it.
    auto at_end = [&](const ks_tefxdp *q, int k) {
        if (!(dist2(q->P, E[k]) <= KS_tol_dist2))
            return false;
        if (std::fabs(q->t - r[k]) <= k1000)
            return true;
        double M[3];
        return ks_eval1_0(0.5 * (q->t + r[k]), crv, M) >= 0 && dist2(M, E[k]) <= KS_tol_dist2;
    };
    ks_tefxdp *p = *ring;
    do {
        int snapped = 0;
        for (int k = 0; k < 2 && !snapped; ++k) {
            if (at_end(p, k)) {
                copy3(p->P, E[k]);
                p->t = r[k];
                p->s = te->revedge ? -r[k] : r[k];
                if (te->twin)
                    p->s_twin = -p->s;
                // s runs with the p-curve's parameter, s_twin against it.
                const int at_start = (te->revedge ? -r[k] : r[k]) < (te->revedge ? -r[1 - k] : r[1 - k]);
                uv_at_vertex(te, E[k], at_start ? 0 : 1, p->uv);
                if (te->twin)
                    uv_at_vertex(te->twin, E[k], at_start ? 1 : 0, p->uv_twin);
                snapped = 1;
            }
        }
        ks_tefxd *h = p->tefxd;
        double br[2];
        if (h && h->bte && ks_efx_crv_range(ks_edge_of_te(h->bte), br) == 0) {
            ks_curve *bc = ks_edge_of_te(h->bte);
            for (int k = 0; k < 2; ++k) {
                // Near in parameter, or the boundary edge runs between the
                // two within the tolerance of its end (an end within the
                // tolerance may lie more than the knot tolerance away in
                // parameter).  A crossing at the edge's own end (snapped
                // above) stays there: both vertices lie within the
                // tolerance of it.
                double B[3], M[3];
                if (ks_eval1_0(br[k], bc, B) >= 0 && dist2(p->P, B) <= KS_tol_dist2 &&
                    (std::fabs(h->bt - br[k]) <= k1000 ||
                     (ks_eval1_0(0.5 * (h->bt + br[k]), bc, M) >= 0 && dist2(M, B) <= KS_tol_dist2))) {
                    if (!snapped)
                        copy3(p->P, B);
                    h->bt = br[k];
                    break;
                }
            }
        }
        p = p->next;
    } while (p != *ring);

    double sr[4];
    if (ks_efx_srf_range(face->srf, sr) < 0)
        return;
    const double du = 0.2 * (sr[2] - sr[0]), dv = 0.2 * (sr[3] - sr[1]);
    p = *ring;
    while (p->next != *ring) {
        ks_tefxdp *q = p->next;
        ks_tefxd *h1 = p->tefxd, *h2 = q->tefxd;
        if (h1 && h2 && dist2(p->P, q->P) <= KS_tol_dist2 && std::fabs(p->t - q->t) < KS_tol_dist &&
            std::fabs(h1->uv[0] - h2->uv[0]) < du && std::fabs(h1->uv[1] - h2->uv[1]) < dv) {
            // The side taken is read with its boundary edge: a run along
            // one boundary edge from a corner where another is crossed
            // runs along the first.
            if (survivor(crv, p, q) == 1) {
                if (h2->side_out != 0)
                    h1->side_out = h2->side_out;
                if (h2->side_out == 4 && h2->bte) {
                    h1->bte = h2->bte;
                    h1->bt = h2->bt;
                }
                ks_efx_free_point(ring, q);
            } else {
                if (h1->side_in != 0)
                    h2->side_in = h1->side_in;
                if (h1->side_in == 4 && h1->bte) {
                    h2->bte = h1->bte;
                    h2->bt = h1->bt;
                }
                const int was_head = p == *ring;
                ks_efx_free_point(ring, p);
                if (was_head)
                    *ring = q;
                p = q;
            }
            continue;
        }
        p = q;
    }
}

void ks_efx_merge(ks_tefxdp **ring)
{
    if (!*ring)
        return;
    ks_tefxdp *p = *ring;
    do {
        while (p->next != *ring) {
            ks_tefxdp *q = p->next;
            if (!(dist2(p->P, q->P) <= KS_tol_dist2 && std::fabs(p->t - q->t) < KS_tol_dist))
                break;
            if (q->code > p->code)
                p->code = q->code;
            if (p->tefxd && q->tefxd && p->tefxd->bte && q->tefxd->bte &&
                near_curve_end(q->tefxd->bte, q->tefxd->bt)) {
                copy3(p->P, q->P);
                copy3(p->Q, q->Q);
                p->t = q->t;
                p->s = q->s;
                p->s_twin = q->s_twin;
            }
            join_hits(p, q);
            ks_efx_free_point(ring, q);
        }
        p = p->next;
    } while (p != *ring);

    p = *ring;
    do {
        ks_tefxd *h1 = p->tefxd;
        if (h1) {
            do {
                ks_tefxd *h2 = h1->next;
                while (h2 != p->tefxd) {
                    ks_tefxd *nx = h2->next;
                    const double du = h1->uv[0] - h2->uv[0], dv = h1->uv[1] - h2->uv[1];
                    if (du * du + dv * dv <= KS_tol_dist2) {
                        if (!h1->bte) {
                            h1->bte = h2->bte;
                            h1->bt = h2->bt;
                        }
                        if (h1->side_in != 4 &&
                            (h2->side_in == 4 || h2->side_in == 3 || h1->side_in == 100)) {
                            h1->side_in = h2->side_in;
                            if (h2->side_in == 4) {
                                h1->bte = h2->bte;
                                h1->bt = h2->bt;
                            }
                        }
                        if (h1->side_out != 4 &&
                            (h2->side_out == 4 || h2->side_out == 3 || h1->side_out == 100)) {
                            h1->side_out = h2->side_out;
                            if (h2->side_out == 4) {
                                h1->bte = h2->bte;
                                h1->bt = h2->bt;
                            }
                        }
                        ks_db_tefxd(&h2);
                    }
                    h2 = nx;
                }
                h1 = h1->next;
            } while (h1 != p->tefxd);
        }
        p = p->next;
    } while (p != *ring);
}

namespace {

// A hit on a boundary edge within the distance tolerance of one of its
// ends is at that end's vertex (the edge passes the vertex within the
// tolerance): its boundary parameter is the end's.  Q is the hit's point
// on the boundary edge; the edge between it and the end runs within the
// tolerance of the vertex (probed at the middle), so that a boundary edge
// coming back near its end from afar is not taken for it.
void boundary_hit_at_end(ks_tefxd *h, const double Q[3])
{
    ks_curve *b = h->bte ? ks_edge_of_te(h->bte) : NULL;
    double br[2];
    if (!b || ks_efx_crv_range(b, br) < 0)
        return;
    for (int k = 0; k < 2; ++k) {
        double B[3], M[3];
        if (h->bt == br[k])
            return;
        if (ks_eval1_0(br[k], b, B) >= 0 && dist2(Q, B) <= KS_tol_dist2 &&
            ks_eval1_0(0.5 * (h->bt + br[k]), b, M) >= 0 && dist2(M, B) <= KS_tol_dist2) {
            h->bt = br[k];
            return;
        }
    }
}

} // namespace

void ks_efx_classify(ks_face *face, ks_tefxdp **ring, double tol)
{
    if (!*ring)
        return;
    ks_tefxdp *p = *ring;
    do {
        int best = -1000;
        ks_tefxd *h = p->tefxd;
        if (h) {
            do {
                int code = 4, flag = 0;
                double P[3], t = KS_EFX_TBD, tp = 0.0, dist = 0.0;
                ks_tedge *bte = NULL;
                ks_act_pt_face(face, h->uv, tol, &code, P, &bte, &t, &tp, &dist, &flag);
                h->dist = dist;
                if (code == 1 || code == -1) {
                    h->bte = bte;
                    h->bt = t;
                    boundary_hit_at_end(h, P);
                } else {
                    h->bte = NULL;
                }
                if (code - 4 > best)
                    best = code - 4;
                h = h->next;
            } while (h != p->tefxd);
        }
        p->code = best;
        keep_hits_on_boundary(p);
        p = p->next;
    } while (p != *ring);
}

void ks_efx_drop_outside(ks_tefxdp **ring)
{
    if (!*ring)
        return;
    ks_tefxdp *p = *ring;
    ks_tefxdp *last = p->prev;
    for (;;) {
        ks_tefxdp *nx = p->next;
        const int end = p == last;
        if (p->code < -5)
            ks_efx_free_point(ring, p);
        if (end || !*ring)
            break;
        p = nx;
    }
}

namespace {

// The lying-on test of the general path: where the intersection saw the
// edge only along the surface, each point is measured against the surface
// and its neighbours learn whether the edge lies on the surface between
// them.  1 when the edge only grazes the face (the ring is then freed).
int lying_on(ks_tedge *te, ks_face *face, ks_tefxdp **ring, int *err)
{
    ks_tefxdp *p = *ring;
    do {
        ks_tefxd *h = p->tefxd;
        do {
            const int a = h->side_in, b = h->side_out;
            if (!(a == 0 || a == 3 || a == 4) || !(b == 0 || b == 3 || b == 4))
                return 0;
            h = h->next;
        } while (h != p->tefxd);
        p = p->next;
    } while (p != *ring);

    double trange[2];
    if (ks_efx_crv_range(ks_edge_of_te(te), trange) < 0) {
        *err = 1;
        return -1;
    }
    p = *ring;
    do {
        double Q[3], F[3];
        int e = 0;
        ks_md_pt_te_it(p->P, te, 10, trange, &p->t, Q, &e);
        if (e != 0) {
            *err = e;
            return -1;
        }
        copy3(p->P, Q);
        ks_tefxd *h = p->tefxd;
        int flag = 0;
        double u = h->uv[0], v = h->uv[1];
        double d = ks_dm_pt_srf_uv(face->srf, p->P, F, &u, &v, KS_tol_dist, &flag);
        if (flag == 0 || flag == 3) {
            h->uv[0] = u;
            h->uv[1] = v;
        } else {
            // No local foot (it would leave the domain): the distance along
            // the normal at the hit's own parameters, so that a failed
            // search never passes for a point on the surface.
            double S[3], N[3];
            if (ks_eval2_0normal(h->uv[0], h->uv[1], face->srf, 1, S, N) < 0) {
                *err = 1;
                return -1;
            }
            d = (p->P[0] - S[0]) * N[0] + (p->P[1] - S[1]) * N[1] + (p->P[2] - S[2]) * N[2];
        }
        h->dist = face->flipnorm ? -d : d;
        p = p->next;
    } while (p != *ring);

    int off = 1, above = 0, below = 0;
    p = *ring;
    do {
        ks_tefxd *h = p->tefxd;
        ks_tefxdp *prev = p == *ring ? NULL : p->prev;
        ks_tefxdp *next = p->next == *ring ? NULL : p->next;
        int c;
        if (std::fabs(h->dist) <= KS_tol_dist) {
            off = 0;
            c = 3;
        } else {
            c = h->dist > 0.0 ? 2 : -2;
            if (c > 0)
                above = 1;
            else
                below = 1;
        }
        if (h->side_in != 0 && prev)
            prev->tefxd->side_out = c;
        if (h->side_out != 0 && next)
            next->tefxd->side_in = c;
        p = p->next;
    } while (p != *ring);
    if (off && !(above && below)) {
        ks_db_tefxdpl(ring);
        return 1;
    }
    return 0;
}

// The signed distance of the curve's point at t from the face's surface,
// the foot sought from (u, v) and left there; false when either cannot be
// had.  C receives the curve point.
bool offset_at(ks_curve *crv, ks_surface *srf, double t, double C[3], double *u, double *v, double *d)
{
    double F[3];
    int flag = 0;
    if (ks_eval1_0(t, crv, C) < 0)
        return false;
    const double s = ks_dm_pt_srf_uv(srf, C, F, u, v, KS_tol_dist, &flag);
    if (flag == 1 || flag == 2 || !std::isfinite(s))
        return false;
    *d = s;
    return true;
}

// Whether the foot uv lies on the face within eps of a trimming edge.
bool foot_near_boundary(ks_face *face, const double uv[2], double eps)
{
    int code = 0, flag = 0;
    ks_act_pt_face(face, uv, eps, &code, NULL, NULL, NULL, NULL, NULL, &flag);
    return code == KS_ACT_IN_NEAR || code == KS_ACT_OUT_NEAR || code == KS_ACT_UNDECIDED;
}

// An end of a stretch moved in from off the band may land where the curve
// enters the band at the face's very boundary: the edge passes that
// boundary edge exactly at the band's edge (two cylinders on one base
// centre whose radii differ by the tolerance, the one's rim passing the
// other's).  The end off the band says the edge is that far from the face
// there, as the boundary edge's own crossings with the edge's faces read
// it (they find it beyond the band and drop it); an end left within eps of
// the boundary edge would have the edge touch that edge after all, with no
// crossing of the boundary edge to meet it.  So the end goes on into the
// stretch to where its foot is clear of the boundary, still within eps of
// the surface, where the neighbour inside (at tin, foot uvin) is so; else
// it stays.
void clear_of_boundary(ks_curve *crv, ks_face *face, double tin, const double uvin[2], double eps, double *tb,
                       double *ub, double *vb, double Cb[3])
{
    const double uv0[2] = {*ub, *vb};
    if (!foot_near_boundary(face, uv0, eps) || foot_near_boundary(face, uvin, eps))
        return;
    double lo = *tb, hi = tin, uh = uvin[0], vh = uvin[1], Ch[3];
    {
        double d = 0.0, u = uvin[0], v = uvin[1];
        if (!offset_at(crv, face->srf, tin, Ch, &u, &v, &d) || !(std::fabs(d) <= eps))
            return;
    }
    for (int k = 0; k < 60 && std::fabs(hi - lo) > KS_tol_knot; ++k) {
        const double tm = 0.5 * (lo + hi);
        double Cm[3], dm = 0.0, um = *ub, vm = *vb;
        if (!offset_at(crv, face->srf, tm, Cm, &um, &vm, &dm))
            return;
        const double uvm[2] = {um, vm};
        if (std::fabs(dm) <= eps && !foot_near_boundary(face, uvm, eps)) {
            hi = tm;
            uh = um;
            vh = vm;
            copy3(Ch, Cm);
        } else {
            lo = tm;
        }
    }
    *tb = hi;
    *ub = uh;
    *vb = vh;
    copy3(Cb, Ch);
}

// The curve/surface intersection takes a curve for lying on the surface
// within its own search distance, a little beyond eps, so that a stretch
// it reports on the surface may begin or end at a point up to that much
// off it: where the curve approaches the surface tangentially (a circle
// touching a plane) and the surface's domain edge cuts it there, the
// stretch starts at the domain edge while the curve comes within eps only
// further on.  Left so, the edge would lie on the face up to the face's
// boundary, and a crossing with the face beyond that boundary edge, at
// about the same parameter, would be merged into it.  The end of a stretch
// on the surface that lies off it by more than eps is moved along the curve
// into the stretch to where the curve comes within eps, and takes the side
// the curve lies on before it.  Only converted rings (one hit per point)
// are worked on; an end whose neighbour inside the stretch is not within
// eps either is left as it is.
void clip_overlap_ends(ks_curve *crv, ks_face *face, ks_tefxdp *ring, double eps)
{
    if (!ring || ring->next == ring || !crv || !face->srf)
        return;
    ks_surface *srf = face->srf;
    // At the curve's own ends the stretch is the edge ending inside the
    // band (a post piercing a face within twice the tolerance): that is
    // left to drop_beyond_band, which turns the stretch into a crossing.
    double dom[2];
    if (ks_dom_def_crv(crv, dom) != 0)
        return;
    ks_tefxdp *p = ring;
    do {
        ks_tefxd *h = p->tefxd;
        const bool at_end = std::fabs(p->t - dom[0]) <= KS_tol_knot || std::fabs(p->t - dom[1]) <= KS_tol_knot;
        const bool starts = h && !at_end && h->side_out == 3 && h->side_in != 3;
        const bool ends = h && !at_end && h->side_in == 3 && h->side_out != 3;
        ks_tefxdp *q = starts ? p->next : p->prev;
        const bool inside = starts ? q != ring : p != ring;
        if ((starts || ends) && inside && q->tefxd) {
            double C[3], Cb[3], d = 0.0, dq = 0.0, u = h->uv[0], v = h->uv[1];
            double ub = q->tefxd->uv[0], vb = q->tefxd->uv[1];
            if (offset_at(crv, srf, p->t, C, &u, &v, &d) && std::fabs(d) > eps &&
                offset_at(crv, srf, q->t, Cb, &ub, &vb, &dq) && std::fabs(dq) <= eps) {
                // Bisection between the point off the surface (a) and the
                // one on it (b); the foot is sought from b's.
                double ta = p->t, tb = q->t;
                for (int k = 0; k < 60 && std::fabs(tb - ta) > KS_tol_knot; ++k) {
                    const double tm = 0.5 * (ta + tb);
                    double Cm[3], dm = 0.0, um = ub, vm = vb;
                    if (!offset_at(crv, srf, tm, Cm, &um, &vm, &dm))
                        break;
                    if (std::fabs(dm) <= eps) {
                        tb = tm;
                        ub = um;
                        vb = vm;
                        copy3(Cb, Cm);
                    } else {
                        ta = tm;
                    }
                }
                clear_of_boundary(crv, face, q->t, q->tefxd->uv, eps, &tb, &ub, &vb, Cb);
                const int sign = (d > 0.0) != (face->flipnorm != 0) ? 1 : -1;
                int &side = starts ? h->side_in : h->side_out;
                side = std::abs(side) == 2 ? 2 * sign : sign;
                p->t = tb;
                copy3(p->P, Cb);
                h->uv[0] = ub;
                h->uv[1] = vb;
            }
        }
        p = p->next;
    } while (p != ring);
}

// Whether the curve's point at t lies within the band of an edge of the
// face's boundary, the foot on that edge found from the nearest of a few
// points along it.
bool near_boundary(ks_curve *crv, ks_face *face, double t, double band)
{
    constexpr int kSamples = 32;
    double P[3];
    ks_boundary *bnd = face->ob;
    if (!bnd || ks_eval1_0(t, crv, P) < 0)
        return false;
    do {
        ks_tedge *bte = bnd->te0;
        if (bte) {
            do {
                ks_curve *bc = ks_edge_of_te(bte);
                double tr[2];
                if (bc && ks_efx_crv_range(bc, tr) == 0) {
                    double tb = tr[0], best = -1.0, Q[3];
                    for (int j = 0; j <= kSamples; ++j) {
                        const double tj = tr[0] + (tr[1] - tr[0]) * j / kSamples;
                        if (ks_eval1_0(tj, bc, Q) < 0)
                            return false;
                        const double r = dist2(Q, P);
                        if (best < 0.0 || r < best) {
                            best = r;
                            tb = tj;
                        }
                    }
                    int e = 0;
                    ks_md_pt_te_it(P, bte, 10, tr, &tb, Q, &e);
                    if (e == 0 && dist2(Q, P) <= band * band)
                        return true;
                }
                bte = bte->next;
            } while (bte && bte != bnd->te0);
        }
        bnd = bnd->next;
    } while (bnd && bnd != face->ob);
    return false;
}

// The unit normal of te's own face's surface at the edge's parameter t
// (the twin's with twin set); false when it cannot be had.
bool edge_face_normal(ks_tedge *te, bool twin, double t, const double P[3], double N[3])
{
    ks_tedge *on = twin ? te->twin : te;
    ks_surface *srf = on ? ks_efx_own_srf(on) : NULL;
    if (!srf)
        return false;
    double uv[2];
    double s = 0.0, st = 0.0;
    if (on->pedge && rma_pedge_t_at_edge_t(te, t, &s, twin ? &st : NULL) == 0) {
        if (ks_eval1_0(twin ? st : s, on->pedge, uv) < 0)
            return false;
    } else {
        int e = 0;
        ks_cls_pt_srf(srf, P, uv, &e);
        if (e != 0)
            return false;
    }
    return unit_normal(srf, uv, N) == 0;
}

// Where the curve dips through the face's surface within the band along a
// stretch that lies along an edge of the face's boundary as well (a block's
// bottom edge within the tolerance outside a cone's base circle, both in
// the base plane), the edge/boundary crossings read the edge as running
// along that boundary edge between its two crossings with it, and the
// faces of the edge cut the face along short curves that end there (the
// block's side cuts a sliver from the cone's lateral face).  Read as one
// touch, the stretch would leave those ends with no partner on this face.
// Only where a face of the edge lies tangent to the face's surface there
// (within the angle at which the face/face intersection takes its two
// crossings close together for one touching line, as a box side within
// the tolerance of a cylinder's tangent plane) does the touch stand, since
// the faces then cut nothing.  True when some run of the ring, from one
// side of the surface within the band back to it, lies so along the
// boundary, its middle off every tangent face of the edge: the ring's runs
// are then kept as crossings.
bool runs_along_boundary(ks_tedge *te, ks_curve *crv, ks_face *face, const ks_tefxdp *ring, double band)
{
    if (!ring || ring->next == ring || !crv || !face->srf || !face->ob)
        return false;
    const ks_tefxdp *p = ring;
    do {
        const ks_tefxdp *q = p->next;
        const ks_tefxd *h = p->tefxd, *g = q->tefxd;
        const int side = h ? h->side_in : 0;
        if (h && g && h->next == h && g->next == g && h->side_out == 3 && g->side_in == 3 && g->side_out == side &&
            (std::abs(side) == 1 || std::abs(side) == 2) && q->t > p->t) {
            const double tm = 0.5 * (p->t + q->t);
            double C[3], d = 0.0, u = h->uv[0], v = h->uv[1], NF[3];
            if (offset_at(crv, face->srf, tm, C, &u, &v, &d)) {
                const double uv[2] = {u, v};
                bool along = unit_normal(face->srf, uv, NF) == 0;
                for (int twin = 0; twin < 2 && along; ++twin) {
                    double N[3];
                    if ((twin && !te->twin) || !edge_face_normal(te, twin != 0, tm, C, N))
                        continue;
                    const double X[3] = {N[1] * NF[2] - N[2] * NF[1], N[2] * NF[0] - N[0] * NF[2],
                                         N[0] * NF[1] - N[1] * NF[0]};
                    // sin of the angle between the normals.
                    along = std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]) > 0.05;
                }
                // The curve passes through the surface between the run's
                // ends: a curve that only comes within the band of it from
                // one side (a box's top edge a little above the rim of a
                // frustum standing on the box, passing the rim outside)
                // touches it, and its faces cut nothing there.
                const double slack = 1e-3 * band;
                auto through = [&](double t) {
                    double Ct[3], dt = 0.0, ut = u, vt = v;
                    if (!offset_at(crv, face->srf, t, Ct, &ut, &vt, &dt) || !(std::fabs(dt) > slack))
                        return false;
                    return ((dt > 0.0) != (face->flipnorm != 0)) != (side > 0);
                };
                along = along && (through(tm) || through(p->t + 0.25 * (q->t - p->t)) ||
                                  through(p->t + 0.75 * (q->t - p->t)));
                // The tangency is the cheaper test: the boundary is sought
                // only where no face of the edge is tangent.
                if (along && near_boundary(crv, face, p->t + 0.25 * (q->t - p->t), band) &&
                    near_boundary(crv, face, tm, band) && near_boundary(crv, face, p->t + 0.75 * (q->t - p->t), band))
                    return true;
            }
        }
        p = q;
    } while (p != ring && p->next != ring);
    return false;
}

// Whether a face of te (its own, or its twin's) lies tangent to the face's
// surface at the edge's point P of parameter t, uv the foot of P on the
// surface: their normals within the angle at which the face/face
// intersection takes its two crossings close together for one touching
// line, as runs_along_boundary reads it.
bool tangent_face_at(ks_tedge *te, ks_face *face, double t, const double P[3], const double uv[2])
{
    double NF[3];
    if (unit_normal(face->srf, uv, NF) != 0)
        return false;
    for (int twin = 0; twin < 2; ++twin) {
        double N[3];
        if ((twin && !te->twin) || !edge_face_normal(te, twin != 0, t, P, N))
            continue;
        const double X[3] = {N[1] * NF[2] - N[2] * NF[1], N[2] * NF[0] - N[0] * NF[2], N[0] * NF[1] - N[1] * NF[0]};
        if (std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]) <= 0.05)
            return true;
    }
    return false;
}

// The same at the curve's point of parameter t, its foot sought from (u, v).
bool edge_face_tangent_at(ks_tedge *te, ks_curve *crv, ks_face *face, double t, double u, double v)
{
    double C[3], d = 0.0;
    if (!offset_at(crv, face->srf, t, C, &u, &v, &d))
        return false;
    const double uv[2] = {u, v};
    return tangent_face_at(te, face, t, C, uv);
}

// Where the whole stretch lies along the face's boundary (a cylinder's
// base circle within the tolerance of a block's end edge on its disc's
// plane, the block's side within the tolerance inside the tangent plane,
// the circle crossing the side's plane on that edge and touching it at the
// side's corner), both its ends are near the boundary: the boundary point
// of the contact is the end the curve bows away from the surface to, its
// offset there the largest along the stretch, while the crossing lies on
// the surface.
bool bows_to_rim(ks_curve *crv, ks_face *face, const ks_tefxdp *rim, const ks_tefxdp *inner, double band)
{
    constexpr int kN = 5;
    double d[kN], C[3], u = inner->tefxd->uv[0], v = inner->tefxd->uv[1];
    for (int k = 0; k < kN; ++k) {
        const double x = static_cast<double>(k) / (kN - 1.0);
        if (!offset_at(crv, face->srf, inner->t + (rim->t - inner->t) * x, C, &u, &v, &d[k]) ||
            !(std::fabs(d[k]) <= band))
            return false;
    }
    const double rise = std::fabs(d[kN - 1]);
    if (!(rise > 1e-3 * band) || !(std::fabs(d[0]) <= 1e-3 * band))
        return false;
    // The offset grows from the crossing to the rim, on one side.
    for (int k = 1; k < kN; ++k)
        if (!(std::fabs(d[k]) >= std::fabs(d[k - 1])) || (d[k] > 0.0) != (d[kN - 1] > 0.0))
            return false;
    return true;
}

// Where a face of the edge touches the face at a point of the face's
// boundary (two cylinders on one base centre, their lateral faces tangent
// where the base circles meet), the edge within a few tolerances of the
// contact passes within the band of the face's surface along a stretch
// from that point to a crossing inside the face, some way off (the
// tangency spreads the band along the edge to about the square root of
// the tolerance).  The face/face stage reads the same contact as the faces
// touching at the boundary point, and the curve of the two faces ends
// there; a stretch read as lying on the face would file a second, short
// piece of that curve from the crossing to the point, whose inner end has
// no partner.  So the contact is read once, as a touch: the stretch and
// its inner crossing become the boundary point alone, the edge passing
// from there to the side the crossing leaves it on (every point of the
// stretch lies within the band, so either reading is within the
// tolerance).  Only single-hit points of one face are worked on; true when
// a stretch was replaced.
bool touch_at_rim(ks_tedge *te, ks_curve *crv, ks_face *face, ks_tefxdp **ring, double band)
{
    if (!*ring || (*ring)->next == *ring || !crv || !face->srf || !face->ob)
        return false;
    bool changed = false;
    ks_tefxdp *p = *ring;
    while (p->next != *ring) {
        ks_tefxdp *q = p->next;
        ks_tefxd *h = p->tefxd, *g = q->tefxd;
        if (!h || !g || h->next != h || g->next != g || g->face != h->face || h->side_out != 3 || g->side_in != 3 ||
            !(q->t > p->t)) {
            p = q;
            continue;
        }
        // The stretch from the boundary point p to the crossing q, or from
        // the crossing p to the boundary point q.
        const bool leaves = (std::abs(g->side_out) == 1 || std::abs(g->side_out) == 2) && h->side_in != 3;
        const bool enters = (std::abs(h->side_in) == 1 || std::abs(h->side_in) == 2) && g->side_out != 3;
        ks_tefxdp *rim = nullptr, *inner = nullptr;
        const bool p_near = (leaves || enters) && near_boundary(crv, face, p->t, band);
        const bool q_near = (leaves || enters) && near_boundary(crv, face, q->t, band);
        if (leaves && p_near && (!q_near || bows_to_rim(crv, face, p, q, band)))
            rim = p, inner = q;
        else if (enters && q_near && (!p_near || bows_to_rim(crv, face, q, p, band)))
            rim = q, inner = p;
        if (!rim || !edge_face_tangent_at(te, crv, face, rim->t, rim->tefxd->uv[0], rim->tefxd->uv[1])) {
            p = q;
            continue;
        }
        const int side = rim == p ? g->side_out : h->side_in;
        ks_face *met = h->face;
        const double at = rim->t;
        ks_efx_free_point(ring, inner);
        // The point's copies at the same parameter (one per side of a seam
        // of the face) pass to the same side.
        ks_tefxdp *r = *ring;
        do {
            ks_tefxd *x = r->tefxd;
            if (x && x->next == x && x->face == met && std::fabs(r->t - at) <= KS_tol_knot) {
                int &s = rim == p ? x->side_out : x->side_in;
                if (r == rim || s == 0 || s == 3)
                    s = side;
            }
            r = r->next;
        } while (r != *ring);
        changed = true;
        p = rim == p ? p : q;
        if (p->next == *ring)
            break;
    }
    return changed;
}

// Whether the curve's offset from the surface over [ta, tb] stays within
// the band and bows out to one extreme (away from the chord of its ends by
// a quarter of its largest offset at least) along a parabola, where a
// curve lying on the surface keeps its distance (on it within rounding, or
// at an offset); the extreme's parameter, point and surface parameters
// into tm, Cm and uvm (uv0 the guess at ta).
bool touch_extreme(ks_curve *crv, ks_surface *srf, double ta, double tb, const double uv0[2], double band,
                   double *tm_out, double Cm[3], double uvm[2])
{
    constexpr int kN = 9;
    double d[kN], C[3], u = uv0[0], v = uv0[1];
    bool usable = true;
    double big = 0.0;
    for (int k = 0; k < kN && usable; ++k) {
        usable = offset_at(crv, srf, ta + (tb - ta) * k / (kN - 1.0), C, &u, &v, &d[k]) &&
                 std::fabs(d[k]) <= band;
        if (usable)
            big = std::max(big, std::fabs(d[k]));
    }
    // The offset's departure from the chord of the run's ends, its
    // extreme m and its sense.
    double dev[kN];
    int m = 0;
    for (int k = 0; k < kN && usable; ++k) {
        dev[k] = d[k] - (d[0] + (d[kN - 1] - d[0]) * k / (kN - 1.0));
        if (std::fabs(dev[k]) > std::fabs(dev[m]))
            m = k;
    }
    const double slack = 1e-3 * band;
    bool bows = usable && m > 0 && m < kN - 1 && std::fabs(dev[m]) >= 0.25 * big && std::fabs(dev[m]) > slack;
    const double sg = bows && dev[m] > 0.0 ? 1.0 : -1.0;
    for (int k = 1; k < kN && bows; ++k)
        bows = k <= m ? sg * (dev[k] - dev[k - 1]) >= -slack : sg * (dev[k - 1] - dev[k]) >= -slack;
    // A touch is a parabola about its extreme; a run lying on the
    // surface between two tangential approaches is flat in between.
    for (int k = 0; k < kN && bows; ++k) {
        const double x = static_cast<double>(k), x1 = static_cast<double>(m), x2 = kN - 1.0;
        const double fit = d[0] * (x - x1) * (x - x2) / (x1 * x2) + d[m] * x * (x - x2) / (x1 * (x1 - x2)) +
                           d[kN - 1] * x * (x - x1) / (x2 * (x2 - x1));
        bows = std::fabs(d[k] - fit) <= 0.1 * std::fabs(dev[m]) + slack;
    }
    if (!bows)
        return false;
    // The extreme of the offset between the samples beside the extreme
    // sample, by golden sections.  The departure from the chord is
    // largest half way between the run's ends, where the offset's own
    // extreme lies only when the run is even about it (the intersection
    // may find one side's end nearer the surface).
    int me = 0;
    for (int k = 1; k < kN; ++k)
        if (sg * d[k] > sg * d[me])
            me = k;
    const double step = (tb - ta) / (kN - 1.0);
    double a = ta + std::max(me - 1, 0) * step, b = ta + std::min(me + 1, kN - 1) * step;
    const double gr = 0.5 * (std::sqrt(5.0) - 1.0);
    double t1 = b - gr * (b - a), t2 = a + gr * (b - a), d1 = 0.0, d2 = 0.0, C1[3], C2[3];
    double u1 = uv0[0], v1 = uv0[1], u2 = u1, v2 = v1;
    usable = offset_at(crv, srf, t1, C1, &u1, &v1, &d1) && offset_at(crv, srf, t2, C2, &u2, &v2, &d2);
    for (int k = 0; k < 60 && usable && b - a > KS_tol_knot; ++k) {
        if (sg * d1 >= sg * d2) {
            b = t2;
            t2 = t1;
            d2 = d1;
            u2 = u1;
            v2 = v1;
            t1 = b - gr * (b - a);
            usable = offset_at(crv, srf, t1, C1, &u1, &v1, &d1);
        } else {
            a = t1;
            t1 = t2;
            d1 = d2;
            u1 = u2;
            v1 = v2;
            t2 = a + gr * (b - a);
            usable = offset_at(crv, srf, t2, C2, &u2, &v2, &d2);
        }
    }
    double tm = 0.5 * (a + b), dm = 0.0, um = u1, vm = v1;
    if (!usable || !offset_at(crv, srf, tm, Cm, &um, &vm, &dm) || !(std::fabs(dm) <= band))
        return false;
    *tm_out = tm;
    uvm[0] = um;
    uvm[1] = vm;
    return true;
}

// A curve passing a surface within the band, tangent to it within the
// tolerance, crosses it exactly at two points close together when it dips
// through it (a box edge within the tolerance inside a cylinder's tangent
// plane meets the cylinder about sqrt(8 r band) apart), and the
// intersection reports the run between them as lying on the surface.  That
// is the touch the exact tangency gives: the run comes in from one side and
// goes back to it, stays within the band, and its distance from the surface
// bows out to one extreme (away from the chord of its ends by a quarter of
// its largest offset at least) along a parabola, where a curve lying on
// the surface keeps its distance (on it within rounding, or at an offset).
// Such a run becomes one point at its extreme, touching from the side it
// comes in from, as the exact placement's is.  Only converted rings (one
// hit per point) are worked on; runs passing a seam of the surface and
// runs at the curve's own ends are left to the rules below.  true when a
// run was replaced.
bool touch_within_band(ks_curve *crv, ks_face *face, ks_tefxdp **ring, double band)
{
    if (!*ring || (*ring)->next == *ring || !crv || !face->srf)
        return false;
    double dom[2];
    if (ks_dom_def_crv(crv, dom) != 0)
        return false;
    bool changed = false;
    ks_tefxdp *p = *ring;
    while (p->next != *ring) {
        ks_tefxdp *q = p->next;
        ks_tefxd *h = p->tefxd, *g = q->tefxd;
        const bool at_end = std::fabs(p->t - dom[0]) <= KS_tol_knot || std::fabs(q->t - dom[1]) <= KS_tol_knot;
        const int side = h ? h->side_in : 0;
        double tm = 0.0, Cm[3], uvm[2];
        if (!h || !g || h->next != h || g->next != g || g->face != h->face || at_end || h->side_out != 3 ||
            g->side_in != 3 || g->side_out != side || (std::abs(side) != 1 && std::abs(side) != 2) ||
            !(q->t > p->t) || !touch_extreme(crv, face->srf, p->t, q->t, h->uv, band, &tm, Cm, uvm)) {
            p = q;
            continue;
        }
        p->t = tm;
        p->s = KS_EFX_TBD;
        copy3(p->P, Cm);
        h->uv[0] = uvm[0];
        h->uv[1] = uvm[1];
        h->side_in = h->side_out = side > 0 ? 2 : -2;
        ks_efx_free_point(ring, q);
        changed = true;
    }
    return changed;
}

// The point at the other end of the run that p's single hit bounds, going
// on along the ring (forward) or back: the nearest point at another
// parameter.  On a surface closed across a seam a point there comes once
// for each side of the seam, at one parameter, and each side's run ends at
// the point on its own side: of the points at that parameter, the one
// whose hit lies nearest p's in the surface's parameters.  Null at the
// ring's end.
ks_tefxdp *across_run(ks_tefxdp *ring, ks_tefxdp *p, bool forward)
{
    auto step = [&](ks_tefxdp *x) -> ks_tefxdp * {
        if (forward)
            return x->next == ring ? NULL : x->next;
        return x == ring ? NULL : x->prev;
    };
    ks_tefxdp *q = step(p);
    while (q && std::fabs(q->t - p->t) <= KS_tol_knot)
        q = step(q);
    if (!q || !p->tefxd)
        return q;
    const double *uv = p->tefxd->uv;
    auto apart = [&](const ks_tefxdp *x) {
        return x->tefxd ? std::hypot(x->tefxd->uv[0] - uv[0], x->tefxd->uv[1] - uv[1]) : HUGE_VAL;
    };
    ks_tefxdp *best = q;
    double bd = apart(q);
    for (ks_tefxdp *x = step(q); x && std::fabs(x->t - q->t) <= KS_tol_knot; x = step(x))
        if (apart(x) < bd) {
            best = x;
            bd = apart(x);
        }
    return best;
}

// Whether the curve's offset from the surface from ta (surface parameters
// uv0 there) to ts stays within the band and is a parabola with its
// vertex at ts, bowing out from the offset at ta: the half of a touch
// whose extreme lies at ts.  The samples start at ta and follow the curve,
// so that they stay on the copy of a seam at ts that ta lies beside.
bool vertex_at(ks_curve *crv, ks_surface *srf, double ta, double ts, const double uv0[2], double band)
{
    constexpr int kN = 9;
    double d[kN], C[3], u = uv0[0], v = uv0[1];
    for (int k = 0; k < kN; ++k) {
        // x = 1 at ta, 0 at ts.
        const double x = 1.0 - static_cast<double>(k) / (kN - 1.0);
        if (!offset_at(crv, srf, ts + (ta - ts) * x, C, &u, &v, &d[k]) || !(std::fabs(d[k]) <= band))
            return false;
    }
    const double rise = d[0] - d[kN - 1];
    if (!(std::fabs(rise) > 1e-3 * band))
        return false;
    for (int k = 0; k < kN; ++k) {
        const double x = 1.0 - static_cast<double>(k) / (kN - 1.0);
        if (!(std::fabs(d[k] - (d[kN - 1] + rise * x * x)) <= 0.1 * std::fabs(rise)))
            return false;
    }
    return true;
}

// The same touch where the run passes a seam of the surface: between the
// run's ends lie the points where the curve meets the seam, one on each
// copy of it (a box edge within the tolerance inside a cylinder's tangent
// plane whose tangent ruling is the cylinder's seam).  Only where a face
// of the edge is tangent to the surface there: a run along the face's
// boundary through the seam (a block's bottom edge within the tolerance
// outside a cone's base circle) is two crossings.  The exact placement
// touches at the seam, on each copy; where the offset is a parabola with
// its vertex at the seam on either side (the same sense: the run goes back
// to the side it comes from), the run's ends go and the seam's points
// touch from that side.  true when a run was replaced.
bool touch_across_seam(ks_tedge *te, ks_curve *crv, ks_face *face, ks_tefxdp **ring, double band)
{
    if (!*ring || (*ring)->next == *ring || !crv || !face->srf)
        return false;
    double dom[2];
    if (ks_dom_def_crv(crv, dom) != 0)
        return false;
    bool changed = false;
    ks_tefxdp *p = *ring;
    while (p->next != *ring) {
        // The seam's points s0 .. s1 after p, at one parameter, and q after
        // them.
        ks_tefxdp *s0 = p->next, *s1 = s0;
        bool one_hit = s0->tefxd && s0->tefxd->next == s0->tefxd;
        while (one_hit && s1->next != *ring && std::fabs(s1->next->t - s0->t) <= KS_tol_knot) {
            s1 = s1->next;
            one_hit = s1->tefxd && s1->tefxd->next == s1->tefxd;
        }
        ks_tefxdp *q = s1->next;
        ks_tefxd *h = p->tefxd, *g = q->tefxd;
        const int side = h ? h->side_in : 0;
        const bool ends = std::fabs(p->t - dom[0]) <= KS_tol_knot || std::fabs(q->t - dom[1]) <= KS_tol_knot;
        if (s1 == s0 || q == *ring || !one_hit || !h || !g || h->next != h || g->next != g || g->face != h->face ||
            ends || h->side_out != 3 || g->side_in != 3 || g->side_out != side ||
            (std::abs(side) != 1 && std::abs(side) != 2) || !(s0->t > p->t) || !(q->t > s0->t) ||
            !(s0->tefxd && tangent_face_at(te, face, s0->t, s0->P, s0->tefxd->uv)) ||
            !vertex_at(crv, face->srf, p->t, s0->t, h->uv, band) ||
            !vertex_at(crv, face->srf, q->t, s0->t, g->uv, band)) {
            p = s0;
            continue;
        }
        for (ks_tefxdp *s = s0;; s = s->next) {
            if (s->tefxd->face != h->face)
                break;
            s->tefxd->side_in = s->tefxd->side_out = side > 0 ? 2 : -2;
            if (s == s1)
                break;
        }
        ks_efx_free_point(ring, q);
        ks_tefxdp *next = s0;
        ks_efx_free_point(ring, p);
        p = next;
        changed = true;
    }
    return changed;
}

// The same touch where the curve ends: a curve whose end touches a surface
// within the band, tangent to it there (a box's end edge whose corner lies
// on a cylinder's ruling, the box side within the tolerance inside the
// tangent plane), crosses it exactly once close to that end (sqrt(2 r e)
// from it) and the intersection reports the stretch from that crossing to
// the end as lying on the surface.  The exact placement has one touch at
// the end, coming in from the side the curve comes from; the run there
// leaves a crossing on the edge that the faces of the edge read as a cut
// (the box side across the cylinder along the second of the two lines the
// plane meets it in), with no partner on the other face.  A run between a
// crossing and the curve's end, within the band, whose offset from the
// surface is a parabola with its extreme at the end (flat there, as a
// curve lying on the surface or piercing it is not) beyond the surface,
// becomes that touch: the crossing goes, and the end's points (one on each
// copy of a seam the end lies on) touch from the crossing's side.  Only
// converted rings (one hit per point) are worked on.  true when a run was
// replaced.
bool touch_at_end(ks_curve *crv, ks_face *face, ks_tefxdp **ring, double band)
{
    if (!*ring || (*ring)->next == *ring || !crv || !face->srf)
        return false;
    double dom[2], E0[3], E1[3];
    if (ks_dom_def_crv(crv, dom) != 0 || ks_eval1_0(dom[0], crv, E0) < 0 || ks_eval1_0(dom[1], crv, E1) < 0)
        return false;
    // A closed curve's ends are no ends where the run goes on across its
    // seam: a touch there is left as the runs on either side read it.
    const bool closed = std::hypot(E0[0] - E1[0], E0[1] - E1[1], E0[2] - E1[2]) <= band;
    bool changed = false;
    for (int end = 0; end < 2 && *ring && (*ring)->next != *ring; ++end) {
        auto at_end = [&](const ks_tefxdp *q) { return std::fabs(q->t - dom[end]) <= KS_tol_knot; };
        auto inward = [&](ks_tefxdp *q) { return end == 0 ? q->next : q->prev; };
        // The end's points, from first to at (one on each copy of a seam
        // the end lies on, in no set order), the one of them the run
        // leaves on the surface (on), and the crossing that bounds the run
        // (in).
        ks_tefxdp *first = end == 0 ? *ring : (*ring)->prev, *at = first, *on = nullptr;
        if (!at_end(first))
            continue;
        bool one_hit = true;
        for (;;) {
            one_hit = one_hit && at->tefxd && at->tefxd->next == at->tefxd;
            if (one_hit && (end == 0 ? at->tefxd->side_out : at->tefxd->side_in) == 3)
                on = at;
            if (!one_hit || inward(at) == first || !at_end(inward(at)))
                break;
            at = inward(at);
        }
        ks_tefxdp *in = inward(at);
        if (!one_hit || !on || in == first || at_end(in))
            continue;
        ks_tefxd *h = in->tefxd, *g = on->tefxd;
        if (!h || h->next != h || g->face != h->face)
            continue;
        const int side = end == 0 ? h->side_out : h->side_in;
        const int on_in = end == 0 ? h->side_in : h->side_out;
        if (on_in != 3 || (std::abs(side) != 1 && std::abs(side) != 2))
            continue;
        if (closed) {
            const ks_tefxdp *o = end == 0 ? (*ring)->prev : *ring;
            const ks_tefxd *oh = o->tefxd;
            if (!oh || (end == 0 ? oh->side_in : oh->side_out) == 3)
                continue;
        }
        // Offsets from the end (x = 0) to the crossing (x = 1), against
        // d_end + (d_in - d_end) x^2.
        constexpr int kN = 9;
        double d[kN], C[3], u = g->uv[0], v = g->uv[1];
        bool usable = true;
        for (int k = 0; k < kN && usable; ++k) {
            const double x = static_cast<double>(k) / (kN - 1.0);
            usable = offset_at(crv, face->srf, on->t + (in->t - on->t) * x, C, &u, &v, &d[k]) &&
                     std::fabs(d[k]) <= band;
        }
        // The curve dips through the surface: the end lies beyond it, by
        // half the rise at least (an exact touch at the end ends on the
        // surface), and the rise is no rounding.
        const double rise = usable ? d[kN - 1] - d[0] : 0.0;
        bool bows = usable && std::fabs(rise) > 1e-3 * band && std::fabs(d[0]) >= 0.5 * std::fabs(rise) &&
                    (d[0] > 0.0) != (rise > 0.0);
        for (int k = 0; k < kN && bows; ++k) {
            const double x = static_cast<double>(k) / (kN - 1.0);
            bows = std::fabs(d[k] - (d[0] + rise * x * x)) <= 0.1 * std::fabs(rise);
        }
        // The curve comes in from the side the offset rises to (the side
        // codes read against the face's presented normal).
        if (!bows || ((rise > 0.0) != (face->flipnorm != 0)) != (side > 0))
            continue;
        for (ks_tefxdp *q = first;; q = inward(q)) {
            (end == 0 ? q->tefxd->side_out : q->tefxd->side_in) = side > 0 ? 2 : -2;
            if (q == at)
                break;
        }
        ks_efx_free_point(ring, in);
        changed = true;
    }
    return changed;
}

// The curve/surface intersection finds points within a margin beyond the
// tolerance it is given, so that none is lost at a box test.  A point where
// the edge ends (or leaves the surface's domain) may then lie farther than
// the tolerance from the face: an edge stopping just short of the face, or
// one piercing it steeply within twice the tolerance of its end, where the
// run along the face that the point bounds is the edge passing through the
// tolerance band.  Such a point is not on the face and is dropped; a run it
// bounded becomes the side of the face that point lies on, so that the
// run's other end is the crossing.  0, or -1 with *err set.
int drop_beyond_band(ks_tedge *te, ks_face *face, double band, ks_tefxdp **ring, int *err)
{
    if (!*ring)
        return 0;
    ks_tefxdp *p = *ring, *last = p->prev;
    for (;;) {
        ks_tefxdp *nx = p->next;
        const int end = p == last;
        ks_tefxd *h = p->tefxd;
        if (h && h->next == h && (h->side_in == 0 || h->side_out == 0)) {
            double C[3], S[3], F[3];
            if (eval_edge(te, p->t, C, NULL, err) < 0)
                return -1;
            if (ks_eval2_0(h->uv[0], h->uv[1], face->srf, S) < 0) {
                *err = 1;
                return -1;
            }
            int flag = 0;
            double u = h->uv[0], v = h->uv[1];
            double d = ks_dm_pt_srf_uv(face->srf, C, F, &u, &v, KS_tol_dist, &flag);
            if ((flag == 0 || flag == 3) && std::fabs(d) > band && dist2(C, S) > band * band) {
                if (face->flipnorm)
                    d = -d;
                // The neighbour across a run now sees the edge on this
                // point's side of the face.
                const int run_in = h->side_in == 3, run_out = h->side_out == 3;
                ks_tefxdp *q = run_in || run_out ? across_run(*ring, p, run_out != 0) : NULL;
                ks_tefxd *g = q ? q->tefxd : NULL;
                if (g) {
                    int &facing = run_in ? g->side_out : g->side_in;
                    if (facing == 3)
                        facing = d > 0.0 ? 1 : -1;
                }
                ks_efx_free_point(ring, p);
            }
        }
        if (end || !*ring)
            break;
        p = nx;
    }
    return 0;
}

// A stretch on the face that runs from the edge's own end to the face's
// boundary may be the edge grazing the surface: the edge passes within the
// band of it on one side, closest where it leaves the face, so that the
// neighbour across the boundary edge sees it touch there.  That is no edge
// lying on the face: taken as one, it puts the edge's vertex on the face
// with the edges beside it lying in the face too, which no intersection
// curve leaves, and the curve the face cuts from the vertex's other faces
// is lost (a sphere passing a box's corner within the tolerance, its
// circles on the side faces grazing the bottom edges).  A stretch that
// keeps to one side of the surface (a thousandth of the band off at five
// points), ending at the boundary at less than three quarters of its
// distance at the vertex, becomes a touch from that side at both its ends.
// An edge lying along the surface at an offset keeps its distance, one
// lying on it is off by rounding only: both stay on it.
void graze_at_ends(ks_curve *crv, ks_face *face, ks_tefxdp *ring, double band)
{
    if (!ring || ring->next == ring || !crv || !face->srf)
        return;
    double dom[2];
    if (ks_dom_def_crv(crv, dom) != 0)
        return;
    for (int end = 0; end < 2; ++end) {
        ks_tefxdp *p = end == 0 ? ring : ring->prev;
        ks_tefxdp *q = end == 0 ? p->next : p->prev;
        ks_tefxd *h = p->tefxd, *g = q->tefxd;
        if (!h || !g || h->next != h || g->next != g || g->face != h->face || !g->bte)
            continue;
        if (std::fabs(p->t - dom[end]) > KS_tol_knot)
            continue;
        int &inner = end == 0 ? h->side_out : h->side_in;
        int &facing = end == 0 ? g->side_in : g->side_out;
        if (inner != 3 || facing != 3)
            continue;
        double C[3], d[5], u = h->uv[0], v = h->uv[1];
        bool usable = true;
        for (int k = 0; k < 5 && usable; ++k) {
            const double t = p->t + (q->t - p->t) * k / 4.0;
            usable = offset_at(crv, face->srf, t, C, &u, &v, &d[k]);
        }
        if (!usable)
            continue;
        const int sign = d[0] > 0.0 ? 1 : -1;
        bool grazes = std::fabs(d[4]) < 0.75 * std::fabs(d[0]);
        for (int k = 0; k < 5 && grazes; ++k)
            grazes = d[k] * sign > 1e-3 * band;
        if (!grazes)
            continue;
        const int side = (sign > 0) != (face->flipnorm != 0) ? 2 : -2;
        inner = side;
        facing = side;
    }
}

// The curve/surface intersection reads the side of the curve past a
// crossing from its tangent where it crosses at a clear angle, and from a
// point sampled some way along it where it grazes the surface; that point
// may lie past the next crossing when the two are close and on different
// patches (a line through the base circle of a cone near tangency, the
// circle on the cone's seam between them), and the crossings then read as
// two touches from one side.  The stretch between two neighbouring
// crossings of the surface keeps to one side of it: measured at its middle,
// its side replaces what its ends say where that point lies clearly off
// the surface along the normal at its foot.  Only pairs where either end
// reads as a touch, or the ends disagree, are measured; points with one
// hit each.  0, or -1 with *err set.
int stretch_sides(ks_tedge *te, ks_face *face, double band, ks_tefxdp *ring, int *err)
{
    if (!ring || ring->next == ring || !face->srf)
        return 0;
    auto single = [](int c) { return c == 1 || c == -1; };
    for (ks_tefxdp *p = ring; p->next != ring; p = p->next) {
        ks_tefxdp *q = p->next;
        ks_tefxd *hp = p->tefxd, *hq = q->tefxd;
        if (!hp || !hq || hp->next != hp || hq->next != hq || hp->face != hq->face)
            continue;
        if (!single(hp->side_out) || !single(hq->side_in))
            continue;
        const bool touch = hp->side_in == hp->side_out || hq->side_in == hq->side_out;
        if (!touch && hp->side_out == hq->side_in)
            continue;
        double C[3];
        if (eval_edge(te, 0.5 * (p->t + q->t), C, NULL, err) < 0)
            return -1;
        // The foot from either end's parameters (the two may lie across a
        // seam of the surface): the nearer one.
        double best = -1.0, d = 0.0, along = 0.0;
        const ks_tefxd *from[2] = {hp, hq};
        for (const ks_tefxd *h : from) {
            double F[3], u = h->uv[0], v = h->uv[1];
            int flag = 0;
            const double s = ks_dm_pt_srf_uv(face->srf, C, F, &u, &v, KS_tol_dist, &flag);
            if (flag == 1 || flag == 2 || !std::isfinite(s))
                continue;
            const double r = dist2(C, F);
            if (best < 0.0 || r < best) {
                best = r;
                d = s;
                along = std::fabs(s);
            }
        }
        if (best < 0.0 || !(along > band) || !(along * along >= 0.81 * best))
            continue;
        const int side = (d > 0.0) != (face->flipnorm != 0) ? 1 : -1;
        hp->side_out = side;
        hq->side_in = side;
    }
    return 0;
}

// Whether the foot (u, v) stands on a side of the surface's parameter box
// where the surface ends (not across a seam of a closed surface).
bool foot_at_rim(ks_surface *srf, const double r[4], double u, double v)
{
    const double ku = KS_tol_knot * (1.0 + r[2] - r[0]), kv = KS_tol_knot * (1.0 + r[3] - r[1]);
    const bool cu = srf->formu > 0 || ks_q_srf_clsd_u(srf) == 1;
    const bool cv = srf->formv > 0 || ks_q_srf_clsd_v(srf) == 1;
    return (!cu && (u <= r[0] + ku || u >= r[2] - ku)) || (!cv && (v <= r[1] + kv || v >= r[3] - kv));
}

// A lone crossing read as a touch from one side may be a crossing at a
// grazing angle whose mate lies beyond the surface's own patch: a ball a
// tolerance wider than a cylinder about its axis, whose octant edge leaves
// the wall a few thousandths below the rim and would come back to it as
// far above, where the wall has ended.  The point the intersection sampled
// past the crossing lay beyond that mate, on the side the edge came from.
// Nearer in, the offset changes sign across the point; the side reached
// holds up to where the foot runs onto the end of the surface, so no
// second crossing on the surface is passed over.  Such a point takes the
// sides those offsets give.  Points with one hit each, away from the
// curve's ends and from the ring's other points.
void lone_touch_sides(ks_tedge *te, ks_face *face, ks_tefxdp *ring)
{
    ks_surface *srf = face->srf;
    ks_curve *crv = ks_edge_of_te(te);
    double dom[2], r[4];
    if (!ring || !srf || !crv || ks_dom_def_crv(crv, dom) != 0 || ks_efx_srf_range(srf, r) < 0)
        return;
    auto single = [](int c) { return c == 1 || c == -1; };
    auto side_of = [&](double d) { return (d > 0.0) != (face->flipnorm != 0) ? 1 : -1; };
    ks_tefxdp *p = ring;
    do {
        ks_tefxd *h = p->tefxd;
        const double lo = p == ring ? dom[0] : p->prev->t, hi = p->next == ring ? dom[1] : p->next->t;
        if (!h || h->next != h || !single(h->side_in) || h->side_in != h->side_out || !(p->t - lo > KS_tol_knot) ||
            !(hi - p->t > KS_tol_knot)) {
            p = p->next;
            continue;
        }
        const double size = std::max({1.0, std::fabs(p->P[0]), std::fabs(p->P[1]), std::fabs(p->P[2])});
        const double noise = 64.0 * KS_tol_mach * size;
        double step = 0.5 * std::min(p->t - lo, hi - p->t), dl = 0.0, dr = 0.0, C[3];
        bool split = false;
        for (int k = 0; k < 48 && !split; ++k, step *= 0.5) {
            double ul = h->uv[0], vl = h->uv[1], ur = ul, vr = vl;
            // Far off the foot may not be found from the point's own
            // parameters: nearer in it is.
            if (!offset_at(crv, srf, p->t - step, C, &ul, &vl, &dl) ||
                !offset_at(crv, srf, p->t + step, C, &ur, &vr, &dr))
                continue;
            if (!(std::fabs(dl) > noise) || !(std::fabs(dr) > noise))
                break;
            split = side_of(dl) != side_of(dr);
        }
        if (!split) {
            p = p->next;
            continue;
        }
        step *= 2.0; // the step that split
        // The side reached, away from the side read: it holds out to the
        // end of the surface, or the point is left as read.
        const int far = side_of(dl) == h->side_in ? 1 : -1; // 1: after the point
        const int want = far > 0 ? side_of(dr) : side_of(dl);
        const double limit = far > 0 ? hi : lo;
        // 1: t keeps the side and the foot stays on the surface, 2: the
        // foot runs onto the end of the surface, 0: anything else.
        double u = h->uv[0], v = h->uv[1];
        auto probe = [&](double s) {
            const double t = far > 0 ? std::min(p->t + s, limit) : std::max(p->t - s, limit);
            double d = 0.0, uu = u, vv = v;
            const bool found = offset_at(crv, srf, t, C, &uu, &vv, &d);
            if (found && side_of(d) == want && std::fabs(d) > noise && !foot_at_rim(srf, r, uu, vv)) {
                u = uu;
                v = vv;
                return 1;
            }
            // The search ends clamped to the end of the surface once the
            // curve has run past it.
            return (found ? side_of(d) == want : true) && foot_at_rim(srf, r, uu, vv) ? 2 : 0;
        };
        bool holds = false;
        double good = step;
        if (probe(good) == 1) {
            for (double s = 2.0 * good; s <= 2.0 * (limit > p->t ? limit - p->t : p->t - limit); s *= 2.0) {
                const int c = probe(s);
                if (c == 1) {
                    good = s;
                    continue;
                }
                if (c == 2) {
                    // Closer to where it runs off: the side still holds.
                    double bad = s;
                    holds = true;
                    for (int k = 0; k < 30 && holds && bad - good > KS_tol_knot; ++k) {
                        const double mid = 0.5 * (good + bad);
                        const int cm = probe(mid);
                        if (cm == 1)
                            good = mid;
                        else if (cm == 2)
                            bad = mid;
                        else
                            holds = false;
                    }
                }
                break;
            }
        }
        if (holds) {
            h->side_in = side_of(dl);
            h->side_out = side_of(dr);
        }
        p = p->next;
    } while (p != ring);
}

// Where the curve leaves the band going from t0 (foot near uv) in the
// sense dir, before limit: by doubling steps from step, then halving.
// True with the last parameter within the band (t, its foot uv, curve
// point C) and the side of the surface's normal the curve lies on beyond
// it; false when the curve stays within the band up to limit or the foot
// runs onto the end of the surface's patch first.
bool band_exit(ks_curve *crv, ks_surface *srf, const double r[4], double band, double t0, const double uv0[2],
               double dir, double limit, double step, double *t, double uv[2], double C[3], int *side)
{
    const double room = dir * (limit - t0);
    if (!(room > KS_tol_knot) || !(step > 0.0))
        return false;
    double u = uv0[0], v = uv0[1], d = 0.0;
    // 1 within the band on the patch, 2 beyond the band, 0 neither.
    auto probe = [&](double s, double &uu, double &vv, double &dd) {
        uu = u;
        vv = v;
        if (!offset_at(crv, srf, t0 + dir * s, C, &uu, &vv, &dd) || foot_at_rim(srf, r, uu, vv))
            return 0;
        return std::fabs(dd) <= band ? 1 : 2;
    };
    double in = 0.0, out = -1.0, dout = 0.0;
    for (step = std::min(room, step);; step = std::min(room, 2.0 * step)) {
        double uu, vv, dd;
        const int k = probe(step, uu, vv, dd);
        if (k == 0)
            return false;
        if (k == 2) {
            out = step;
            dout = dd;
            break;
        }
        in = step;
        u = uu;
        v = vv;
        if (step >= room)
            return false;
    }
    for (int k = 0; k < 60 && out - in > KS_tol_knot; ++k) {
        const double mid = 0.5 * (in + out);
        double uu, vv, dd;
        const int kind = probe(mid, uu, vv, dd);
        if (kind == 0)
            return false;
        if (kind == 1) {
            in = mid;
            u = uu;
            v = vv;
        } else {
            out = mid;
            dout = dd;
        }
    }
    if (!(in > 0.0) || !offset_at(crv, srf, t0 + dir * in, C, &u, &v, &d))
        return false;
    *t = t0 + dir * in;
    uv[0] = u;
    uv[1] = v;
    *side = dout > 0.0 ? 1 : -1;
    return true;
}

// Where a curve passes a surface tangentially within the band, the
// intersection may find the stretch within the band on one side of the
// point of tangency only: the point itself, on the surface to rounding or
// nearly, is filed as lying on it on both sides, a short stretch is found
// on one side, ending well inside the band, and on the other nothing (a
// box's top edge 5e-7 above the rim of a cylinder or frustum standing on
// the box, the box's side the tangent plane there).  The stretch would
// then begin at the point of tangency, as though the edge came onto the
// surface there, and its start would end no curve of the two faces.  The
// missing end is sought along the curve, away from the point, out to
// where the curve leaves the band, and the stretch's other end, when it
// lies within half the band, is moved out to where the curve leaves the
// band on its side too; either only with the foot inside the surface's
// own patch and no other record passed over.  The end found is filed with
// the side the curve lies on beyond it.  A lone record lying on the
// surface on both sides, with no stretch found on either, is left as it
// is.  0, or -1 when memory is refused.
int complete_half_runs(KS_XCS_HEADER *hdr, ks_curve *crv, ks_surface *srf, double band)
{
    ks_csxd_eps *first = hdr->csxd0;
    double dom[2], r[4];
    if (!first || first->next == first || ks_dom_def_crv(crv, dom) != 0 || ks_efx_srf_range(srf, r) < 0)
        return 0;
    ks_csxd_eps *c = first;
    do {
        ks_csxd_eps *prev = c == first ? NULL : c->prev, *next = c->next == first ? NULL : c->next;
        for (int before = 1; before >= 0; --before) {
            // The stretch runs on the other side only: this side has no
            // partner, the other has one, the stretch's far end.
            ks_csxd_eps *far = before ? next : prev;
            const bool lacks = before ? c->from == 0 && !(prev && prev->to == 0) : c->to == 0 && !(next && next->from == 0);
            if (!lacks || !far || (before ? c->to != 0 || far->from != 0 : c->from != 0 || far->to != 0))
                continue;
            const double dir = before ? -1.0 : 1.0;
            const double limit = before ? (prev ? prev->t : dom[0]) : (next ? next->t : dom[1]);
            const double length = std::fabs(far->t - c->t);
            double t = 0.0, uv[2], C[3], S[3];
            int side = 0;
            if (!(length > 0.0) ||
                !band_exit(crv, srf, r, band, c->t, c->uv, dir, limit, length / 64.0, &t, uv, C, &side) ||
                ks_eval2_0(uv[0], uv[1], srf, S) < 0)
                continue;
            // The far end, where the intersection took the curve to leave
            // the surface well inside the band.
            const int far_side = before ? far->to : far->from;
            ks_csxd_eps *beyond = before ? (far->next == first ? NULL : far->next) : (far == first ? NULL : far->prev);
            const double far_limit = beyond ? beyond->t : (before ? dom[1] : dom[0]);
            double tf = 0.0, uvf[2], Cf[3], Sf[3];
            int sf = 0;
            if ((far_side == 1 || far_side == -1) && far->dist < 0.5 * band &&
                band_exit(crv, srf, r, band, far->t, far->uv, -dir, far_limit, std::fabs(c->t - t) / 64.0, &tf,
                          uvf, Cf, &sf) &&
                sf == far_side && ks_eval2_0(uvf[0], uvf[1], srf, Sf) == 0) {
                far->t = tf;
                far->uv[0] = uvf[0];
                far->uv[1] = uvf[1];
                copy3(far->C, Cf);
                copy3(far->S, Sf);
                far->dist = std::sqrt(dist2(Cf, Sf));
            }
            ks_csxd_eps *rec = ks_bld_csxd_eps(t, uv, C, S);
            if (!rec)
                return -1;
            rec->from = before ? side : 0;
            rec->to = before ? 0 : side;
            if (ks_csxd_add_data(rec, hdr) == 0)
                ks_db_csxd_eps(&rec);
            // The ring has changed about c: its head may have moved.
            first = hdr->csxd0;
            break;
        }
        c = c->next;
    } while (c != first);
    return 0;
}

// The intersection may file a stretch on the surface that runs to where
// the curve's foot leaves the surface's patch without saying so at its
// last record (the foot on the patch's side to rounding: a base circle
// within the tolerance outside a box's side plane across the corner where
// the circle touches the block's end edge, the pair turned): the ring's
// last point lies on the face on both sides of it, and no point bounds the
// run after it, as none before the ring's first (nor across the curve's
// ends: a closed curve's run there goes on at the other end).  The run
// ends at that point, where it leaves the face near the face's boundary,
// as the intersection files it elsewhere.  Only converted rings (one hit
// per point) are worked on.
void run_end_at_patch_side(ks_curve *crv, ks_face *face, ks_tefxdp *ring, double band)
{
    double dom[2];
    if (!ring || !crv || ks_dom_def_crv(crv, dom) != 0)
        return;
    for (int end = 0; end < 2; ++end) {
        ks_tefxdp *p = end == 0 ? ring : ring->prev, *o = end == 0 ? ring->prev : ring;
        ks_tefxd *h = p->tefxd, *g = o->tefxd;
        if (!h || h->next != h || !g || g->next != g)
            continue;
        int &beyond = end == 0 ? h->side_in : h->side_out;
        const int across = end == 0 ? g->side_out : g->side_in;
        if (beyond != 3 || (end == 0 ? h->side_out : h->side_in) != 3 || across == 3 ||
            std::fabs(p->t - dom[end]) <= KS_tol_knot || !near_boundary(crv, face, p->t, band))
            continue;
        beyond = 0;
    }
}

// A curve that ends at a surface it approaches tangentially from one side,
// within the band of it (a box's end edge whose corner lies within the
// tolerance outside a cylinder's tangent ruling, the box's side within the
// tolerance outside the tangent plane), may be found as one record at the
// curve's end, filed as lying on the surface on the curve's side of it,
// and nothing else: the stretch within the band, up to sqrt(2 r b) long
// for the band b, has no record where the curve enters the band.  Read so,
// the edge would lie on the face from its end, which no curve of the two
// faces leaves.  The exact tangency touches the surface at the end, coming
// in from the side the curve lies on.  Such a lone record becomes that
// touch where the curve leaves the band (within a hundredth of its
// parameter range: the stretch is short) to the side its end lies on, with
// the offset from the end to there a parabola with its extreme at the end
// on that side (a curve lying on the surface keeps its offset, one
// crossing it changes sign).  The end may lie on the surface's rim (the
// box's end edge on the plane of the cylinder's base): the foot is not
// held inside the patch.  Not on a closed curve, whose ends are no ends.
void lone_end_touch(KS_XCS_HEADER *hdr, ks_curve *crv, ks_surface *srf, double band)
{
    ks_csxd_eps *c = hdr->csxd0;
    double dom[2], E0[3], E1[3];
    if (!c || c->next != c || ks_dom_def_crv(crv, dom) != 0 || ks_eval1_0(dom[0], crv, E0) < 0 ||
        ks_eval1_0(dom[1], crv, E1) < 0 || dist2(E0, E1) <= band * band)
        return;
    const bool at_end = c->from == 0 && c->to == -2, at_start = c->from == -2 && c->to == 0;
    if (!at_end && !at_start)
        return;
    const double dir = at_end ? -1.0 : 1.0, room = 0.01 * (dom[1] - dom[0]);
    double C[3], u = c->uv[0], v = c->uv[1], d = 0.0;
    // Out by doubling steps to a point beyond the band, then in by halves
    // to where the curve leaves it.
    double in = 0.0, out = -1.0;
    for (double s = 1e-6 * room; s <= room; s *= 2.0) {
        if (!offset_at(crv, srf, c->t + dir * s, C, &u, &v, &d))
            return;
        if (std::fabs(d) > band) {
            out = s;
            break;
        }
        in = s;
    }
    if (!(out > 0.0))
        return;
    const int side = d > 0.0 ? 1 : -1;
    for (int k = 0; k < 60 && out - in > KS_tol_knot; ++k) {
        const double mid = 0.5 * (in + out);
        double uu = u, vv = v;
        if (!offset_at(crv, srf, c->t + dir * mid, C, &uu, &vv, &d))
            return;
        (std::fabs(d) > band ? out : in) = mid;
    }
    // Offsets from the end (x = 0) to where the curve leaves the band (x =
    // 1), against d_end + (d_exit - d_end) x^2.
    constexpr int kN = 9;
    double off[kN];
    u = c->uv[0], v = c->uv[1];
    for (int k = 0; k < kN; ++k)
        if (!offset_at(crv, srf, c->t + dir * in * k / (kN - 1.0), C, &u, &v, &off[k]))
            return;
    const double rise = off[kN - 1] - off[0];
    if (!(rise * side > 1e-3 * band) || !(off[0] * side >= 0.0))
        return;
    for (int k = 0; k < kN; ++k) {
        const double x = k / (kN - 1.0);
        if (!(std::fabs(off[k] - (off[0] + rise * x * x)) <= 0.1 * std::fabs(rise)))
            return;
    }
    (at_end ? c->from : c->to) = side;
}

// Where a curve passes a surface tangentially within the band, the
// intersection may also find a short stretch within the band whose two
// ends both lie well inside it, the curve coming back to the side it came
// from, while the curve stays within the band some way beyond either end
// (a box's top edge half a tolerance outside a cylinder standing on the
// box, its rim half a tolerance below the edge: the stretch found runs
// from a point on one side of the tangency to the tangency itself).  The
// stretch would then be read as the edge running on the face between two
// points no curve of the two faces ends at.  Each end is moved out to
// where the curve leaves the band on its side, so that the run is the
// whole stretch within the band, which the touch rules read by its shape;
// only where both ends lie within half the band, the curve leaves the band
// on both sides to the side it came from, farther out than the stretch is
// long, with the foot inside the surface's own patch and no other record
// passed over.  Answers the number of stretches widened.
int widen_inner_stretches(KS_XCS_HEADER *hdr, ks_curve *crv, ks_surface *srf, double band)
{
    ks_csxd_eps *first = hdr->csxd0;
    double dom[2], r[4];
    if (!first || first->next == first || ks_dom_def_crv(crv, dom) != 0 || ks_efx_srf_range(srf, r) < 0)
        return 0;
    // An end off the surface, short of the band's edge: an end on the
    // surface is a crossing (the curve dips through the surface between two
    // such, and the stretch between them is its own).
    auto off_surface = [&](double d) { return d > 1e-3 * band && d < 0.9 * band; };
    int n = 0;
    ks_csxd_eps *a = first;
    do {
        ks_csxd_eps *b = a->next;
        if (b == first)
            break;
        const double length = b->t - a->t;
        if (a->to != 0 || b->from != 0 || (a->from != 1 && a->from != -1) || b->to != a->from ||
            !(length > KS_tol_knot) || !off_surface(a->dist) || !off_surface(b->dist)) {
            a = b;
            continue;
        }
        const double lo = a == first ? dom[0] : a->prev->t, hi = b->next == first ? dom[1] : b->next->t;
        double ta = 0.0, tb = 0.0, uva[2], uvb[2], Ca[3], Cb[3], Sa[3], Sb[3];
        int sa = 0, sb = 0;
        if (!band_exit(crv, srf, r, band, a->t, a->uv, -1.0, lo, length / 64.0, &ta, uva, Ca, &sa) ||
            !band_exit(crv, srf, r, band, b->t, b->uv, 1.0, hi, length / 64.0, &tb, uvb, Cb, &sb) ||
            sa != a->from || sb != b->to || !(a->t - ta > length) || !(tb - b->t > length) ||
            ks_eval2_0(uva[0], uva[1], srf, Sa) != 0 || ks_eval2_0(uvb[0], uvb[1], srf, Sb) != 0) {
            a = b;
            continue;
        }
        ks_csxd_eps *ends[2] = {a, b};
        const double ts[2] = {ta, tb};
        const double *uvs[2] = {uva, uvb}, *Cs[2] = {Ca, Cb}, *Ss[2] = {Sa, Sb};
        for (int k = 0; k < 2; ++k) {
            ks_csxd_eps *e = ends[k];
            e->t = ts[k];
            e->uv[0] = uvs[k][0];
            e->uv[1] = uvs[k][1];
            copy3(e->C, Cs[k]);
            copy3(e->S, Ss[k]);
            e->dist = std::sqrt(dist2(Cs[k], Ss[k]));
            // The marks of the point the end was found at (the tangency
            // among them) do not hold where it lies now.
            e->at_t_knot = e->at_u_knot = e->at_v_knot = 0;
            e->md_C_to_su = e->md_C_to_sv = e->md_S_to_C = 0;
            e->parallel = 0;
        }
        ++n;
        a = b->next;
    } while (a != first);
    return n;
}

// Where a curve touches a closed surface within the band at a point of its
// seam (a box's top edge a fraction of the tolerance above the rim of a
// frustum standing on the box, the frustum's seam through the touching
// point), the intersection may read the touch at the seam's two copies as
// a stretch that comes from nowhere on one copy (the curve's first record
// within the band, though the curve does not start there) and, on the
// other, ends a little after the seam well inside the band, while the
// curve stays within the band, about as far, on both sides of the seam,
// and leaves it to one side.  Read so, the edge would run on the face
// beyond the seam and end there on no curve of the two faces.  The exact
// touch is the seam's two points alone, with nothing on either side of
// them, as the same pair in other placements is read: the false end goes.
// Both senses (the false end after the seam or before it).  Answers the
// number of ends dropped.
int seam_touch_false_end(KS_XCS_HEADER *hdr, ks_curve *crv, ks_surface *srf, double band)
{
    ks_csxd_eps *first = hdr->csxd0;
    double dom[2], r[4];
    if (!first || first->next == first || first->next->next == first || ks_dom_def_crv(crv, dom) != 0 ||
        ks_efx_srf_range(srf, r) < 0)
        return 0;
    for (int after = 1; after >= 0; --after) {
        // c0 the ring's end record on the copy without a start, c1 the
        // other copy at the same parameter, c2 the false end.
        first = hdr->csxd0;
        ks_csxd_eps *c0 = after ? first : first->prev, *c1 = after ? c0->next : c0->prev,
                    *c2 = after ? c1->next : c1->prev;
        if (c2 == c0)
            return 0;
        const double dir = after ? 1.0 : -1.0;
        const int open = after ? c0->from : c0->to, off = after ? c0->to : c0->from;
        const int back = after ? c1->from : c1->to, on = after ? c1->to : c1->from;
        const int in = after ? c2->from : c2->to, side = after ? c2->to : c2->from;
        const double t0 = c0->t, start = after ? dom[0] : dom[1];
        if (open != 0 || off != 2 || back != 2 || on != 0 || in != 0 || (side != 1 && side != -1) ||
            std::fabs(c1->t - t0) > KS_tol_knot || !(dir * (c2->t - t0) > KS_tol_knot) ||
            !(std::fabs(t0 - start) > KS_tol_knot) || !(c2->dist < 0.5 * band))
            continue;
        const double length = std::fabs(c2->t - t0);
        ks_csxd_eps *beyond = after ? (c2->next == first ? NULL : c2->next) : (c2 == first ? NULL : c2->prev);
        const double limit = beyond ? beyond->t : (after ? dom[1] : dom[0]);
        double tb = 0.0, ta = 0.0, uv[2], C[3];
        int sb = 0, sa = 0;
        if (!band_exit(crv, srf, r, band, c2->t, c2->uv, dir, limit, length / 64.0, &tb, uv, C, &sb) ||
            !band_exit(crv, srf, r, band, t0, c0->uv, -dir, start, length / 64.0, &ta, uv, C, &sa))
            continue;
        // The curve leaves the band well beyond the false end, to its side,
        // and as far on the seam's other side, to the same side.
        const double wb = std::fabs(tb - t0), wa = std::fabs(t0 - ta);
        if (sb != side || sa != side || !(wb > 4.0 * length) || !(wa > 0.5 * wb) || !(wa < 2.0 * wb))
            continue;
        if (hdr->csxd0 == c2)
            hdr->csxd0 = c2->next;
        ks_db_csxd_eps(&c2);
        return 1;
    }
    return 0;
}

// Whether some point of the ring has the curve on the face before or
// after it.
int any_on_face(const ks_tefxdp *ring)
{
    const ks_tefxdp *q = ring;
    do {
        if (q->tefxd && (q->tefxd->side_in == 3 || q->tefxd->side_out == 3))
            return 1;
        q = q->next;
    } while (q != ring);
    return 0;
}

// Deletes *s, if any, and nulls it.
void free_surface(ks_surface **s)
{
    if (*s) {
        ks_ob *o = reinterpret_cast<ks_ob *>(*s);
        ks_delete(&o);
        *s = NULL;
    }
}

// The parameter box r of a planar patch and its widths in space along u
// and along v (the mapping is affine); false when it cannot be evaluated.
bool patch_widths(ks_surface *srf, double r[4], double *wu, double *wv)
{
    double S00[3], S10[3], S01[3];
    if (ks_efx_srf_range(srf, r) < 0 || ks_eval_srf_0(r[0], r[1], srf, S00) < 0 ||
        ks_eval_srf_0(r[2], r[1], srf, S10) < 0 || ks_eval_srf_0(r[0], r[3], srf, S01) < 0)
        return false;
    *wu = std::sqrt(dist2(S00, S10));
    *wv = std::sqrt(dist2(S00, S01));
    return true;
}

// A planar face's surface is a patch a little larger than the face, and a
// face's boundary may run along the patch's side (a disc's circle touches
// its square at four points).  A curve crossing the plane there, within the
// band outside the patch (another solid's base circle through the disc's
// rim where the two rims meet within the tolerance), crosses the face at
// its boundary, yet the run against the patch finds nothing, the crossing
// lying outside the domain.  So, when the run answers nothing, the curve
// is run again against a copy of the plane widened by twice the band on
// every side (the same mapping, continued), and the crossings whose point
// lies within the band of the patch are kept (the uv a hair outside the
// domain).  *wide receives the copy (the caller deletes it after the
// header); null and *err set when the copy cannot be made or widened.
KS_XCS_HEADER *run_past_patch_sides(ks_curve *crv, ks_surface *srf, double eps, ks_surface **wide, int *err)
{
    *wide = NULL;
    double r[4], wu = 0.0, wv = 0.0;
    if (!patch_widths(srf, r, &wu, &wv)) {
        *err = 1;
        return NULL;
    }
    if (!(wu > 0.0) || !(wv > 0.0))
        return NULL;
    const double fu = 2.0 * eps / wu, fv = 2.0 * eps / wv;
    ks_surface *w = ks_srf_ext_fract(srf, 1, fv, fu, fv, fu);
    double rw[4];
    if (!w || ks_efx_srf_range(w, rw) < 0 || !(rw[0] < r[0]) || !(rw[2] > r[2]) || !(rw[1] < r[1]) ||
        !(rw[3] > r[3])) {
        // A side that could not be moved (refused memory) would answer
        // less than asked: the run fails instead.
        free_surface(&w);
        *err = 1;
        return NULL;
    }
    *wide = w;
    KS_XCS_HEADER *hdr = ks_bld_csxh_eps(crv, w, eps, NULL);
    if (!hdr) {
        *err = 1;
        return NULL;
    }
    int e = 0;
    ks_x_crv_srf_eps(hdr, &e);
    if (e != 0) {
        *err = e;
        ks_db_csxh_eps(&hdr);
        return NULL;
    }
    return hdr;
}

// Whether the boxes of the curve and the surface come within d of each
// other: where they do not, no point of the curve lies within the band of
// the patch, and its run against the widened plane need not be made.
bool boxes_within(ks_curve *crv, ks_surface *srf, double d)
{
    const ks_mmbox *a = ks_box(reinterpret_cast<ks_ob *>(crv)), *b = ks_box(reinterpret_cast<ks_ob *>(srf));
    if (!a || !b || ks_dim(reinterpret_cast<ks_ob *>(crv)) != 3 || ks_dim(reinterpret_cast<ks_ob *>(srf)) != 3)
        return true;
    for (int i = 0; i < 3; ++i)
        if (a->min[i] > b->max[i] + d || b->min[i] > a->max[i] + d)
            return false;
    return true;
}

// A closed curve passes through a plane as often one way as the other: an
// odd count of the crossings found, each from one side to the other, says
// that one lies outside the patch (a cylinder's base circle through the
// plane of a block's face through its axis, the block's side within the
// tolerance inside the tangent plane, so that the circle crosses that
// plane a hair beyond the face's corner), and the curve is run against the
// widened plane too.
bool misses_a_crossing(ks_curve *crv, const KS_XCS_HEADER *hdr)
{
    double dom[2], E0[3], E1[3];
    if (!hdr->csxd0 || ks_dom_def_crv(crv, dom) != 0 || ks_eval1_0(dom[0], crv, E0) < 0 ||
        ks_eval1_0(dom[1], crv, E1) < 0 || dist2(E0, E1) > KS_tol_dist2)
        return false;
    auto side = [](int s) { return s == 1 || s == -1; };
    int through = 0;
    const ks_csxd_eps *c = hdr->csxd0;
    do {
        if (c->from == 0 || c->to == 0)
            return false; // a run on the plane: the count says nothing
        if (side(c->from) && c->to == -c->from)
            ++through;
        c = c->next;
    } while (c != hdr->csxd0);
    // A crossing at the curve's ends, its start and end on the plane: one
    // crossing where the sides after the start and before the end differ.
    const ks_csxd_eps *first = hdr->csxd0, *last = first->prev;
    const bool starts = first->from == -2, ends = last->to == -2;
    if (starts != ends)
        return false;
    if (starts && side(first->to) && side(last->from) && first->to != last->from)
        ++through;
    return through % 2 == 1;
}

// The points of the ring whose surface point lies beyond the band outside
// the patch r of the surface (wu, wv its widths in space) go.
void drop_past_band(ks_tefxdp **ring, const double r[4], double wu, double wv, double band)
{
    const double du = band * (r[2] - r[0]) / wu, dv = band * (r[3] - r[1]) / wv;
    ks_tefxdp *p = *ring;
    while (p) {
        ks_tefxdp *next = p->next != *ring ? p->next : NULL;
        const ks_tefxd *h = p->tefxd;
        if (h && (h->uv[0] < r[0] - du || h->uv[0] > r[2] + du || h->uv[1] < r[1] - dv || h->uv[1] > r[3] + dv))
            ks_efx_free_point(ring, p);
        if (!*ring)
            break;
        p = next;
    }
}

// A tangency of the curve with the surface within the tolerance of the
// curve's end coincides with the end's record, and the thinning keeps the
// end's record (its curve-end code) with the tangency's side code on that
// side, but not the mark that makes that code a touch: the tangency read
// as a crossing into the surface at the end.  A ball centred within the
// tolerance inside a cylinder's top disc is tangent to the wall along its
// equator, within the tolerance under the rim: the wall's seam touched the
// ball at the rim vertex in the exact placement, and crossed into it there
// when the tangency stood a fraction of the tolerance down the seam (or
// exactly the tolerance, where the stretch between the two, on the surface
// within rounding, shrank to the end's point).  The end's record takes a
// touching neighbour's mark with its side code, before the thinning: the
// mark doubles only codes of 1 or -1, and the record's other side is the
// curve's end (or the surface's domain edge), read as nothing.  The points coincide as the thinning has them coincide
// (within the distance tolerance, near in parameter).
void touch_marks_to_ends(KS_XCS_HEADER *hdr, ks_curve *crv)
{
    ks_csxd_eps *first = hdr->csxd0;
    double r[2];
    if (!first || first->next == first || ks_efx_crv_range(crv, r) < 0)
        return;
    const double span = 0.01 * (r[1] - r[0]);
    auto near = [span](const ks_csxd_eps *a, const ks_csxd_eps *b) {
        double d2 = 0.0;
        for (int k = 0; k < 3; ++k)
            d2 += (a->C[k] - b->C[k]) * (a->C[k] - b->C[k]);
        return d2 <= KS_tol_dist2 && std::fabs(a->t - b->t) < span;
    };
    auto end_code = [](int c) { return c == 2 || c == -2; };
    auto crossing = [](int c) { return c == 1 || c == -1; };
    ks_csxd_eps *a = first;
    do {
        ks_csxd_eps *b = a->next;
        if (b != first && near(a, b)) {
            // the tangency before the curve's end
            if (a->parallel && !b->parallel && crossing(a->from) && end_code(b->to) && !end_code(b->from))
                b->parallel = 1;
            // the curve's start before the tangency
            if (b->parallel && !a->parallel && crossing(b->to) && end_code(a->from) && !end_code(a->to))
                a->parallel = 1;
        }
        a = b;
    } while (a != first);
}

// The general path: curve/surface intersection, then the shared steps.
ks_tefxdp *general_path(ks_tedge *te, ks_face *face, double tol, int *err)
{
    ks_tedge *holder = curve_holder(te);
    ks_curve *crv = ks_edge_of_te(te);
    KS_XCS_HEADER *hdr = ks_bld_csxh_eps(crv, face->srf, holder->e_tol + tol, NULL);
    if (!hdr) {
        *err = 1;
        return NULL;
    }
    ks_tefxdp *ring = NULL;
    int e = 0;
    ks_x_crv_srf_eps(hdr, &e);
    if (e != 0) {
        *err = e;
        ks_db_csxh_eps(&hdr);
        return NULL;
    }
    ks_surface *wide = NULL;
    if ((face->srf->stype == KS_PLANE || face->srf->stype == KS_PLNQUAD) &&
        (!hdr->csxd0 || misses_a_crossing(crv, hdr)) && boxes_within(crv, face->srf, 2.0 * (holder->e_tol + tol))) {
        ks_db_csxh_eps(&hdr);
        hdr = run_past_patch_sides(crv, face->srf, holder->e_tol + tol, &wide, err);
        if (!hdr) {
            free_surface(&wide);
            return NULL;
        }
    }
    if (!hdr->csxd0) {
        ks_db_csxh_eps(&hdr);
        free_surface(&wide);
        return NULL;
    }
    lone_end_touch(hdr, crv, face->srf, holder->e_tol + tol);
    int overlap = 0;
    {
        const ks_csxd_eps *c = hdr->csxd0;
        do {
            if (c->from == 0 || c->to == 0)
                overlap = 1;
            c = c->next;
        } while (c != hdr->csxd0);
    }
    if (overlap && complete_half_runs(hdr, crv, face->srf, holder->e_tol + tol) < 0) {
        *err = 1;
        ks_db_csxh_eps(&hdr);
        return NULL;
    }
    if (overlap)
        seam_touch_false_end(hdr, crv, face->srf, holder->e_tol + tol);
    touch_marks_to_ends(hdr, crv);
    ks_thin_Hcs(hdr);
    if (overlap)
        widen_inner_stretches(hdr, crv, face->srf, holder->e_tol + tol);
    double r[2];
    int rc = ks_efx_convert(hdr, face, &ring, err);
    ks_db_csxh_eps(&hdr);
    if (wide) {
        free_surface(&wide);
        double sr[4], wu = 0.0, wv = 0.0;
        if (!patch_widths(face->srf, sr, &wu, &wv)) {
            *err = 1;
            goto fail;
        }
        drop_past_band(&ring, sr, wu, wv, holder->e_tol + tol);
        if (!ring)
            return NULL;
    }
    if (rc < 0)
        goto fail;
    if (overlap)
        run_end_at_patch_side(crv, face, ring, holder->e_tol + tol);
    if (overlap && !runs_along_boundary(te, crv, face, ring, holder->e_tol + tol)) {
        // Every rule runs: a ring may hold touches inside, across a seam
        // and at an end.
        const bool inside = touch_within_band(crv, face, &ring, holder->e_tol + tol);
        const bool seam = touch_across_seam(te, crv, face, &ring, holder->e_tol + tol);
        const bool at_end = touch_at_end(crv, face, &ring, holder->e_tol + tol);
        if (inside || seam || at_end)
            overlap = any_on_face(ring);
    }
    if (overlap && touch_at_rim(te, crv, face, &ring, holder->e_tol + tol)) {
        overlap = any_on_face(ring);
    }
    if (overlap)
        clip_overlap_ends(crv, face, ring, holder->e_tol + tol);
    rc = lying_on(te, face, &ring, err);
    if (rc < 0)
        goto fail;
    if (rc > 0)
        return NULL;
    if (ks_efx_refine(te, face, ring, err) < 0)
        goto fail;
    if (drop_beyond_band(te, face, holder->e_tol + tol, &ring, err) < 0)
        goto fail;
    if (!ring)
        return NULL;
    ks_efx_snap(te, face, &ring);
    ks_efx_merge(&ring);
    if (!overlap && stretch_sides(te, face, holder->e_tol + tol, ring, err) < 0)
        goto fail;
    if (!overlap)
        lone_touch_sides(te, face, ring);
    ks_efx_classify(face, &ring, tol);
    if (overlap && ks_efx_boundary_pass(te, face, tol, &ring, err) < 0)
        goto fail;
    ks_efx_drop_outside(&ring);
    if (!ring)
        return NULL;
    if (overlap)
        graze_at_ends(crv, face, ring, holder->e_tol + tol);
    if (ks_efx_crv_range(crv, r) < 0) {
        *err = 1;
        goto fail;
    }
    for (int end = 0; end < 2; ++end) {
        ks_tefxdp *p = end == 0 ? ring : ring->prev;
        const int at = std::fabs(p->t - r[end]) <= KS_tol_knot;
        ks_tefxd *h = p->tefxd;
        do {
            int &side = end == 0 ? h->side_in : h->side_out;
            if (at || side == 100 || (h->bte && std::abs(side) > 2))
                side = 0;
            h = h->next;
        } while (h != p->tefxd);
    }
    {
        ks_tefxdp *p = ring;
        do {
            ks_tefxd *h = p->tefxd;
            do {
                if (h->tan == 1 || h->tan == -1 || h->tan_twin == 1 || h->tan_twin == -1) {
                    if (h->side_in == 1 || h->side_in == -1)
                        h->side_in *= 2;
                    if (h->side_out == 1 || h->side_out == -1)
                        h->side_out *= 2;
                }
                h = h->next;
            } while (h != p->tefxd);
            p->code = 0;
            p = p->next;
        } while (p != ring);
    }
    return ring;
fail:
    ks_db_tefxdpl(&ring);
    return NULL;
}

} // namespace

extern "C" void ks_x_te_face_eps(ks_tedge *te, ks_face *face, double tol, ks_tefxdp **ring, int *status,
                                 int *err)
{
    int st = 0, e = 0;
    ks_tefxdp *out = NULL;
    if (!te || !face) {
        st = 1;
    } else if (std::isnan(tol) || std::isinf(tol)) {
        e = 1;
    } else {
        if (tol < KS_tol_dist)
            tol = KS_tol_dist;
        ks_curve *crv = ks_edge_of_te(te);
        if (!crv) {
            double pole[3];
            const int side = ks_q_te_sing(te, 1, pole);
            if (side != 0) {
                ks_x_te_sing_face_eps(side, pole, te, face, tol, &out, &st, &e);
                if (e != 0 && out)
                    ks_db_tefxdpl(&out);
            }
        } else if (face->srf) {
            // Only one straight segment has the exact answer of the straight
            // path: a polyline of several spans can pierce the plane many times.
            const int straight = crv->nbs == 1 && crv->bs0 && crv->bs0->m == 1 && crv->bs0->n == 1;
            const int planar = face->srf->stype == KS_PLANE || face->srf->stype == KS_PLNQUAD;
            if (straight && planar)
                out = ks_efx_straight(te, face, &e);
            else
                out = general_path(te, face, tol, &e);
            if (e != 0 && out)
                ks_db_tefxdpl(&out);
        }
    }
    if (ring)
        *ring = out;
    else if (out)
        ks_db_tefxdpl(&out);
    if (status)
        *status = st;
    if (err)
        *err = e;
}
