// Integrals over trimmed regions and faces: rectangles patch by patch, other
// loops as fans of curved triangles from a reference point.
#include "query/face_integrals.h"

#include <cmath>
#include <initializer_list>

#include "object/core/hooks.h"
#include "object/core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "query/integration_internal.h"
#include "topology/boundary/boundary_spans.h"
#include "curve/lines_circles.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "tessellate/face/tss_face.h"
#include "tessellate/query/tss_poly_uv.h"

namespace {

// Integrates a caller's function of (u, v), scalar or vector valued, over one trimming loop or a
// whole face. A loop that traces a rectangle goes to the patch walk in ks_integ; another loop
// becomes a sum of signed triangles, one per curve span, swept from a reference point. A face is
// summed loop by loop when boundary_path allows it, otherwise walk_mesh cuts it into polygons and
// treats each in one of the same two ways. The walkers refill one Fan per span, and it travels as
// the data pointer of fan_fn or fan_vfn. Errors are added up and judged once against the caller's
// tolerances at the end.
constexpr int kRows = 20;

// The trimming edges of a loop in ring order, stopping at a null link or on
// the return to the first; at most limit of them go to visit.
template <class Visit>
int for_each_edge(const ks_boundary *bnd, Visit visit)
{
    int count = 0;
    for (ks_tedge *te = bnd->te0; te; te = te->next) {
        ++count;
        // A non-zero answer from visit ends the walk with -1. The callers here ignore that result
        // and keep the reason in a captured variable instead.
        if (visit(te) != 0)
            return -1;
        if (te->next == bnd->te0)
            break;
    }
    return count;
}

// The start and end point of a 2-D pcurve; false when it has none.
bool pcurve_ends(ks_curve *pc, double S[2], double E[2])
{
    if (!pc || pc->dim != 2 || !pc->bs0)
        return false;
    double dom[2];
    if (ks_domain(pc, dom) != 0)
        return false;
    double P[3] = {0, 0, 0}, Q[3] = {0, 0, 0};
    double *ps[1] = {P}, *qs[1] = {Q};
    // The start is evaluated from the right and the end from the left, so both evaluations stay
    // inside the domain.
    if (ks_eval1_n(dom[0], pc, 1, 0, ps) < 0 || ks_eval1_n(dom[1], pc, -1, 0, qs) < 0)
        return false;
    S[0] = P[0];
    S[1] = P[1];
    E[0] = Q[0];
    E[1] = Q[1];
    // Non-finite ends are refused here because they would spoil the box and the corner comparisons
    // in rect_boundary.
    return std::isfinite(S[0]) && std::isfinite(S[1]) && std::isfinite(E[0]) &&
           std::isfinite(E[1]);
}

// +1 (counter-clockwise) or -1 (clockwise) for a rectangle boundary, +-2 when
// one of its edges has a non-zero pe_tol, 0 otherwise; its (u, v) box goes to
// box {u0, v0, u1, v1}.
int rect_boundary(const ks_boundary *bnd, double box[4])
{
    double S[4][2], E[4][2];
    int n = 0;
    bool ok = true, tolerant = false;
    for_each_edge(bnd, [&](ks_tedge *te) {
        // A fifth edge is turned away before it can write past S and E. The reason for stopping is
        // carried by ok, since the walk's own count is not looked at.
        if (n >= 4 || !te->pedge || !te->pedge->bs0) {
            ok = false;
            return 1;
        }
        const ks_spline *bs = te->pedge->bs0;
        if (bs->m != 1 || bs->n != 1 || !pcurve_ends(te->pedge, S[n], E[n])) {
            ok = false;
            return 1;
        }
        tolerant = tolerant || te->pe_tol != 0.0;
        ++n;
        return 0;
    });
    if (!ok || n != 4)
        return 0;
    // The box is built from the end points alone and starts from the first one, so the min and max
    // below need no artificial start values.
    box[0] = box[2] = S[0][0];
    box[1] = box[3] = S[0][1];
    for (int i = 0; i < 4; ++i)
        for (const double *P : {S[i], E[i]}) {
            box[0] = std::fmin(box[0], P[0]);
            box[2] = std::fmax(box[2], P[0]);
            box[1] = std::fmin(box[1], P[1]);
            box[3] = std::fmax(box[3], P[1]);
        }
    // The corner tolerance grows with the size of the coordinates: for u from 0 to 10 it is 1000 *
    // KS_tol_mach. If both bounds are 0 it is 0, and the <= in at() then still accepts exact
    // matches.
    const double tu = 100.0 * KS_tol_mach * (std::fabs(box[0]) + std::fabs(box[2]));
    const double tv = 100.0 * KS_tol_mach * (std::fabs(box[1]) + std::fabs(box[3]));
    // Corners counter-clockwise from (umin, vmin); side k runs from corner k
    // to corner k + 1.
    const double C[4][2] = {{box[0], box[1]}, {box[2], box[1]}, {box[2], box[3]}, {box[0], box[3]}};
    auto at = [&](const double *P, const double *Q) {
        return std::fabs(P[0] - Q[0]) <= tu && std::fabs(P[1] - Q[1]) <= tv;
    };
    // Counter-clockwise is tried first, then clockwise. Each edge has to claim a side that is
    // still free, so success means the four edges cover four different sides. On the unit square
    // the edge (0,0) to (0,1) fits no side for dir 1, but for dir -1 it is side 3, taken from
    // corner 0 to corner 3.
    for (int dir : {1, -1}) {
        bool used[4] = {false, false, false, false};
        bool all = true;
        for (int i = 0; i < 4 && all; ++i) {
            bool found = false;
            for (int k = 0; k < 4 && !found; ++k) {
                const double *from = dir > 0 ? C[k] : C[(k + 1) % 4];
                const double *to = dir > 0 ? C[(k + 1) % 4] : C[k];
                if (!used[k] && at(S[i], from) && at(E[i], to))
                    used[k] = found = true;
            }
            all = found;
        }
        if (all)
            return tolerant ? 2 * dir : dir;
    }
    return 0;
}

// The fan of one span of a 2-D spline B about R: variables (t, s).
struct Fan {
    // Reference point of all triangles in the fan. It has to stay the same over a closed loop,
    // otherwise the signed parts outside the region no longer cancel.
    double R[2];
    ks_spline *bs;
    double t1; // the span's end: evaluated from the left
    ks_box_integrand_fn fn;
    ks_box_vintegrand_fn vfn;
    // The caller's own data, handed on unchanged to fn or vfn; the integrators themselves receive
    // the Fan as their data pointer.
    void *data;
    int n;
};

// Maps (t, s) to X = (1 - s) R + s P(t), so s = 0 is the reference point and s = 1 the curve. The
// Jacobian is s times the cross product of P - R and P', positive where the curve runs
// counter-clockwise about R. With R = (0,0) and P = (1,t), P' is (0,1) and jac is s; integrated
// over the unit square that gives 1/2, the area of the triangle.
bool fan_point(const Fan &f, const double *x, double X[2], double *jac)
{
    double P[3] = {0, 0, 0}, D[3] = {0, 0, 0};
    double *out[2] = {P, D};
    // At the span's end the curve is evaluated from the left. From the right, the derivative would
    // come from the next span, which may differ at a corner.
    if (ks_eval1_n(x[0], f.bs, x[0] >= f.t1 ? -1 : 1, 1, out) < 0)
        return false;
    const double s = x[1];
    X[0] = (1.0 - s) * f.R[0] + s * P[0];
    X[1] = (1.0 - s) * f.R[1] + s * P[1];
    *jac = s * ((P[0] - f.R[0]) * D[1] - (P[1] - f.R[1]) * D[0]);
    return true;
}

// Scalar integrand for ks_integ_fn3. It has no status to return, so a failed evaluation is
// reported as NAN; a NAN error estimate then fails the test in ks_vinteg_bad_tol.
double fan_fn(const double *x, void *data)
{
    const Fan &f = *static_cast<const Fan *>(data);
    double X[2], jac;
    if (!fan_point(f, x, X, &jac))
        return NAN;
    return f.fn(X, f.data) * jac;
}

// Vector integrand for ks_vsum_Romberg3. A failure of the curve or of the caller's function is
// passed on as 1; otherwise every component is scaled by the one shared Jacobian.
int fan_vfn(const double *x, void *data, double *out)
{
    const Fan &f = *static_cast<const Fan *>(data);
    double X[2], jac;
    if (!fan_point(f, x, X, &jac) || f.vfn(X, f.data, out) != 0)
        return 1;
    for (int c = 0; c < f.n; ++c)
        out[c] *= jac;
    return 0;
}

// The first control point of the loop's first pcurve, Euclidean.
bool loop_start(const ks_boundary *bnd, double R[2])
{
    const ks_tedge *te = bnd->te0;
    if (!te || !te->pedge || !te->pedge->bs0 || !te->pedge->bs0->node0 ||
        !te->pedge->bs0->node0->Pw)
        return false;
    const ks_spline *bs = te->pedge->bs0;
    const double *Pw = bs->node0->Pw;
    // When rat is -1 the stored coordinates carry the weight, found just after them: (2, 4, 2)
    // stands for the point (1, 2). A zero weight gives a non-finite quotient, which the last line
    // refuses.
    const double w = bs->rat == -1 ? Pw[bs->dim] : 1.0;
    R[0] = Pw[0] / w;
    R[1] = Pw[1] / w;
    return std::isfinite(R[0]) && std::isfinite(R[1]);
}

// Integrates the fan of every non-empty span of the loop's pcurves; span(fan,
// lo, hi) integrates one and adds its value.  -1 when a trimming edge has no
// 2-D pcurve, 2 on an abort, else 0.
template <class Span>
int walk_fan(const ks_boundary *bnd, Fan &fan, Span span)
{
    if (!loop_start(bnd, fan.R))
        return -1;
    // The count runs over all edges of the loop, so the abort check comes at spans 0, 10, 20 and
    // so on, whichever edge they belong to. The sums made before a stop are left in place; the
    // caller decides whether to clear them.
    int count = 0, status = 0;
    for_each_edge(bnd, [&](ks_tedge *te) {
        ks_curve *pc = te->pedge;
        if (!pc || pc->dim != 2 || !pc->bs0) {
            status = -1;
            return 1;
        }
        ks_spline *bs = pc->bs0;
        // A pcurve may hold several splines in a ring, so the walk ends on a null link or on the
        // return to the first one.
        do {
            if (bs->dim != 2 || !bs->node0) {
                status = -1;
                return 1;
            }
            ks_cnode *nd = bs->node0;
            for (int k = 0; k < bs->n && nd && nd->next; ++k, nd = nd->next) {
                if (!nd->t || !nd->next->t) {
                    status = -1;
                    return 1;
                }
                const double t0 = *nd->t, t1 = *nd->next->t;
                // Repeated knots give spans of zero length, which add nothing. Written in this
                // form the test also skips a NaN knot.
                if (!(t1 - t0 > 0.0))
                    continue;
                if (count % 10 == 0 && ks_check_abort()) {
                    status = 2;
                    return 1;
                }
                ++count;
                fan.bs = bs;
                fan.t1 = t1;
                const double lo[2] = {t0, 0.0}, hi[2] = {t1, 1.0};
                span(fan, lo, hi);
            }
            bs = bs->next;
        } while (bs && bs != pc->bs0);
        return 0;
    });
    return status;
}

// The surface is reached through the face that owns the boundary. A boundary without an owner
// gives null, which only the rectangle path treats as an error.
ks_surface *surface_of(const ks_boundary *bnd)
{
    return bnd && bnd->owner ? bnd->owner->srf : nullptr;
}

// The non-empty spans of the loop's pcurves, at least 1.
int span_count(const ks_boundary *bnd)
{
    // The result is used as a divisor for the absolute tolerance, hence the lower bound of 1.
    const int n = ks_n_sp_in_bnd(bnd);
    return n > 0 ? n : 1;
}

int scalar_verdict(double value, double err, double abs_tol, double rel_tol)
{
    return ks_vinteg_bad_tol(&value, &err, &abs_tol, &rel_tol, 1);
}

// NaN tolerances are refused up front because no comparison with them holds, so the result could
// never be judged as met. The callers test n first, which keeps this loop within range.
bool bad_tolerances(const double *abs_tol, const double *rel_tol, int n)
{
    if (!abs_tol || !rel_tol)
        return true;
    for (int c = 0; c < n; ++c)
        if (std::isnan(abs_tol[c]) || std::isnan(rel_tol[c]))
            return true;
    return false;
}

// Non-empty patches in the first row and column: true for a single one.
bool single_patch(const ks_surface *srf)
{
    int nu = 0, nv = 0;
    const ks_snode *nd = srf->node0;
    // Only a strictly rising pair of knots counts, so repeated knots do not turn one patch into
    // several: 0, 0, 1, 1 has one non-empty interval.
    for (int i = 0; i < srf->nu && nd && nd->unext; ++i, nd = nd->unext)
        if (nd->u && nd->unext->u && *nd->unext->u > *nd->u)
            ++nu;
    nd = srf->node0;
    for (int j = 0; j < srf->nv && nd && nd->vnext; ++j, nd = nd->vnext)
        if (nd->v && nd->vnext->v && *nd->vnext->v > *nd->v)
            ++nv;
    return nu == 1 && nv == 1;
}

// The boundary path applies: a single patch, or only rectangle boundaries.
// *count receives the number of boundaries.
bool boundary_path(const ks_face *face, int *count)
{
    *count = 0;
    bool all_rect = true;
    // The loop goes on after a boundary that is not a rectangle, because count must cover all of
    // them; it later divides the tolerance. A face without boundaries answers true with a count of
    // 0, and its integral is 0.
    for (ks_boundary *b = face->ob; b; b = b->next) {
        ++*count;
        double box[4];
        all_rect = all_rect && rect_boundary(b, box) != 0;
        if (b->next == face->ob)
            break;
    }
    return all_rect || (face->srf && single_patch(face->srf));
}

} // namespace

extern "C" {

// Answers 0 when every component meets its absolute or its relative tolerance; one of the two is
// enough. A value of 200 with error 0.01 fails an absolute 1e-6 but passes a relative 1e-4, since
// 0.01 <= 0.02. The negated comparisons make a NaN error count as bad.
int ks_vinteg_bad_tol(const double *value, const double *err, const double *abs_tol,
                      const double *rel_tol, int n)
{
    if (!value || !err || !abs_tol || !rel_tol)
        return 1;
    for (int c = 0; c < n; ++c)
        if (!(err[c] <= abs_tol[c]) && !(err[c] <= std::fabs(value[c]) * rel_tol[c]))
            return 1;
    return 0;
}

} // extern "C"

namespace {

// The regions' work; *incomplete is set when part of the region could not be
// integrated (a refused loop, or a patch walk stopped early), so that a sum
// over several loops does not pass as met.
int region(ks_boundary *bnd, ks_box_integrand_fn fn, void *data, ks_surface **srf,
           double abs_tol, double rel_tol, double *value, double *err, bool *incomplete)
{
    *incomplete = true;
    if (value)
        *value = 0.0;
    if (err)
        *err = 0.0;
    ks_surface *surface = surface_of(bnd);
    if (srf)
        *srf = surface;
    if (!bnd || !fn || !value || !err || std::isnan(abs_tol) || std::isnan(rel_tol))
        return 1;
    double box[4];
    const int rect = rect_boundary(bnd, box);
    if (rect != 0) {
        // The patch walk needs the surface for its patches, whereas the fan path below needs only
        // the pcurves.
        if (!surface)
            return 1;
        // The walk is given just the box and knows nothing of the loop's direction, so a clockwise
        // loop (-1 or -2) has its value negated afterwards. The error keeps its sign.
        const int r = ks_integ::srf_box(surface, box, fn, data, abs_tol, rel_tol, value, err);
        if (rect < 0)
            *value = -*value;
        // A walk that stopped early holds only part of the region.
        if (r != 0)
            return r;
        *incomplete = false;
        return scalar_verdict(*value, *err, abs_tol, rel_tol);
    }
    // Each span gets an equal part, so 1e-6 over 4 spans is 2.5e-7 each and the summed errors can
    // still meet the whole. An absolute tolerance of zero or less is passed on unchanged.
    const double span_tol = abs_tol > 0.0 ? abs_tol / span_count(bnd) : abs_tol;
    Fan fan{};
    fan.fn = fn;
    fan.data = data;
    fan.n = 1;
    const int r = walk_fan(bnd, fan, [&](Fan &f, const double *lo, const double *hi) {
        double v = 0.0, e = 0.0;
        // The integrator's own verdict is dropped: one span may miss its part while another stays
        // well below, so only the totals are judged.
        ks_integ_fn3(fan_fn, &f, lo, hi, 2, span_tol, rel_tol, kRows, &v, &e);
        *value += v;
        *err += e;
    });
    if (r == 2)
        return 2;
    // Spans before the faulty edge may already have been added, so the sums are cleared rather
    // than returned as part of a region.
    if (r < 0) {
        *value = *err = 0.0;
        return 1;
    }
    *incomplete = false;
    return scalar_verdict(*value, *err, abs_tol, rel_tol);
}

int vregion(ks_boundary *bnd, ks_box_vintegrand_fn fn, void *data, ks_surface **srf,
            const double *abs_tol, const double *rel_tol, double *value, double *err, int n,
            bool *incomplete)
{
    *incomplete = true;
    // The bound on n protects the fixed-size arrays below; nothing may be written to the outputs
    // before it is known to hold.
    const bool sized = n >= 1 && n <= KS_INTEG_MAX_COMPS;
    if (value && err && sized)
        for (int c = 0; c < n; ++c)
            value[c] = err[c] = 0.0;
    ks_surface *surface = surface_of(bnd);
    if (srf)
        *srf = surface;
    if (!bnd || !fn || !value || !err || !sized || bad_tolerances(abs_tol, rel_tol, n))
        return 1;
    double box[4];
    const int rect = rect_boundary(bnd, box);
    if (rect != 0) {
        if (!surface)
            return 1;
        const int r = ks_integ::srf_box_v(surface, box, fn, data, abs_tol, rel_tol, value, err, n);
        if (rect < 0)
            for (int c = 0; c < n; ++c)
                value[c] = -value[c];
        if (r != 0)
            return r;
        *incomplete = false;
        return ks_vinteg_bad_tol(value, err, abs_tol, rel_tol, n);
    }
    double span_tol[KS_INTEG_MAX_COMPS];
    const int spans = span_count(bnd);
    for (int c = 0; c < n; ++c)
        span_tol[c] = abs_tol[c] / spans;
    Fan fan{};
    fan.vfn = fn;
    fan.data = data;
    fan.n = n;
    const int r = walk_fan(bnd, fan, [&](Fan &f, const double *lo, const double *hi) {
        double v[KS_INTEG_MAX_COMPS], e[KS_INTEG_MAX_COMPS];
        ks_vsum_Romberg3(fan_vfn, &f, lo, hi, 2, n, span_tol, rel_tol, kRows, v, e);
        for (int c = 0; c < n; ++c) {
            value[c] += v[c];
            // The magnitude is taken so that error estimates of opposite sign cannot cancel in the
            // sum.
            err[c] += std::fabs(e[c]);
        }
    });
    if (r == 2)
        return 2;
    if (r < 0) {
        for (int c = 0; c < n; ++c)
            value[c] = err[c] = 0.0;
        return 1;
    }
    *incomplete = false;
    return ks_vinteg_bad_tol(value, err, abs_tol, rel_tol, n);
}

} // namespace

namespace {

// The polygon's (u, v) box {u0, v0, u1, v1} and whether the polygon is that
// box: four edges starting on its four corners counter-clockwise.
bool poly_rectangle(ks_tss_poly *poly, double box[4])
{
    // The query takes its outputs as both u bounds, then both v bounds, while box is ordered u0,
    // v0, u1, v1. The box is filled even when the answer is false, and walk_mesh relies on that.
    ks_tss_poly_get_uv_maxmin(poly, &box[0], &box[2], &box[1], &box[3]);
    if (poly->num_edge != 4)
        return false;
    const double C[4][2] = {{box[0], box[1]}, {box[2], box[1]}, {box[2], box[3]}, {box[0], box[3]}};
    ks_tss_edge *e = poly->edge;
    // The polygon may start at any corner, so the first edge fixes the offset: a start at (u1, v0)
    // gives k0 = 1, and the edges must then start at corners 1, 2, 3 and 0.
    int k0 = -1;
    for (int k = 0; k < 4; ++k)
        if (std::fabs(e->end[0].u - C[k][0]) <= KS_tol_knot && std::fabs(e->end[0].v - C[k][1]) <= KS_tol_knot)
            k0 = k;
    if (k0 < 0)
        return false;
    for (int i = 0; i < 4; ++i, e = e->pnext) {
        const double *c = C[(k0 + i) % 4];
        if (!(std::fabs(e->end[0].u - c[0]) <= KS_tol_knot && std::fabs(e->end[0].v - c[1]) <= KS_tol_knot))
            return false;
    }
    return true;
}

// The face cut by the tessellator into one polygon per patch cell, walked
// polygon by polygon: rect(box, share) integrates a rectangle polygon by the
// patch walk, span(fan, lo, hi, share, sign) one span of a polygon edge's
// curve as a fan about the centre of the polygon's (u, v) box; both add to
// the sums, share scaling the caller's absolute tolerance.  0 done, 1 no
// mesh could be had, 2 aborted.
template <class Rect, class Span>
int walk_mesh(ks_face *face, Fan &fan, Rect rect, Span span)
{
    ks_tss_setup *setup = ks_tss_fetch_setup();
    if (!setup)
        return 1;
    ks_tss_setup_output_type(setup, 1);
    ks_tss_setup_ini_mesh_isoparam(setup, 3, 1, 0.0, 3, 1, 0.0);
    KS_TSS_MESH *mesh = nullptr;
    const int code = ks_tss_face(reinterpret_cast<ks_ob *>(face), setup, &mesh);
    // The setup is given back as soon as the mesh has been asked for, so none of the exits below
    // has to deal with it.
    ks_tss_return_setup(&setup);
    double dom[4];
    if (code != 0 || !mesh || ks_domain(reinterpret_cast<ks_ob *>(face->srf), dom) != 0) {
        ks_tss_return_mesh(&mesh);
        return 1;
    }
    const double domain_area = (dom[1] - dom[0]) * (dom[3] - dom[2]);
    ks_curve *line = nullptr;
    int status = 0, spans = 0;
    ks_tss_poly *p = mesh->poly;
    for (int i = 0; i < mesh->num_poly && p && status == 0; ++i, p = p->next) {
        if (p->num_edge <= 0 || !p->edge)
            continue;
        double box[4];
        const bool is_rect = poly_rectangle(p, box);
        // The share is the box's part of the parameter domain: a 0.5 by 0.5 box in a unit domain
        // gets about 0.25. The small addend keeps the divisor from being zero.
        const double share = (box[2] - box[0]) * (box[3] - box[1]) / (domain_area + 1e-6);
        if (is_rect) {
            // Only an abort stops the walk. A rectangle that missed its tolerance has still been
            // added, and its error counts in the final verdict.
            if (rect(box, share) == 2)
                status = 2;
            continue;
        }
        fan.R[0] = 0.5 * (box[0] + box[2]);
        fan.R[1] = 0.5 * (box[1] + box[3]);
        // Dividing by one more than the number of edges keeps their sum below the polygon's share:
        // five edges with a share of 0.12 get 0.02 each.
        const double edge_share = share / (p->num_edge + 1);
        ks_tss_edge *e = p->edge;
        for (int j = 0; j < p->num_edge && status == 0; ++j, e = e->pnext) {
            ks_ob *te = nullptr;
            double s0, t0, s1, t1, uv0[2], uv1[2];
            ks_tss_edge_get_te_data(e, &te, &s0, &t0, &s1, &t1, uv0, uv1);
            ks_curve *crv = nullptr;
            double c, d;
            // An edge that lies on a trimming edge is integrated along the pcurve itself, between
            // the parameters of its two ends, so the region's border is not replaced by chords.
            // Other edges are straight lines between their end points.
            if (te && reinterpret_cast<ks_tedge *>(te)->pedge) {
                crv = reinterpret_cast<ks_tedge *>(te)->pedge;
                c = s0;
                d = s1;
            } else {
                const double P[2] = {e->end[0].u, e->end[0].v}, Q[2] = {e->end[1].u, e->end[1].v};
                const double du = Q[0] - P[0], dv = Q[1] - P[1];
                if (std::sqrt(du * du + dv * dv) <= KS_tol_dist)
                    continue;
                // One line curve serves all straight edges: it is made at the first need, and
                // afterwards only its two end control points are overwritten. Boxes held for the
                // previous position no longer fit and must not stay with the curve.
                if (!line) {
                    line = ks_crv_line_t2pt(0.0, 1.0, P, Q, 2);
                    if (!line) {
                        status = 1;
                        break;
                    }
                } else {
                    ks_spline *bs = line->bs0;
                    for (int k = 0; k < 2; ++k) {
                        bs->node0->Pw[k] = P[k];
                        bs->noden->Pw[k] = Q[k];
                    }
                    if (bs->box)
                        ks_db_mmbox(&bs->box, 2);
                    if (line->box)
                        ks_db_mmbox(&line->box, 2);
                }
                crv = line;
                c = 0.0;
                d = 1.0;
            }
            // A piece run against its curve's direction sweeps the other way.
            const double sign = d < c ? -1.0 : 1.0;
            // The limits are put in rising order, since the span loop needs a < b; the direction
            // survives only in sign. With c = 0.8 and d = 0.2 the range is 0.2 to 0.8 with sign
            // -1, and a knot at 0.5 splits it into two pieces.
            const double lo_t = d < c ? d : c, hi_t = d < c ? c : d;
            ks_spline *bs = crv->bs0;
            do {
                ks_cnode *nd = bs->node0;
                for (int k = 0; k < bs->n && nd && nd->next && status == 0; ++k, nd = nd->next) {
                    const double a = *nd->t > lo_t ? *nd->t : lo_t;
                    const double b = *nd->next->t < hi_t ? *nd->next->t : hi_t;
                    if (!(b - a > 0.0))
                        continue;
                    if (spans % 10 == 0 && ks_check_abort()) {
                        // The break leaves just the innermost loop; the outer loops end because
                        // each tests status, so the clean-up at the end is still reached.
                        status = 2;
                        break;
                    }
                    ++spans;
                    fan.bs = bs;
                    // This is the knot, not the clipped end b: evaluation from the left matters
                    // only where the next span begins.
                    fan.t1 = *nd->next->t;
                    const double lo[2] = {a, 0.0}, hi[2] = {b, 1.0};
                    span(fan, lo, hi, edge_share, sign);
                }
                bs = bs->next;
            } while (bs && bs != crv->bs0 && status == 0);
        }
    }
    // The line belongs to this function. The fan's bs may still point into it, so the fan must not
    // be evaluated once the walk has returned.
    if (line)
        ks_delete(reinterpret_cast<ks_ob **>(&line));
    ks_tss_return_mesh(&mesh);
    return status;
}

// Adds onto value and err, so the caller must have set them to zero and checked its arguments. If
// the walk fails or is aborted both are cleared, and the walk's code is returned.
int face_mesh(ks_face *face, ks_box_integrand_fn fn, void *data, double abs_tol, double rel_tol, double *value,
              double *err)
{
    Fan fan{};
    fan.fn = fn;
    fan.data = data;
    fan.n = 1;
    const int r = walk_mesh(
        face, fan,
        [&](const double box[4], double share) {
            double v = 0.0, e = 0.0;
            const int w = ks_integ::srf_box(face->srf, box, fn, data, abs_tol * share, rel_tol, &v, &e);
            *value += v;
            *err += e;
            return w;
        },
        [&](Fan &f, const double *lo, const double *hi, double share, double sign) {
            double v = 0.0, e = 0.0;
            const double tol = abs_tol > 0.0 ? abs_tol * share : abs_tol;
            ks_integ_fn3(fan_fn, &f, lo, hi, 2, tol, rel_tol, kRows, &v, &e);
            *value += sign * v;
            *err += e;
        });
    if (r != 0) {
        *value = *err = 0.0;
        return r;
    }
    return scalar_verdict(*value, *err, abs_tol, rel_tol);
}

// Vector counterpart of face_mesh with the same demands on the caller; n must also be within
// KS_INTEG_MAX_COMPS, because the lambdas keep their parts in arrays of that size.
int vface_mesh(ks_face *face, ks_box_vintegrand_fn fn, void *data, const double *abs_tol, const double *rel_tol,
               double *value, double *err, int n)
{
    Fan fan{};
    fan.vfn = fn;
    fan.data = data;
    fan.n = n;
    const int r = walk_mesh(
        face, fan,
        [&](const double box[4], double share) {
            double v[KS_INTEG_MAX_COMPS], e[KS_INTEG_MAX_COMPS], tol[KS_INTEG_MAX_COMPS];
            for (int c = 0; c < n; ++c)
                tol[c] = abs_tol[c] * share;
            const int w = ks_integ::srf_box_v(face->srf, box, fn, data, tol, rel_tol, v, e, n);
            for (int c = 0; c < n; ++c) {
                value[c] += v[c];
                err[c] += std::fabs(e[c]);
            }
            return w;
        },
        [&](Fan &f, const double *lo, const double *hi, double share, double sign) {
            double v[KS_INTEG_MAX_COMPS], e[KS_INTEG_MAX_COMPS], tol[KS_INTEG_MAX_COMPS];
            for (int c = 0; c < n; ++c)
                tol[c] = abs_tol[c] * share;
            ks_vsum_Romberg3(fan_vfn, &f, lo, hi, 2, n, tol, rel_tol, kRows, v, e);
            for (int c = 0; c < n; ++c) {
                value[c] += sign * v[c];
                err[c] += std::fabs(e[c]);
            }
        });
    if (r != 0) {
        for (int c = 0; c < n; ++c)
            value[c] = err[c] = 0.0;
        return r;
    }
    return ks_vinteg_bad_tol(value, err, abs_tol, rel_tol, n);
}

} // namespace

extern "C" {

int ks_integ_bnd_rgn(ks_boundary *bnd, ks_box_integrand_fn fn, void *data, ks_surface **srf,
                     double abs_tol, double rel_tol, double *value, double *err)
{
    // The flag can be dropped here: whenever region leaves it set, its return code is already
    // non-zero.
    bool incomplete = false;
    return region(bnd, fn, data, srf, abs_tol, rel_tol, value, err, &incomplete);
}

int ks_vintgr_bndry_rgn(ks_boundary *bnd, ks_box_vintegrand_fn fn, void *data, ks_surface **srf,
                        const double *abs_tol, const double *rel_tol, double *value, double *err,
                        int n)
{
    bool incomplete = false;
    return vregion(bnd, fn, data, srf, abs_tol, rel_tol, value, err, n, &incomplete);
}

// Loops are added with the sign of their direction, so holes subtract when they run clockwise: for
// the integrand 1, a counter-clockwise 4 by 4 square with a clockwise 1 by 1 hole gives 16 - 1 =
// 15. On the loop-by-loop path an abort returns 2 at once, with the sums of the loops finished
// before it.
int ks_integ_face(ks_face *face, ks_box_integrand_fn fn, void *data, ks_surface **srf,
                  double abs_tol, double rel_tol, int orient, double *value, double *err)
{
    if (value)
        *value = 0.0;
    if (err)
        *err = 0.0;
    if (srf)
        *srf = face ? face->srf : nullptr;
    if (!face || !fn || !value || !err || std::isnan(abs_tol) || std::isnan(rel_tol))
        return 1;
    int count = 0;
    if (!boundary_path(face, &count))
        return face_mesh(face, fn, data, abs_tol, rel_tol, value, err);
    const double tol = abs_tol > 0.0 && count > 0 ? abs_tol / count : abs_tol;
    bool missing = false;
    for (ks_boundary *b = face->ob; b; b = b->next) {
        double v = 0.0, e = 0.0;
        bool incomplete = false;
        // A 1 from region does not end the sum, as it may only mean that this loop missed its part
        // of the tolerance. The flag tells that case from a loop that was not fully integrated.
        if (region(b, fn, data, nullptr, tol, rel_tol, &v, &e, &incomplete) == 2)
            return 2;
        missing = missing || incomplete;
        *value += v;
        *err += e;
        if (b->next == face->ob)
            break;
    }
    // The orientation flag turns the value to the face's side.
    if (orient && face->flipnorm)
        *value = -*value;
    return missing ? 1 : scalar_verdict(*value, *err, abs_tol, rel_tol);
}

int ks_vintgr_face(ks_face *face, ks_box_vintegrand_fn fn, void *data, ks_surface **srf,
                   const double *abs_tol, const double *rel_tol, int orient, double *value,
                   double *err, int n)
{
    const bool sized = n >= 1 && n <= KS_INTEG_MAX_COMPS;
    if (value && err && sized)
        for (int c = 0; c < n; ++c)
            value[c] = err[c] = 0.0;
    if (srf)
        *srf = face ? face->srf : nullptr;
    if (!face || !fn || !value || !err || !sized || bad_tolerances(abs_tol, rel_tol, n))
        return 1;
    int count = 0;
    if (!boundary_path(face, &count))
        return vface_mesh(face, fn, data, abs_tol, rel_tol, value, err, n);
    double tol[KS_INTEG_MAX_COMPS];
    for (int c = 0; c < n; ++c)
        tol[c] = count > 0 ? abs_tol[c] / count : abs_tol[c];
    bool missing = false;
    for (ks_boundary *b = face->ob; b; b = b->next) {
        double v[KS_INTEG_MAX_COMPS], e[KS_INTEG_MAX_COMPS];
        bool incomplete = false;
        // Early exits of vregion leave v and e zeroed or partly summed, never unset, because the
        // pointers and n have been checked above; adding them below is therefore well defined.
        if (vregion(b, fn, data, nullptr, tol, rel_tol, v, e, n, &incomplete) == 2)
            return 2;
        missing = missing || incomplete;
        for (int c = 0; c < n; ++c) {
            value[c] += v[c];
            err[c] += e[c];
        }
        if (b->next == face->ob)
            break;
    }
    // Only the values turn with the orientation; the errors are magnitudes and stay as they are,
    // so the verdict does not depend on the flip.
    if (orient && face->flipnorm)
        for (int c = 0; c < n; ++c)
            value[c] = -value[c];
    return missing ? 1 : ks_vinteg_bad_tol(value, err, abs_tol, rel_tol, n);
}

} // extern "C"
