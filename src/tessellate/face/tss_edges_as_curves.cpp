// Face borders that follow the edge curves.
#include "object/parametric/curve_domain_internal.h"
#include "tessellate/face/tss_edges_as_curves.h"

#include <cmath>

#include "eval/arc_length.h"
#include "eval/knot_insertion.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "curve/procedural/iso_curve.h"
#include "tessellate/edit/tss_mesh_edit.h"
#include "tessellate/tss_eval_context.h"
#include "object/topology/topology_records.h"

namespace {

// Kept apart from -1: a curve that cannot be fitted only leaves its own mesh edges alone, while
// this value ends the whole run and goes back to the caller.
constexpr int kMemory = -2;

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// An object without a box counts as size 0, so the size tests against KS_tol_dist below skip it.
double box_diagonal(ks_ob *ob)
{
    ks_mmbox *b = ob ? ks_box(ob) : nullptr;
    if (!b || !b->min || !b->max)
        return 0.0;
    double s = 0.0;
    for (int k = 0; k < 3; ++k)
        s += (b->max[k] - b->min[k]) * (b->max[k] - b->min[k]);
    return std::sqrt(s);
}

// A point with a coordinate that is not finite counts as a failure even when the evaluator reports
// success.
bool eval(ks_ob *c, double t, double *P)
{
    return ks_eval1_0(t, c, P) >= 0 && std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]);
}

// The polyline: a degree-1 spline sharing the curve's parametrisation.
struct Polyline {
    // Borrowed, so the curve must outlive the polyline; bs is owned and goes with the destructor.
    // Pass a Polyline by reference, since a copy would delete the same spline twice.
    ks_ob *curve = nullptr;
    ks_spline *bs = nullptr;
    // tau bounds the distance between chord and curve, sigma that distance divided by the chord's
    // length, and a chord must keep both. With sigma 0.1 a chord of length 2 may stray by 0.2 at
    // most, even if tau is larger.
    double tau = 0.0, sigma = 1.0;

    ~Polyline()
    {
        if (bs)
            ks_delete(reinterpret_cast<ks_ob **>(&bs));
    }

    // A vertex at t: 0 done (or t already a vertex, or outside), -1 the
    // curve cannot be evaluated, kMemory the knot cannot be inserted.
    int vertex(double t)
    {
        const double a = *bs->node0->t, b = *bs->noden->t;
        if (!(t > a + KS_tol_knot && t < b - KS_tol_knot))
            return 0;
        for (ks_cnode *n = bs->node0; n; n = n->next)
            if (std::fabs(*n->t - t) <= KS_tol_knot)
                return 0;
        // The point is evaluated before the knot goes in, so a failed evaluation leaves the
        // polyline as it was.
        double P[3];
        if (!eval(curve, t, P))
            return -1;
        if (ks_bs_add_kn(t, 1, bs) <= 0)
            return kMemory;
        // The inserted knot alone does not change the shape: its node lies on the old chord. As
        // the spline has degree 1 its control points are its vertices, so writing P into the new
        // node bends the polyline onto the curve.
        for (ks_cnode *n = bs->node0; n; n = n->next)
            if (std::fabs(*n->t - t) <= KS_tol_knot) {
                for (int k = 0; k < 3; ++k)
                    n->Pw[k] = P[k];
                break;
            }
        return 0;
    }
};

// Where the curve crosses the plane through X perpendicular to the unit D,
// searched on [t0, t1]; false when the search fails.
bool plane_crossing(ks_ob *c, double t0, double t1, const double *X, const double *D, double *out)
{
    double P[3];
    // The signed distance of the curve's point at t from the plane, positive on the side D points
    // to. It is a true distance only because D has unit length.
    auto F = [&](double t, double *f) {
        if (!eval(c, t, P))
            return false;
        const double V[3] = {P[0] - X[0], P[1] - X[1], P[2] - X[2]};
        *f = dot3(V, D);
        return true;
    };
    double a = t0, fa = 0.0;
    if (!F(a, &fa))
        return false;
    bool found = false;
    double b = a, fb = fa;
    // The range is cut into fifths to find a change of sign. Distances -1, -0.4 and 0.3 at t0 and
    // the first two cuts bracket the crossing between those cuts. A start already in the plane is
    // not taken as the crossing: the search goes on until the curve has left the plane.
    for (int k = 1; k <= 5; ++k) {
        const double tk = (k == 5) ? t1 : t0 + (t1 - t0) * k / 5.0;
        double fk;
        if (!F(tk, &fk))
            return false;
        // A crossing right at a cut point is that point.
        if (std::fabs(fk) < KS_tol_dist && std::fabs(fa) > KS_tol_dist) {
            *out = tk;
            return true;
        }
        if (std::fabs(fa) > KS_tol_dist && std::fabs(fk) > KS_tol_dist && (fa < 0.0) != (fk < 0.0)) {
            b = tk;
            fb = fk;
            found = true;
            break;
        }
        a = tk;
        fa = fk;
    }
    if (!found)
        return false;
    // Four halvings shrink the bracket from a fifth of the range to an eightieth, which gives the
    // Newton steps below a close start.
    for (int k = 0; k < 4; ++k) {
        if (std::fabs(fa) < KS_tol_dist) {
            *out = a;
            return true;
        }
        if (std::fabs(fb) < KS_tol_dist) {
            *out = b;
            return true;
        }
        const double m = 0.5 * (a + b);
        double fm;
        if (!F(m, &fm))
            return false;
        if (std::fabs(fm) < KS_tol_dist) {
            *out = m;
            return true;
        }
        if ((fm < 0.0) == (fa < 0.0)) {
            a = m;
            fa = fm;
        } else {
            b = m;
            fb = fm;
        }
    }
    const double lo = a < b ? a : b, hi = a < b ? b : a;
    double t = 0.5 * (a + b);
    // Newton's step divides the distance still missing along D by the tangent's component along D:
    // 0.2 missing at a rate of 4 moves t by 0.05. A tangent lying in the plane gives no step and
    // fails. Clamping to the bracket keeps t from running off to another crossing.
    for (int k = 0; k < 4; ++k) {
        double Q[3], T[3];
        if (ks_eval1_1(t, c, Q, T) < 0)
            return false;
        const double V[3] = {X[0] - Q[0], X[1] - Q[1], X[2] - Q[2]};
        const double g = dot3(V, D);
        if (std::fabs(g) < KS_tol_dist)
            break;
        const double d = dot3(T, D);
        if (!(std::fabs(d) >= 10.0 * KS_tol_mach))
            return false;
        t += g / d;
        if (!std::isfinite(t))
            return false;
        if (t < lo)
            t = lo;
        if (t > hi)
            t = hi;
    }
    *out = t;
    return true;
}

// 1 accepted, 0 rejected, -1 the search failed.
int accept(Polyline &pl, double t0, double t1, const double *P0, const double *P1, const double *D, double g)
{
    // The curve is compared with the chord at its sixths, each time in the plane perpendicular to
    // the chord there. The distance is therefore measured straight across the chord and does not
    // depend on how the curve's parameter runs. The caller must pass g, the chord's length, above
    // zero.
    for (int i = 1; i <= 5; ++i) {
        const double f = i / 6.0;
        const double X[3] = {P0[0] + f * (P1[0] - P0[0]), P0[1] + f * (P1[1] - P0[1]), P0[2] + f * (P1[2] - P0[2])};
        double t, C[3];
        if (!plane_crossing(pl.curve, t0, t1, X, D, &t) || !eval(pl.curve, t, C))
            return -1;
        const double V[3] = {C[0] - X[0], C[1] - X[1], C[2] - X[2]};
        const double d = std::sqrt(dot3(V, V));
        if (d > pl.tau || d / g > pl.sigma)
            return 0;
    }
    return 1;
}

// 0 the span is done, 1 the depth ran out, -1 failure; *mem set when a
// knot could not be inserted.
int refine_span(Polyline &pl, double t0, double t1, const double *P0, const double *P1, int depth, bool *mem)
{
    // Depths 0 to 10 may each halve the span, so one span ends in at most 2048 pieces.
    if (depth > 10)
        return 1;
    const double Q[3] = {0.5 * (P0[0] + P1[0]), 0.5 * (P0[1] + P1[1]), 0.5 * (P0[2] + P1[2])};
    double D[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
    const double g = std::sqrt(dot3(D, D));
    // The ends coincide, as on a closed curve, so there is no chord to give a direction. The sum
    // of the end tangents stands in, the second one turned round when they oppose so that they do
    // not cancel. On a full circle the tangents agree, and the plane through the start meets the
    // curve again at the opposite point. Such a span is split without an acceptance test.
    if (g < 0.01 * KS_tol_dist) {
        double T0[3], T1[3], X[3];
        if (ks_eval1_0tk(t0, pl.curve, 0, X, T0, nullptr) < 0 || ks_eval1_0tk(t1, pl.curve, 0, X, T1, nullptr) < 0)
            return -1;
        const double sgn = dot3(T0, T1) < 0.0 ? -1.0 : 1.0;
        for (int k = 0; k < 3; ++k)
            D[k] = T0[k] + sgn * T1[k];
        const double l = std::sqrt(dot3(D, D));
        if (!(l >= 0.01 * KS_tol_dist))
            return -1;
        for (int k = 0; k < 3; ++k)
            D[k] /= l;
    } else {
        for (int k = 0; k < 3; ++k)
            D[k] /= g;
        // A chord whose test cannot be carried out ends here like an accepted one; only a chord
        // measured as too far off goes on to be split.
        if (accept(pl, t0, t1, P0, P1, D, g) != 0)
            return 0;
    }
    // The split point must lie clearly inside the span. Nearer to an end, vertex would add nothing
    // and the recursion would get the same span again.
    double t, P[3];
    if (!plane_crossing(pl.curve, t0, t1, Q, D, &t) || !(t > t0 + KS_tol_knot && t < t1 - KS_tol_knot) ||
        !eval(pl.curve, t, P))
        return -1;
    const int r = pl.vertex(t);
    if (r == kMemory)
        *mem = true;
    if (r != 0)
        return -1;
    // Both halves are refined even when the first one fails; the results are joined afterwards.
    const int a = refine_span(pl, t0, t, P0, P, depth + 1, mem);
    const int b = refine_span(pl, t, t1, P, P1, depth + 1, mem);
    if (a < 0 || b < 0)
        return -1;
    return (a == 0 && b == 0) ? 0 : 1;
}

// The polyline of curve (a curve of 3-D splines): 0 built, -1 it cannot be
// fitted, kMemory when memory runs out.
int build_polyline(Polyline &pl, ks_curve *crv, int type, int n)
{
    ks_ob *c = reinterpret_cast<ks_ob *>(crv);
    pl.curve = c;
    double dom[2];
    if (!crv || !crv->bs0 || ks::curve_domain(c, dom) != 0 || !(dom[1] > dom[0]))
        return -1;
    double P0[3], P1[3];
    if (!eval(c, dom[0], P0) || !eval(c, dom[1], P1))
        return -1;
    // The polyline starts as one chord. Its two knots become the ends of the curve's domain, so a
    // curve parameter held by a mesh vertex can later be evaluated on the polyline directly.
    pl.bs = ks_bld_bs_Bez(3, 0, 1, 0, 0);
    if (!pl.bs)
        return kMemory;
    *pl.bs->node0->t = dom[0];
    *pl.bs->noden->t = dom[1];
    for (int k = 0; k < 3; ++k) {
        pl.bs->node0->Pw[k] = P0[k];
        pl.bs->noden->Pw[k] = P1[k];
    }
    const double a = dom[0], b = dom[1];
    bool corners = true;
    int r = 0;
    // type chooses the starting vertices: 0 and 1 cut the curve into n pieces of equal length, 2
    // into n equal parameter steps, 3 cuts each knot span into n steps. A curve of length 8 with n
    // = 4 gets vertices at lengths 2, 4 and 6 in the first case. Any other type starts from the
    // corners alone.
    if (type == 0 || type == 1) {
        if (n < 2) {
            corners = false;
        } else {
            const double tol = 0.001 * box_diagonal(c);
            int bad = 0;
            const double L = ks_len_crv(crv, tol, &bad);
            if (!(L > 0.0) || !std::isfinite(L))
                return -1;
            for (int j = 1; j < n && r == 0; ++j) {
                double P[3], t = 0.0;
                int err = 0;
                if (ks_crvp_fs_crv(crv, j * L / n, tol, P, &t, &err) == 0 || err)
                    return -1;
                r = pl.vertex(t);
            }
        }
    } else if (type == 2) {
        for (int j = 1; j < n && r == 0; ++j)
            r = pl.vertex(a + j * (b - a) / n);
    } else if (type == 3) {
        // Here every inner knot and every joint between splines becomes a vertex, so a separate
        // search for corners would add nothing.
        corners = false;
        ks_spline *s = crv->bs0;
        for (int i = 0; i < crv->nbs && r == 0; ++i, s = s->next) {
            for (ks_cnode *x = s->node0; x && x != s->noden && r == 0; x = x->next) {
                ks_cnode *y = x->next;
                // y becomes the next node with a different knot, so repeated knots do not make
                // empty spans. Knots 0, 0, 1, 1 with n = 2 give one span and a vertex at 0.5.
                while (y && y != s->noden && *y->t == *x->t)
                    y = y->next;
                if (!y || *y->t == *x->t)
                    continue;
                const double k0 = *x->t, k1 = *y->t;
                if (!(i == 0 && x == s->node0))
                    r = pl.vertex(k0);
                for (int j = 1; j < n && r == 0; ++j)
                    r = pl.vertex(k0 + j * (k1 - k0) / n);
                // x moves to the last node before y, so that the loop's own step lands on y, the
                // start of the next span.
                while (x->next != y)
                    x = x->next;
            }
        }
    }
    if (r != 0)
        return r;
    // Knots and joints where the tangent direction breaks become vertices, so that no chord cuts
    // across a corner. The curve's start is a vertex already, and a repeated knot is tested once.
    if (corners) {
        ks_spline *s = crv->bs0;
        for (int i = 0; i < crv->nbs && r == 0; ++i, s = s->next)
            for (ks_cnode *x = s->node0; x && x != s->noden && r == 0; x = x->next) {
                if (i == 0 && x == s->node0)
                    continue;
                if (x != s->node0 && *x->t == *x->prev->t)
                    continue;
                if (!ks_q_G1_at_t(c, *x->t, KS_tol_parall))
                    r = pl.vertex(*x->t);
            }
        if (r != 0)
            return r;
    }
    bool mem = false;
    // Refining inserts nodes between x and y, so the span's end is remembered by its knot. If the
    // span from 0 to 1 gains vertices at 0.25 and 0.5, x moves on past both to 1. A span that
    // fails or runs out of depth ends the loop, and the vertices placed so far stay.
    for (ks_cnode *x = pl.bs->node0; x && x != pl.bs->noden;) {
        ks_cnode *y = x->next;
        const double t0 = *x->t, t1 = *y->t;
        double Q0[3], Q1[3];
        for (int k = 0; k < 3; ++k) {
            Q0[k] = x->Pw[k];
            Q1[k] = y->Pw[k];
        }
        if (refine_span(pl, t0, t1, Q0, Q1, 0, &mem) != 0)
            break;
        while (x != pl.bs->noden && *x->t < t1 - 0.5 * KS_tol_knot)
            x = x->next;
    }
    if (mem)
        return kMemory;
    ks_box(reinterpret_cast<ks_ob *>(pl.bs));
    return 0;
}

// Both ends must name te: an edge that meets it at one end only does not run along it.
bool on_te(ks_tss_edge *e, ks_tedge *te)
{
    return e->end[0].obj == reinterpret_cast<ks_ob *>(te) && e->end[1].obj == reinterpret_cast<ks_ob *>(te);
}

// The side k (0 v-min, 1 u-max, 2 v-max, 3 u-min) of the domain dom.
bool on_side(const ks_tss_edge *e, int k, const double *dom)
{
    // dom holds u-min, u-max, v-min and v-max in that order. Both ends must lie on the side's
    // line.
    for (int j = 0; j < 2; ++j) {
        const double x = (k == 1 || k == 3) ? e->end[j].u : e->end[j].v;
        const double line = k == 0 ? dom[2] : k == 1 ? dom[1] : k == 2 ? dom[3] : dom[0];
        if (std::fabs(x - line) > KS_tol_knot)
            return false;
    }
    return true;
}

// Moves every polygon for which has(poly) to the front of the ring, the
// last one found first; the number moved.
template <class Has> int to_front(KS_TSS_MESH *mesh, Has has)
{
    int c = 0;
    ks_tss_poly *p = mesh->poly;
    const int n = mesh->num_poly;
    for (int i = 0; i < n && p; ++i) {
        // The successor is read before the move changes the links. Each match becomes the head of
        // the ring, so treat finds all matches in the first c places.
        ks_tss_poly *next = p->next;
        if (has(p)) {
            ks_tss_poly_extract_from_mesh(p, mesh);
            ks_tss_mesh_add_poly(mesh, p);
            mesh->poly = p;
            ++c;
        }
        p = next;
    }
    return c;
}

// Shared by trimming edges and surface sides: on picks the mesh edges along the curve, param gives
// the curve parameter at an edge's end, split adds a vertex. A negative answer from split is
// passed on as kMemory whatever its cause.
template <class On, class Param, class Split>
int treat(KS_TSS_MESH *mesh, Polyline &pl, On on, Param param, Split split)
{
    const int c = to_front(mesh, [&](ks_tss_poly *p) {
        ks_tss_edge *e = p->edge;
        for (int i = 0; i < p->num_edge; ++i, e = e->pnext)
            if (on(e))
                return true;
        return false;
    });
    if (c == 0)
        return 0;
    ks_tss_poly *p = mesh->poly;
    for (int i = 0; i < c; ++i, p = p->next) {
        for (ks_cnode *x = pl.bs->node0->next; x && x != pl.bs->noden; x = x->next) {
            const double t = *x->t;
            ks_tss_edge *e = p->edge;
            for (int j = 0; j < p->num_edge; ++j, e = e->pnext) {
                if (!on(e))
                    continue;
                // A polygon may run against the curve, so the ends are put in order first: an edge
                // from 0.8 to 0.2 is split by a vertex at 0.5, but not by one at 0.2.
                const double a = param(e, 0), b = param(e, 1);
                const double lo = a < b ? a : b, hi = a < b ? b : a;
                if (t > lo + KS_tol_knot && t < hi - KS_tol_knot) {
                    if (split(p, e, t, a, b) < 0)
                        return kMemory;
                    // The split changed the polygon's edges, so the next polyline vertex searches
                    // them afresh from p->edge.
                    break;
                }
            }
        }
        // Done after the splits so that the new vertices move too. A mesh vertex between two
        // polyline vertices lands on their chord: at t = 0.25 between (0,0,0) at 0 and (2,0,0) at
        // 1 it goes to (0.5,0,0).
        ks_tss_edge *e = p->edge;
        for (int j = 0; j < p->num_edge; ++j, e = e->pnext) {
            if (!on(e))
                continue;
            for (int k = 0; k < 2; ++k) {
                double P[3];
                if (ks_eval1_0(param(e, k), reinterpret_cast<ks_ob *>(pl.bs), P) >= 0)
                    ks_tss_vert_set_xyz(e->vert[k], P);
            }
        }
    }
    return 0;
}

} // namespace

int ks_tss_face_edges_as_crvs(ks_tss_obp *context, ks_tss_setup *setup, KS_TSS_MESH *mesh)
{
    if (!context || !setup || !mesh)
        return -1;
    if (!setup->use_fsrf_edge_as_crv)
        return 0;
    ks_face *face = nullptr;
    ks_surface *srf = nullptr;
    ks_tss_get_srf_face(context->obj, &face, &srf);
    if (!srf)
        return -1;
    // Without a tolerance in the setup, the distance limit is the size of the whole object.
    double tau = box_diagonal(context->obj);
    if (setup->use_fsrf_edge_ftol)
        tau = setup->fsrf_edge_ftol;
    double sigma = 1.0;
    // A face takes the smoothness for trimming edges first; when that is off, and for a bare
    // surface, the one for surfaces applies if set, else the ratio stays 1.
    if (face && setup->use_trim_edge_smooth)
        sigma = setup->trim_edge_smooth;
    else if (setup->use_nurbs_edge_smooth)
        sigma = setup->nurbs_edge_smooth;

    if (face) {
        ks_boundary *bnd = face->ob;
        if (!bnd)
            return 0;
        do {
            ks_tedge *te = bnd->te0;
            if (te)
                do {
                    ks_tedge *next = te->next;
                    const double diag = te->edge ? box_diagonal(reinterpret_cast<ks_ob *>(te->edge)) : 0.0;
                    // An edge whose twin lies in the same face is a seam and is left alone. So is
                    // one whose box is no larger than tau, since its curve cannot stray further
                    // than that from a chord.
                    const bool seam = te->twin && te->twin->owner && te->twin->owner->owner == face;
                    if (te->edge && diag > KS_tol_dist && diag > tau && !seam) {
                        Polyline pl;
                        pl.tau = tau;
                        pl.sigma = sigma;
                        const int b = build_polyline(pl, te->edge, setup->ttype, setup->tnum);
                        if (b == kMemory)
                            return kMemory;
                        if (b == 0) {
                            auto on = [te](ks_tss_edge *e) { return on_te(e, te); };
                            auto param = [](ks_tss_edge *e, int k) { return e->end[k].t; };
                            auto split = [&](ks_tss_poly *p, ks_tss_edge *e, double t, double a, double b2) {
                                // The curve parameter t is carried over to the parameter-space
                                // curve by linear interpolation: with t from 0 to 2 and s from 0
                                // to 1, a split at t = 0.5 gives f = 0.25 and s = 0.25. treat
                                // calls this only for t strictly between a and b, so the divisor
                                // is not zero.
                                const double f = (t - a) / (b2 - a);
                                const double s = e->end[0].s + f * (e->end[1].s - e->end[0].s);
                                double uv[3];
                                if (!te->pedge || ks_eval1_0(s, reinterpret_cast<ks_ob *>(te->pedge), uv) < 0)
                                    return -1;
                                return ks_tss_edge_split(context, setup, mesh, p, e, te, uv[0], uv[1], s, t);
                            };
                            if (treat(mesh, pl, on, param, split) < 0)
                                return kMemory;
                        }
                    }
                    te = next;
                } while (te && te != bnd->te0);
            bnd = bnd->next;
        } while (bnd && bnd != face->ob);
        return 0;
    }

    double dom[4];
    if (ks_domain(reinterpret_cast<ks_ob *>(srf), dom) != 0)
        return 0;
    for (int k = 0; k < 4; ++k) {
        const bool vside = (k == 0 || k == 2);
        const bool minside = (k == 0 || k == 3);
        // A side is skipped when the surface is closed across it, or when a pole shrinks it to a
        // point: 1 marks a pole at the minimum, 2 at the maximum, 3 at both.
        if ((vside ? srf->formv : srf->formu) != 0)
            continue;
        const int pole = vside ? srf->polev : srf->poleu;
        if (minside ? (pole == 1 || pole == 3) : (pole == 2 || pole == 3))
            continue;
        const double line = k == 0 ? dom[2] : k == 1 ? dom[1] : k == 2 ? dom[3] : dom[0];
        // On a side of constant v the curve runs in u, and the other way round, so param and split
        // below swap the two coordinates according to vside.
        ks_curve *iso = vside ? ks_crv_srf_v(line, srf, nullptr) : ks_crv_srf_u(line, srf, nullptr);
        if (!iso)
            return kMemory;
        int code = 0;
        if (box_diagonal(reinterpret_cast<ks_ob *>(iso)) > KS_tol_dist) {
            Polyline pl;
            pl.tau = tau;
            pl.sigma = sigma;
            const int b = build_polyline(pl, iso, setup->ttype, setup->tnum);
            if (b == kMemory) {
                code = kMemory;
            } else if (b == 0) {
                auto on = [&](ks_tss_edge *e) { return on_side(e, k, dom); };
                auto param = [vside](ks_tss_edge *e, int j) { return vside ? e->end[j].u : e->end[j].v; };
                auto split = [&](ks_tss_poly *p, ks_tss_edge *e, double t, double, double) {
                    const double u = vside ? t : line, v = vside ? line : t;
                    return ks_tss_edge_split(context, setup, mesh, p, e, nullptr, u, v, 0.0, 0.0);
                };
                code = treat(mesh, pl, on, param, split);
            }
        }
        // The polyline that borrows iso has gone out of scope above, and the curve is deleted
        // before a failure returns.
        ks_delete(reinterpret_cast<ks_ob **>(&iso));
        if (code < 0)
            return kMemory;
    }
    return 0;
}
