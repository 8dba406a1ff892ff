// Subdivision criteria of a face tessellation.
#include "tessellate/face/tss_subd_crit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "numerics/distance.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "tessellate/edit/tss_mesh_edit.h"
#include "tessellate/tss_eval_direct_internal.h"
#include "tessellate/tss_line_distance_internal.h"
#include "tessellate/tss_mesh_links_internal.h"
#include "object/topology/topology_records.h"

namespace {

// Decides whether a mesh edge or a cell of the parameter grid must be split, and across which
// direction. An edge is judged by its two end points and its middle against the straight chord
// between them. A cell goes through up to three tests in turn until one answers non-zero; the
// chord ratio test only works out a distance and hands it to the face tolerance test. Where a cell
// test gives a direction, it takes one vertex from each side of the cell and compares lengths and
// bends. The hole test stands apart: it reorders the polygon's edges and returns a split point
// inside an inner boundary. A failed evaluation at a cell's centre or on an edge answers 0, which
// keeps the cell or edge as it is.
double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void sub3(const double *a, const double *b, double *out)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

// Calls f(edge) for every edge of the polygon's ring; stops when f answers
// true, and answers whether it did.
template <class F> bool any_edge(ks_tss_poly *poly, F f)
{
    // The walk is bounded by num_edge and does not look for the starting edge again, so num_edge
    // must match the ring and pnext must be set that many times. An f that always answers false
    // turns this into a plain visit of the whole ring.
    if (!poly || !poly->edge || poly->num_edge <= 0)
        return false;
    ks_tss_edge *e = poly->edge;
    for (int k = 0; k < poly->num_edge; ++k, e = e->pnext)
        if (f(e))
            return true;
    return false;
}

// The edge lies on a side of an untrimmed surface: no twin, and the middle
// of its ends on one of the domain lines (v-min, u-max, v-max, u-min).
bool on_surface_side(const ks_surface *srf, const ks_tss_edge *e, const double *uv0, const double *uv1)
{
    if (e->twin || !srf || !srf->node0 || !srf->noden)
        return false;
    // Testing the middle tells a side from an edge that merely joins two sides. On a unit domain,
    // (0,0)-(1,0) has its middle (0.5,0) on v-min, while the diagonal (0,0)-(1,1) has (0.5,0.5),
    // which is on no side.
    double um = 0.5 * (uv0[0] + uv1[0]), vm = 0.5 * (uv0[1] + uv1[1]);
    double tol = 10.0 * KS_tol_mach;
    return std::fabs(vm - *srf->node0->v) < tol || std::fabs(um - *srf->noden->u) < tol ||
           std::fabs(vm - *srf->noden->v) < tol || std::fabs(um - *srf->node0->u) < tol;
}

// The four side vertices of a cell: the edge starts nearest the middle of
// each side of [umin, umax] x [vmin, vmax]; false when a side has none.
bool side_vertices(ks_tss_poly *poly, double umin, double umax, double vmin, double vmax, double *A, double *B,
                   double *C, double *D)
{
    double uc = 0.5 * (umin + umax), vc = 0.5 * (vmin + vmax);
    ks_tss_vert *best[4] = {nullptr, nullptr, nullptr, nullptr};
    // The zeros are never compared: close[s] is read only once best[s] has been set, and the two
    // are always written together.
    double close[4] = {0, 0, 0, 0};
    any_edge(poly, [&](ks_tss_edge *e) {
        double u = e->end[0].u, v = e->end[0].v;
        ks_tss_vert *w = e->vert[0];
        const bool on[4] = {std::fabs(u - umin) < KS_tol_knot, std::fabs(u - umax) < KS_tol_knot,
                            std::fabs(v - vmin) < KS_tol_knot, std::fabs(v - vmax) < KS_tol_knot};
        const double d[4] = {std::fabs(v - vc), std::fabs(v - vc), std::fabs(u - uc), std::fabs(u - uc)};
        // A corner lies on two sides and may serve both. The strict comparison keeps the first
        // vertex in ring order on a tie. On the side u = umin of a unit cell, starts at v = 0 and
        // v = 0.4 are 0.5 and 0.1 from the middle, so the second one wins.
        for (int s = 0; s < 4; ++s)
            if (on[s] && w && (!best[s] || d[s] < close[s])) {
                best[s] = w;
                close[s] = d[s];
            }
        return false;
    });
    for (int s = 0; s < 4; ++s)
        if (!best[s])
            return false;
    // The order matters to direction_rule: A and B are the u-min and u-max sides, so A-B spans the
    // cell in u, and C-D spans it in v. The outputs are left unwritten when a side has no vertex.
    std::memcpy(A, best[0]->xyz, 3 * sizeof(double));
    std::memcpy(B, best[1]->xyz, 3 * sizeof(double));
    std::memcpy(C, best[2]->xyz, 3 * sizeof(double));
    std::memcpy(D, best[3]->xyz, 3 * sizeof(double));
    return true;
}

// The split direction of a cell from its side vertices, the centre point P
// and normal N: the direction that is longer, else bent more, by a factor 4.
int direction_rule(const double *A, const double *B, const double *C, const double *D, const double *P,
                   const double *N)
{
    // du and dv are squared lengths, so the factor 4 on them means twice as long. Spans of 3 and 1
    // give 9 > 4 and halve in u; spans of 2 and 1 give 4 > 4, which fails, and the bend decides.
    double d[3];
    sub3(A, B, d);
    double du = dot3(d, d);
    sub3(C, D, d);
    double dv = dot3(d, d);
    double a[3], b[3];
    sub3(A, P, a);
    sub3(B, P, b);
    // The bend of a direction is the larger height of its two side vertices over the tangent plane
    // at P. These heights are not squared, so here the factor 4 is a true ratio. If both bends are
    // zero neither comparison holds and the answer is 3.
    double eu = std::max(std::fabs(dot3(a, N)), std::fabs(dot3(b, N)));
    sub3(C, P, a);
    sub3(D, P, b);
    double ev = std::max(std::fabs(dot3(a, N)), std::fabs(dot3(b, N)));
    if (du > 4.0 * dv)
        return 1;
    if (dv > 4.0 * du)
        return 2;
    if (eu > 4.0 * ev)
        return 1;
    if (ev > 4.0 * eu)
        return 2;
    return 3;
}

// Face-tolerance test of a cell with tolerance tau.
int ftol_test(ks_tss_obp *ctx, ks_tss_poly *poly, double tau, double umin, double umax, double vmin, double vmax,
              ks_tss_pt_norm_cb cb, void *user)
{
    double uc = 0.5 * (umin + umax), vc = 0.5 * (vmin + vmax);
    double P[3], N[3];
    // Up to level 2 the second derivatives are asked as well, since the few vertices of a coarse
    // cell can lie near the tangent plane while the surface bends between them. Deeper levels rely
    // on the vertices alone.
    if (poly->level <= 2) {
        double Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
        // A face evaluates as its surface does (its evaluator hands the call
        // on), so the surface is asked.
        ks_ob *ob = ctx->face && ctx->srf && ctx->face->srf == ctx->srf ? reinterpret_cast<ks_ob *>(ctx->srf)
                                                                        : ctx->obj;
        if (tss_eval::second(uc, vc, ob, P, Su, Sv, Suu, Suv, Svv) < 0)
            return 0;
        double hu = 0.5 * (umax - umin), hv = 0.5 * (vmax - vmin);
        // These are the second-order Taylor terms from the centre to a corner, |Suu|hu²/2,
        // |Svv|hv²/2 and |Suv|hu·hv, each compared with tau on its own and squared to avoid roots.
        // With |Suu| = 8 and tau = 0.01, hu = 0.1 gives 0.04 and splits, while hu = 0.04 gives
        // 0.0064 and passes.
        double t2 = tau * tau;
        double hu2 = hu * hu, hv2 = hv * hv;
        if (t2 < dot3(Suu, Suu) * hu2 * hu2 / 4.0 || t2 < dot3(Svv, Svv) * hv2 * hv2 / 4.0 ||
            t2 < dot3(Suv, Suv) * hu2 * hv2)
            return 3;
        double X[3];
        X[0] = Su[1] * Sv[2] - Su[2] * Sv[1];
        X[1] = Su[2] * Sv[0] - Su[0] * Sv[2];
        X[2] = Su[0] * Sv[1] - Su[1] * Sv[0];
        // The cross product vanishes where Su and Sv are parallel or one of them is zero, as at a
        // pole. It then cannot be scaled to unit length, and the normal evaluator is asked
        // instead.
        if (!ks_V_unit_eps(X, N, 3, 10.0 * KS_tol_mach) && ks_tss_eval2_0normal(uc, vc, ctx, 1, P, N) < 0)
            return 0;
    } else if (ks_tss_eval2_0normal_srf_cb(uc, vc, ctx, 1, P, N, cb, user) < 0) {
        return 0;
    }
    // The measure is the distance from the tangent plane at the centre, not from the mesh polygon.
    // Edges without a start vertex are passed over.
    bool off = any_edge(poly, [&](ks_tss_edge *e) {
        if (!e->vert[0])
            return false;
        double d[3];
        sub3(e->vert[0]->xyz, P, d);
        if (std::fabs(dot3(d, N)) <= tau)
            return false;
        // A vertex on a trimming edge sits on the edge's 3-D curve, which a
        // file may hold off the surface by more than the tolerance; no
        // subdivision brings it nearer, so the surface at its parameters
        // is judged instead.
        if (tss_eval::id_of(e->end[0].obj) != KS_TEDGE_ID)
            return true;
        // If the surface cannot be evaluated here, the vertex's own distance stands and the cell
        // counts as off.
        double S[3], NS[3];
        if (ks_tss_eval2_0normal_srf_cb(e->end[0].u, e->end[0].v, ctx, 1, S, NS, cb, user) < 0)
            return true;
        sub3(S, P, d);
        return std::fabs(dot3(d, N)) > tau;
    });
    if (!off)
        return 0;
    // Only polygons with a negative level go on to the direction rule; from level 0 up the cell is
    // halved both ways.
    if (poly->level >= 0)
        return 3;
    double A[3], B[3], C[3], D[3];
    if (!side_vertices(poly, umin, umax, vmin, vmax, A, B, C, D))
        return 3;
    return direction_rule(A, B, C, D, P, N);
}

int chord_ratio_test(ks_tss_obp *ctx, ks_tss_poly *poly, double rho, double umin, double umax, double vmin,
                     double vmax)
{
    double uc = 0.5 * (umin + umax), vc = 0.5 * (vmin + vmax);
    double P[3], Su[3], Sv[3];
    if (ks_tss_eval2_1(uc, vc, ctx, P, Su, Sv) < 0)
        return 0;
    // D approximates the cell's diagonal to first order from the centre derivatives. With Su =
    // (2,0,0), Sv = (0,1,0) and a cell of 1.5 by 4, D is (3,4,0) with length 5, so rho = 0.1 gives
    // tau = 0.5. The floor at KS_tol_dist keeps tau from falling to zero when the diagonal
    // collapses.
    double D[3];
    for (int i = 0; i < 3; ++i)
        D[i] = Su[i] * (umax - umin) + Sv[i] * (vmax - vmin);
    double tau = std::max(KS_tol_dist, rho * std::sqrt(dot3(D, D)));
    return ftol_test(ctx, poly, tau, umin, umax, vmin, vmax, nullptr, nullptr);
}

int normal_test(ks_tss_obp *ctx, ks_tss_poly *poly, double c, double umin, double umax, double vmin, double vmax)
{
    double uc = 0.5 * (umin + umax), vc = 0.5 * (vmin + vmax);
    double P[3], N[3];
    if (ks_tss_eval2_0normal(uc, vc, ctx, 1, P, N) < 0)
        return 0;
    // For unit normals c acts as the cosine of the allowed angle: at c = 0.966, normals 10 degrees
    // apart give 0.985 and pass, 20 degrees give 0.940 and split. The absolute value lets a
    // reversed normal count as the same direction. Vertices whose normal cannot be evaluated are
    // ignored.
    bool turns = any_edge(poly, [&](ks_tss_edge *e) {
        double Q[3], Ni[3];
        if (ks_tss_eval2_0normal(e->end[0].u, e->end[0].v, ctx, 1, Q, Ni) < 0)
            return false;
        return std::fabs(dot3(Ni, N)) < c;
    });
    if (!turns)
        return 0;
    double A[3], B[3], C[3], D[3];
    if (!side_vertices(poly, umin, umax, vmin, vmax, A, B, C, D))
        return 3;
    return direction_rule(A, B, C, D, P, N);
}

} // namespace

int ks_tss_edge_check_subd_crit_srf_cb(ks_tss_obp *context, ks_tss_edge *edge, ks_tss_setup *setup,
                                       double *split, ks_tss_pt_cb point_cb, ks_tss_pt_norm_cb point_norm_cb,
                                       void *user)
{
    return ks_tss_edge_check_subd_crit_ends(context, edge, setup, split, point_cb, point_norm_cb, user, false);
}

int ks_tss_edge_check_subd_crit_ends(ks_tss_obp *context, ks_tss_edge *edge, ks_tss_setup *setup, double *split,
                                     ks_tss_pt_cb point_cb, ks_tss_pt_norm_cb point_norm_cb, void *user,
                                     bool ends_at_vertices)
{
    // Cleared before any exit, so that each answer of 0 leaves *split at 0.
    if (split)
        *split = 0.0;
    if (!context || !edge || !setup || !split)
        return 0;
    const ks_tss_setup &S = *setup;
    if (!S.use_ftol && !S.use_chord_height_ratio && !S.use_trim_edge_smooth && !S.use_nurbs_edge_smooth &&
        !S.use_norm_dev && !S.use_max_edge_length)
        return 0;
    // te stays null unless the edge's data names a trimming edge; the choice of ratio and the
    // source of the points below both hang on it.
    ks_ob *teob = nullptr;
    double s0, t0, s1, t1, uv0[2], uv1[2];
    int onb = tss_link::edge_te_data(edge, &teob, &s0, &t0, &s1, &t1, uv0, uv1);
    ks_tedge *te = (onb != 0 && teob && tss_eval::id_of(teob) == KS_TEDGE_ID) ? (ks_tedge *)teob : nullptr;

    // The chord ratio and whether it applies to this edge.
    bool applies = false;
    double r = 0.0;
    bool smooth_edge;
    int use_smooth;
    double smooth;
    if (context->face) {
        smooth_edge = te != nullptr;
        use_smooth = S.use_trim_edge_smooth;
        smooth = S.trim_edge_smooth;
    } else {
        smooth_edge = on_surface_side(context->srf, edge, uv0, uv1);
        use_smooth = S.use_nurbs_edge_smooth;
        smooth = S.nurbs_edge_smooth;
    }
    // With both ratios on, the stricter one wins, but only on a smoothed edge: ratios 0.1 and 0.02
    // give r = 0.02 there and 0.1 elsewhere. With the smoothing ratio alone, other edges get no
    // ratio at all.
    if (S.use_chord_height_ratio) {
        applies = true;
        r = S.chord_height_ratio;
        if (smooth_edge && use_smooth)
            r = std::min(r, smooth);
    } else if (use_smooth && smooth_edge) {
        applies = true;
        r = smooth;
    }
    // Reached when smoothing is the only criterion switched on and this edge is not one it covers;
    // leaving here spares the evaluations.
    if (!S.use_ftol && !applies && !S.use_norm_dev && !S.use_max_edge_length)
        return 0;

    // The normals are filled only when use_norm_dev is on, and may be read only under that flag.
    // That criterion also rules out the shortcut through the 3-D curve, which yields points but no
    // normals.
    double P0[3], P1[3], M[3], N0[3], N1[3], NM[3];
    if (te && te->edge && !S.use_norm_dev) {
        ks_ob *crv = (ks_ob *)te->edge;
        if (tss_eval::curve_point_kept(t0, crv, P0) < 0 || tss_eval::curve_point_kept(t1, crv, P1) < 0 ||
            tss_eval::curve_point_kept(0.5 * (t0 + t1), crv, M) < 0)
            return 0;
    } else {
        // On a trimming edge with a parameter curve, the middle is taken on that curve, since the
        // straight middle of the two ends can lie off a curved trim.
        double um, vm;
        if (te && te->pedge) {
            double uv[3];
            if (tss_eval::curve_point_kept(0.5 * (s0 + s1), (ks_ob *)te->pedge, uv) < 0)
                return 0;
            um = uv[0];
            vm = uv[1];
        } else {
            um = 0.5 * (uv0[0] + uv1[0]);
            vm = 0.5 * (uv0[1] + uv1[1]);
        }
        if (S.use_norm_dev) {
            if (ks_tss_eval2_0normal_srf_cb(um, vm, context, 1, M, NM, point_norm_cb, user) < 0 ||
                ks_tss_eval2_0normal_srf_cb(uv0[0], uv0[1], context, 1, P0, N0, point_norm_cb, user) < 0 ||
                ks_tss_eval2_0normal_srf_cb(uv1[0], uv1[1], context, 1, P1, N1, point_norm_cb, user) < 0)
                return 0;
        } else if (ks_tss_eval2_0_srf_cb(um, vm, context, M, point_cb, user) < 0) {
            return 0;
        } else if (ends_at_vertices && edge->vert[0] && edge->vert[1]) {
            std::memcpy(P0, edge->vert[0]->xyz, sizeof P0);
            std::memcpy(P1, edge->vert[1]->xyz, sizeof P1);
        } else if (ks_tss_eval2_0_srf_cb(uv0[0], uv0[1], context, P0, point_cb, user) < 0 ||
                   ks_tss_eval2_0_srf_cb(uv1[0], uv1[1], context, P1, point_cb, user) < 0) {
            return 0;
        }
    }

    bool cut = false;
    double d[3];
    sub3(P1, P0, d);
    double E = dot3(d, d);
    if (S.use_max_edge_length && E > S.max_edge_length) {
        cut = true;
    } else if (E < KS_tol_dist2) {
        // A closed or collapsed chord: only the middle tells whether the
        // edge is a loop that needs vertices.
        if (S.use_ftol)
            cut = !(ks_v_dist(M, P0, 3) < S.ftol || ks_v_dist(M, P1, 3) < S.ftol);
    } else {
        // h is the distance of the middle from the chord. With a chord of length 10 and r = 0.05,
        // the ratio allows 0.5 plus KS_tol_dist. A non-zero status leaves before the normals are
        // looked at, so it keeps the edge whatever they say.
        double F[3], t;
        int status = 0;
        double h = tss_geom::pt_to_ln3(P0, P1, M, F, &t, &status);
        if (status != 0)
            return 0;
        if (S.use_ftol && h > S.ftol)
            cut = true;
        else if (applies && h > r * std::sqrt(E) + KS_tol_dist)
            cut = true;
        // Each half of the edge is judged on its own: the normal at the
        // middle must stay within the deviation of the normal at both ends.
        else if (S.use_norm_dev && std::min(dot3(N0, NM), dot3(NM, N1)) < S.norm_dev)
            cut = true;
    }
    if (!cut)
        return 0;
    // The wider parameter extent is halved, and a tie goes to v: (0,0)-(2,1) answers 1 with *split
    // = 1, (0,0)-(1,1) answers 2 with *split = 0.5.
    if (std::fabs(uv0[0] - uv1[0]) > std::fabs(uv0[1] - uv1[1])) {
        *split = 0.5 * (uv0[0] + uv1[0]);
        return 1;
    }
    *split = 0.5 * (uv0[1] + uv1[1]);
    return 2;
}

int ks_tss_edge_check_subd_crit(ks_tss_obp *context, ks_tss_edge *edge, ks_tss_setup *setup, double *split)
{
    return ks_tss_edge_check_subd_crit_srf_cb(context, edge, setup, split, nullptr, nullptr, nullptr);
}

int ks_tss_poly_check_subd_crit_srf_cb(ks_tss_obp *context, ks_tss_poly *poly, ks_tss_setup *setup, double umin,
                                       double umax, double vmin, double vmax, double *uc, double *vc,
                                       ks_tss_pt_norm_cb point_norm_cb, void *user)
{
    // The centre is written before the arguments are checked, so the caller has it even when the
    // answer is 0.
    if (uc)
        *uc = 0.5 * (umin + umax);
    if (vc)
        *vc = 0.5 * (vmin + vmax);
    if (!context || !poly || !setup || !context->obj)
        return 0;
    int res = 0;
    if (setup->use_ftol)
        res = ftol_test(context, poly, setup->ftol, umin, umax, vmin, vmax, point_norm_cb, user);
    if (res == 0 && setup->use_chord_height_ratio)
        res = chord_ratio_test(context, poly, setup->chord_height_ratio, umin, umax, vmin, vmax);
    if (res == 0 && setup->use_norm_dev)
        res = normal_test(context, poly, setup->norm_dev, umin, umax, vmin, vmax);
    return res;
}

int ks_tss_poly_check_subd_crit(ks_tss_obp *context, ks_tss_poly *poly, ks_tss_setup *setup, double umin,
                                double umax, double vmin, double vmax, double *uc, double *vc)
{
    return ks_tss_poly_check_subd_crit_srf_cb(context, poly, setup, umin, umax, vmin, vmax, uc, vc, nullptr, nullptr);
}

int ks_tss_poly_check_int_bnd(ks_ob *object, ks_tss_poly *poly, double umin, double umax, double vmin, double vmax,
                              double *u, double *v)
{
    if (u)
        *u = 0.0;
    if (v)
        *v = 0.0;
    if (!poly || !object || !u || !v || ks_id_object(object) != KS_FACE_ID)
        return 0;
    ks_face *face = (ks_face *)object;
    // The boundaries form a ring starting at face->ob, which is treated as the outer one. A ring
    // of one has no holes.
    if (!face->ob || face->ob->next == face->ob)
        return 0;
    ks_tss_edge *last = nullptr;
    if (ks_tss_poly_connect_edges(poly, &last) < 2)
        return 0;

    // The walk below stops as soon as cap entries are stored, which keeps n within these arrays.
    // Entries are made per mesh edge without looking for repeats, so a hole with 12 edges in the
    // polygon takes 12 places and weighs accordingly in the later choice.
    const int cap = 20;
    ks_boundary *bnd[cap];
    double cu[cap], cv[cap];
    int n = 0;
    any_edge(poly, [&](ks_tss_edge *e) {
        ks_ob *teob = nullptr;
        double s0, t0, s1, t1, uv0[2], uv1[2];
        if (!ks_tss_edge_get_te_data(e, &teob, &s0, &t0, &s1, &t1, uv0, uv1) || !teob ||
            ks_id_object(teob) != KS_TEDGE_ID)
            return false;
        ks_boundary *b = ((ks_tedge *)teob)->owner;
        if (!b || b == face->ob)
            return false;
        double mn[3], mx[3];
        if (ks_box_get((ks_ob *)b, mn, mx) != 0)
            return false;
        // The comparisons are strict: a hole whose box touches the cell's border is not taken.
        if (mn[0] > umin && mn[1] > vmin && mx[0] < umax && mx[1] < vmax) {
            bnd[n] = b;
            cu[n] = 0.5 * (mn[0] + mx[0]);
            cv[n] = 0.5 * (mn[1] + mx[1]);
            ++n;
        }
        return n >= cap;
    });
    if (n == 0)
        return 0;
    ks_boundary *chosen = bnd[0];
    if (n > 1) {
        ks_boundary *bu[cap], *bv[cap];
        double lu[cap], lv[cap];
        for (int i = 0; i < n; ++i) {
            bu[i] = bv[i] = bnd[i];
            lu[i] = cu[i];
            lv[i] = cv[i];
        }
        // Descending selection sorts, a later element taken only when
        // strictly greater.
        auto sort_desc = [n](double *val, ks_boundary **b) {
            for (int i = 0; i < n - 1; ++i) {
                int k = i;
                for (int j = i + 1; j < n; ++j)
                    if (val[j] > val[k])
                        k = j;
                std::swap(val[i], val[k]);
                std::swap(b[i], b[k]);
            }
        };
        // Each sort moves the centres and their boundaries together, so index n / 2 names the
        // boundary at the middle of that order: entry 2 of 5, or the smaller centre of two.
        sort_desc(lu, bu);
        sort_desc(lv, bv);
        double su = (lu[n - 1] - lu[0]) / (umax - umin);
        double sv = (lv[n - 1] - lv[0]) / (vmax - vmin);
        chosen = su > sv ? bu[n / 2] : bv[n / 2];
    }
    // The point lies about a third of the way into the box, a little off the middle: a box from
    // 0.2 to 0.8 in both directions gives u = 0.398 and v = 0.404. If the box cannot be had, *u
    // and *v keep their zeros.
    double mn[3], mx[3];
    if (ks_box_get((ks_ob *)chosen, mn, mx) != 0)
        return 0;
    *u = (1.0 - 0.33) * mn[0] + 0.33 * mx[0];
    *v = (1.0 - 0.34) * mn[1] + 0.34 * mx[1];
    return 3;
}
