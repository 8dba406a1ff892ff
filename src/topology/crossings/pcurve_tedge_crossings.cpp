// One curve on a face against one trimming edge: a 3-D and a uv curve/curve
// intersection, each cleaned up, converted into crossing records and
// assembled into one ring sorted by the uv curve's parameter.
#include "topology/crossings/pcurve_tedge_crossings.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "mapping/edges/pedge_parameter.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "query/curve_closest/curve_closest_point.h"
#include "topology/crossings/curve_boundary_crossings_internal.h"
#include "object/topology/ring_walk_internal.h"
#include "object/topology/tedge_accessors.h"

namespace {

using ks_xbnd::detach;

const double UNSET = KS_2CVXBND_UNSET;

ks_ob *ob(void *p) { return static_cast<ks_ob *>(p); }

long long count(ks_ccxd_eps *head) { return ks_topo::members_along(head, &ks_ccxd_eps::next); }

bool domain1(ks_curve *c, double d[2])
{
    return c && ks_domain(ob(c), d) == 0 && std::isfinite(d[0]) && std::isfinite(d[1]);
}

bool point(ks_curve *c, double t, double *P)
{
    return std::isfinite(t) && ks_eval_crv_0(t, ob(c), P) >= 0;
}

bool srf_point(ks_surface *s, const double *uv, double *P)
{
    return std::isfinite(uv[0]) && std::isfinite(uv[1]) && ks_eval_srf_0(uv[0], uv[1], s, P) >= 0;
}

// Unlinks and frees d, moving the header's head when d is it.
void drop(KS_XCC_HEADER *H, ks_ccxd_eps *d)
{
    if (H->ccxd0 == d)
        H->ccxd0 = d->next == d ? nullptr : d->next;
    ks_db_ccxd_eps(&d);
}

// Whether A and B stay within eps of each other at 33 % and 67 % of the way
// between the points p and q.
bool stays_together(ks_curve *A, ks_curve *B, const ks_ccxd_eps *p, const ks_ccxd_eps *q,
                    double eps)
{
    double da[2], db[2];
    if (!domain1(A, da) || !domain1(B, db))
        return false;
    const double f[2] = {0.33, 0.67};
    const double m = KS_tol_machsqrt;
    for (double fk : f) {
        double s = p->s + fk * (q->s - p->s);
        double t = p->t + fk * (q->t - p->t);
        double PA[3] = {0, 0, 0}, PB[3] = {0, 0, 0};
        if (!point(A, s, PA) || rma_clspt_crv(ob(B), PA, 12, &t) != 0 || !std::isfinite(t))
            return false;
        if (s < da[0] - m || s > da[1] + m || t < db[0] - m || t > db[1] + m)
            return false;
        if (!point(B, t, PB) || ks_v_dist(PA, PB, A->dim) > eps)
            return false;
    }
    return true;
}

// One end run of the clean-up: the leading points whose `from` (or, for the
// trailing run, the last points whose `to`) has magnitude above 4.  One of
// them is kept: the first marked 6 and then a later 6 nearer its curve;
// before any 6 the nearest below 10 eps; else the run's first.
void end_run(KS_XCC_HEADER *H, bool leading, double eps)
{
    ks_ccxd_eps *first = H->ccxd0;
    if (!first || first->next == first)
        return;
    auto outer = [&](ks_ccxd_eps *p) -> int & { return leading ? p->from : p->to; };
    auto inner = [&](ks_ccxd_eps *p) -> int & { return leading ? p->to : p->from; };
    auto step = [&](ks_ccxd_eps *p) { return leading ? p->next : p->prev; };
    ks_ccxd_eps *start = leading ? first : first->prev;
    if (std::abs(outer(start)) <= 4)
        return;
    const long long n = count(first);
    ks_ccxd_eps *chosen = nullptr, *p = start;
    bool six = false;
    double best = 10.0 * eps;
    long long run = 0;
    for (; run < n && std::abs(outer(p)) > 4; ++run, p = step(p)) {
        if (std::abs(outer(p)) == 6) {
            if (!six || p->dist < chosen->dist)
                chosen = p;
            six = true;
        } else if (!six && p->dist < best) {
            chosen = p;
            best = p->dist;
        }
    }
    if (!chosen)
        chosen = start;
    if (run >= n) {
        // The run is the whole ring: only the chosen point stays.
        for (ks_ccxd_eps *q = chosen->next; q != chosen;) {
            ks_ccxd_eps *nx = q->next;
            drop(H, q);
            q = nx;
        }
    } else {
        ks_ccxd_eps *after = p; // the first point after the run
        for (ks_ccxd_eps *q = step(chosen); q != after;) {
            ks_ccxd_eps *nx = step(q);
            drop(H, q);
            q = nx;
        }
        inner(chosen) = leading ? after->from : after->to;
        for (ks_ccxd_eps *q = start; q != chosen;) {
            ks_ccxd_eps *nx = step(q);
            drop(H, q);
            q = nx;
        }
    }
    outer(chosen) = 5;
    if (leading)
        H->ccxd0 = chosen;
    else
        H->ccxd0 = chosen->next;
}

// Clean-up of one intersection header (curve A the imprinted curve, B the
// edge's curve or pcurve); d the seam side of a closed B (0 for none).
void clean(KS_XCC_HEADER *H, int d)
{
    ks_curve *A = H->crvA, *B = H->crvB;
    const double eps = H->eps, m = KS_tol_machsqrt;
    double da[2], db[2];
    if (!H->ccxd0 || !domain1(A, da) || !domain1(B, db)) {
        ks_db_ccxdl_eps(&H->ccxd0);
        return;
    }
    const int dim = A->dim;
    // 1. Seam duplicates: a crossing at the seam of a closed edge curve is
    // found at both ends of its domain; the one on the far side goes.
    if (d != 0) {
        double B0[3] = {0, 0, 0};
        if (point(B, db[0], B0)) {
            const double w = 0.1 * (db[1] - db[0]);
            ks_ccxd_eps *p = H->ccxd0;
            for (long long n = count(p); n > 0 && H->ccxd0; --n) {
                ks_ccxd_eps *nx = p->next;
                const double end = d < 0 ? db[1] : db[0];
                if (ks_v_dist(p->B, B0, dim) <= m && std::fabs(p->t - end) <= w)
                    drop(H, p);
                p = nx;
            }
        }
    }
    if (!H->ccxd0)
        return;
    // 2.
    if (H->ccxd0->from == 0)
        H->ccxd0->from = -1;
    if (H->ccxd0->prev->to == 0)
        H->ccxd0->prev->to = -1;
    // 3. Marks that disagree between neighbours are decided by sampling.
    {
        ks_ccxd_eps *q = H->ccxd0;
        for (long long n = count(q) - 1; n > 0; --n) {
            ks_ccxd_eps *p = q->next;
            if ((p->from == 0) != (q->to == 0)) {
                int mark = stays_together(A, B, q, p, eps) ? 0 : 1;
                p->from = q->to = mark;
            }
            q = p;
        }
    }
    // 4. Points inside an overlap.
    {
        ks_ccxd_eps *p = H->ccxd0;
        for (long long n = count(p); n > 0 && H->ccxd0; --n) {
            ks_ccxd_eps *nx = p->next;
            if (p->from == 0 && p->to == 0)
                drop(H, p);
            p = nx;
        }
    }
    if (!H->ccxd0)
        return;
    // 5. End marks.
    {
        ks_ccxd_eps *p = H->ccxd0;
        for (long long n = count(p); n > 0; --n, p = p->next) {
            if (std::fabs(p->s - da[0]) <= m)
                p->from = 5;
            if (std::fabs(p->s - da[1]) <= m)
                p->to = 5;
            for (int *mark : {&p->from, &p->to}) {
                if (*mark == 0)
                    continue;
                if (std::fabs(p->t - db[0]) <= m)
                    *mark = *mark == 5 ? -6 : -4;
                else if (std::fabs(p->t - db[1]) <= m)
                    *mark = *mark == 5 ? 6 : 4;
            }
        }
    }
    // 6. - 8. The runs at the curve's start and end.
    end_run(H, true, eps);
    ks_ccxd_eps *f = H->ccxd0;
    if (f && f->from == 5 && std::abs(f->to) > 4 && f->next != f) {
        for (ks_ccxd_eps *q = f->next; q != f;) {
            ks_ccxd_eps *nx = q->next;
            drop(H, q);
            q = nx;
        }
        f->to = 5;
    }
    end_run(H, false, eps);
    f = H->ccxd0;
    if (!f)
        return;
    // 9.
    if (f->next == f) {
        if (std::abs(f->from) < 4)
            f->from = -1;
        if (std::abs(f->to) < 4)
            f->to = -1;
        return;
    }
    ks_ccxd_eps *mrec = f;
    for (long long n = count(f) - 1; n > 0 && H->ccxd0; --n) {
        ks_ccxd_eps *o = mrec->next;
        if (o == H->ccxd0)
            break;
        bool pair = mrec->to == 0 && o->from == 0 && ks_v_dist(mrec->A, o->A, dim) <= eps;
        double Mid[3] = {0, 0, 0};
        pair = pair && point(A, 0.5 * (mrec->s + o->s), Mid) &&
               ks_v_dist(Mid, mrec->A, dim) <= 0.5 * eps && ks_v_dist(Mid, o->A, dim) <= 0.5 * eps;
        if (!pair) {
            mrec = o;
            continue;
        }
        const int u = mrec->from, w = o->to;
        ks_ccxd_eps *stay;
        auto nearer = [&]() { return o->dist < mrec->dist ? o : mrec; };
        if (u == -4 && w == -4) {
            stay = nearer();
            stay->from = stay->to = -4;
        } else if (u == -4 && w != 4 && w != 5) {
            stay = mrec;
            stay->to = -4;
        } else if (u == 4 && w == 4) {
            stay = nearer();
            stay->from = stay->to = 4;
        } else if (u == 4 && w != 5 && w != -4) {
            stay = mrec;
            stay->to = 4;
        } else if (u == 5 && w != 4 && w != 5 && w != -4) {
            stay = mrec;
            stay->to = w;
        } else if (w == 4 || w == 5 || w == -4) {
            stay = o;
            stay->from = std::abs(w) == 4 ? w : u;
        } else {
            stay = nearer();
            if (stay == mrec)
                stay->to = w;
            else
                stay->from = u;
        }
        drop(H, stay == mrec ? o : mrec);
        if (stay == mrec)
            --n; // o is gone; mrec looks at its new successor
        mrec = stay;
    }
}

struct Context {
    ks_curve *pcrv, *crv, *edge, *pedge;
    ks_tedge *te;
    ks_face *face;
    ks_surface *srf;
};

// Whether the uv and 3-D parameters of a record disagree at an end of the
// uv curve's domain.
bool ends_disagree(const Context &c, double t, double t3d)
{
    double d[2];
    if (!c.pcrv || !domain1(c.pcrv, d))
        return false;
    const double m = KS_tol_machsqrt, far = 0.01 * (d[1] - d[0]);
    for (double e : d) {
        if (std::fabs(t - e) <= m && std::fabs(t3d - e) >= far)
            return true;
        if (std::fabs(t3d - e) <= m && std::fabs(t - e) >= far)
            return true;
    }
    return false;
}

// The twin side of a record: false when it cannot be had.
bool twin_side(const Context &c, double te_t, double *tw_t, double *tw_uv)
{
    *tw_t = UNSET;
    tw_uv[0] = tw_uv[1] = UNSET;
    ks_tedge *tw = c.te->twin;
    if (!c.edge || !tw || !tw->pedge)
        return true;
    double tp = 0.0;
    if (rma_pedge_t_at_edge_t(tw, te_t, &tp, nullptr) != 0 || !point(tw->pedge, tp, tw_uv))
        return false;
    *tw_t = tp;
    return true;
}

// Converts the cleaned points of H into records appended to *ring.  False
// only when memory was refused.
bool convert(const Context &c, KS_XCC_HEADER *H, bool by_uv, ks_2cvxbnd **ring)
{
    ks_ccxd_eps *p = H->ccxd0;
    const double eps = H->eps;
    for (long long n = count(p); n > 0; --n, p = p->next) {
        double t3d, P3d[3] = {0, 0, 0}, t, uv[2], te_t, te_P[3] = {0, 0, 0}, pe_t, pe_uv[2];
        double d3, d2;
        if (by_uv) {
            t = p->s;
            uv[0] = p->A[0], uv[1] = p->A[1];
            pe_t = p->t;
            pe_uv[0] = p->B[0], pe_uv[1] = p->B[1];
            d2 = p->dist;
            if (!srf_point(c.srf, uv, P3d))
                continue;
            t3d = p->s;
            if (c.crv && (rma_clspt_crv(ob(c.crv), P3d, 12, &t3d) != 0 || !std::isfinite(t3d)))
                continue;
            if (c.edge) {
                te_t = c.te->revedge ? -pe_t : pe_t;
                if (rma_clspt_crv(ob(c.edge), P3d, 12, &te_t) != 0 || !point(c.edge, te_t, te_P))
                    continue;
            } else {
                te_t = UNSET;
                if (!srf_point(c.srf, pe_uv, te_P))
                    continue;
            }
            d3 = ks_v_dist(P3d, te_P, 3);
        } else {
            if (!c.pcrv)
                continue; // a 3-D crossing needs the uv curve to be placed
            t3d = p->s;
            for (int i = 0; i < 3; ++i)
                P3d[i] = p->A[i], te_P[i] = p->B[i];
            te_t = p->t;
            d3 = p->dist;
            if (rma_pedge_t_at_edge_t(c.te, te_t, &pe_t, nullptr) != 0 ||
                !point(c.pedge, pe_t, pe_uv))
                continue;
            double uv0[2] = {pe_uv[0], pe_uv[1]};
            if (rma_clspt_srf(c.srf, P3d, 12, uv0) < 0)
                continue;
            t = p->s;
            if (rma_clspt_crv(ob(c.pcrv), uv0, 12, &t) != 0 || !point(c.pcrv, t, uv))
                continue;
            double S[3];
            if (!srf_point(c.srf, uv, S))
                continue;
            if (ks_v_dist(S, P3d, 3) > 2.0 * eps) {
                double tg = t, uvg[2];
                if (rma_clspt_crv(ob(c.pcrv), uv0, 0, &tg) == 0 && point(c.pcrv, tg, uvg)) {
                    t = tg;
                    uv[0] = uvg[0], uv[1] = uvg[1];
                }
            }
            d2 = ks_v_dist(uv, pe_uv, 2);
        }
        double tw_t, tw_uv[2];
        if (!twin_side(c, te_t, &tw_t, tw_uv) || ends_disagree(c, t, t3d))
            continue;
        if (!std::isfinite(t))
            continue;
        ks_2cvxbnd *r = ks_bld_2cvxbnd(ring, c.face, c.te, t3d, P3d, t, uv, te_t, te_P, pe_t,
                                       pe_uv, tw_t, tw_uv, d3, d2, p->from, p->to, by_uv ? 1 : 0);
        if (!r)
            return false;
        if (!*ring)
            *ring = r;
    }
    return true;
}

// Converts a 3-D tolerance at t into one on the uv curve's parameter.
double ptol(const Context &c, double t, double eps3)
{
    return c.pcrv ? ks_3d_tol_to_pcrv_tol(t, eps3, c.pcrv, c.srf) : eps3;
}

// Assembles the result from the rings of both intersections.
ks_2cvxbnd *assemble(const Context &c, ks_2cvxbnd *R3, ks_2cvxbnd *R2, double eps3)
{
    if (!R3)
        return R2;
    if (!R2)
        return R3;
    // Plain crossings come from the uv intersection.
    {
        ks_2cvxbnd *p = R3;
        for (long long n = ks_xbnd::count(p); n > 0 && R3; --n) {
            ks_2cvxbnd *nx = p->next;
            if (p->from != 0 && p->to != 0 && p->from != 5 && p->to != 5) {
                detach(&R3, p);
                ks_db_2cvxbnd(&p);
            }
            p = nx;
        }
    }
    ks_2cvxbnd *start = nullptr, *end = nullptr;
    if (R3 && R3->from == 5 && R3->to != 0) {
        start = R3;
        detach(&R3, start);
    }
    if (R3 && R3->prev->to == 5 && R3->prev->from != 0) {
        end = R3->prev;
        detach(&R3, end);
    }
    while (R3) {
        ks_2cvxbnd *a = R3;
        detach(&R3, a);
        if (!R3) {
            ks_db_2cvxbnd(&a); // an odd record left over
            break;
        }
        ks_2cvxbnd *b = R3;
        detach(&R3, b);
        if (std::fabs(b->t - a->t) < KS_tol_machsqrt || a->to != 0 || b->from != 0) {
            ks_db_2cvxbnd(&a);
            ks_db_2cvxbnd(&b);
            continue;
        }
        ks_xbnd::link_before(a, b);
        double ta = ptol(c, a->t, eps3), tb = ptol(c, b->t, eps3);
        ks_2cvxbnd_mrg_ovlp(&a, &R2, ta, tb);
    }
    for (ks_2cvxbnd *r : {start, end}) {
        if (r) {
            ks_2cvxbnd *one = r;
            ks_2cvxbnd_mrg_cross(&one, &R2, ptol(c, r->t, eps3));
        }
    }
    return R2;
}

// The one record of an edge without a 3-D curve (at a surface pole): the
// point of the 3-D curve nearest the pole, when it lies within tol.  Its
// edge parameters other than pe_t stay unset.
ks_2cvxbnd *pole_record(const Context &c, double m, const double *f, const double *g, double tol)
{
    double t3d = 0.0, P3d[3];
    int err = 0;
    if (ks_cls_pt_crv(c.crv, g, &t3d, &err) != 1 || !point(c.crv, t3d, P3d))
        return nullptr;
    const double gap = ks_v_dist(P3d, g, 3);
    if (!(gap <= tol))
        return nullptr;
    double dom[4];
    if (ks_domain(ob(c.srf), dom) != 0)
        return nullptr;
    double uv[2] = {0.5 * (dom[0] + dom[2]), 0.5 * (dom[1] + dom[3])};
    if (rma_clspt_srf(c.srf, P3d, 12, uv) < 0)
        return nullptr;
    double t = UNSET;
    if (c.pcrv) {
        t = t3d;
        double q[2];
        if (rma_clspt_crv(ob(c.pcrv), uv, 12, &t) != 0 || !point(c.pcrv, t, q))
            return nullptr;
        uv[0] = q[0], uv[1] = q[1];
    } else {
        uv[0] = f[0], uv[1] = f[1];
    }
    const double unset2[2] = {UNSET, UNSET};
    ks_2cvxbnd *r = ks_bld_2cvxbnd(nullptr, c.face, c.te, t3d, P3d, t, uv, UNSET, g, m, f, UNSET,
                                   unset2, gap, ks_v_dist(uv, f, 2), 1, 1, 0);
    return r;
}

bool finite_box(ks_mmbox *b, int d)
{
    if (!b || !b->min || !b->max)
        return false;
    for (int i = 0; i < d; ++i)
        if (!std::isfinite(b->min[i]) || !std::isfinite(b->max[i]))
            return false;
    return true;
}

} // namespace

extern "C" {

ks_2cvxbnd *ks_pcrv_x_te(ks_curve *pcrv, ks_curve *crv, ks_tedge *te, double tol)
{
    if ((!pcrv && !crv) || !te || !te->pedge || !te->owner || !te->owner->owner ||
        !te->owner->owner->srf || !std::isfinite(tol) || tol < 0.0)
        return nullptr;
    if ((pcrv && pcrv->dim != 2) || (crv && crv->dim != 3) || te->pedge->dim != 2)
        return nullptr;
    Context c{pcrv, crv, ks_edge_of_te(te), te->pedge, te, te->owner->owner, te->owner->owner->srf};
    // An edge without a 3-D curve (collapsed at a pole) is told apart by
    // this flag alone; its records carry the unset value in their edge
    // parameters only for the callers that read them.
    const bool pole_edge = c.edge == nullptr;
    double sd[4];
    if (ks_domain(ob(c.srf), sd) != 0)
        return nullptr;

    // Box tests.
    if (pcrv) {
        ks_mmbox *a = ks_box(ob(pcrv)), *b = ks_box(ob(c.pedge));
        if (!finite_box(a, 2) || !finite_box(b, 2))
            return nullptr;
        double w = 0.1 * std::fmin(sd[2] - sd[0], sd[3] - sd[1]);
        if (!ks_box_Xover(a, b, w, 2))
            return nullptr;
    }
    if (crv && !pole_edge) {
        ks_mmbox *a = ks_box(ob(crv)), *b = ks_box(ob(c.edge));
        if (!finite_box(a, 3) || !finite_box(b, 3))
            return nullptr;
        if (!ks_box_Xover(a, b, 2.0 * tol, 3))
            return nullptr;
    }

    KS_XCC_HEADER *H3 = nullptr, *H2 = nullptr;
    bool failed = false;
    // A failed intersection drops its header; code 3 also stands for
    // refused memory, which must not pass for a result with fewer crossings.
    auto intersect = [&](ks_curve *A, ks_curve *B, double eps) -> KS_XCC_HEADER * {
        KS_XCC_HEADER *H = ks_bld_ccxh_eps(A, B, eps, nullptr);
        if (!H) {
            failed = true;
            return nullptr;
        }
        int err = 0;
        ks_x_crv_crv_eps(H, &err);
        if (err == 3)
            failed = true;
        if (err != 0 || !H->ccxd0)
            ks_db_ccxh_eps(&H);
        return H;
    };
    const double eps3 = std::fmax(tol + te->e_tol, KS_tol_dist);
    if (crv && !pole_edge)
        H3 = intersect(crv, c.edge, eps3);
    if (pcrv && !pole_edge && !failed) {
        int flag = 0;
        double t2 = H3 ? KS_tol_machsqrt : ks_2cvxbnd_set_2d_tol(pcrv, c.srf, tol, &flag);
        H2 = intersect(pcrv, c.pedge, t2);
    }
    if (pole_edge && !failed) {
        double pd[2], f[2], g[3];
        if (!domain1(c.pedge, pd))
            return nullptr;
        const double m = 0.5 * (pd[0] + pd[1]);
        if (!point(c.pedge, m, f) || !srf_point(c.srf, f, g))
            return nullptr;
        if (pcrv) {
            double P[3], Su[3], Sv[3];
            if (ks_eval_srf_1(f[0], f[1], c.srf, P, Su, Sv) < 0)
                return nullptr;
            const double *D = c.srf->poleu ? Su : c.srf->polev ? Sv : nullptr;
            if (!D)
                return nullptr;
            const double len = ks_v_len(D, 3);
            if (std::isfinite(len) && len >= KS_tol_machsqrt)
                H2 = intersect(pcrv, c.pedge, std::fmax(KS_tol_machsqrt, tol / len));
        }
        if (crv && !H2 && !failed) {
            return pole_record(c, m, f, g, tol);
        }
    }
    ks_2cvxbnd *R3 = nullptr, *R2 = nullptr;
    if (!failed && H3) {
        int d = 0;
        if (ks_get_form_crv(c.edge) != 0) {
            // A closed edge: keep the seam crossing on the side of the
            // pcurve's end nearer to the uv curve.
            double pd[2], P0[2], P1[2];
            ks_mmbox *box = pcrv ? ks_box(ob(pcrv)) : nullptr;
            d = 1;
            if (box && domain1(c.pedge, pd) && point(c.pedge, pd[0], P0) &&
                point(c.pedge, pd[1], P1) && ks_box_Vld2(box, P0, 2) < ks_box_Vld2(box, P1, 2))
                d = -1;
        }
        clean(H3, d);
        failed = !convert(c, H3, false, &R3);
    }
    if (!failed && H2) {
        clean(H2, 0);
        failed = !convert(c, H2, true, &R2);
    }
    ks_db_ccxh_eps(&H3);
    ks_db_ccxh_eps(&H2);
    if (failed) {
        ks_db_2cvxbnd(&R3);
        ks_db_2cvxbnd(&R2);
        return nullptr;
    }
    return assemble(c, R3, R2, eps3);
}

} // extern "C"
