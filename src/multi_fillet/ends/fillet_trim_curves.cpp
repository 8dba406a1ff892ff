// Trim curves of the fillet on its side members.
#include "multi_fillet/ends/fillet_trim_curves.h"

#include <cmath>
#include <cstring>

#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/procedural/iso_curve.h"
#include "curve/analysis/spline_algebra.h"
#include "eval/arc_length.h"
#include "multi_fillet/ends/curve_chains_internal.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/common/surface_access.h"
#include "core/refusal_watch_internal.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface/elementary/ruled_surface.h"
#include "surface_intersect/curves/surface_segments.h"

namespace {

using msf::as_ob;

// Takes a null spline as well and leaves the pointer null, so the strip builder can call it on
// each path without testing what was built.
void drop_spline(ks_spline **bs)
{
    if (*bs)
        ks_db_bs_loop(bs);
    *bs = nullptr;
}

// The legs of the net at the edge row: the row next to the edge minus the
// edge row (edge at the v start) or the row before it minus the edge row
// (edge at the v end), as a spline with E's knots.
ks_spline *edge_legs(ks_surface *S, bool at_start, ks_spline *E)
{
    ks_snode *edge = S->node0, *inner = nullptr;
    // A leg needs two rows of poles, so a net with a single row gives no spline.
    if (!edge || !edge->vnext || !edge->vnext->Pw)
        return nullptr;
    if (at_start) {
        inner = edge->vnext;
    } else {
        // A node without Pw ends the net, so this stops on the last row that has poles. The legs
        // then point from the edge into the surface, as they do at the v start.
        while (edge->vnext && edge->vnext->Pw)
            edge = edge->vnext;
        inner = edge->vprev;
    }
    ks_spline *L = ks_bld_bskn(E, 3, nullptr, nullptr, 0, 0, 0, KS_tol_knot);
    if (!L)
        return nullptr;
    // A lone spline is closed into a ring of one, as it is later released through the loop delete
    // in drop_spline.
    if (!L->next)
        L->next = L->prev = L;
    ks_cnode *c = L->node0;
    // The three chains advance in step, one pole each: an edge pole (1,0,0) with inner pole
    // (1,2,0) gives the leg (0,2,0). Plain subtraction holds only for poles without weights, which
    // is why the caller turns rational surfaces away.
    for (; c && c->Pw && edge && inner && edge->Pw && inner->Pw;
         c = c->next, edge = edge->unext, inner = inner->unext)
        for (int k = 0; k < 3; ++k)
            c->Pw[k] = inner->Pw[k] - edge->Pw[k];
    // Poles left over on E or on the edge row mean the counts differ, so L is only partly filled
    // and is dropped.
    if ((c && c->Pw) || (edge && edge->Pw)) {
        ks_db_bs(&L);
        return nullptr;
    }
    return L;
}

// Appends the uv pieces of every intersection of strip and member surface
// longer than KS_tol_dist to *cell.  False when memory is refused.
bool collect_pieces(ks_surface *strip, ks_surface *msrf, double dist_tol, ks_curve **cell)
{
    KS_XSS_HEADER h{KS_XSS_HEADER_ID, strip, msrf, 0.0, dist_tol, nullptr, nullptr, nullptr};
    int err = 0;
    ks_xss_3cvs(&h, 0, &err);
    bool ok = true;
    ks_xss_crvseg *seg = h.cseg0;
    if (seg) {
        do {
            // A segment counts only with both its space curve and its curve on the second surface,
            // the member.
            if (seg->pcrvB && seg->crv) {
                int cnt = 0;
                // Length is measured on the space curve because the uv length depends on how the
                // member is parametrized.
                if (ks_len_crv(seg->crv, dist_tol, &cnt) > KS_tol_dist) {
                    ks_spline *bs = ks_bs_crv(seg->pcrvB);
                    if (!bs) {
                        ok = false;
                        break;
                    }
                    // The ring is counted before it is appended, since afterwards its splines
                    // can't be told from those already in the cell.
                    int pieces = 1;
                    for (ks_spline *b = bs->next; b && b != bs; b = b->next)
                        ++pieces;
                    if (!*cell) {
                        *cell = ks_crv_bs(bs);
                        if (!*cell) {
                            ks_db_bs_loop(&bs);
                            ok = false;
                            break;
                        }
                    } else {
                        ks_bs_app_bsl((*cell)->bs0, bs);
                        (*cell)->nbs += pieces;
                        (*cell)->form = -2;
                        // The curve has just grown, so a box kept for its former extent would no
                        // longer enclose it.
                        ks_boxdel(as_ob(*cell));
                    }
                }
            }
            // The segments may form a ring or end in null; both stop the loop.
            seg = seg->next;
        } while (seg && seg != h.cseg0);
    }
    // The breaks on refused memory also arrive here, so the segments are released on failure too.
    ks_db_Hsegs_contents(&h);
    return ok;
}

// An empty-celled curve list of count cells.
ks_crvs_list *empty_cells(int count)
{
    // Cell k stands for member k of a side, so a cell is made even for a member that ends up
    // without curves.
    ks_crvs_list *l = ks_bld_crvl(nullptr);
    if (!l)
        return nullptr;
    ks_crvs *last = nullptr;
    for (int k = 0; k < count; ++k) {
        ks_crvs *c = ks_bld_crvs(nullptr, last, nullptr);
        if (!c) {
            ks_db_crvl(&l);
            return nullptr;
        }
        if (!last)
            l->crvs0 = c;
        last = c;
        ++l->n;
    }
    return l;
}

} // namespace

extern "C" ks_surface *as_msf_edge_strip_srf(as_msf_header *hdr, ks_surface *F, int s, double w)
{
    // Written as !(w > 0.0) so that a NaN width is refused along with zero and negative ones.
    if (!hdr || !F || F->dim != 3 || F->ratu || F->ratv || !(w > 0.0))
        return nullptr;
    double dom[4];
    if (ks_domain(as_ob(F), dom) != 0)
        return nullptr;
    // Side 0 lies on the v start and side 1 on the v end, unless a tube axis value above -1
    // replaces both with one inner parameter.
    double a = s == 0 ? dom[1] : dom[3];
    if (hdr->rail_kind == 1 && hdr->tube && hdr->tube->u_axis > -1.0)
        a = hdr->tube->u_axis;
    if (!(a >= dom[1] - KS_tol_knot && a <= dom[3] + KS_tol_knot))
        return nullptr;
    const bool at_start = std::fabs(a - dom[1]) <= KS_tol_knot;
    const bool at_end = !at_start && std::fabs(a - dom[3]) <= KS_tol_knot;
    ks_spline *E = ks_bs_srf_v(a, F, nullptr);
    if (!E)
        return nullptr;
    ks_spline *L = nullptr;
    if (at_start || at_end) {
        L = edge_legs(F, at_start, E);
    } else {
        // Inside the surface: the legs of the part below the edge.
        ks_surface *lower = static_cast<ks_surface *>(static_cast<void *>(ks_copy(as_ob(F))));
        // The division works on a copy because F belongs to the caller. The edge is the v end of
        // the lower part, hence at_start is false below.
        ks_surface *upper = nullptr;
        if (lower && ks_srf_div(a, 2, &lower, &upper) == 0 && lower)
            L = edge_legs(lower, false, E);
        if (lower)
            ks_db_srf(&lower);
        if (upper)
            ks_db_srf(&upper);
    }
    ks_spline *Ed = L ? ks_bs_der(E) : nullptr;
    // A derivative in pieces (a kink along the edge) has no one normal
    // spline.
    const bool whole = Ed && (!Ed->next || Ed->next == Ed);
    // The product of edge tangent and legs gives a spline across the surface along the whole edge;
    // its length varies with both factors and is scaled below.
    ks_spline *N = whole ? ks_bs_mult_bs(Ed, L, 3, nullptr, nullptr, 0) : nullptr;
    drop_spline(&Ed);
    drop_spline(&L);
    ks_spline *NN = N ? ks_bs_dot_bs(N, N) : nullptr;
    // The coefficients of N·N bracket its values, so lo and hi bound the squared length of N
    // without sampling.
    double lo = -1.0, hi = -1.0;
    if (NN)
        for (const ks_cnode *c = NN->node0; c && c->Pw; c = c->next) {
            if (lo < 0.0 || c->Pw[0] < lo)
                lo = c->Pw[0];
            if (c->Pw[0] > hi)
                hi = c->Pw[0];
        }
    drop_spline(&NN);
    // A coefficient can be negative although N·N is not, hence the clamp before the root. With lo
    // 4 and hi 16, m is (2 + 4) / 2 = 3; a w of 0.6 then scales N by 0.2, giving half widths
    // between 0.4 and 0.8.
    const double m = 0.5 * (std::sqrt(lo > 0.0 ? lo : 0.0) + std::sqrt(hi > 0.0 ? hi : 0.0));
    ks_surface *strip = nullptr;
    // A vanishing N leaves m at 0 and would make w / m infinite, so no strip is built.
    if (N && m > 0.0 && std::isfinite(m)) {
        ks_spline *R = ks_bs_times_c(N, w / m);
        ks_spline *Em = R ? ks_bs_minus_bs(E, R) : nullptr;
        ks_spline *Ep = R ? ks_bs_plus_bs(E, R) : nullptr;
        // Ruling from E - R to E + R puts the edge in the middle of the strip, so a member surface
        // slightly off the edge on either side is still crossed.
        if (Em && Ep)
            strip = ks_srf_rule(Em, Ep, 0.0, 2.0 * m, 1);
        drop_spline(&R);
        drop_spline(&Em);
        drop_spline(&Ep);
    }
    drop_spline(&N);
    drop_spline(&E);
    return strip;
}

// Crosses a narrow strip along each fillet edge with each member of that side and gathers the uv
// curves per member. Both outputs are null on -1; on -10, after an abort, they hold what was
// gathered so far, not joined, and the caller owns them.
extern "C" int as_msf_fit_trim_crvs(as_msf_header *hdr, ks_crvs_list **crvs0, ks_crvs_list **crvs1,
                                    int merge)
{
    if (crvs0)
        *crvs0 = nullptr;
    if (crvs1)
        *crvs1 = nullptr;
    if (!hdr || !hdr->filSrfs || !crvs0 || !crvs1)
        return -1;
    // A strip that can't be built is simply skipped below, and refused memory would look the same
    // there; the watch tells the two apart at the end.
    ks_mem::RefusalWatch watch;
    ks_crvs_list *out[2] = {nullptr, nullptr};
    for (int s = 0; s < 2; ++s) {
        out[s] = empty_cells(hdr->multiSrf[s] ? hdr->multiSrf[s]->count : 0);
        if (!out[s]) {
            ks_db_crvl(&out[0]);
            return -1;
        }
    }
    bool ok = true, aborted = false;
    for (int s = 0; s < 2 && ok && !aborted; ++s) {
        if (as_msf_check_abort()) {
            aborted = true;
            break;
        }
        const as_msf_multiSrf *side = hdr->multiSrf[s];
        for (ks_srfs *f = hdr->filSrfs->srfs0; f && ok && !aborted; f = f->next) {
            if (as_msf_check_abort()) {
                aborted = true;
                break;
            }
            if (!f->srf || !side || !side->head)
                continue;
            double L1 = 0.0, L2 = 0.0;
            as_msf_get_srf_len(f->srf, &L1, &L2);
            const double lmin = L1 < L2 ? L1 : L2;
            // The half width is a tenth of the shorter surface length but at least five
            // tolerances: with dist_tol 0.01, a length of 3 gives 0.3, while 0.2 gives 0.05
            // instead of 0.02.
            const double w = 5.0 * hdr->dist_tol > lmin / 10.0 ? 5.0 * hdr->dist_tol : lmin / 10.0;
            ks_surface *strip = as_msf_edge_strip_srf(hdr, f->srf, s, w);
            if (!strip)
                continue;
            as_msf_multiSrf_srf *m = side->head;
            // Restarts at the first cell for each fillet surface, so the pieces of successive
            // fillets on one member collect in the same cell.
            ks_crvs *cell = out[s]->crvs0;
            for (int k = 0; k < side->count && m && cell; ++k, m = m->next, cell = cell->next) {
                if (as_msf_check_abort()) {
                    aborted = true;
                    break;
                }
                ks_face *face = nullptr;
                ks_surface *msrf = nullptr;
                as_msf_get_fsrf(m, &face, &msrf);
                if (msrf && !collect_pieces(strip, msrf, hdr->dist_tol, &cell->crv))
                    ok = false;
            }
            ks_db_srf(&strip);
        }
    }
    if (ok && !aborted && merge)
        for (int s = 0; s < 2 && ok; ++s)
            for (ks_crvs *cell = out[s]->crvs0; cell && ok; cell = cell->next) {
                // An empty cell or a single spline has nothing to join.
                if (!cell->crv || cell->crv->nbs <= 1)
                    continue;
                ks_curve *j = msf::rejoined_chains(cell->crv);
                if (!j) {
                    ok = false;
                    break;
                }
                // rejoined_chains leaves its argument alone, so the old curve is released here,
                // and only once its replacement exists.
                ks_db_crv(&cell->crv);
                cell->crv = j;
            }
    if (!ok || watch.refused()) {
        ks_db_crvl(&out[0]);
        ks_db_crvl(&out[1]);
        return -1;
    }
    *crvs0 = out[0];
    *crvs1 = out[1];
    return aborted ? -10 : 0;
}

namespace msf {

// Splits the curve into a list of parts and builds one curve from that list. The result is the
// caller's; null means a step failed, with crv still intact.
ks_curve *rejoined_chains(ks_curve *crv)
{
    ks_spline *bs = ks_bs_crv(crv);
    if (!bs)
        return nullptr;
    ks_curve *one = ks_crv_bs(bs);
    if (!one) {
        // The splines pass to the new curve only when it is built, so on failure they are still
        // ours to release.
        ks_db_bs_loop(&bs);
        return nullptr;
    }
    ks_crvs_list *parts = nullptr;
    ks_crvl_crv(0.0, one, 1, &parts);
    ks_db_crv(&one);
    if (!parts)
        return nullptr;
    ks_curve *joined = ks_crv_crvl(parts);
    ks_db_crvl(&parts);
    return joined;
}

} // namespace msf
