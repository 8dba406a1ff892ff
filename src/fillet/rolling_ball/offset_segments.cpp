// Offset/offset intersection segments for rolling-ball fillets: the
// pipeline run on two offset surfaces, and the point segments it leaves
// turned into segment rings with contact points on the base surfaces.
#include "fillet/rolling_ball/offset_segments.h"

#include <cmath>
#include <cstring>

#include "eval/surface_eval.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface_intersect/resolution/bispan_pair_resolution.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/bispan/common_normal_distribution.h"
#include "surface_intersect/bispan/edge_bispan_points.h"
#include "surface_intersect/bispan/edge_point_distribution.h"
#include "surface_intersect/records/record_blocks_internal.h"
#include "surface_intersect/bispan/vertex_edge_cache.h"

namespace {

using ks_sxrec::alloc_zeroed;
using ks_sxrec::free_block;

using ks_sxrec::link_before;

// Splices ring b at the end of the ring *head (an empty one becomes b).
template <typename T> void splice(T **head, T *b)
{
    if (!*head) {
        *head = b;
        return;
    }
    // Both tails are read before any link changes. With a = 1, 2 and b = 3, 4 the ring becomes 1,
    // 2, 3, 4 and the head stays at 1. A lone record works too because it is its own prev, but b
    // must not be null.
    T *a = *head;
    T *alast = a->prev, *blast = b->prev;
    alast->next = b;
    b->prev = alast;
    blast->next = a;
    a->prev = blast;
}

void copy_side(ks_surface *srf, const ks_xssd_side &s, ks_xood_side &o)
{
    o.node = s.node;
    o.pV[0] = s.pV[0];
    o.pV[1] = s.pV[1];
    o.dpV[0] = s.dpV[0];
    o.dpV[1] = s.dpV[1];
    o.sing = s.sing;
    o.udir = s.udir;
    o.vdir = s.vdir;
    o.pc_on_s = s.pc_on_s;
    o.lhs = s.lhs;
    o.rhs = s.rhs;
    // Zeroed first, so that the early returns below leave a defined contact point and direction.
    for (int i = 0; i < 3; ++i)
        o.P[i] = o.T[i] = 0.0;
    if (!srf)
        return;
    double P[3], Su[3], Sv[3];
    if (ks_eval_srf_1(s.pV[0], s.pV[1], srf, P, Su, Sv) < 0)
        return;
    double D[3];
    for (int i = 0; i < 3; ++i) {
        o.P[i] = P[i];
        // The chain rule carries the parameter-space direction onto the base surface: dpV = (1, 0)
        // gives Su itself.
        D[i] = s.dpV[0] * Su[i] + s.dpV[1] * Sv[i];
    }
    if (!ks_V_unit_eps(D, o.T, 3, KS_tol_mach10))
        o.T[0] = o.T[1] = o.T[2] = 0.0;
}

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Whether the run turns sharply between r (an end) and its successor s (a
// start at the same vertex).
bool sharp_turn(const ks_xood *r, const ks_xood *s)
{
    // The vectors are unit length, so each product is the cosine of the turn, and a value below
    // the threshold means a larger angle. A contact direction left at zero gives 0 and therefore
    // counts as a sharp turn.
    return dot3(r->dV, s->dV) < KS_tol_parall || dot3(r->a.T, s->a.T) < KS_tol_parall ||
           dot3(r->b.T, s->b.T) < KS_tol_parall;
}

ks_xood *first_cut(ks_xood *first)
{
    // The closing pair, last point to first, is not tested, so a ring of one gives null. The point
    // returned is never first itself, which leaves at least one point on both sides of a cut.
    for (ks_xood *r = first; r->next != first; r = r->next) {
        ks_xood *s = r->next;
        if (s->V_id == r->V_id && r->s_e_i > 0 && s->s_e_i < 0 && sharp_turn(r, s))
            return s;
    }
    return nullptr;
}

} // namespace

extern "C" {

void ks_copy_xd_to_od(ks_surface *srfA, ks_surface *srfB, ks_xssd *xd, ks_xood *od, void *data)
{
    if (!xd || !od)
        return;
    od->next = od->prev = od;
    od->data = data;
    od->V_id = xd->V_id;
    od->ss_tan = xd->ss_tan;
    od->s_e_i = xd->s_e_i;
    for (int i = 0; i < 3; ++i) {
        od->V[i] = xd->V[i];
        od->dV[i] = xd->dV[i];
    }
    od->m_seg = 0;
    copy_side(srfA, xd->a, od->a);
    copy_side(srfB, xd->b, od->b);
}

ks_xood *ks_xssd_to_xood(ks_surface *srfA, ks_surface *srfB, ks_xssd *xd, void *data)
{
    if (!xd)
        return nullptr;
    ks_xood *od = alloc_zeroed<ks_xood>();
    if (!od)
        return nullptr;
    ks_copy_xd_to_od(srfA, srfB, xd, od, data);
    return od;
}

void ks_xood_insert(ks_xood **ring, ks_xood *od)
{
    if (!ring || !od)
        return;
    splice(ring, od);
}

ks_xoo_seg *ks_bld_xoo_seg(ks_xoo_seg *before, ks_xood *xood0, ks_xood *xoodn, int lhsA,
                           int rhsA, int lhsB, int rhsB, ks_spline *bs0, ks_spline *bs1,
                           ks_spline *bs2, ks_spline *bs3, ks_spline *bs4)
{
    ks_xoo_seg *s = alloc_zeroed<ks_xoo_seg>();
    if (!s)
        return nullptr;
    s->xood0 = xood0;
    s->xoodn = xoodn;
    s->lhsA = lhsA;
    s->rhsA = rhsA;
    s->lhsB = lhsB;
    s->rhsB = rhsB;
    s->bs[0] = bs0;
    s->bs[1] = bs1;
    s->bs[2] = bs2;
    s->bs[3] = bs3;
    s->bs[4] = bs4;
    // Linked only once the record is complete; a refused allocation has returned earlier with the
    // ring of before untouched.
    link_before(s, before);
    return s;
}

void ks_db_xoodl(ks_xood **ring)
{
    if (!ring || !*ring)
        return;
    ks_xood *p = *ring;
    *ring = nullptr;
    // Opens the ring at its last member so that the loop below ends on null instead of coming back
    // to a freed record.
    if (p->prev)
        p->prev->next = nullptr;
    while (p) {
        ks_xood *n = p->next;
        free_block(p);
        p = n;
    }
}

void ks_db_xoo_seg(ks_xoo_seg **seg)
{
    if (!seg || !*seg)
        return;
    ks_xoo_seg *s = *seg;
    *seg = nullptr;
    // In a ring of two, these two steps leave the other segment pointing to itself both ways, a
    // valid ring of one.
    if (s->next && s->next != s)
        s->next->prev = s->prev;
    if (s->prev && s->prev != s)
        s->prev->next = s->next;
    ks_db_xoodl(&s->xood0);
    // xoodn pointed into the ring just freed, so it is cleared and not freed separately.
    s->xoodn = nullptr;
    for (ks_spline *&b : s->bs)
        if (b)
            ks_db_bs(&b);
    if (s->srf)
        ks_db_srf(&s->srf);
    free_block(s);
}

void ks_db_xoo_segl(ks_xoo_seg **ring)
{
    if (!ring)
        return;
    while (*ring) {
        // The head moves on before its segment is freed. A segment that is its own next is the
        // last one, and the null head then ends the loop.
        ks_xoo_seg *s = *ring;
        *ring = (s->next && s->next != s) ? s->next : nullptr;
        ks_db_xoo_seg(&s);
    }
}

ks_xoo_seg *ks_pseg_to_oseg(ks_surface *srfA, ks_surface *srfB, ks_xss_ptseg *pseg)
{
    if (!srfA || !srfB || !pseg || !pseg->xssd0)
        return nullptr;
    ks_xood *ring = nullptr;
    ks_xssd *x = pseg->xssd0;
    do {
        ks_xood *od = ks_xssd_to_xood(srfA, srfB, x, nullptr);
        if (!od) {
            // The copies made so far belong to no segment yet, so they are freed here.
            ks_db_xoodl(&ring);
            return nullptr;
        }
        splice(&ring, od);
        x = x->next;
    } while (x && x != pseg->xssd0);

    // Points were appended in order, so the head's prev is the last point. From here the segment
    // owns the ring, and freeing the segment frees the points.
    ks_xoo_seg *segs = ks_bld_xoo_seg(nullptr, ring, ring->prev, pseg->lhsA, pseg->rhsA,
                                      pseg->lhsB, pseg->rhsB, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
    if (!segs) {
        ks_db_xoodl(&ring);
        return nullptr;
    }
    for (;;) {
        // New segments go in before segs, that is at the end, so each pass cuts only the remaining
        // tail. Points 1 to 6 with sharp turns at 3 and 5 become 1-2 and 3-6, then 1-2, 3-4 and
        // 5-6. Each cut shortens the tail, so the loop ends.
        ks_xoo_seg *last = segs->prev;
        ks_xood *first = last->xood0;
        ks_xood *s = first_cut(first);
        if (!s)
            break;
        // The new segment comes first so that a refusal leaves the ring
        // whole for the segment that owns it.
        ks_xood *oldlast = first->prev;
        ks_xoo_seg *ns = ks_bld_xoo_seg(segs, s, oldlast, pseg->lhsA, pseg->rhsA, pseg->lhsB,
                                        pseg->rhsB, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (!ns) {
            ks_db_xoo_segl(&segs);
            return nullptr;
        }
        // r has to be read before s->prev is redirected below, just as oldlast was taken before
        // first->prev changes.
        ks_xood *r = s->prev;
        // first .. r and s .. oldlast become two rings.
        r->next = first;
        first->prev = r;
        oldlast->next = s;
        s->prev = oldlast;
        last->xoodn = r;
    }
    return segs;
}

void ks_xoo_segs(ks_fil_header *fil, int *vcount, ks_Hspsp *spsp, KS_XSS_HEADER *segs, int *err)
{
    ks_surface *oA = fil ? fil->off1 : nullptr;
    ks_surface *oB = fil ? fil->off2 : nullptr;
    const bool finite = fil && std::isfinite(fil->eps) && std::isfinite(fil->ftol);
    // A smaller tolerance is raised to KS_tol_dist, and one that is not finite is replaced by it,
    // so the records hold a usable value even when the call is refused further down.
    const double eps = finite && fil->eps > KS_tol_dist ? fil->eps : KS_tol_dist;
    const double ftol = finite ? fil->ftol : 0.0;
    if (segs) {
        segs->srfA = oA;
        segs->srfB = oB;
        segs->eps = eps;
        segs->ftol = ftol;
        segs->pseg0 = nullptr;
        segs->cseg0 = nullptr;
        segs->refpt0 = nullptr;
    }
    if (spsp) {
        std::memset(spsp, 0, sizeof(*spsp));
        spsp->srfA = oA;
        spsp->srfB = oB;
        spsp->eps = eps;
        spsp->ftol = ftol;
    }
    // Without an error flag the call stops after initialising the records.
    if (!err)
        return;
    if (!fil || !vcount || !spsp || !segs || !finite || !oA || !oB || !fil->srf1 ||
        !fil->srf2) {
        *err = 1;
        return;
    }
    if (!ks_xss_q_srf2_ov(oA, oB, eps))
        return;

    // The stages run on a flag of their own so that one already set by the
    // caller does not read as a failure here.
    int e = 0;
    ks_xss_tree_prep(oA, oB, 0, eps, &spsp->treeA, &spsp->treeB, &e);
    // A missing tree without an error is made a failure, since the later stages work on both.
    if (!e && (!spsp->treeA || !spsp->treeB))
        e = 1;
    if (!e)
        ks_xss_g_exbi_all(spsp, eps, &e);
    // Runs whatever e is, unlike the stages around it, so the cache does not outlive a failed
    // stage.
    ks_xss_db_ve(&spsp->ve);
    if (!e)
        ks_xss_dstrb_cnorm(spsp, segs, eps, vcount, &e);
    if (!e)
        ks_xss_dstrb_exbi(spsp, vcount, &e);
    if (!e)
        ks_xss_resolve(spsp, segs, eps, vcount, &e);
    if (e) {
        *err = e;
        return;
    }

    // New rings gather here and reach fil->segs only after the last point segment has succeeded,
    // which keeps the header unchanged on failure.
    ks_xoo_seg *added = nullptr;
    if (ks_xss_ptseg *p = segs->pseg0) {
        do {
            ks_xoo_seg *ring = ks_pseg_to_oseg(fil->srf1, fil->srf2, p);
            if (ring) {
                // A null ring is a failure only when the point segment has points; an empty one is
                // passed over.
                splice(&added, ring);
            } else if (p->xssd0) {
                ks_db_xoo_segl(&added);
                *err = 1;
                return;
            }
            p = p->next;
        } while (p && p != segs->pseg0);
    }
    // The test is needed because splice reads its second ring without checking it for null.
    if (added)
        splice(&fil->segs, added);
}

} // extern "C"
