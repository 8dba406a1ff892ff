// Stringing traced runs of intersection points into point segments.
#include "surface_intersect/resolution/point_segment_joining.h"

#include <cmath>
#include <limits>

#include "core/tolerance.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_intersect/records/ring_walk_internal.h"

namespace {

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// How a run end e (first or last of the run) meets a segment end g (the
// segment's last or first record): 2 by vertex id, 1 near (*dist their
// distance), 0 not at all.  e must carry code ecode and g code gcode, both
// not tangential.
int joint_match(const ks_xssd *e, int ecode, const ks_xssd *g, int gcode, double *dist)
{
    if (!g || e->s_e_i != ecode || g->s_e_i != gcode || e->ss_tan != 0 || g->ss_tan != 0)
        return 0;
    if (e->V_id == g->V_id)
        return 2;
    const double d[3] = {e->V[0] - g->V[0], e->V[1] - g->V[1], e->V[2] - g->V[2]};
    const double l = std::sqrt(dot3(d, d));
    if (l < KS_tol_dist && dot3(e->dV, g->dV) > KS_tol_parall) {
        *dist = l;
        return 1;
    }
    return 0;
}

// True when last is met walking from first along next, once round at most.
bool run_on_ring(const ks_xssd *first, const ks_xssd *last)
{
    const long n = ks_ringwalk::length(first);
    const ks_xssd *p = first;
    for (long i = 0; i < n; ++i, p = p->next)
        if (p == last)
            return true;
    return false;
}

} // namespace

extern "C" int ks_xssdl_add_to_xss_segs(ks_xss_ptseg **psegs, ks_xssd *run)
{
    if (!psegs || !run || !run->prev)
        return 0;
    const long nrun = ks_ringwalk::length(run);
    const long nseg = ks_ringwalk::length(*psegs);
    if (nrun <= 0 || nseg < 0)
        return 0;
    ks_xssd *first = run, *last = run->prev;
    const bool fresh = !*psegs || first->V_id == last->V_id ||
                       (first->s_e_i <= -2 && last->s_e_i >= 2);
    ks_xss_ptseg *s = nullptr, *t = nullptr; // the run continues s, precedes t
    if (!fresh) {
        bool s_exact = false, t_exact = false;
        double s_dist = std::numeric_limits<double>::infinity(), t_dist = s_dist;
        ks_xss_ptseg *g = *psegs;
        for (long i = 0; i < nseg && !(s_exact && t_exact); ++i, g = g->next) {
            double d = 0.0;
            if (!s_exact) {
                const int m = joint_match(first, -1, g->xssd1, 1, &d);
                if (m == 2) {
                    s = g;
                    s_exact = true;
                } else if (m == 1 && d < s_dist) {
                    s = g;
                    s_dist = d;
                }
            }
            if (!t_exact) {
                const int m = joint_match(last, 1, g->xssd0, -1, &d);
                if (m == 2) {
                    t = g;
                    t_exact = true;
                } else if (m == 1 && d < t_dist) {
                    t = g;
                    t_dist = d;
                }
            }
        }
    }
    if (s) {
        ks_xssd_insert(&s->xssd0, run);
        if (!t || t == s) {
            s->xssd1 = last;
            return 1;
        }
        // The run joins s to t: s takes t's chain and end, t goes.
        ks_xssd_insert(&s->xssd0, t->xssd0);
        s->xssd1 = t->xssd1;
        t->xssd0 = t->xssd1 = nullptr;
        if (*psegs == t)
            *psegs = s;
        ks_db_xss_ptseg(&t);
        return 1;
    }
    if (t) {
        ks_xssd *h = first;
        ks_xssd_insert(&h, t->xssd0);
        t->xssd0 = first;
        return 1;
    }
    // A new segment; its side codes from the first record that is not a
    // tangential one carrying a code.
    int lhsA = 0, rhsA = 0, lhsB = 0, rhsB = 0;
    const ks_xssd *r = first;
    for (long i = 0; i < nrun; ++i, r = r->next)
        if (r->ss_tan == 0 || r->s_e_i == 0) {
            lhsA = r->a.lhs;
            rhsA = r->a.rhs;
            lhsB = r->b.lhs;
            rhsB = r->b.rhs;
            break;
        }
    ks_xss_ptseg *seg = ks_bld_xss_ptseg(*psegs, first, last, lhsA, rhsA, lhsB, rhsB);
    if (!seg)
        return 0;
    *psegs = seg;
    return 1;
}

extern "C" int ks_new_seg(ks_xssd **head, ks_xssd *first, ks_xssd *last, ks_xss_ptseg **psegs)
{
    if (!head || !first || !last || !psegs || !run_on_ring(first, last))
        return 0;
    ks_xssd *const old_head = *head;
    ks_xssd *after = ks_xssd_extract(head, first, last);
    if (ks_xssdl_add_to_xss_segs(psegs, first))
        return 1;
    // Not added: the run goes back where it was.
    if (after) {
        ks_xssd *before = after->prev;
        before->next = first;
        first->prev = before;
        last->next = after;
        after->prev = last;
    }
    *head = old_head;
    return 0;
}

extern "C" void ks_xss_pseg_f_xd0_xd1(ks_xss_ptseg *psegs, int id0, int id1, ks_xss_ptseg **seg,
                                      ks_xssd **x0, ks_xssd **x1)
{
    if (seg)
        *seg = nullptr;
    if (x0)
        *x0 = nullptr;
    if (x1)
        *x1 = nullptr;
    const long nseg = ks_ringwalk::length(psegs);
    ks_xss_ptseg *g = psegs;
    for (long k = 0; k < nseg; ++k, g = g->next) {
        const long n = ks_ringwalk::length(g->xssd0);
        // The first start of id0 in the chain.
        ks_xssd *p = g->xssd0, *start = nullptr;
        long i = 0;
        for (; i < n; ++i, p = p->next) {
            if (p->V_id == id0 && ks_q_xssd_soe(p) == -1) {
                start = p;
                break;
            }
            if (p == g->xssd1)
                break;
        }
        if (!start || start == g->xssd1)
            continue;
        // An end of id1 after it, up to the chain's end.
        ks_xssd *end = nullptr;
        for (++i, p = start->next; i < n; ++i, p = p->next) {
            if (p->V_id == id1 && ks_q_xssd_soe(p) == 1) {
                end = p;
                break;
            }
            if (p == g->xssd1)
                break;
        }
        if (!end)
            continue;
        if (seg)
            *seg = g;
        if (x0)
            *x0 = start;
        if (x1)
            *x1 = end;
        return;
    }
}
