// Surface/surface intersection into curve segments with both pcurves.
#include "surface_intersect/curves/surface_segments.h"

#include <cmath>

#include "surface_intersect/curves/piece_chain_fit.h"
#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve_intersect/trees/patch_record.h"
#include "eval/arc_length.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/eval_records.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/resolution/bispan_pair_resolution.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/bispan/common_normal_distribution.h"
#include "surface_intersect/bispan/edge_bispan_points.h"
#include "surface_intersect/bispan/edge_point_distribution.h"
#include "surface_intersect/overlap/overlap_segments.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_intersect/driver/surface_intersection_driver.h"
#include "surface_intersect/records/surface_pair_contents.h"
#include "surface_intersect/bispan/vertex_edge_cache.h"

namespace {

ks_ob *ob(void *p) { return static_cast<ks_ob *>(p); }

// Callers may pass a handle that is already null: the delete is skipped and the handle ends up
// null either way, so error paths can drop all their curves without tracking which ones exist.
void drop(ks_curve **c)
{
    if (*c)
        ks_delete(reinterpret_cast<ks_ob **>(c));
    *c = nullptr;
}

// Total length of the 3-D curves of a curve-segment ring.
double total_length(ks_xss_crvseg *cs0, double ftol)
{
    double L = 0.0;
    ks_xss_crvseg *cs = cs0;
    if (!cs)
        return 0.0;
    // The body runs before the link is compared with cs0, so a ring of one segment is counted
    // once. A null link also ends the walk.
    do {
        int count = 0;
        if (cs->crv)
            L += ks_len_crv(cs->crv, ftol, &count);
        cs = cs->next;
    } while (cs && cs != cs0);
    return L;
}

// Serves as the size of a surface: extents of 3, 4 and 12 give sqrt(9 + 16 + 144) = 13.
double box_diagonal(const ks_mmbox *b)
{
    double s = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double d = b->max[i] - b->min[i];
        s += d * d;
    }
    return std::sqrt(s);
}

// The three rings of a header, held apart from it.
struct Rings {
    ks_xss_ptseg *pseg0 = nullptr;
    ks_xss_crvseg *cseg0 = nullptr;
    ks_xss_refpt *refpt0 = nullptr;
    void take(KS_XSS_HEADER *h)
    {
        // Clearing the header's pointers hands over ownership and leaves empty rings, so whatever
        // is later found in the header comes from the tracing alone.
        pseg0 = h->pseg0, cseg0 = h->cseg0, refpt0 = h->refpt0;
        h->pseg0 = nullptr, h->cseg0 = nullptr, h->refpt0 = nullptr;
    }
    void give(KS_XSS_HEADER *h)
    {
        // The header's pointers are overwritten without being freed, so its own contents must be
        // deleted before this call.
        h->pseg0 = pseg0, h->cseg0 = cseg0, h->refpt0 = refpt0;
        pseg0 = nullptr, cseg0 = nullptr, refpt0 = nullptr;
    }
    void free_all()
    {
        ks_db_xss_ptsegl(&pseg0);
        ks_db_xss_crvsegl(&cseg0);
        ks_db_xss_refptl(&refpt0);
    }
};

// The span-pair links of the header's points lead into the work record,
// which is about to be freed: clear them so that none dangles.
void unlink_span_pairs(KS_XSS_HEADER *h)
{
    ks_xss_ptseg *s = h->pseg0;
    if (!s)
        return;
    do {
        ks_xssd *x = s->xssd0;
        if (x) {
            do {
                // The fit finds its nodes through this link, so ks_xss3_fit_seg answers 0 for
                // these chains from here on. Unlinking must therefore come after the fitting.
                x->spAspB = nullptr;
                x = x->next;
            } while (x && x != s->xssd0);
        }
        s = s->next;
    } while (s && s != h->pseg0);
}

// The pipeline from the bispan trees to the fitted segments; false when a
// stage failed (*err set) or a tree is missing.
bool run_pipeline(ks_Hspsp *hs, KS_XSS_HEADER *h, int opt, int *err)
{
    ks_xss_tree_prep(hs->srfA, hs->srfB, opt, hs->eps, &hs->treeA, &hs->treeB, err);
    if (*err || !hs->treeA || !hs->treeB)
        return false;
    ks_xss_g_exbi_all(hs, hs->eps, err);
    // Called ahead of the error test so that it runs whether or not the stage above failed.
    ks_xss_db_ve(&hs->ve);
    if (*err)
        return false;
    // One counter, passed by address, runs through the next three stages, so each goes on from the
    // value the previous one left.
    int counter = 1;
    ks_xss_dstrb_cnorm(hs, h, hs->eps, &counter, err);
    if (*err)
        return false;
    ks_xss_dstrb_exbi(hs, &counter, err);
    if (*err)
        return false;
    ks_xss_resolve(hs, h, hs->eps, &counter, err);
    if (*err)
        return false;
    // Only a negative count is a failure. Zero fitted segments is a valid outcome and leaves the
    // header without traced curves.
    if (ks_xss3_fit_segs(hs, h) < 0) {
        *err = 1;
        return false;
    }
    ks_xss_near_pts(h, hs);
    return true;
}

// The A node sits on the owner of the span pair while the B node sits on the pair itself, hence
// the extra null test here.
ks_snode *node_of_A(const ks_xssd *x)
{
    return x && x->spAspB && x->spAspB->owner ? x->spAspB->owner->nodeA : nullptr;
}

ks_snode *node_of_B(const ks_xssd *x) { return x && x->spAspB ? x->spAspB->nodeB : nullptr; }

// Appends piece to *acc (or makes it *acc), moved to start where *acc
// ends so that the three curves keep one parametrisation even where the
// pieces of one of them do not quite meet.
void append(ks_curve **acc, ks_curve **piece)
{
    // The first piece is adopted as it is, so its parameter interval fixes where the whole curve
    // starts.
    if (!*acc) {
        *acc = *piece;
        *piece = nullptr;
        return;
    }
    // The piece keeps its interval length and only moves: with *acc over [0, 2] and the piece over
    // [5, 8], the piece becomes [2, 5]. If either domain is not available, the pieces are combined
    // unshifted.
    double a[2], p[2];
    if (ks_domain(ob(*acc), a) == 0 && ks_domain(ob(*piece), p) == 0)
        ks_crv_chv_ln(*piece, a[1], a[1] + (p[1] - p[0]));
    ks_crv_combine(*acc, *piece);
    drop(piece);
}

// Meant to run once per curve, after the last append, because the box is discarded and the spans
// are merged for the complete curve.
void finish(ks_curve *c)
{
    ks_set_nbs(c);
    ks_boxdel(ob(c));
    ks_crv_bs_merge(0.0, c);
    ks_set_form_crv_invalid(c);
}

} // namespace

extern "C" int ks_xss3_fit_spsp(ks_surface *srfA, ks_surface *srfB, ks_biply *patchA,
                                ks_biply *patchB, ks_xssd *first, ks_xssd *last, double ftol,
                                ks_curve **crv, ks_curve **pcrvA, ks_curve **pcrvB)
{
    // The outputs are cleared before the arguments are checked, so a caller that gets 0 from the
    // check below never reads stale pointers.
    if (crv)
        *crv = nullptr;
    if (pcrvA)
        *pcrvA = nullptr;
    if (pcrvB)
        *pcrvB = nullptr;
    if (!srfA || !srfB || !first || !last || !crv || !pcrvA || !pcrvB)
        return 0;
    // Surface data of the whole surfaces.
    double uvA[2] = {first->a.pV[0], first->a.pV[1]}, uvB[2] = {first->b.pV[0], first->b.pV[1]};
    double PA[3], SuA[3], SvA[3], NA[3], PB[3], SuB[3], SvB[3], NB[3];
    ks_spoint tA[3], tB[3];
    ks_set_sp1(&tA[0], &tA[1], &tA[2], PA, SuA, SvA);
    ks_set_sp1(&tB[0], &tB[1], &tB[2], PB, SuB, SvB);
    ks_srfd sdA, sdB;
    ks_set_srfdat(srfA, uvA, PA, SuA, SvA, NA, &tA[0], nullptr, &sdA);
    ks_set_srfdat(srfB, uvB, PB, SuB, SvB, NB, &tB[0], nullptr, &sdB);
    if (ks_get_srf_type(srfA) == KS_PLANE)
        ks_srfd_init_pl(&sdA);
    if (ks_get_srf_type(srfB) == KS_PLANE)
        ks_srfd_init_pl(&sdB);
    // The fit works on the Bezier forms; a power form, should anything
    // later want one, is derived on demand by its getter.
    ks_surface *bezA = patchA ? ks_Bez_biply(patchA) : nullptr;
    ks_surface *bezB = patchB ? ks_Bez_biply(patchB) : nullptr;

    ks_curve *c1 = nullptr, *a1 = nullptr, *b1 = nullptr;
    double d1 = 0, dA1 = 0, dB1 = 0;
    // With either patch missing, the short circuit leaves ok1 at 0 and the whole-surface fit
    // decides alone.
    const int ok1 = bezA && bezB &&
                    ks_xff_fit_piece(&sdA, &sdB, bezA, bezB, ftol, first, last, &c1, &a1, &b1,
                                     &d1, &dA1, &dB1);
    // Each deviation must be below ftol by itself. With ftol 0.01, deviations of 0.004, 0.003 and
    // 0.012 do not pass, and the second fit is tried.
    if (ok1 && d1 < ftol && dA1 < ftol && dB1 < ftol) {
        *crv = c1, *pcrvA = a1, *pcrvB = b1;
        return 1;
    }
    ks_curve *c2 = nullptr, *a2 = nullptr, *b2 = nullptr;
    double d2 = 0, dA2 = 0, dB2 = 0;
    const int ok2 = ks_xff_fit_piece(&sdA, &sdB, nullptr, nullptr, ftol, first, last, &c2, &a2,
                                     &b2, &d2, &dA2, &dB2);
    bool first_wins;
    // The sums are compared with each other and no longer with ftol: 0.019 against 0.015 picks the
    // second fit. A result of 1 therefore does not promise that the curves lie within ftol.
    if (ok1 && ok2)
        first_wins = d2 + dA2 + dB2 > d1 + dA1 + dB1;
    else if (ok1 || ok2)
        first_wins = ok1 != 0;
    else
        return 0;
    if (first_wins) {
        drop(&c2), drop(&a2), drop(&b2);
        *crv = c1, *pcrvA = a1, *pcrvB = b1;
    } else {
        drop(&c1), drop(&a1), drop(&b1);
        *crv = c2, *pcrvA = a2, *pcrvB = b2;
    }
    return 1;
}

extern "C" int ks_xss3_fit_seg(ks_Hspsp *hspsp, double ftol, ks_xss_ptseg *pseg, ks_curve **crv,
                               ks_curve **pcrvA, ks_curve **pcrvB)
{
    if (crv)
        *crv = nullptr;
    if (pcrvA)
        *pcrvA = nullptr;
    if (pcrvB)
        *pcrvB = nullptr;
    if (!hspsp || !pseg || !crv || !pcrvA || !pcrvB)
        return 0;
    ks_xssd *x0 = pseg->xssd0;
    if (!x0 || !x0->next || x0->next == x0 || !node_of_A(x0))
        return 0;
    ks_curve *c = nullptr, *a = nullptr, *b = nullptr;
    // Captures by reference, so it releases whatever has been joined up to the moment of the
    // failure.
    auto fail = [&]() {
        drop(&c), drop(&a), drop(&b);
        return 0;
    };
    ks_xssd *s = x0;
    for (;;) {
        ks_snode *nA = node_of_A(s), *nB = node_of_B(s);
        if (!nA || !nB)
            return fail();
        // The stretch s .. e of records in one span pair, never past x0.
        ks_xssd *e = s;
        // Records belong together when both nodes match. With r0 to r2 in one pair and r3, r4 in
        // the next, the stretches are r0 .. r2 and r3 .. r4.
        while (e != pseg->xssd1 && e->next && e->next != x0 && node_of_A(e->next) == nA &&
               node_of_B(e->next) == nB)
            e = e->next;
        // A span pair holding a single record would hold the walk: that
        // chain is not fitted.
        if (e == s)
            return fail();
        // The lookup needs the bispan trees, so the fit has to run before the work record's
        // contents are freed.
        ks_xss_tnode *LA = ks_xss_tree_find_Anode(hspsp->treeA, nA, nullptr);
        ks_xss_tnode *LB = ks_xss_tree_find_Anode(hspsp->treeB, nB, nullptr);
        if (!LA || !LB || !LA->bsp || !LB->bsp)
            return fail();
        ks_curve *pc = nullptr, *pa = nullptr, *pb = nullptr;
        if (!ks_xss3_fit_spsp(hspsp->srfA, hspsp->srfB, LA->bsp, LB->bsp, s, e, ftol, &pc, &pa,
                              &pb))
            return fail();
        append(&c, &pc);
        append(&a, &pa);
        append(&b, &pb);
        // These are the inner loop's other stopping conditions. If none holds, the stretch ended
        // at a change of nodes and e->next is a valid start.
        if (e == pseg->xssd1 || !e->next || e->next == x0)
            break;
        // The next stretch starts at the record after e, not at e itself, so neighbouring pieces
        // meet only as closely as these two records do.
        s = e->next;
    }
    if (!c)
        return fail();
    finish(c);
    finish(a);
    finish(b);
    *crv = c, *pcrvA = a, *pcrvB = b;
    return 1;
}

extern "C" int ks_xss3_fit_segs(ks_Hspsp *hspsp, KS_XSS_HEADER *hsegs)
{
    if (!hspsp || !hsegs || !hsegs->pseg0 || !hspsp->srfA || !hspsp->srfB)
        return 0;
    ks_surface *S[2] = {hspsp->srfA, hspsp->srfB};
    // The surfaces belong to the caller and are altered in place, so the old values are kept here.
    // Only positive forms are set to 0; a negative form stays as it is.
    int forms[2][2];
    for (int k = 0; k < 2; ++k) {
        forms[k][0] = S[k]->formu, forms[k][1] = S[k]->formv;
        if (S[k]->formu > 0)
            S[k]->formu = 0;
        if (S[k]->formv > 0)
            S[k]->formv = 0;
    }
    int made = 0;
    ks_xss_ptseg *ps = hsegs->pseg0;
    do {
        ks_curve *c = nullptr, *a = nullptr, *b = nullptr;
        // A chain that cannot be fitted is not an error: it adds nothing to the count and the loop
        // goes on.
        if (ks_xss3_fit_seg(hspsp, hsegs->ftol, ps, &c, &a, &b) && c) {
            ks_xss_crvseg *cs = ks_bld_xss_crvseg(hsegs->cseg0, ps->xssd0->V_id, ps->xssd1->V_id,
                                                  c, a, b, ps->xssd0->ss_tan, ps->xssd1->ss_tan,
                                                  ps->lhsA, ps->rhsA, ps->lhsB, ps->rhsB);
            if (!cs) {
                drop(&c), drop(&a), drop(&b);
                made = -1;
                // Leaves the loop rather than the function, because the surface forms still have
                // to be written back below.
                break;
            }
            if (!hsegs->cseg0)
                hsegs->cseg0 = cs;
            ++made;
        } else {
            drop(&c), drop(&a), drop(&b);
        }
        ps = ps->next;
    } while (ps && ps != hsegs->pseg0);
    for (int k = 0; k < 2; ++k)
        S[k]->formu = forms[k][0], S[k]->formv = forms[k][1];
    return made;
}

extern "C" void ks_xss_3cvs_ll(KS_XSS_HEADER *hsegs, int opt, int keep, int *err)
{
    // Lets err be null. The value behind a caller's err is not reset here, so it should be 0 on
    // entry.
    int e0 = 0;
    if (!err)
        err = &e0;
    if (!hsegs || !hsegs->srfA || !hsegs->srfB || !std::isfinite(hsegs->eps) ||
        !std::isfinite(hsegs->ftol) || hsegs->eps < 0.0) {
        *err = 1;
        return;
    }
    // Value initialisation leaves the tree pointers null, which the pipeline relies on when it
    // tests for missing trees.
    ks_Hspsp hs{};
    hs.srfA = hsegs->srfA, hs.srfB = hsegs->srfB;
    hs.eps = hsegs->eps, hs.ftol = hsegs->ftol;
    const ks_mmbox *ba = ks_box(ob(hs.srfA)), *bb = ks_box(ob(hs.srfB));
    if (!ba || !bb) {
        *err = 1;
        return;
    }
    if (!ks_box_Xover(ba, bb, hs.eps, 3))
        return;
    ks_xss_ovl_3cvs(hsegs, 0, err);
    if (*err)
        return;
    Rings aside;
    double L = 0.0;
    bool set_aside = false;
    if (hsegs->cseg0) {
        L = total_length(hsegs->cseg0, hsegs->ftol);
        const double D = 0.5 * (box_diagonal(ba) + box_diagonal(bb));
        // Passing either limit is enough, so the smaller one decides. With ftol 0.01 and D = 5 the
        // second limit is 0.005, and an overlap of length 0.007 already counts as significant.
        if (L > hsegs->ftol || L > 0.001 * D) {
            if (!keep)
                ks_db_Hsegs_contents(hsegs);
            return;
        }
        aside.take(hsegs);
        set_aside = true;
    }
    const bool ran = run_pipeline(&hs, hsegs, opt, err);
    // Runs after a failed pipeline too, and must precede the next call, which frees the span pairs
    // these links lead to.
    unlink_span_pairs(hsegs);
    ks_db_Hspsp_contents(&hs);
    if (!ran) {
        aside.free_all();
        return;
    }
    if (set_aside) {
        // The set-aside overlap returns only if it is strictly longer: 0.004 beats a traced 0.003,
        // while equal lengths keep the traced curves. The traced contents are deleted first
        // because give overwrites the rings.
        if (!hsegs->cseg0 || L > total_length(hsegs->cseg0, hsegs->ftol)) {
            ks_db_Hsegs_contents(hsegs);
            aside.give(hsegs);
        } else {
            aside.free_all();
        }
    }
}

extern "C" void ks_xss_3cvs(KS_XSS_HEADER *hsegs, int opt, int *err)
{
    int e0 = 0;
    if (!err)
        err = &e0;
    if (!hsegs) {
        *err = 1;
        return;
    }
    // The replaced eps governs the whole call, from the box test to the tracing. It is put back
    // whatever *err says, since failures return normally.
    const double eps = hsegs->eps;
    hsegs->eps = KS_tol_dist;
    ks_xss_3cvs_ll(hsegs, opt, 1, err);
    hsegs->eps = eps;
}
