#include "topology/crossings/pcurve_knot_lines.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <utility>

#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "eval/knot_insertion.h"
#include "eval/span_location.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "surface/control_net/surface_nodes.h"
#include "object/topology/ring_walk_internal.h"

namespace {

bool usable(ks_surface *srf, ks_curve *pcurve)
{
    return srf && srf->id == KS_SURFACE_ID && pcurve && pcurve->id == KS_CURVE_ID && pcurve->dim == 2 &&
           pcurve->bs0;
}

// Whether the insertion of s with multiplicity mult into bs was done in
// full: the knot it raises (the one at or below s within eps, else the one
// above) has at least mult nodes.  A place too near the ends takes no knot
// and counts as done.
bool knot_done(ks_spline *bs, double s, int mult, double eps)
{
    const double u0 = *bs->node0->t, un = *bs->noden->t;
    if (!(s > u0 && s < un) || s - u0 < eps || un - s < eps)
        return true;
    const double *pick = nullptr;
    int pick_run = 0;
    bool below = false;
    for (ks_cnode *c = bs->node0; c && c != bs->noden;) {
        const double *t = c->t;
        int run = 0;
        ks_cnode *e = c;
        for (; e && e->t == t; e = e->next)
            ++run;
        const double v = *t;
        if (v <= s && (s - v < eps || v == s)) {
            pick = t;
            pick_run = run;
            below = true;
        } else if (v > s && v - s < eps && !below && !pick) {
            pick = t;
            pick_run = run;
        }
        c = e;
    }
    return pick && pick_run >= mult;
}

// The work on one pcurve: crossings are found on the pcurve as it is, the
// knots and joints go into a copy made when the first one is due (*work),
// so that a failure leaves the pcurve alone.
class KnotLines {
public:
    KnotLines(ks_surface *srf, ks_curve *pcurve, int mode, ks_curve **work)
        : srf_(srf), pc_(pcurve), mode_(mode), work_(work)
    {
    }

    // The count, or -1.
    int run()
    {
        double d[4], dom[2];
        if (ks_domain(srf_, d) != 0 || ks_dom_def_crv(pc_, dom) != 0)
            return -1;
        t0_ = dom[0];
        t1_ = dom[1];
        long long total = 0;
        for (int dir = 0; dir < 2; ++dir) {
            for (ks_snode *n = ks_srf_next_node(srf_, srf_->node0, dir == 0); n;
                 n = ks_srf_next_node(srf_, n, dir == 0)) {
                const double k = dir == 0 ? *n->u : *n->v;
                const double P[2] = {dir == 0 ? k : d[0], dir == 0 ? d[1] : k};
                const double Q[2] = {dir == 0 ? k : d[2], dir == 0 ? d[3] : k};
                const int r = line(dir, P, Q);
                if (r < 0)
                    return -1;
                total += r;
            }
        }
        return total > INT_MAX ? INT_MAX : static_cast<int>(total);
    }

private:
    // The crossings with the knot line from P to Q (dir 0 a line u = knot,
    // 1 a line v = knot): the count, or -1.
    int line(int dir, const double *P, const double *Q)
    {
        // A domain too thin to hold a line holds no crossing either.
        if (std::hypot(Q[0] - P[0], Q[1] - P[1]) < KS_tol_dist)
            return 0;
        ks_curve *L = ks_crv_line_2pt(P, Q, 2);
        if (!L)
            return -1;
        KS_XCC_HEADER *h = ks_bld_ccxh_eps(pc_, L, KS_tol_knot, nullptr);
        if (!h) {
            ks_db_crv(&L);
            return -1;
        }
        int err = 0;
        ks_x_crv_crv_eps(h, &err);
        int count = err != 0 ? -1 : 0;
        if (count == 0 && h->ccxd0) {
            ks_ccxd_eps *x = h->ccxd0;
            do {
                if (transversal(dir, x)) {
                    const int r = add(x->s);
                    if (r < 0) {
                        count = -1;
                        break;
                    }
                    count += r;
                }
                x = x->next;
            } while (x && x != h->ccxd0);
        }
        ks_db_ccxh_eps(&h);
        ks_db_crv(&L);
        return count;
    }

    // A true crossing inside the pcurve's domain: met within the knot
    // tolerance, not along the line, and left and right tangents crossing
    // the line the same way.
    bool transversal(int dir, const ks_ccxd_eps *x) const
    {
        const double tk = KS_tol_knot;
        if (!(x->dist < tk) || !x->md_A_to_B || !x->md_B_to_A || x->parallel)
            return false;
        const double s = x->s;
        if (!(t0_ + tk < s && s < t1_ - tk))
            return false;
        double P[2], R[2], L[2];
        if (ks_eval1_1(s, pc_, P, R) < 0 || ks_evalb1_1(s, pc_, P, L) < 0)
            return false;
        const double r = R[dir], l = L[dir];
        return std::fabs(r) > tk && std::fabs(l) > tk && (r > 0.0) == (l > 0.0);
    }

    // The knot or joint at s on the copy: 1 when added, 0 when already
    // there, -1 when memory runs out.
    int add(double s)
    {
        if (!*work_) {
            *work_ = ks_crv_copy(pc_, nullptr);
            if (!*work_)
                return -1;
        }
        ks_curve *W = *work_;
        if (mode_ == 0) {
            const int before = W->nbs;
            if (ks_crv_refine(W, KS_tol_knot, 1, &s) != 0)
                return -1;
            return W->nbs > before ? 1 : 0;
        }
        if (!ks_find_bs(s, W) || !W->bs)
            return 0;
        ks_spline *bs = W->bs;
        const int mult = mode_ == 1 ? 1 : bs->m;
        const int r = ks_bs_add_kn_eps(s, mult, bs, KS_tol_knot);
        if (!knot_done(bs, s, mult, KS_tol_knot))
            return -1;
        return r > 0 ? 1 : 0;
    }

    ks_surface *srf_;
    ks_curve *pc_;
    int mode_;
    ks_curve **work_;
    double t0_ = 0.0, t1_ = 0.0;
};

// The copy's splines become the pcurve's; the pcurve's old ones go with the
// copy's record.
void take_over(ks_curve *pcurve, ks_curve **work)
{
    ks_curve *w = *work;
    std::swap(pcurve->bs0, w->bs0);
    std::swap(pcurve->bs, w->bs);
    std::swap(pcurve->nbs, w->nbs);
    std::swap(pcurve->form, w->form);
    std::swap(pcurve->box, w->box);
    ks_db_crv(work);
}

template <typename Visit> bool each_te(ks_face *face, Visit visit)
{
    ks_boundary *b = face->ob;
    const long long nb = ks_topo::members_along(b, &ks_boundary::next);
    for (long long i = 0; i < nb && b; ++i, b = b->next) {
        ks_tedge *te = b->te0;
        const long long nt = ks_topo::members_along(te, &ks_tedge::next);
        for (long long j = 0; j < nt && te; ++j, te = te->next)
            if (!visit(te))
                return false;
    }
    return true;
}

} // namespace

extern "C" {

int ks_crv_uv_knots_at_srf_knots(ks_surface *srf, ks_curve *pcurve, int mode)
{
    if (!usable(srf, pcurve))
        return -1;
    ks_curve *work = nullptr;
    const int r = KnotLines(srf, pcurve, mode, &work).run();
    if (r < 0) {
        if (work)
            ks_db_crv(&work);
        return -1;
    }
    if (work)
        take_over(pcurve, &work);
    return r;
}

int ks_face_pedges_add_iso_kn(ks_face *face, int mode)
{
    if (!face || !face->srf)
        return -1;
    long long n = 0;
    each_te(face, [&](ks_tedge *te) {
        if (te->pedge)
            ++n;
        return true;
    });
    if (n == 0)
        return 0;
    if (static_cast<unsigned long long>(n) > static_cast<size_t>(-1) / sizeof(ks_curve *))
        return -1;
    const size_t bytes = static_cast<size_t>(n) * sizeof(ks_curve *);
    ks_curve **work = static_cast<ks_curve **>(ks_al_mem(bytes));
    if (!work)
        return -1;
    for (long long i = 0; i < n; ++i)
        work[i] = nullptr;

    long long total = 0, i = 0;
    const bool ok = each_te(face, [&](ks_tedge *te) {
        if (!te->pedge)
            return true;
        const long long k = i++;
        if (!usable(face->srf, te->pedge))
            return false;
        const int r = KnotLines(face->srf, te->pedge, mode, &work[k]).run();
        if (r < 0)
            return false;
        total += r;
        return true;
    });
    // All or nothing: the copies go in only when every pcurve is done.
    i = 0;
    each_te(face, [&](ks_tedge *te) {
        if (!te->pedge)
            return true;
        const long long k = i++;
        if (work[k]) {
            if (ok)
                take_over(te->pedge, &work[k]);
            else
                ks_db_crv(&work[k]);
        }
        return true;
    });
    void *p = work;
    ks_dal_mem(&p, bytes);
    if (!ok)
        return -1;
    return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}

} // extern "C"
