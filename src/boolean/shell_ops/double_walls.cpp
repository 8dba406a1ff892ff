// Double walls: two faces lying on each other with opposite normals.  Those
// left in a boolean result are dropped and their neighbours joined across
// them; two shells that touch only across such walls are found, so that
// their union can be both shells less the walls.
#include "boolean/shell_ops/double_walls_internal.h"

#include <algorithm>
#include <cmath>

#include "boolean/face_face/coincident_surfaces.h"
#include "growable_vector.h"
#include "surface_intersect/analytic/special_case_dispatch.h"
#include "topology/classification/shell_containment.h"
#include "topology/classification/shell_containment_internal.h"
#include "topology/crossings/point_face_classification.h"
#include "topology/splitting/tedge_cut_at_point.h"
#include "query/curve_closest/curve_closest_point.h"
#include "query/surface_closest/surface_closest_point.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"
#include "curve/editing/curve_edit.h"
#include "eval/curve_eval.h"
#include "object/parametric/curve_domain_internal.h"
#include "eval/surface_eval.h"
#include "core/refusal_watch_internal.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"

namespace {

struct EdgeProbe {
    double P0[3], Pm[3], P1[3]; // start, middle and end in 3-D
    double N[3];                // the face's unit normal at the middle
};

bool close3(const double *a, const double *b, double tol)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= tol * tol;
}

// The edge probed through its p-curve on the face's surface; false when it
// cannot be evaluated.
bool probe_edge(ks_face *f, ks_tedge *te, EdgeProbe &p)
{
    double dom[4] = {0, 0, 0, 0};
    ks_ob *pc = reinterpret_cast<ks_ob *>(te->pedge);
    if (!f->srf || !pc || ks_domain(pc, dom) != 0)
        return false;
    const double ts[3] = {dom[0], 0.5 * (dom[0] + dom[1]), dom[1]};
    double *Ps[3] = {p.P0, p.Pm, p.P1};
    for (int k = 0; k < 3; ++k) {
        double uv[3] = {0, 0, 0};
        if (ks_eval_crv_0(ts[k], pc, uv) < 0)
            return false;
        double Su[3], Sv[3];
        if (ks_eval_srf_1(uv[0], uv[1], f->srf, Ps[k], Su, Sv) < 0)
            return false;
        if (k != 1)
            continue;
        const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                             Su[0] * Sv[1] - Su[1] * Sv[0]};
        const double l = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
        if (!(l > 0) || !std::isfinite(l))
            return false;
        const double s = (f->flipnorm & 1) ? -1.0 / l : 1.0 / l;
        for (int i = 0; i < 3; ++i)
            p.N[i] = N[i] * s;
    }
    return true;
}

// Calls fn(te) for every trimming edge of every loop of the face, in order,
// until it answers false; false also for a broken ring.
template <class F> bool each_edge(ks_face *f, F fn)
{
    ks_boundary *b = f->ob;
    if (!b)
        return false;
    do {
        ks_tedge *te = b->te0;
        if (!te)
            return false;
        do {
            if (!fn(te))
                return false;
            te = te->next;
        } while (te && te != b->te0);
        if (!te)
            return false;
        b = b->next;
    } while (b && b != f->ob);
    return b != nullptr;
}

long edge_count(ks_face *f)
{
    long n = 0;
    return each_edge(f, [&](ks_tedge *) { return ++n > 0; }) ? n : -1;
}

// How far apart two faces lying on each other may be: each within the
// distance tolerance of a surface between them, or within its edges' own
// tolerances.  A wider gap is a thin solid (or a thin slot), whose walls
// are faces of the result and must stay.
double wall_gap(const ks_tedge *e)
{
    return std::max(2.0 * KS_tol_dist, e->e_tol + e->pe_tol);
}

// The edge of f2 lying on e1 of f1 the other way round, with the opposite
// normal; null when there is none.
ks_tedge *partner(ks_face *f1, ks_tedge *e1, ks_face *f2)
{
    EdgeProbe p1;
    if (!probe_edge(f1, e1, p1))
        return nullptr;
    ks_tedge *found = nullptr;
    each_edge(f2, [&](ks_tedge *e2) {
        const double tol = std::max(wall_gap(e1), wall_gap(e2));
        EdgeProbe p2;
        if (!probe_edge(f2, e2, p2) || !close3(p1.P0, p2.P1, tol) || !close3(p1.P1, p2.P0, tol) ||
            !close3(p1.Pm, p2.Pm, tol))
            return true;
        const double d = p1.N[0] * p2.N[0] + p1.N[1] * p2.N[1] + p1.N[2] * p2.N[2];
        if (d <= -KS_tol_parall) {
            found = e2;
            return false;
        }
        return true;
    });
    return found;
}

// Takes the face out of the shell's ring and deletes it.
void remove_face(ks_shell *shell, ks_face *f)
{
    if (f->next == f) {
        shell->face0 = nullptr;
    } else {
        f->prev->next = f->next;
        f->next->prev = f->prev;
        if (shell->face0 == f)
            shell->face0 = f->next;
    }
    f->next = f->prev = f;
    f->owner = nullptr;
    ks_ob *o = reinterpret_cast<ks_ob *>(f);
    ks_delete(&o);
}

// The neighbour across e keeps the 3-D curve when e held it, so that
// deleting e takes no curve the neighbour needs.
void hand_curve_over(ks_tedge *e)
{
    ks_tedge *t = e->twin;
    if (t && !t->edge && e->edge) {
        t->edge = e->edge;
        e->edge = nullptr;
    }
}

// The 3-D point of te at its loop-order start (at_end false) or end, as the
// loop checks evaluate it; false when it cannot be had.
bool loop_point(ks_tedge *te, bool at_end, double P[3])
{
    double dom[2];
    if (!te || !te->pedge || ks::curve_domain(reinterpret_cast<ks_ob *>(te->pedge), dom) != 0)
        return false;
    ks_ob *ob = reinterpret_cast<ks_ob *>(te);
    return (at_end ? ks_evalb1_0(dom[1], ob, P) : ks_eval1_0(dom[0], ob, P)) >= 0 && std::isfinite(P[0]) &&
           std::isfinite(P[1]) && std::isfinite(P[2]);
}

void raise_e_tol(ks_tedge *te, double d)
{
    te->e_tol = std::max(te->e_tol, d);
    if (te->twin)
        te->twin->e_tol = std::max(te->twin->e_tol, d);
}

// The joint where x runs into y, apart by rounding: y (whose tolerance the
// loop check holds the joint to) and x, with their twins, get a tolerance
// that covers the gap and a few units of rounding.  A gap wider than a
// double wall's may be is left for the checks to refuse.
void cover_joint(ks_tedge *x, ks_tedge *y)
{
    double E[3], S[3];
    if (!loop_point(x, true, E) || !loop_point(y, false, S))
        return;
    const double d = std::sqrt((E[0] - S[0]) * (E[0] - S[0]) + (E[1] - S[1]) * (E[1] - S[1]) +
                               (E[2] - S[2]) * (E[2] - S[2]));
    if (d == 0.0 || !(d <= std::max(wall_gap(x), wall_gap(y))))
        return;
    const double size = std::max({1.0, std::fabs(E[0]), std::fabs(E[1]), std::fabs(E[2])});
    const double tol = d + 8.0 * KS_tol_mach * size;
    raise_e_tol(x, tol);
    raise_e_tol(y, tol);
}

// Two neighbours that become twins may each hold a 3-D curve of their own
// (the rims of two solids stacked on a common disc), where twins share one.
// t2 gives its curve up and takes t1's when the two are one curve over one
// domain, run either way: t2's p-curve then moves to the parameters of
// t1's curve (shifted by the domain's ends when it turns round with its
// direction flag).  Curves that differ are left, for the checks to refuse.
void share_curve(ks_tedge *t1, ks_tedge *t2)
{
    ks_curve *C1 = t1->edge, *C2 = t2->edge;
    if (!C1 || !C2 || C1 == C2 || !t2->pedge)
        return;
    double d1[2], d2[2];
    if (ks_domain(reinterpret_cast<ks_ob *>(C1), d1) != 0 || ks_domain(reinterpret_cast<ks_ob *>(C2), d2) != 0 ||
        std::fabs(d1[0] - d2[0]) > KS_tol_knot || std::fabs(d1[1] - d2[1]) > KS_tol_knot || !(d1[1] > d1[0]))
        return;
    const double tol = std::max(wall_gap(t1), wall_gap(t2));
    bool same = true, turned = true;
    for (double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        const double t = d1[0] + f * (d1[1] - d1[0]);
        double P1[3], P2[3], Q2[3];
        if (ks_eval_crv_0(t, reinterpret_cast<ks_ob *>(C1), P1) < 0 ||
            ks_eval_crv_0(t, reinterpret_cast<ks_ob *>(C2), P2) < 0 ||
            ks_eval_crv_0(d1[0] + d1[1] - t, reinterpret_cast<ks_ob *>(C2), Q2) < 0)
            return;
        same = same && close3(P1, P2, tol);
        turned = turned && close3(P1, Q2, tol);
    }
    if (!same && !turned)
        return;
    if (!same) {
        double pd[2];
        if (ks_domain(reinterpret_cast<ks_ob *>(t2->pedge), pd) != 0)
            return;
        const double c = d1[0] + d1[1];
        ks_crv_re_par(pd[0] + (t2->revedge ? c : -c), t2->pedge);
        t2->revedge = t2->revedge ? 0 : 1;
    }
    t2->edge = nullptr;
    ks_ob *o = reinterpret_cast<ks_ob *>(C2);
    ks_delete(&o);
    // t2's ends now come from t1's curve, which its loop neighbours met
    // only up to rounding: the joints get the tolerance that covers them.
    if (t2->prev)
        cover_joint(t2->prev, t2);
    if (t2->next)
        cover_joint(t2, t2->next);
}

// Whether the two faces' surfaces are one point set: a double wall's two
// faces must lie on each other inside their edges too, not only along them.
bool same_surface(ks_face *f, ks_face *g)
{
    double gap = 0.0;
    int e = 0;
    int ov = ks_xss_q_spec_ov(f->srf, g->srf, KS_tol_dist, &gap, &e);
    if (e != 0)
        return false;
    if (ov == -1)
        ov = ks::free_surfaces_coincide(f->srf, g->srf, KS_tol_dist);
    return ov == 1;
}

// The one trimming edge of a face bounded by a single loop of one closed
// edge (a disc); null for any other face.
ks_tedge *lone_closed_edge(ks_face *f)
{
    ks_boundary *b = f->ob;
    if (!b || b->next != b || !b->te0 || b->te0->next != b->te0)
        return nullptr;
    EdgeProbe p;
    if (!probe_edge(f, b->te0, p) || !close3(p.P0, p.P1, wall_gap(b->te0)))
        return nullptr;
    return b->te0;
}

// Whether every one of a few points of C lies on D within tol.
bool curve_on_curve(ks_curve *C, ks_curve *D, double tol)
{
    double dom[2];
    if (ks_domain(reinterpret_cast<ks_ob *>(C), dom) != 0)
        return false;
    for (int k = 0; k < 8; ++k) {
        const double t = dom[0] + (k + 0.5) / 8.0 * (dom[1] - dom[0]);
        double P[3], Q[3], s = 0.0;
        int e = 0;
        if (ks_eval_crv_0(t, reinterpret_cast<ks_ob *>(C), P) < 0 || ks_cls_pt_crv(D, P, &s, &e) != 1 || e != 0 ||
            ks_eval_crv_0(s, reinterpret_cast<ks_ob *>(D), Q) < 0 || !close3(P, Q, tol))
            return false;
    }
    return true;
}

// Whether f1 and f2, each bounded by one closed edge, lie on each other
// along one closed curve with opposite normals, their edges' vertices
// apart (the discs of two solids stacked on a common disc, one turned
// about the axis against the other).  Their neighbours become twins only
// once the edges are cut at each other's vertices.
bool faces_form_turned_wall(ks_face *f1, ks_face *f2)
{
    if (!f1 || !f2 || f1 == f2)
        return false;
    ks_tedge *e1 = lone_closed_edge(f1), *e2 = e1 ? lone_closed_edge(f2) : nullptr;
    if (!e2)
        return false;
    const ks_mmbox *b1 = ks_box(reinterpret_cast<ks_ob *>(f1)), *b2 = ks_box(reinterpret_cast<ks_ob *>(f2));
    if (!b1 || !b2 || !b1->min || !b2->min || !ks_box_Xover(b1, b2, 10.0 * KS_tol_dist, 3))
        return false;
    EdgeProbe p1, p2;
    ks_curve *C1 = ks_edge_of_te(e1), *C2 = ks_edge_of_te(e2);
    const double tol = std::max(wall_gap(e1), wall_gap(e2));
    if (!C1 || !C2 || !probe_edge(f1, e1, p1) || !probe_edge(f2, e2, p2) || !same_surface(f1, f2) ||
        !curve_on_curve(C1, C2, tol) || !curve_on_curve(C2, C1, tol))
        return false;
    // The normal of f2 where f1's edge middle lies.
    double uv[2] = {0.0, 0.0}, N[3];
    int e = 0;
    if (ks_cls_pt_srf(f2->srf, p1.Pm, uv, &e) != 1 || e != 0 || ks_eval2_normal(uv[0], uv[1], f2->srf, 1, N) < 0)
        return false;
    const double l = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    if (!(l > 0.0) || !std::isfinite(l))
        return false;
    const double d = (p1.N[0] * N[0] + p1.N[1] * N[1] + p1.N[2] * N[2]) / l * ((f2->flipnorm & 1) ? -1.0 : 1.0);
    return d <= -KS_tol_parall;
}

// Drops the turned wall f1, f2 (faces_form_turned_wall): the neighbours'
// edges across the two walls are cut at each other's vertices and their
// pieces twinned (ks_te_twin_overlap; one curve for each pair), then both
// walls are taken out.  Pieces that found no twin are left for the
// result's checks to refuse.
void drop_turned_wall(ks_shell *shell, ks_face *f1, ks_face *f2)
{
    ks_tedge *e1 = f1->ob->te0, *e2 = f2->ob->te0;
    hand_curve_over(e1);
    hand_curve_over(e2);
    ks_tedge *t1 = e1->twin, *t2 = e2->twin;
    e1->twin = e2->twin = nullptr;
    if (t1)
        t1->twin = nullptr;
    if (t2)
        t2->twin = nullptr;
    // Walls twinned to each other have no neighbours to join.
    if (t1 && t2 && t1 != e2 && t2 != e1 && t1->edge && t2->edge) {
        int err = 0;
        ks_te_twin_overlap(t1, t2, std::max(wall_gap(t1), wall_gap(t2)), &err);
        // The pieces' ends come from the curves they now share, which the
        // loops' other edges met only up to rounding.
        for (ks_tedge *t : {t1, t2}) {
            ks_tedge *x = t;
            long guard = 0;
            do {
                if (!x->next)
                    break;
                cover_joint(x, x->next);
                x = x->next;
            } while (x != t && ++guard < 1000000);
        }
    }
    remove_face(shell, f1);
    remove_face(shell, f2);
}

template <class F> bool each_face(ks_shell *s, F fn)
{
    ks_face *f = s->face0;
    if (!f)
        return true;
    do {
        if (!fn(f))
            return false;
        f = f->next;
    } while (f && f != s->face0);
    return true;
}

bool listed(const zm::vector<ks_face *> &faces, const ks_face *f)
{
    for (int i = 0; i < faces.size(); ++i)
        if (faces[i] == f)
            return true;
    return false;
}

enum class Beside { outside, not_outside, no_memory };

// Where a point inside face f lies against the shell S, on the side S's
// normals point to: the point/shell classification answers for the solid S
// bounds, which is the other side when S's normals point into it (outer
// flag -1, as a shell turned inside out for an intersection or a
// difference has).
Beside side_of_face(ks_face *f, ks_shell *S, double tol)
{
    double u = 0.0, v = 0.0, P[3];
    int flag = 0;
    if (!f->srf || ks_uv_f_act(f, &u, &v, 100.0 * KS_tol_knot2, &flag) == 0 ||
        ks_eval_srf_0(u, v, f->srf, P) < 0 || !std::isfinite(P[0]) || !std::isfinite(P[1]) ||
        !std::isfinite(P[2]))
        return Beside::not_outside;
    const double near = 10.0 * std::max(std::fabs(tol), KS_tol_dist);
    switch (ks::classify_point(P, S, tol, near)) {
    case ks::PointSide::outside:
        return S->outer > 0 ? Beside::outside : Beside::not_outside;
    case ks::PointSide::inside:
        return S->outer < 0 ? Beside::outside : Beside::not_outside;
    case ks::PointSide::no_memory:
        return Beside::no_memory;
    default:
        return Beside::not_outside;
    }
}

// The test of shells_touch_across_walls, without the watch.
int touch_across_walls(ks_shell *A, ks_shell *B, double tol);

// How the point at (u, v) of f's surface lies on g's surface: 1 with g's
// normal there opposite to f's, 0 facing the same way, -1 off g's surface
// (a bounded patch ends short of it) or not to be evaluated.  Its
// parameters on g into uv.
int opposite_at(ks_face *f, double u, double v, ks_face *g, double uv[2])
{
    double P[3], Su[3], Sv[3];
    if (ks_eval_srf_1(u, v, f->srf, P, Su, Sv) < 0)
        return -1;
    const double Nf[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2], Su[0] * Sv[1] - Su[1] * Sv[0]};
    const double lf = std::sqrt(Nf[0] * Nf[0] + Nf[1] * Nf[1] + Nf[2] * Nf[2]);
    if (!(lf > 0.0) || !std::isfinite(lf))
        return -1;
    double Q[3], Ng[3];
    int e = 0;
    if (ks_cls_pt_srf(g->srf, P, uv, &e) != 1 || e != 0 || ks_eval_srf_0(uv[0], uv[1], g->srf, Q) < 0 ||
        !close3(P, Q, 2.0 * KS_tol_dist) || ks_eval2_normal(uv[0], uv[1], g->srf, 1, Ng) < 0)
        return -1;
    const double lg = std::sqrt(Ng[0] * Ng[0] + Ng[1] * Ng[1] + Ng[2] * Ng[2]);
    if (!(lg > 0.0) || !std::isfinite(lg))
        return -1;
    const double sign = ((f->flipnorm & 1) != (g->flipnorm & 1)) ? -1.0 : 1.0;
    const double c = sign * (Nf[0] * Ng[0] + Nf[1] * Ng[1] + Nf[2] * Ng[2]) / (lf * lg);
    return c <= -1.0 + KS_tol_parall ? 1 : c >= 1.0 - KS_tol_parall ? 0 : -1;
}

// Whether the point at uv of g lies inside g farther than the tolerance
// from its edges.
bool well_inside(ks_face *g, const double uv[2])
{
    int code = 0, flag = 0;
    ks_act_pt_face(g, uv, 10.0 * KS_tol_dist, &code, nullptr, nullptr, nullptr, nullptr, nullptr, &flag);
    return (code == 2 || code == 3) && flag == 0;
}

// Points of f to try: one well inside it (ks_uv_f_act), then a grid over
// the parameter box of its outer loop, those inside f farther than the
// tolerance from its edges.  Faces that overlap without either holding
// the other's middle (two squares overlapping at a corner) meet so too.
constexpr int kGrid = 5;

// The points of a face that are tried, worked out once for all the faces
// on its surface: the point ks_uv_f_act finds, then the grid over the
// parameter box of its outer loop, each with its point in 3-D.
struct FacePoints {
    ks_face *face = nullptr;
    bool first = false; // the point inside was found
    bool first_ok = false; // and evaluated
    bool grid = false;  // the grid was made
    bool boxed = false; // the grid's box could be had
    double uv[2] = {0.0, 0.0}, P[3] = {0.0, 0.0, 0.0};
    double guv[kGrid * kGrid][2], gP[kGrid * kGrid][3];
    bool gok[kGrid * kGrid];
};

// The grid of f's points, made on first need; false when the parameter box
// of its outer loop cannot be had.
bool grid_of(FacePoints &fp)
{
    if (fp.grid)
        return fp.boxed;
    fp.grid = true;
    ks_face *f = fp.face;
    double lo[2] = {0.0, 0.0}, hi[2] = {0.0, 0.0};
    bool any = false;
    if (!each_edge(f, [&](ks_tedge *te) {
            if (te->owner != f->ob)
                return true;
            const ks_mmbox *b = te->pedge ? ks_box(reinterpret_cast<ks_ob *>(te->pedge)) : nullptr;
            if (!b || !b->min || !b->max)
                return false;
            for (int k = 0; k < 2; ++k) {
                lo[k] = any ? std::min(lo[k], b->min[k]) : b->min[k];
                hi[k] = any ? std::max(hi[k], b->max[k]) : b->max[k];
            }
            any = true;
            return true;
        }) ||
        !any)
        return false;
    for (int i = 0; i < kGrid; ++i)
        for (int j = 0; j < kGrid; ++j) {
            const int n = i * kGrid + j;
            fp.guv[n][0] = lo[0] + (i + 0.5) / kGrid * (hi[0] - lo[0]);
            fp.guv[n][1] = lo[1] + (j + 0.5) / kGrid * (hi[1] - lo[1]);
            fp.gok[n] = ks_eval_srf_0(fp.guv[n][0], fp.guv[n][1], f->srf, fp.gP[n]) >= 0;
        }
    fp.boxed = true;
    return true;
}

// Whether a point of f (see FacePoints) lies inside g farther than the
// tolerance from both faces' edges, where g's normal is opposite to f's.
// A point that can lie inside g lies in g's box: the others are passed over
// before their nearest point on g's surface is sought (faces on one surface
// that only meet along an edge, as the patches of a sphere do, have every
// point of either outside the other's box).  They could only tell the way
// the two faces face, which the points tried tell as well: faces of one
// surface face the same way or opposite ways all over.
bool some_point_inside_of_opposite(FacePoints &fp, ks_face *g)
{
    ks_face *f = fp.face;
    if (!f->srf || !g->srf || !f->ob)
        return false;
    const ks_mmbox *gb = ks_box(reinterpret_cast<ks_ob *>(g));
    const bool boxed = gb && gb->min && gb->max;
    const auto in_g_box = [&](const double *P, bool ok) {
        return !boxed || !ok || ks_box_pt_eps2(gb, P, 4.0 * KS_tol_dist2, 3) != 0;
    };
    double uv_g[2] = {0.0, 0.0};
    // Faces of one surface face the same way or opposite ways all over:
    // those facing alike are no wall, and their points are not tried.
    if (!fp.first)
        return false;
    const int facing = in_g_box(fp.P, fp.first_ok) ? opposite_at(f, fp.uv[0], fp.uv[1], g, uv_g) : -1;
    if (facing == 0 || (facing == 1 && well_inside(g, uv_g)))
        return facing == 1;
    if (!grid_of(fp))
        return false;
    for (int n = 0; n < kGrid * kGrid; ++n) {
        if (!in_g_box(fp.gP[n], fp.gok[n]))
            continue;
        double uv_h[2] = {0.0, 0.0};
        const int at = opposite_at(f, fp.guv[n][0], fp.guv[n][1], g, uv_h);
        if (at == 0)
            return false;
        if (at == 1 && well_inside(f, fp.guv[n]) && well_inside(g, uv_h))
            return true;
    }
    return false;
}

int overlapping_walls(ks_shell *shell)
{
    if (!shell || !shell->face0)
        return 0;
    // Each face's points, found when a face on its surface first needs
    // them.
    zm::vector<FacePoints> points;
    zm::vector<char> found_points;
    bool memory = true;
    each_face(shell, [&](ks_face *f) {
        FacePoints fp;
        fp.face = f;
        memory = memory && points.push_back(fp) && found_points.push_back(0);
        return memory;
    });
    if (!memory)
        return 0; // the refusal watch reports it
    const auto points_of = [&](int i) -> FacePoints & {
        FacePoints &fp = points[i];
        if (!found_points[i]) {
            found_points[i] = 1;
            int flag = 0;
            double u = 0.0, v = 0.0;
            fp.first = fp.face->srf && ks_uv_f_act(fp.face, &u, &v, 100.0 * KS_tol_knot2, &flag) != 0;
            fp.first_ok = fp.first && ks_eval_srf_0(u, v, fp.face->srf, fp.P) >= 0;
            fp.uv[0] = u;
            fp.uv[1] = v;
        }
        return fp;
    };
    int found = 0;
    for (int i = 0; i < points.size() && !found; ++i) {
        ks_face *f = points[i].face;
        for (int j = i + 1; j < points.size() && !found; ++j) {
            ks_face *g = points[j].face;
            const ks_mmbox *bf = ks_box(reinterpret_cast<ks_ob *>(f)), *bg = ks_box(reinterpret_cast<ks_ob *>(g));
            if (!bf || !bg || !bf->min || !bg->min || !ks_box_Xover(bf, bg, 2.0 * KS_tol_dist, 3))
                continue;
            if (same_surface(f, g) &&
                (some_point_inside_of_opposite(points_of(i), g) || some_point_inside_of_opposite(points_of(j), f)))
                found = 1;
        }
    }
    return found;
}

} // namespace

namespace ks {

bool faces_form_double_wall(ks_face *f1, ks_face *f2)
{
    if (!f1 || !f2 || f1 == f2)
        return false;
    const long n1 = edge_count(f1), n2 = edge_count(f2);
    if (n1 <= 0 || n1 != n2)
        return false;
    // Faces lying on each other have boxes that meet: the probes of faces
    // apart are spared.
    const ks_mmbox *b1 = ks_box(reinterpret_cast<ks_ob *>(f1)), *b2 = ks_box(reinterpret_cast<ks_ob *>(f2));
    if (b1 && b2 && b1->min && b2->min && !ks_box_Xover(b1, b2, 10.0 * KS_tol_dist, 3))
        return false;
    return each_edge(f1, [&](ks_tedge *e1) { return partner(f1, e1, f2) != nullptr; });
}

int drop_double_walls(ks_shell *shell)
{
    if (!shell || !shell->face0)
        return 0;
    int dropped = 0;
    for (bool again = true; again && shell->face0;) {
        again = false;
        ks_face *f1 = shell->face0;
        do {
            ks_face *f2 = f1->next;
            while (f2 != shell->face0 && !faces_form_double_wall(f1, f2))
                f2 = f2->next;
            if (f2 != shell->face0) {
                // The neighbours across the two walls become twins.
                each_edge(f1, [&](ks_tedge *e1) {
                    ks_tedge *e2 = partner(f1, e1, f2);
                    if (e1->twin == e2) {
                        e1->twin = e2->twin = nullptr;
                        return true;
                    }
                    hand_curve_over(e1);
                    hand_curve_over(e2);
                    ks_tedge *t1 = e1->twin, *t2 = e2->twin;
                    if (t1 && t2) {
                        t1->twin = t2;
                        t2->twin = t1;
                        t1->gcon = t2->gcon = -1;
                        share_curve(t1, t2);
                    } else {
                        if (t1)
                            t1->twin = nullptr;
                        if (t2)
                            t2->twin = nullptr;
                    }
                    e1->twin = e2->twin = nullptr;
                    return true;
                });
                remove_face(shell, f1);
                remove_face(shell, f2);
                dropped += 2;
                again = true;
                break;
            }
            for (f2 = f1->next; f2 != shell->face0 && !faces_form_turned_wall(f1, f2);)
                f2 = f2->next;
            if (f2 != shell->face0) {
                drop_turned_wall(shell, f1, f2);
                dropped += 2;
                again = true;
                break;
            }
            f1 = f1->next;
        } while (f1 != shell->face0);
    }
    if (dropped > 0) {
        ks_boxdel(reinterpret_cast<ks_ob *>(shell));
        if (shell->face0)
            ks_sh_set_outer(shell);
    }
    return dropped;
}

int holds_overlapping_walls(ks_shell *shell)
{
    // Refused memory in a search answers "none": it fails the test instead.
    ks_mem::RefusalWatch watch;
    const int r = overlapping_walls(shell);
    return watch.refused() ? -1 : r;
}

int shells_touch_across_walls(ks_shell *A, ks_shell *B, double tol)
{
    // The searches below (a point inside a face, a nearest point, a cast)
    // answer "none" when their memory is refused: any refusal fails the
    // whole test instead of passing for "no wall" or "not outside".
    ks_mem::RefusalWatch watch;
    const int r = touch_across_walls(A, B, tol);
    return watch.refused() ? -1 : r;
}

} // namespace ks

namespace {

int touch_across_walls(ks_shell *A, ks_shell *B, double tol)
{
    if (!A || !B || !A->face0 || !B->face0)
        return 0;
    zm::vector<ks_face *> walls[2];
    bool memory = true;
    each_face(A, [&](ks_face *fa) {
        each_face(B, [&](ks_face *fb) {
            if (listed(walls[1], fb) || !((ks::faces_form_double_wall(fa, fb) && same_surface(fa, fb)) ||
                                          faces_form_turned_wall(fa, fb)))
                return true;
            memory = walls[0].push_back(fa) && walls[1].push_back(fb);
            return false;
        });
        return memory;
    });
    if (!memory)
        return -1;
    if (walls[0].empty())
        return 0;
    // Which side a shell bounds: its outer flag, made when not yet known.
    for (ks_shell *S : {A, B}) {
        if (S->outer == 0)
            ks_sh_set_outer(S);
        if (S->outer != 1 && S->outer != -1)
            return 0;
    }
    // The faces across the walls' edges meet across them in the union:
    // each must lie outside the other shell.  A face that lies inside it
    // (the shells turned inside out for an intersection of solids that
    // touch) leaves the case to the caller.
    // Shells all of whose faces are walls (a shell and its copy turned
    // inside out, for a difference) have no neighbour to judge by: left to
    // the caller too.
    zm::vector<ks_face *> seen;
    for (int side = 0; side < 2; ++side) {
        ks_shell *other = side == 0 ? B : A;
        const zm::vector<ks_face *> &own = walls[side];
        const int judged = seen.size();
        for (int i = 0; i < own.size(); ++i) {
            Beside verdict = Beside::outside;
            const bool whole = each_edge(own[i], [&](ks_tedge *e) {
                ks_face *n = e->twin ? ks_face_of_te(e->twin) : nullptr;
                if (!n) {
                    verdict = Beside::not_outside;
                    return false;
                }
                if (listed(own, n) || listed(seen, n))
                    return true;
                if (!seen.push_back(n)) {
                    verdict = Beside::no_memory;
                    return false;
                }
                verdict = side_of_face(n, other, tol);
                return verdict == Beside::outside;
            });
            if (verdict == Beside::no_memory)
                return -1;
            if (!whole || verdict != Beside::outside)
                return 0;
        }
        if (seen.size() == judged)
            return 0;
    }
    return 1;
}

} // namespace
