// The centre rail of a two-sided multi-surface fillet: offsets of every
// side-0 / side-1 pair intersected, the segments cut at the faces'
// boundaries, spans off the faces or running the wrong way dropped, the
// rest made pieces, then chained and parametrised continuously.
#include "multi_fillet/rails/centre_rail.h"

#include <cmath>
#include <cstring>
#include <new>

#include "curve/editing/curve_division.h"
#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/forms/degree_elevation.h"
#include "curve/conics/lines_circles.h"
#include "curve/records/spline_records.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "curve/analysis/plane_crossing_iterations.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "mapping/pullback/pushforward.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "multi_fillet/common/contact_iterations.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/records/msf_alloc_internal.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/common/surface_access.h"
#include "multi_fillet/rails/surface_sets.h"
#include "numerics/vector.h"
#include "core/refusal_watch_internal.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_attributes.h"
#include "object/surface/surface_record.h"
#include "surface/knots/knot_insertion.h"
#include "surface_construction/offset_surface.h"
#include "surface/control_net/surface_copy.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/bispan/common_normal_distribution.h"
#include "surface_intersect/bispan/edge_bispan_points.h"
#include "surface_intersect/bispan/edge_point_distribution.h"
#include "surface_intersect/bispan/vertex_edge_cache.h"
#include "surface_intersect/curves/surface_segments.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/records/surface_pair_contents.h"
#include "surface_intersect/records/surface_pair_records.h"
#include "surface_intersect/resolution/bispan_pair_resolution.h"
#include "topology/crossings/point_face_classification.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"

namespace {

using msf::as_ob;
using msf::cross;
using msf::dot;

// Takes the address of the owner's pointer so that it reads null after the deletion, which lets
// release() run again on the same object. The local copy is there because ks_delete wants a ks_ob
// pointer to work on.
void del(ks_curve **c)
{
    ks_ob *o = as_ob(*c);
    ks_delete(&o);
    *c = nullptr;
}

void del(ks_surface **s)
{
    ks_ob *o = as_ob(*s);
    ks_delete(&o);
    *s = nullptr;
}

// The domain is set only when this returns true; a null curve gives false, so callers need no test
// of their own.
bool dom_of(ks_curve *c, double dom[2]) { return c && ks_dom_def_crv(c, dom) == 0; }

double bs_start(const ks_spline *bs) { return *bs->node0->t; }
double bs_end(const ks_spline *bs) { return *bs->noden->t; }

bool unit(const double *a, double *u) { return ks_V_unit_eps(a, u, 3, KS_tol_mach10) == 1; }

// ------------------------------------------------------------ side surfaces

// A side member's prepared base surface and its offset.
struct Side {
    ks_surface *srf = nullptr;  // the member's surface
    ks_face *face = nullptr;    // its face, or null
    // Zero means the member has no usable side; prepare then makes no offset and pair_pieces
    // passes over each pair with this member.
    int sign = 0;               // offset side, +1 or -1
    // The copy and the offset are owned here and freed by release(), while srf and face are only
    // borrowed from the member.
    ks_surface *copy = nullptr; // base with a middle knot, when one was needed
    ks_surface *off = nullptr;
    // Tells a member not yet prepared from one that was prepared and has no offset, so the latter
    // is not tried again for every side-0 member.
    bool made = false;

    ks_surface *base() const { return copy ? copy : srf; }
    void release()
    {
        del(&off);
        del(&copy);
        made = false;
    }
};

// A surface closed in a direction with a single span there gets a knot in
// the middle of it (on a copy), so that its offset's bispans are not closed
// loops.  False when memory is refused.
bool prepare(const as_msf_multiSrf_srf *m, double radius, Side &s)
{
    // Set before the early returns. A true result with a null offset means that the member takes
    // no part; false is kept for a failed copy or offset, which ends the build.
    s.made = true;
    s.sign = as_msf_get_fsrf(m, &s.face, &s.srf);
    if (!s.srf || !s.sign)
        return true;
    ks_set_formuv(s.srf);
    double dom[4];
    if (ks_domain(as_ob(s.srf), dom) != 0)
        return true;
    // The domain is ordered u0, v0, u1, v1. A surface closed in u with one span over [0, 2] gets
    // its knot at 0.5 * (0 + 2) = 1, which splits the closed span into two open ones.
    const bool u1 = s.srf->formu != 0 && s.srf->nu == 1, v1 = s.srf->formv != 0 && s.srf->nv == 1;
    if (u1 || v1) {
        if (!(s.copy = ks_srf_copy(s.srf, nullptr)))
            return false;
        if (u1)
            ks_srf_add_knu(0.5 * (dom[0] + dom[2]), 1, s.copy, KS_tol_knot);
        if (v1)
            ks_srf_add_knv(0.5 * (dom[1] + dom[3]), 1, s.copy, KS_tol_knot);
    }
    // The offset is signed: side -1 with radius 5 offsets by -5. A point on both members' offsets
    // is one radius from both surfaces, which makes the intersection the path of the section's
    // centre.
    s.off = ks_srf_prc_off(s.base(), s.sign * radius, 0);
    return s.off != nullptr;
}

// ------------------------------------------------------------ segments

// One intersection segment: the 3-D curve and its curves on side 0 and 1.
struct Segment {
    // Index 0 is the 3-D curve and index 1 + k the parameter curve on side k. The segment owns all
    // three, and they must share one parametrisation, because a rail parameter is evaluated on
    // each of them alike.
    ks_curve *c[3] = {nullptr, nullptr, nullptr};
    void release()
    {
        for (auto &x : c)
            del(&x);
    }
};

// A one-spline curve taking bs over; bs is deleted when the curve cannot
// be made.  Null for a null bs.
ks_curve *curve_taking(ks_spline *bs)
{
    // The null test lets a failed conversion or copy be passed straight in, so callers check only
    // the final curve.
    if (!bs)
        return nullptr;
    ks_curve *one = ks_crv_bs(bs);
    if (!one) {
        ks_ob *o = as_ob(bs);
        ks_delete(&o);
    }
    return one;
}

// The curve as a one-spline curve (a new one), or null.
ks_curve *single_spline(ks_curve *c) { return curve_taking(ks_bs_crv(c)); }

// Puts a spline boundary at t: divides the curve there and joins the parts.
void split_at(ks_curve **c, double t)
{
    double dom[2];
    // Only parameters inside the domain by more than the knot tolerance split the curve; a cut at
    // an end would leave an empty part.
    if (!dom_of(*c, dom) || !(t > dom[0] + KS_tol_knot) || !(t < dom[1] - KS_tol_knot))
        return;
    ks_curve *before = ks_crv_div(*c, t);
    if (!before || before == *c)
        return;
    // Joining the parts in parameter order keeps shape and domain and adds only the boundary at t.
    // The caller's pointer then moves to the joined curve, so any other pointer to the old one is
    // dead.
    ks_crv_combine(before, *c);
    del(c);
    *c = before;
}

// Spline boundaries of the three curves made to agree.
void agree_breaks(Segment &g)
{
    // If no curve has form -1, each is merged into one spline and the three agree with a single
    // span. Otherwise the breaks of each curve of form -1 are carried over to the other two.
    bool joined = true;
    for (auto *c : g.c)
        if (ks_get_form_crv(c) == -1)
            joined = false;
    if (joined) {
        for (auto &c : g.c) {
            ks_curve *one = single_spline(c);
            if (one) {
                del(&c);
                c = one;
            }
        }
        return;
    }
    for (int k = 0; k < 3; ++k) {
        if (ks_get_form_crv(g.c[k]) != -1 || !g.c[k]->bs0)
            continue;
        // The boundaries of curve k first, as splitting the others leaves it.
        int n = 0;
        // Counting starts at the second spline, as the first one's start is the curve's own start:
        // splines over [0, 1], [1, 2] and [2, 3] give the breaks 1 and 2.
        for (ks_spline *bs = g.c[k]->bs0->next; bs != g.c[k]->bs0; bs = bs->next)
            ++n;
        double *t = msf::new_array<double>(n);
        if (!t)
            continue;
        int i = 0;
        for (ks_spline *bs = g.c[k]->bs0->next; bs != g.c[k]->bs0; bs = bs->next)
            t[i++] = bs_start(bs);
        for (int j = 0; j < 3; ++j)
            if (j != k)
                for (i = 0; i < n; ++i)
                    split_at(&g.c[j], t[i]);
        msf::free_array(&t, n);
    }
}

// ------------------------------------------------------------ face trimming

struct PairData {
    as_msf_header *hdr;
    // s[k] and m[k] describe the same member of side k and are replaced together for each pair,
    // while the header, radius and tolerance stay fixed during a build.
    Side *s[2];
    const as_msf_multiSrf_srf *m[2];
    double r, ftol;
};

// Length of the 5-chord polygon of a curve.
double polygon_length(ks_ob *c, int chords)
{
    double dom[2];
    if (ks::curve_domain(c, dom) != 0)
        return 0.0;
    double len = 0.0, Q[3];
    // With 5 chords the curve is evaluated at 6 points, a = 0, 0.2, ... 1. The chords cut corners
    // and a failed evaluation returns the sum so far, so the result serves as a scale and not as
    // an exact length.
    for (int i = 0; i <= chords; ++i) {
        const double a = static_cast<double>(i) / chords;
        double P[3];
        if (ks_eval1_0((1 - a) * dom[0] + a * dom[1], c, P) < 0)
            return len;
        if (i)
            len += msf::dist3(P, Q);
        std::memcpy(Q, P, sizeof Q);
    }
    return len;
}

// Deviation d(u) of the face edge from the side-k contact of the circular
// section at rail parameter u, along the section plane's normal.  False
// when the section cannot be made.
bool edge_deviation(const PairData &pd, const Segment &g, int k, ks_tedge *te, double u, double *d)
{
    // The section is solved in the plane through R across T. A line through its side-k contact
    // along the plane's normal is then crossed with the edge, and the signed distance to the edge
    // point found there is the deviation.
    double R[3], T[3], uv0[2], uv1[2];
    if (ks_eval1_1(u, as_ob(g.c[0]), R, T) < 0 || ks_eval1_0(u, as_ob(g.c[1]), uv0) < 0 ||
        ks_eval1_0(u, as_ob(g.c[2]), uv1) < 0)
        return false;
    as_msf_xsection x;
    std::memset(static_cast<void *>(&x), 0, sizeof x);
    x.deg = 3;
    // The points of the parameter curves go in as the starting contacts for the solution, so the
    // section found is the one near the rail and not another one.
    std::memcpy(x.uv0, uv0, sizeof uv0);
    std::memcpy(x.uv1, uv1, sizeof uv1);
    if (as_msf_osrf_osrf_pl(pd.r, R, T, pd.s[0]->base(), pd.s[0]->sign, pd.s[1]->base(),
                            pd.s[1]->sign, &x) <= 0)
        return false;
    // A section of degree 3 has four control points of three coordinates, so the last one, the
    // side-1 contact, starts at ctrl + 9.
    const double *C = x.aux, *P0 = x.ctrl, *P1 = x.ctrl + 9;
    const double a[3] = {P0[0] - C[0], P0[1] - C[1], P0[2] - C[2]};
    const double b[3] = {P1[0] - C[0], P1[1] - C[1], P1[2] - C[2]};
    double c[3], n[3];
    cross(a, b, c);
    if (!unit(c, n))
        return false;
    // The normal is turned along the rail so that the sign means the same at every u: positive
    // when the edge lies ahead of the section, negative when it lies behind. The bisection in
    // refine depends on this.
    if (dot(n, T) < 0)
        for (double &e : n)
            e = -e;
    const double *Pk = k == 0 ? P0 : P1;
    ks_curve *edge = ks_edge_of_te(te);
    double edom[2];
    if (!edge || !dom_of(edge, edom))
        return false;
    // The edge's own size sets the reach of the line to either side of the contact; an edge no
    // longer than the distance tolerance gives no usable line.
    const double L = polygon_length(as_ob(edge), 5);
    if (!(L > KS_tol_dist))
        return false;
    const double A[3] = {Pk[0] - L * n[0], Pk[1] - L * n[1], Pk[2] - L * n[2]};
    const double B[3] = {Pk[0] + L * n[0], Pk[1] + L * n[1], Pk[2] + L * n[2]};
    ks_curve *line = ks_crv_line_2pt(A, B, 3);
    if (!line)
        return false;
    // The middle of the edge stands in when no crossing is found. Among several crossings inside
    // the edge's domain the one with the smallest gap wins.
    double te_t = 0.5 * (edom[0] + edom[1]), best = -1.0;
    KS_XCC_HEADER *h = ks_bld_ccxh_eps(edge, line, 0.25 * L, nullptr);
    if (h) {
        int err = 0;
        ks_x_crv_crv_eps(h, &err);
        ks_ccxd_eps *x0 = h->ccxd0, *q = x0;
        if (!err && q)
            do {
                if (q->s > edom[0] && q->s < edom[1] && (best < 0 || q->dist < best)) {
                    best = q->dist;
                    te_t = q->s;
                }
                q = q->next;
            } while (q && q != x0);
        ks_db_ccxh_eps(&h);
    }
    del(&line);
    double E[3];
    if (ks_eval1_0(te_t, as_ob(edge), E) < 0)
        return false;
    const double D[3] = {E[0] - Pk[0], E[1] - Pk[1], E[2] - Pk[2]};
    *d = dot(D, n);
    return std::isfinite(*d);
}

// The rail parameter near u where the section's side-k contact meets the
// trimming edge.
double refine(const PairData &pd, const Segment &g, int k, ks_tedge *te, double u, double t0,
              double t1)
{
    double du;
    if (!edge_deviation(pd, g, k, te, u, &du))
        return u;
    if (std::fabs(du) < KS_tol_dist)
        return u;
    // A positive deviation means the edge lies ahead, so the bracket reaches to t1, otherwise to
    // t0. With u = 4 on [0, 10] and du positive the other end is 10, and if that shows no change
    // of sign, the halfway point 7.
    double e = du > 0 ? t1 : t0, de;
    if (!edge_deviation(pd, g, k, te, e, &de) || (de > 0) == (du > 0)) {
        e = 0.5 * (u + e);
        if (!edge_deviation(pd, g, k, te, e, &de))
            return u;
    }
    double a = u, da = du, b = e, db = de, m = 0.5 * (a + b);
    // Bisection on the sign of the deviation; twenty halvings shrink the bracket about a
    // millionfold.
    for (int step = 0; step < 20; ++step) {
        m = 0.5 * (a + b);
        double dm;
        const bool have = edge_deviation(pd, g, k, te, m, &dm);
        // A midpoint whose section fails counts as infinitely far, so it can neither end the
        // search as the smallest value nor be chosen below.
        const double smallest = std::fmin(std::fabs(da), std::fmin(std::fabs(db), have ? std::fabs(dm) : INFINITY));
        const bool changes_a = have && (da > 0) != (dm > 0), changes_b = have && (db > 0) != (dm > 0);
        if (have && smallest > KS_tol_dist && std::fabs(b - a) > KS_tol_knot && (changes_a || changes_b)) {
            if (changes_a) {
                b = m;
                db = dm;
            } else {
                a = m;
                da = dm;
            }
            continue;
        }
        // Once a value is within tolerance, the bracket is used up or the sign no longer changes,
        // the best of the three points is taken: deviations 0.3 at a, 0.1 at b and 0.2 at m give
        // b.
        double best = a, bd = std::fabs(da);
        if (std::fabs(db) < bd) {
            best = b;
            bd = std::fabs(db);
        }
        if (have && std::fabs(dm) < bd)
            best = m;
        return best;
    }
    return m;
}

// Cuts the segment where the side-k curve's image crosses the face's
// trimming edges.  False when the image cannot be made.
bool trim_at_face(const PairData &pd, Segment &g, int k)
{
    const Side &s = *pd.s[k];
    ks_curve *pc = g.c[1 + k];
    double dom[2];
    if (!dom_of(pc, dom))
        return false;
    ks_spline *img = nullptr;
    // The image is made over pc's own range, so a crossing's parameter on it serves directly as a
    // rail parameter on all three curves.
    if (rma_pushforward(as_ob(pc), as_ob(s.srf), dom[0], nullptr, nullptr, dom[1], nullptr,
                        nullptr, pd.ftol, 50, &img) == -1 ||
        !img)
        return false;
    ks_curve *image = ks_crv_bs(img);
    if (!image) {
        ks_ob *o = as_ob(img);
        ks_delete(&o);
        return false;
    }
    // Parameters of the crossings with every trimming edge.
    ks_boundary *b = s.face->ob;
    // Boundaries, the edges of a boundary and the crossings of an edge are each rings, so every
    // loop ends on coming back to its first entry, or on a null link.
    if (b)
        do {
            ks_tedge *te = b->te0;
            if (te)
                do {
                    ks_curve *edge = ks_edge_of_te(te);
                    KS_XCC_HEADER *h = edge ? ks_bld_ccxh_eps(image, edge, pd.ftol, nullptr) : nullptr;
                    if (h) {
                        int err = 0;
                        ks_x_crv_crv_eps(h, &err);
                        ks_ccxd_eps *x0 = h->ccxd0, *q = x0;
                        if (!err && q)
                            do {
                                // A crossing counts only when its gap is below the fit tolerance,
                                // both flags are set and it lies off the ends of the curve, where
                                // there is nothing to cut.
                                if (q->dist < pd.ftol && q->md_A_to_B && q->md_B_to_A &&
                                    q->s > dom[0] + KS_tol_knot && q->s < dom[1] - KS_tol_knot) {
                                    const double t = refine(pd, g, k, te, q->s, dom[0], dom[1]);
                                    // All three curves are cut at the same parameter, which keeps
                                    // their breaks in step for segment_pieces. The split replaces
                                    // g.c[1 + k], so pc must not be used after this; the image and
                                    // dom were taken beforehand.
                                    for (auto &c : g.c)
                                        split_at(&c, t);
                                }
                                q = q->next;
                            } while (q && q != x0);
                        ks_db_ccxh_eps(&h);
                    }
                    te = te->next;
                } while (te && te != b->te0);
            b = b->next;
        } while (b && b != s.face->ob);
    del(&image);
    return true;
}

// ------------------------------------------------------------ spans

struct Span {
    // Borrowed from the segment's curves, one spline from each at the same position, and valid
    // only until the segment is released.
    ks_spline *bs[3];
    bool keep;
};

// Whether the midpoint of the span's 3-D spline lies over the face.
bool over_face(const Side &s, const Span &sp)
{
    const double t = 0.5 * (bs_start(sp.bs[0]) + bs_end(sp.bs[0]));
    double P[3], uv[2] = {0, 0};
    // The rail runs one radius off the surface, so its midpoint is first dropped to the closest
    // surface point, and that point's parameters are classified against the face. When either step
    // fails the span counts as off the face.
    if (ks_eval1_0(t, as_ob(sp.bs[0]), P) < 0 || rma_clspt_srf(s.srf, P, 0, uv) < 0)
        return false;
    int code = 0;
    ks_act_pt_face(s.face, uv, KS_tol_dist, &code, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return code == 2 || code == 3;
}

// Whether the span runs the way the contact curves' images run.
bool right_way(const PairData &pd, const Span &sp)
{
    const double a = bs_start(sp.bs[0]), b = bs_end(sp.bs[0]);
    // Samples lie at the fifths, without the ends where neighbouring spans meet: a span over [0,
    // 10] is tested at 2, 4, 6 and 8.
    for (int i = 1; i <= 4; ++i) {
        const double t = (1 - i / 5.0) * a + (i / 5.0) * b;
        double X[3], D[3], T[3];
        if (ks_eval1_1(t, as_ob(sp.bs[0]), X, D) < 0 || !unit(D, T))
            return false;
        for (int k = 0; k < 2; ++k) {
            ks_surface *S = pd.s[k]->srf;
            ks_spline *pc = sp.bs[1 + k];
            // The contact belonging to X is looked for by closest point, first on the surface and
            // then on the parameter curve. If its image misses the foot point by more than twice
            // the tolerance, the equal parameter t is used instead.
            double uv[2] = {0, 0}, tk = t, foot[3], q[2], dq[2];
            if (rma_clspt_srf(S, X, 0, uv) >= 0 && ks_eval2_0(uv[0], uv[1], as_ob(S), foot) >= 0) {
                double s = t;
                double img[3];
                if (rma_clspt_crv(as_ob(pc), uv, 0, &s) == 0 && ks_eval1_0(s, as_ob(pc), q) >= 0 &&
                    ks_eval2_0(q[0], q[1], as_ob(S), img) >= 0 && msf::dist3(img, foot) <= 2 * pd.ftol)
                    tk = s;
            }
            double P[3], Su[3], Sv[3];
            if (ks_eval1_1(tk, as_ob(pc), q, dq) < 0 || ks_eval2_1(q[0], q[1], as_ob(S), P, Su, Sv) < 0)
                return false;
            // The chain rule turns the parameter-plane derivative into the velocity of the contact
            // in space. One sample on either side running against the rail is enough to reject the
            // span.
            const double V[3] = {Su[0] * dq[0] + Sv[0] * dq[1], Su[1] * dq[0] + Sv[1] * dq[1],
                                 Su[2] * dq[0] + Sv[2] * dq[1]};
            if (dot(V, T) < 0)
                return false;
        }
    }
    return true;
}

// Length of the 20-chord polygon of the image of a parameter-plane spline.
double image_length(ks_spline *pc, ks_surface *S)
{
    double len = 0.0, Q[3];
    const double a = bs_start(pc), b = bs_end(pc);
    // The chords are measured between surface points and not in the parameter plane, where
    // distances depend on how the surface is parametrised.
    for (int i = 0; i <= 20; ++i) {
        const double f = i / 20.0;
        double uv[2], P[3];
        if (ks_eval1_0((1 - f) * a + f * b, as_ob(pc), uv) < 0 || ks_eval2_0(uv[0], uv[1], as_ob(S), P) < 0)
            return len;
        if (i)
            len += msf::dist3(P, Q);
        std::memcpy(Q, P, sizeof Q);
    }
    return len;
}

ks_curve *one_spline_curve(ks_spline *bs)
{
    // The span's spline still belongs to the segment, so the new curve gets a copy of its own and
    // outlives the segment.
    return curve_taking(ks_bs_copy(bs, nullptr, nullptr));
}

// Pieces of one segment; the count added, -1 when memory was refused.
int segment_pieces(const PairData &pd, Segment &g)
{
    // A side without a face has no boundary to cut at and needs no trimming. If the image for a
    // face cannot be made, the spans go on without the tests below.
    bool trimmed = true;
    for (int k = 0; k < 2 && trimmed; ++k)
        if (pd.s[k]->face && !trim_at_face(pd, g, k))
            trimmed = false;
    int n = g.c[0]->nbs;
    if (n < 1 || g.c[1]->nbs != n || g.c[2]->nbs != n) {
        // Breaks that still disagree: the segment as one span.
        for (auto &c : g.c) {
            ks_curve *one = single_spline(c);
            if (!one)
                return -1;
            del(&c);
            c = one;
        }
        n = 1;
    }
    Span *sp = msf::new_array<Span>(n);
    if (!sp)
        return -1;
    // The three rings are walked in step, which pairs the right splines only because the counts
    // were made equal above.
    ks_spline *b[3] = {g.c[0]->bs0, g.c[1]->bs0, g.c[2]->bs0};
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) {
            sp[i].bs[k] = b[k];
            b[k] = b[k]->next;
        }
        sp[i].keep = true;
    }
    // One midpoint can speak for a whole span only when each boundary crossing has become a break,
    // hence the tests need a trimmed segment.
    if (trimmed)
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < 2 && sp[i].keep; ++k)
                if (pd.s[k]->face && !over_face(*pd.s[k], sp[i]))
                    sp[i].keep = false;
            if (sp[i].keep && !right_way(pd, sp[i]))
                sp[i].keep = false;
        }
    // A span is dropped as too short only when both images are below this length; one that moves
    // along a single side while the other contact hardly moves is kept.
    const double m = std::fmax(KS_tol_dist, 0.5 * pd.hdr->dist_tol);
    int added = 0;
    for (int i = 0; i < n && added >= 0; ++i) {
        if (!sp[i].keep)
            continue;
        const double len0 = image_length(sp[i].bs[1], pd.s[0]->srf);
        const double len1 = image_length(sp[i].bs[2], pd.s[1]->srf);
        if (len0 < m && len1 < m)
            continue;
        ks_curve *c[3] = {nullptr, nullptr, nullptr};
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k)
            ok = (c[k] = one_spline_curve(sp[i].bs[k])) != nullptr;
        // The mean is weighted toward the longer side: lengths 3 and 6 give (3 + 6 + 6) / 3 = 5.
        // All three curves get this same new range, so a parameter still names one section.
        const double L = len0 + len1 + std::fmax(len0, len1);
        if (ok) {
            for (auto *x : c)
                ks_crv_chv_ln(x, 0.0, L / 3.0);
            // On success the piece in the header holds the curves; on failure they are still owned
            // here and must be deleted.
            ok = as_msf_add_cenRail_piece(pd.hdr, c[0], c[1], c[2],
                                          const_cast<as_msf_multiSrf_srf *>(pd.m[0]),
                                          const_cast<as_msf_multiSrf_srf *>(pd.m[1])) == 0;
        }
        if (!ok) {
            for (auto &x : c)
                del(&x);
            added = -1;
        } else {
            ++added;
        }
    }
    msf::free_array(&sp, n);
    return added;
}

// Intersects the offsets of one pair and adds its pieces; the count added,
// -1 when memory was refused or the intersection failed.
int pair_pieces(PairData &pd)
{
    ks_surface *A = pd.s[0]->off, *B = pd.s[1]->off;
    // No offset, or boxes that do not meet, is an ordinary result with no pieces and not a
    // failure. The box test also spares the costly intersection for members far apart.
    if (!A || !B)
        return 0;
    ks_mmbox *ba = ks_box(as_ob(A)), *bb = ks_box(as_ob(B));
    if (!ba || !bb)
        return -1;
    if (!ks_box_Xover(ba, bb, 0.0, 3))
        return 0;
    // Two objects joined along an edge without a kink have no fillet
    // between them.
    ks_ob *objs[2] = {pd.m[0]->srf, pd.m[1]->srf};
    int flags[2] = {0, 0};
    ks_cp_list *kinks = as_msf_validate_multisrf(2, objs, 0, pd.hdr->dist_tol, pd.hdr->angle_tol, flags);
    if (kinks) {
        ks_ob *o = as_ob(kinks);
        ks_delete(&o);
    } else if (flags[0] != 2 && flags[1] != 2) {
        return 0;
    }
    // Both records live on the stack and collect allocated contents, which are freed at the end of
    // the function. No return may therefore be added between here and there.
    ks_Hspsp spsp;
    std::memset(&spsp, 0, sizeof spsp);
    spsp.srfA = A;
    spsp.srfB = B;
    spsp.eps = 0.0;
    spsp.ftol = pd.ftol;
    KS_XSS_HEADER segs;
    std::memset(&segs, 0, sizeof segs);
    segs.id = KS_XSS_HEADER_ID;
    segs.srfA = A;
    segs.srfB = B;
    segs.eps = 0.0;
    segs.ftol = pd.ftol;
    int err = 0, vid = 1;
    // Each stage works on the results of the one before and runs only while err is clear and no
    // abort is asked for. An abort leaves err at zero, so the pair adds nothing and is not counted
    // as failed.
    ks_xss_tree_prep(A, B, 0, 0.0, &spsp.treeA, &spsp.treeB, &err);
    const bool trees = !err && spsp.treeA && spsp.treeB;
    if (trees)
        ks_xss_g_exbi_all(&spsp, 0.0, &err);
    // Done outside the guards so that the cache is freed on failure too; the stages after this run
    // without it.
    ks_xss_db_ve(&spsp.ve);
    if (trees && !err && !as_msf_check_abort())
        ks_xss_dstrb_cnorm(&spsp, &segs, 0.0, &vid, &err);
    if (trees && !err && !as_msf_check_abort())
        ks_xss_dstrb_exbi(&spsp, &vid, &err);
    if (trees && !err && !as_msf_check_abort())
        ks_xss_resolve(&spsp, &segs, 0.0, &vid, &err);
    if (trees && !err && !as_msf_check_abort() && segs.pseg0)
        ks_xss3_fit_segs(&spsp, &segs);
    int added = err ? -1 : 0;
    if (!err && !as_msf_check_abort() && segs.cseg0) {
        ks_xss_crvseg *c0 = segs.cseg0, *cs = c0;
        do {
            Segment g;
            // The segment's curves are taken over from the result.
            g.c[0] = cs->crv;
            g.c[1] = cs->pcrvA;
            g.c[2] = cs->pcrvB;
            // Cleared so that freeing the result's contents below does not delete curves the
            // segment now owns.
            cs->crv = cs->pcrvA = cs->pcrvB = nullptr;
            if (g.c[0] && g.c[1] && g.c[2]) {
                // With offsets on opposite sides the intersection runs the other way. The three
                // curves are reversed together and restarted at 0, so that equal parameters still
                // belong together.
                if (pd.s[0]->sign != pd.s[1]->sign)
                    for (auto *c : g.c) {
                        ks_crv_rev_dir(c);
                        ks_crv_re_par(0.0, c);
                    }
                agree_breaks(g);
                const int n = segment_pieces(pd, g);
                if (n < 0)
                    added = -1;
                else
                    added += n;
            }
            // The pieces hold copies of the spans, so the segment can go at once, whether or not
            // it gave any.
            g.release();
            cs = cs->next;
        } while (added >= 0 && cs && cs != c0 && !as_msf_check_abort());
    }
    ks_db_Hspsp_contents(&spsp);
    ks_db_Hsegs_contents(&segs);
    return added;
}

// ------------------------------------------------------------ ordering

bool end_frame(ks_curve *c, bool at_end, double *P, double *D)
{
    double dom[2];
    // The derivative is not normalised: repair_joint uses its length as the curve's speed, and
    // callers that need an angle divide by the lengths.
    return dom_of(c, dom) && ks_eval1_1(at_end ? dom[1] : dom[0], as_ob(c), P, D) >= 0;
}

// Unlinks piece p from the ring and links it after q.
void move_after(as_msf_cenRail *rail, as_msf_cenRail_piece *p, as_msf_cenRail_piece *q)
{
    // In a ring A, B, C, D, moving C after A gives A, C, B, D. A piece already in place is left
    // alone, and the head passes on to the next piece if it is the one taken out.
    if (q->next == p)
        return;
    if (rail->head == p)
        rail->head = p->next;
    p->prev->next = p->next;
    p->next->prev = p->prev;
    p->prev = q;
    p->next = q->next;
    q->next->prev = p;
    q->next = p;
}

// Repairs the position and direction of the joint of prev's 3-D curve
// with the start of next's.
void repair_joint(const as_msf_header *h, as_msf_cenRail_piece *prev, const as_msf_cenRail_piece *next)
{
    double P1[3], T1[3], P2[3], T2[3];
    if (!end_frame(prev->crv, true, P1, T1) || !end_frame(next->crv, false, P2, T2))
        return;
    const double tt = dot(T1, T2);
    if (std::fabs(tt) < KS_tol_mach10)
        return;
    const double D[3] = {P2[0] - P1[0], P2[1] - P1[1], P2[2] - P1[2]};
    // Extends prev's end tangent to the plane through P2 across T2. With P1 = (0, 0, 0), P2 = (2,
    // 1, 0) and both tangents (1, 0, 0), g is 2 and H is (2, 0, 0). Positive g means a gap,
    // negative an overlap.
    const double g = dot(D, T2) / tt;
    const double H[3] = {P1[0] + g * T1[0], P1[1] + g * T1[1], P1[2] + g * T1[2]};
    const double E[3] = {P1[0] - H[0], P1[1] - H[1], P1[2] - H[2]};
    double dom[2];
    if (std::fabs(dot(E, T2)) >= KS_tol_dist && dom_of(prev->crv, dom)) {
        if (g > 0) {
            // The line covers g times T1 over a parameter length of g, so its derivative is T1 and
            // the speed does not jump where it joins the curve.
            ks_spline *line = ks_bs_line_t2pt(dom[1], dom[1] + g, P1, H, 3);
            if (line)
                ks_crv_app_bs(prev->crv, line);
        } else {
            ks_spline *last = prev->crv->bs0 ? prev->crv->bs0->prev : nullptr;
            // In an overlap g is negative, so the search for the crossing with the plane starts
            // before the end: an end at 10 and g = -0.5 start it at 9.5.
            double t = dom[1] + g, X[3];
            if (!last || ks_x_ebs_pln_it(last, &t, P2, T2, X, KS_tol_dist) <= 0)
                return;
            if (t > dom[0] + KS_tol_knot && t < dom[1] - KS_tol_knot) {
                ks_curve *cut = ks_crv_trim(prev->crv, dom[0], t);
                if (cut) {
                    // The shortened curve is stretched back over the old domain, so it still
                    // matches the piece's parameter curves and the start of the next piece.
                    ks_crv_chv_ln(cut, dom[0], dom[1]);
                    del(&prev->crv);
                    prev->crv = cut;
                }
            }
        }
    }
    // Direction: a kink beyond the angle tolerance turns the last leg.
    double u1[3], u2[3];
    // The end is evaluated again because the position repair may have changed it; next is never
    // changed, so T2 still holds.
    if (!end_frame(prev->crv, true, P1, T1) || !unit(T1, u1) || !unit(T2, u2))
        return;
    // The cosine falls as the angle grows, so a larger dot product means a kink within the
    // tolerance and nothing to do.
    if (dot(u1, u2) > std::cos(h->angle_tol))
        return;
    ks_spline *one = ks_bs_crv(prev->crv);
    if (!one)
        return;
    // The correction needs a single spline of degree 3 or more, so that moving the last control
    // point leaves the start's position and tangent alone. If that cannot be had, the curve stays
    // as it is.
    if (one->next != one || one->rat < 0 || (one->m < 3 && ks_set_deg_bs(one, 3) != 0) || one->m < 3) {
        ks_ob *o = as_ob(one);
        ks_delete(&o);
        return;
    }
    ks_cnode *last = ks_cnd_bs_right(one);
    if (!last || !last->prev || !last->Pw || !last->prev->Pw) {
        ks_ob *o = as_ob(one);
        ks_delete(&o);
        return;
    }
    // A spline ends in the direction of its last control leg, so the last point is put on the line
    // from Q along u2, level with P2. Q = (0, 0, 0), P2 = (3, 1, 0) and u2 = (1, 0, 0) give s = 3
    // and the new end (3, 0, 0).
    const double *Q = last->prev->Pw;
    const double W[3] = {P2[0] - Q[0], P2[1] - Q[1], P2[2] - Q[2]};
    const double s = dot(W, u2);
    for (int k = 0; k < 3; ++k)
        last->Pw[k] = Q[k] + s * u2[k];
    ks_curve *c = ks_crv_bs(one);
    if (!c) {
        ks_ob *o = as_ob(one);
        ks_delete(&o);
        return;
    }
    // The old curve goes only once its replacement exists, so every failure above leaves the piece
    // with a valid curve.
    del(&prev->crv);
    prev->crv = c;
}

// Chains the pieces and parametrises them continuously; the piece count,
// 0 when they do not chain (the rail is then dropped).
int order_rail(as_msf_header *h)
{
    as_msf_cenRail *rail = h->cenRail;
    if (!rail || rail->count < 1)
        return 0;
    if (as_msf_check_abort())
        return rail->count;
    const int n = rail->count;
    if (n > 1) {
        double shortest = INFINITY;
        as_msf_cenRail_piece *p = rail->head;
        for (int i = 0; i < n; ++i, p = p->next)
            shortest = std::fmin(shortest, polygon_length(as_ob(p->crv), 10));
        // The widest gap accepted at a joint: pieces of length 4 and 10 with a tolerance of 0.01
        // allow 2. Tying it to the shortest piece keeps a joint from skipping over a whole piece.
        const double g = std::fmax(h->dist_tol, 0.5 * shortest);
        // An open chain starts at the piece whose start is farthest from
        // every end.
        double far = -1.0;
        as_msf_cenRail_piece *head = rail->head;
        p = rail->head;
        for (int i = 0; i < n; ++i, p = p->next) {
            double S[3], D[3], near = INFINITY;
            if (!end_frame(p->crv, false, S, D))
                continue;
            as_msf_cenRail_piece *q = rail->head;
            for (int j = 0; j < n; ++j, q = q->next) {
                double E[3];
                if (end_frame(q->crv, true, E, D))
                    near = std::fmin(near, msf::dist3(S, E));
            }
            if (near > far) {
                far = near;
                head = p;
            }
        }
        // If even the loneliest start has an end within g, the chain is taken as closed, and any
        // piece may stay the head.
        if (far > g)
            rail->head = head;
        // Follow each end to the nearest start.
        as_msf_cenRail_piece *cur = rail->head;
        // Before each round the first i pieces from the head are chained and cur is the last of
        // them; the round adds the piece whose start is nearest to cur's end.
        for (int i = 1; i < n; ++i) {
            double E[3], T1[3];
            if (!end_frame(cur->crv, true, E, T1))
                return -1;
            as_msf_cenRail_piece *best = nullptr;
            double bd = INFINITY, T2[3] = {0, 0, 0};
            as_msf_cenRail_piece *q = rail->head;
            for (int j = 0; j < n; ++j, q = q->next) {
                double S[3], D[3];
                if (end_frame(q->crv, false, S, D) && msf::dist3(S, E) < bd) {
                    bd = msf::dist3(S, E);
                    best = q;
                    std::memcpy(T2, D, sizeof T2);
                }
            }
            bool in_chain = false;
            q = rail->head;
            for (int j = 0; j < i; ++j, q = q->next)
                if (q == best)
                    in_chain = true;
            // The product of the lengths turns the dot product into a cosine; below 0.866 the
            // pieces meet at more than about 30 degrees and do not chain. A vanishing tangent has
            // no direction, so the angle is then not tested.
            const double l = std::sqrt(dot(T1, T1) * dot(T2, T2));
            if (!best || bd > g || in_chain || (l > KS_tol_mach10 && dot(T1, T2) / l < 0.866))
                return -1;
            move_after(rail, best, cur);
            cur = best;
        }
    }
    double dom[2];
    if (!dom_of(rail->head->crv, dom))
        return -1;
    rail->u0 = dom[0];
    rail->u1 = dom[1];
    as_msf_cenRail_piece *prev = rail->head;
    for (as_msf_cenRail_piece *p = prev->next; p != rail->head; prev = p, p = p->next) {
        double d[2];
        if (!dom_of(p->crv, d))
            return -1;
        const double len = d[1] - d[0];
        // Each piece is moved to start where the one before ends and keeps its length: a piece
        // over [0, 5] after a rail ending at 7 covers [7, 12]. Its parameter curves move along
        // with it.
        ks_crv_re_par(rail->u1, p->crv);
        if (p->pcrv0)
            ks_crv_re_par(rail->u1, p->pcrv0);
        if (p->pcrv1)
            ks_crv_re_par(rail->u1, p->pcrv1);
        rail->u1 += len;
        // Runs after the shift, when prev's end and p's start already have the same parameter,
        // because the repair reads prev's domain.
        repair_joint(h, prev, p);
    }
    return rail->count;
}

} // namespace

extern "C" int as_msf_cenRail_bld(as_msf_header *hdr)
{
    if (!hdr)
        return 0;
    // An existing rail is returned unchanged, so changed input takes effect only after the rail
    // has been dropped.
    if (hdr->cenRail)
        return hdr->cenRail->count;
    // The old sections, surfaces and mesh go before any check of the input, so a return of 0 below
    // leaves no results of an earlier state.
    as_msf_xsections_dbl(hdr);
    ks_ob *o = as_ob(hdr->filSrfs);
    ks_delete(&o);
    hdr->filSrfs = nullptr;
    ks_delete(&hdr->filMesh);
    hdr->filMesh = nullptr;
    if (hdr->one_rail == 1)
        return 0;
    // With r_mode set the radius is overwritten from r_const, 8 giving 2. This comes before the
    // test for finite values, which thus covers the result.
    if (hdr->r_mode)
        hdr->radius = hdr->r_const * 0.25;
    as_msf_multiSrf *L0 = hdr->multiSrf[0], *L1 = hdr->multiSrf[1];
    if (!L0 || !L1 || L0->count < 1 || L1->count < 1 || !L0->head || !L1->head ||
        !std::isfinite(hdr->radius) || !std::isfinite(hdr->dist_tol) || !std::isfinite(hdr->angle_tol))
        return 0;
    // Records refused memory from here on. The helpers often report only that they failed, and
    // this tells a lack of memory from a pair that merely has no fillet.
    ks_mem::RefusalWatch watch;
    const int n1 = L1->count;
    // Side-1 offsets are kept for the whole build while a side-0 offset lasts one round: 3 members
    // against 4 take 7 offsets for 12 pairs.
    Side *side1 = msf::new_array<Side>(n1);
    if (!side1)
        return 0;
    for (int j = 0; j < n1; ++j)
        new (&side1[j]) Side();
    bool failed = false;
    PairData pd;
    pd.hdr = hdr;
    pd.r = hdr->radius;
    pd.ftol = hdr->dist_tol;
    const as_msf_multiSrf_srf *m0 = L0->head;
    for (int i = 0; i < L0->count && m0 && !failed && !as_msf_check_abort(); ++i, m0 = m0->next) {
        Side s0;
        if (!prepare(m0, hdr->radius, s0)) {
            failed = true;
        } else {
            const as_msf_multiSrf_srf *m1 = L1->head;
            for (int j = 0; j < n1 && m1 && !failed && !as_msf_check_abort(); ++j, m1 = m1->next) {
                if (!side1[j].made && !prepare(m1, hdr->radius, side1[j])) {
                    failed = true;
                    break;
                }
                pd.s[0] = &s0;
                pd.s[1] = &side1[j];
                pd.m[0] = m0;
                pd.m[1] = m1;
                // A failed intersection alone only loses this pair's pieces; the build stops when
                // memory was refused as well.
                if (pair_pieces(pd) < 0 && watch.refused())
                    failed = true;
            }
        }
        // Also reached after a failed prepare, which may have left a copy without an offset.
        s0.release();
    }
    for (int j = 0; j < n1; ++j)
        side1[j].release();
    msf::free_array(&side1, n1);
    // The rail record comes into being with the first piece, so a null one here means that no pair
    // gave any. A failure drops the pieces already added, so that no partial rail remains.
    if (failed || watch.refused() || !hdr->cenRail) {
        as_msf_cenRail_dbl(hdr);
        return 0;
    }
    const int count = order_rail(hdr);
    // Pieces that do not form one chain are dropped altogether, so callers get either a rail with
    // a continuous parameter or none.
    if (count <= 0 || watch.refused()) {
        as_msf_cenRail_dbl(hdr);
        return 0;
    }
    return count;
}
