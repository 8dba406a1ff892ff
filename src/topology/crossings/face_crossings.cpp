// Crossings of a 3-D curve with the edges of a face, classified piece by
// piece.
#include "topology/crossings/face_crossings.h"

#include <cmath>

#include "topology/classification/vertex_parameter.h"
#include "curve/records/curve_records.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/curve/curve_record.h"
#include "object/parametric/parametric.h"
#include "query/point_on/point_on_curve.h"
#include "query/surface_closest/surface_closest_point.h"
#include "object/topology/tedge_accessors.h"
#include "topology/records/topology_builders.h"

namespace {

// Cuts a 3-D curve where it meets the trimming edges of a face and labels each span between two
// cuts as inside, along an edge or outside. ks_crv_x_bnds starts a ring from the two ends of the
// curve, intersects the curve with the edges' 3-D curves and passes the points to merge_point,
// which keeps the ring in rising parameter with the help of a cursor. Only then are the spans
// tested at their midpoints, first against the edges, then against the surface and its trimming.
// That order matters, since a span has its final ends only once the last edge is merged.
ks_ob *ob(void *p) { return static_cast<ks_ob *>(p); }

// Calls f on every trimming edge of the face, loops in ring order, until f
// answers true; true when it did.
template <class F> bool each_edge(ks_face *face, F f)
{
    ks_boundary *b = face->ob;
    if (!b)
        return false;
    // Both loops also stop at a null next, so an open chain is walked as well as a closed ring; a
    // boundary without edges is passed over.
    do {
        if (ks_tedge *te = b->te0) {
            ks_tedge *t = te;
            do {
                if (f(t))
                    return true;
                t = t->next;
            } while (t && t != te);
        }
        b = b->next;
    } while (b && b != face->ob);
    return false;
}

// Whether P lies on crv: either hit of the point-on test (asked with ask)
// found nearer than bound.
bool on_curve(const double *P, ks_curve *crv, double t_hint, double ask, double bound)
{
    // The parameter goes in by address, so a local copy keeps the caller's hint unchanged; P is
    // copied into a writable array for the same call.
    double Q[3] = {P[0], P[1], P[2]};
    double t = t_hint;
    ks_pt_on_res res{};
    ks_pt_on_crv_eps(Q, crv, &t, ask, &res);
    return (res.end_ok && res.end_d < bound) || (res.foot_ok && res.foot_d < bound);
}

// Merges one intersection point of crv with te's edge curve into the ring
// at the cursor; false when memory is refused.
bool merge_point(ks_cvxbnd *head, ks_cvxbnd **cursor, const ks_ccxd_eps *p, ks_tedge *te,
                 ks_curve *crv, double tol)
{
    const double tk = KS_tol_knot;
    const double s = p->s;
    // A point with a non-finite value is dropped without an error. This also means that a null
    // from ks_bld_cvxbnd further down can only be refused memory.
    if (!std::isfinite(s) || !std::isfinite(p->t) || !std::isfinite(p->dist))
        return true;
    ks_cvxbnd *last = head->prev;
    ks_cvxbnd *cur = *cursor;
    // The walk starts at the cursor, so points arriving in rising s cost few steps, while a
    // smaller s walks back. With records at 0, 4 and 10 and the cursor on 4, s = 2 steps back to 0
    // and s = 7 stays on 4.
    while (cur != head && s < cur->t - tk)
        cur = cur->prev;
    while (cur != last && s > cur->next->t + tk)
        cur = cur->next;
    // cur must not be the last record: its next is the head, and a point put there would displace
    // the curve's end record from the end of the ring.
    if (cur == last)
        cur = last->prev;
    *cursor = cur;
    const int kind = p->to == 0 ? 1 : 0;
    ks_cvxbnd *ex = nullptr;
    if (std::fabs(s - cur->t) < tk)
        ex = cur;
    else if (std::fabs(s - cur->next->t) < tk)
        ex = cur->next;
    if (ex) {
        // A record within KS_tol_knot is reused, so no span of nearly zero length arises. A bare
        // end needs its own test because it is stored with dist 0, which no later distance can
        // undercut.
        if ((ex->kind == 0 && p->to == 0) || (!ex->te && p->dist < KS_tol_dist + tol) ||
            p->dist < ex->dist) {
            ex->t = s;
            ex->te_t = p->t;
            ex->te = te;
            ex->dist = p->dist;
            ex->kind = kind;
        }
        return true;
    }
    double P[3], Dr[3] = {0, 0, 0}, Dl[3] = {0, 0, 0};
    const bool have = ks_eval1_1(s, ob(crv), P, Dr) >= 0 && ks_evalb1_1(s, ob(crv), P, Dl) >= 0;
    // When either derivative cannot be evaluated par counts as 1, and the point must then qualify
    // through its md flags.
    const int par = have ? ks_q_V_parallel(Dr, Dl, crv->dim) : 1;
    bool keep = par == 0 || par == -1 || (p->md_A_to_B && p->md_B_to_A);
    // Last chance for a point at a vertex of te: it is kept if md_B_to_A is set and the curves are
    // near enough there.
    if (!keep)
        keep = ks_at_V_tedge(p->t, te) != 0 && p->md_B_to_A && p->dist < KS_tol_dist + tol;
    if (!keep)
        return true;
    ks_cvxbnd *r = ks_bld_cvxbnd(cur->next, cur, s, p->t, te, p->dist, kind);
    if (!r)
        return false;
    *cursor = r;
    return true;
}

} // namespace

extern "C" {

ks_cvxbnd *ks_bld_cvxbnd(ks_cvxbnd *next, ks_cvxbnd *prev, double t, double te_t, ks_tedge *te,
                         double dist, int kind)
{
    // Checked before the allocation, so a refusal leaves nothing to free and the neighbours
    // untouched.
    if (!std::isfinite(t) || !std::isfinite(te_t) || !std::isfinite(dist))
        return nullptr;
    ks_cvxbnd *r = static_cast<ks_cvxbnd *>(ks_al_mem(sizeof(ks_cvxbnd)));
    if (!r)
        return nullptr;
    r->t = t;
    r->te_t = te_t;
    r->te = te;
    r->dist = dist;
    r->kind = kind;
    r->bnd = nullptr;
    r->next = next ? next : r;
    r->prev = prev ? prev : r;
    // Each neighbour is relinked only on the side facing r. To keep a ring closed a caller passes
    // both, and for a ring of one the same record twice.
    if (next)
        next->prev = r;
    if (prev)
        prev->next = r;
    return r;
}

void ks_dbl_cvxbnd(ks_cvxbnd **ring)
{
    if (!ring || !*ring)
        return;
    ks_cvxbnd *head = *ring;
    *ring = nullptr;
    ks_cvxbnd *c = head;
    do {
        // next is read before the record is freed; afterwards head serves only as an address to
        // compare with.
        ks_cvxbnd *next = c->next;
        if (c->bnd)
            ks_db_bnd(&c->bnd);
        void *mem = c;
        ks_dal_mem(&mem, sizeof(ks_cvxbnd));
        c = next;
    } while (c && c != head);
}

ks_cvxbnd *ks_crv_x_bnds(ks_face *face, ks_curve *crv, double tol, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    double dom[2];
    if (!face || !face->srf || !crv || crv->dim != 3 || !std::isfinite(tol) ||
        ks_dom_def_crv(crv, dom) != 0 || !std::isfinite(dom[0]) || !std::isfinite(dom[1])) {
        *err = 1;
        return nullptr;
    }
    ks_cvxbnd *ring = ks_bld_cvxbnd(nullptr, nullptr, dom[0], 0.0, nullptr, 0.0, 0);
    // Passing ring as both neighbours closes a ring of two: start, end, and back to the start.
    // Crossings are later inserted between these two.
    if (!ring || !ks_bld_cvxbnd(ring, ring, dom[1], 0.0, nullptr, 0.0, 0)) {
        ks_dbl_cvxbnd(&ring);
        *err = 2;
        return nullptr;
    }
    int fail = 0;
    each_edge(face, [&](ks_tedge *te) {
        ks_curve *E = ks_edge_of_te(te);
        if (!E)
            return false;
        double eps = tol + te->e_tol;
        // Written as a negated comparison so that a NaN sum also falls back to KS_tol_dist.
        if (!(eps >= KS_tol_dist))
            eps = KS_tol_dist;
        KS_XCC_HEADER *H = ks_bld_ccxh_eps(crv, E, eps, nullptr);
        if (!H) {
            fail = 2;
            return true;
        }
        int e = 0;
        ks_x_crv_crv_eps(H, &e);
        if (e) {
            ks_db_ccxh_eps(&H);
            fail = e;
            return true;
        }
        // The cursor goes back to the start for each edge, since the points of a new edge begin
        // again anywhere along the curve.
        ks_cvxbnd *cursor = ring;
        if (const ks_ccxd_eps *p0 = H->ccxd0) {
            const ks_ccxd_eps *p = p0;
            do {
                if (!merge_point(ring, &cursor, p, te, crv, tol)) {
                    fail = 2;
                    break;
                }
                p = p->next;
            } while (p && p != p0);
        }
        // Reached after a refused merge as well, so the header is released before the walk over
        // the edges stops.
        ks_db_ccxh_eps(&H);
        return fail != 0;
    });
    if (fail) {
        ks_dbl_cvxbnd(&ring);
        *err = fail;
        return nullptr;
    }
    const double tp = tol > KS_tol_dist ? tol : KS_tol_dist;
    // The last record starts no piece and is left out: records at 0, 4 and 10 give two pieces,
    // tested at 2 and 7. The kind set while merging is overwritten here for each piece reached;
    // until then it only steers the choice between coinciding points.
    for (ks_cvxbnd *r = ring; r->next != ring; r = r->next) {
        const double mid = (r->t + r->next->t) / 2;
        double M[3];
        if (ks_eval1_0(mid, ob(crv), M) < 0) {
            *err = 1;
            return ring;
        }
        bool decided = false;
        ks_curve *E = r->te ? ks_edge_of_te(r->te) : nullptr;
        // Two crossings with one edge do not prove that the piece follows it, as a chord also
        // meets an arc twice. So the middle of the edge span must lie on the curve and the middle
        // of the piece on the edge, both within the tolerance widened by e_tol.
        if (E && r->next->te && ks_edge_of_te(r->next->te) == E) {
            const double d = tp + r->te->e_tol;
            double Q[3];
            if (ks_eval1_0((r->te_t + r->next->te_t) / 2, ob(E), Q) >= 0 &&
                on_curve(Q, crv, mid, d, d) && on_curve(M, E, r->te_t, tp, d)) {
                r->kind = 1;
                decided = true;
            }
        } else if (each_edge(face, [&](ks_tedge *te) {
                       ks_curve *c = ks_edge_of_te(te);
                       return c && on_curve(M, c, 0.0, tp, tp);
                   })) {
            r->kind = 1;
            decided = true;
        }
        if (decided)
            continue;
        // Outside is stored first and changed only by a positive answer. A piece whose surface or
        // trimming test fails therefore also reads 2, and the caller has to look at *err before
        // using it.
        r->kind = 2;
        double uv[2];
        int e = 0;
        const int found = ks_cls_pt_srf(face->srf, M, uv, &e);
        if (e) {
            *err = e;
            return ring;
        }
        if (!found)
            continue;
        int flag = 0;
        // The trimming is tested in the surface's parameters, hence the projection of M to uv
        // before it. Any answer but 1 leaves the piece outside.
        const int act = ks_bnd_active(uv[0], uv[1], face->ob, &flag);
        if (flag) {
            *err = flag;
            return ring;
        }
        if (act == 1)
            r->kind = 0;
    }
    return ring;
}

} // extern "C"
