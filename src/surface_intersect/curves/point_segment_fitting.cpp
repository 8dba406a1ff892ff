#include "surface_intersect/curves/point_segment_fitting.h"

#include <cmath>

#include "curve/editing/curve_merge.h"
#include "curve_intersect/trees/patch_record.h"
#include "curve/analysis/plane_crossing_iterations.h"
#include "eval/curve_eval.h"
#include "eval/span_location.h"
#include "object/model/attributes.h"
#include "object/model/eval_records.h"
#include "object/model/generic.h"
#include "core/tolerance.h"
#include "object/surface/surface_record.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/records/pole_side_internal.h"
#include "surface_intersect/records/ring_walk_internal.h"
#include "surface_intersect/records/segment_records.h"

namespace {

const int kRefused = 2;

void set_flag(int *err, int code)
{
    if (err && !*err)
        *err = code;
}

double dist3(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Whether every point of the segment lies within the tolerance of its
// first: it stands for one point of space, for instance branch starts at a
// pole joined along the collapsed side, and gives no curve.
bool no_extent(const ks_xss_ptseg *p)
{
    const ks_xssd *x0 = p->xssd0, *x1 = p->xssd1 ? p->xssd1 : p->xssd0->prev;
    for (const ks_xssd *x = x0;; x = x->next) {
        if (dist3(x->V, x0->V) > KS_tol_dist)
            return false;
        if (x == x1 || !x->next || x->next == x0)
            return true;
    }
}

// An end of the segment on a pole of a surface starts on the meridian the
// segment leaves the pole by.  The trace may have reached the pole from any
// point of the collapsed side, with the direction of another branch through
// it, and a parameter curve that runs along the side, or a direction that
// is not the curve's, cannot be fitted.  The leaving direction is estimated
// from the chord to the neighbour and the neighbour's tangent (exact for a
// parabola); the end's own direction is kept when it agrees with that
// within a thousandth, as the exact branch direction of a contact does.
// start tells the first end from the last: directions are of travel.
void settle_pole_end(ks_surface *srf, ks_xssd *x, ks_xssd_side ks_xssd::*which, const ks_xssd *nb,
                     bool start)
{
    ks::PoleSide pole;
    const double chord = dist3(x->V, nb->V);
    if (!srf || chord <= KS_tol_dist || !pole.find(srf, (x->*which).pV))
        return;
    const double travel = start ? 1.0 : -1.0;
    double own[3], est[3];
    for (int i = 0; i < 3; ++i) {
        own[i] = travel * x->dV[i];
        est[i] = 2.0 * (nb->V[i] - x->V[i]) / chord - travel * nb->dV[i];
    }
    const double no = std::sqrt(own[0] * own[0] + own[1] * own[1] + own[2] * own[2]);
    const double ne = std::sqrt(est[0] * est[0] + est[1] * est[1] + est[2] * est[2]);
    if (!(ne > 0.0) || !std::isfinite(ne))
        return;
    const bool keep = no > 0.0 && std::isfinite(no) &&
                      (own[0] * est[0] + own[1] * est[1] + own[2] * est[2]) / (no * ne) >= 0.999;
    ks_xssd_side &sx = x->*which;
    double t, leave[3];
    if (!pole.meridian(srf, keep ? own : est, &t, leave))
        return;
    sx.pV[pole.along] = t;
    sx.pV[1 - pole.along] = pole.side;
    sx.dpV[pole.along] = 0.0;
    sx.dpV[1 - pole.along] = travel * pole.into;
    if (!keep)
        for (int i = 0; i < 3; ++i)
            x->dV[i] = travel * leave[i];
    ks_find_snode(sx.pV[0], sx.pV[1], srf);
    sx.node = srf->node;
}

void settle_pole_ends(ks_Hspsp *h, ks_xss_ptseg *p)
{
    ks_xssd *x0 = p->xssd0, *x1 = p->xssd1 ? p->xssd1 : p->xssd0->prev;
    if (x0 == x1)
        return;
    settle_pole_end(h->srfA, x0, &ks_xssd::a, x0->next, true);
    settle_pole_end(h->srfB, x0, &ks_xssd::b, x0->next, true);
    settle_pole_end(h->srfA, x1, &ks_xssd::a, x1->prev, false);
    settle_pole_end(h->srfB, x1, &ks_xssd::b, x1->prev, false);
}

void drop_spline(ks_spline **bs)
{
    ks_delete(reinterpret_cast<ks_ob **>(bs));
}

// Work storage of one surface's evaluations.
struct SrfData {
    double uv[2] = {0, 0}, P[3] = {0, 0, 0}, Su[3] = {0, 0, 0}, Sv[3] = {0, 0, 0},
           N[3] = {0, 0, 0};
    ks_spoint spt[3] = {};
    ks_srfd d = {};
    SrfData(ks_surface *s, const double *start)
    {
        uv[0] = start[0];
        uv[1] = start[1];
        ks_spoint *S = ks_set_sp1(&spt[0], &spt[1], &spt[2], P, Su, Sv);
        ks_set_srfdat(s, uv, P, Su, Sv, N, S, nullptr, &d);
    }
};

// The corner nodes of the span pair that holds x (null without one).
void pair_nodes(const ks_xssd *x, ks_snode **nA, ks_snode **nB)
{
    *nA = *nB = nullptr;
    if (x->spAspB) {
        *nB = x->spAspB->nodeB;
        if (x->spAspB->owner)
            *nA = x->spAspB->owner->nodeA;
    }
}

bool same_pair(const ks_xssd *a, const ks_xssd *b)
{
    ks_snode *a1, *a2, *b1, *b2;
    pair_nodes(a, &a1, &b1);
    pair_nodes(b, &a2, &b2);
    return a1 == a2 && b1 == b2;
}

// Appends the spline ring piece to the ring at *ring.
void splice(ks_spline **ring, ks_spline *piece)
{
    if (!*ring) {
        *ring = piece;
        return;
    }
    ks_spline *head = *ring, *tail = head->prev, *ptail = piece->prev;
    tail->next = piece;
    piece->prev = tail;
    ptail->next = head;
    head->prev = ptail;
}

void drop_ring(ks_spline **ring)
{
    if (!*ring)
        return;
    ks_spline *p = *ring;
    p->prev->next = nullptr;
    while (p) {
        ks_spline *n = p->next;
        p->next = p->prev = p;
        drop_spline(&p);
        p = n;
    }
    *ring = nullptr;
}

// Largest value of |x^2 (1 - x)| on [0, 1]: the bulge of the cubic that
// leaves an end point with the right tangent and meets the other end with
// its tangent turned by one radian.
const double kTurnBulge = 4.0 / 27.0;

// Whether the piece just built (the span at the spline's node cursor)
// keeps to the middle point found for it, both in place and in direction.
// A piece whose tangent rays give no apex (type general) is drawn along
// its chord, whatever the middle point; a conic piece is drawn through a
// shoulder that need not be the middle point where the rays pass each
// other, and even through it may cross the intersection there at an angle,
// bulging away from it on either side by about the turn times the half
// chord times kTurnBulge; a straight piece was tested against the middle
// point when it was typed.
bool keeps_to_middle(ks_spline *bs, const ks_qdata &qd, double tol)
{
    if (qd.type == KS_QD_STRAIGHT)
        return true;
    if (qd.type != KS_QD_PLANAR && qd.type != KS_QD_SKEW)
        return false;
    // The search and the evaluation move the spline's cursor, which names
    // the piece.
    ks_cnode *const piece = bs->node;
    double t = *qd.tm, X[3], D[3] = {0, 0, 0};
    const int found = ks_x_ebs_pln_it(bs, &t, qd.Pm, qd.Tm, X, 0.01 * KS_tol_dist);
    const bool ok = found > 0 && dist3(X, qd.Pm) <= tol &&
                    ks_eval_bs_1(t, reinterpret_cast<ks_ob *>(bs), X, D) >= 0;
    bs->node = piece;
    if (!ok)
        return false;
    const double c[3] = {D[1] * qd.Tm[2] - D[2] * qd.Tm[1], D[2] * qd.Tm[0] - D[0] * qd.Tm[2],
                         D[0] * qd.Tm[1] - D[1] * qd.Tm[0]};
    const double len = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
    if (!(len > 0.0))
        return false;
    const double turn = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / len;
    const double half = std::fmax(dist3(qd.P0, qd.Pm), dist3(qd.Pm, qd.P1));
    return kTurnBulge * turn * half <= tol;
}

} // namespace

extern "C" {

void ks_qd_xss_spsp_upd(ks_xssd *x0, ks_xssd *x1, ks_qdata *qd)
{
    if (!x0 || !x1 || !qd)
        return;
    qd->P0 = x0->V;
    qd->T0 = x0->dV;
    qd->uv0A = x0->a.pV;
    qd->d0A = x0->a.dpV;
    qd->uv0B = x0->b.pV;
    qd->d0B = x0->b.dpV;
    qd->P1 = x1->V;
    qd->T1 = x1->dV;
    qd->uv1A = x1->a.pV;
    qd->d1A = x1->a.dpV;
    qd->uv1B = x1->b.pV;
    qd->d1B = x1->b.dpV;
}

ks_spline *ks_xss_fit_bs_to_spsp(ks_surface *srfA, ks_surface *srfB, ks_biply *bspA,
                                 ks_biply *bspB, ks_xssd *first, ks_xssd *last, double ftol,
                                 int fitopt, int use_power, int *err)
{
    int own = 0;
    int *e = err ? err : &own;
    if (!first || !last || first == last || *e)
        return nullptr;
    const long n = ks_ringwalk::length(first);
    if (n <= 1)
        return nullptr;
    ks_surface *sA = srfA, *sB = srfB;
    if (use_power) {
        if (!bspA || !bspB)
            return nullptr;
        sA = ks_pow_biply(bspA);
        sB = sA ? ks_pow_biply(bspB) : nullptr;
        if (!sA || !sB) {
            // A leaf's patch record holds its forms: only refused memory
            // keeps the power form from being made.
            set_flag(e, kRefused);
            return nullptr;
        }
    }
    if (!sA || !sB)
        return nullptr;
    SrfData dA(sA, first->a.pV), dB(sB, first->b.pV);
    double Pm[3], Tm[3], uvmA[2], dmA[2], uvmB[2], dmB[2], t0 = 0, tm = 0, t1 = 0;
    ks_qdata qd = ks_qdata();
    ks_qd_spsp_init(Pm, Tm, uvmA, dmA, uvmB, dmB, &t0, &tm, &t1, &qd);
    ks_spline *bs = nullptr;
    ks_xssd *d = first;
    // Every step passes at least one record: a turn of the ring reaches
    // last or proves it is not there.
    for (long k = 0; k < n; ++k) {
        ks_xssd *next = d->next;
        if (next == first)
            break; // last is not on the way
        ks_qd_xss_spsp_upd(d, next, &qd);
        if (!bs) {
            bs = ks_bs_spsp_init(&dA.d, &dB.d, &qd, ftol, e);
            if (!bs || *e)
                break;
        } else if (!ks_bs_spsp_ext(bs, &dA.d, &dB.d, &qd, ftol, e) || *e) {
            break;
        }
        // Without the check every piece still keeps to its own points: one
        // that leaves its middle point is refined like a checked one.
        if ((fitopt || !keeps_to_middle(bs, qd, ftol)) &&
            (!ks_bs_spsp_fit(0, bs, &dA.d, &dB.d, ftol, &qd, e) || *e))
            break;
        ks_boxdel(reinterpret_cast<ks_ob *>(bs));
        if (next == last)
            return bs;
        const int code = ks_q_xssd_soe(next);
        if (code < 0)
            break; // a start that follows no end: the run is abandoned
        if (code > 0) {
            // The end of one run and the start of the next are one point:
            // the step between them is not fitted.
            ks_xssd *after = next->next;
            if (after == first || ks_q_xssd_soe(after) >= 0)
                break;
            if (after == last)
                return bs;
            d = after;
        } else {
            d = next;
        }
    }
    if (bs)
        drop_spline(&bs);
    return nullptr;
}

ks_curve *ks_xss_fit_cvseg(ks_Hspsp *hspsp, double ftol, ks_xss_ptseg *pseg, int fitopt,
                           int *err)
{
    int own = 0;
    int *e = err ? err : &own;
    if (!hspsp || !pseg || !pseg->xssd0 || *e)
        return nullptr;
    ks_xssd *first = pseg->xssd0;
    if (first->next == first)
        return nullptr;
    const long n = ks_ringwalk::length(first);
    if (n <= 1)
        return nullptr;
    ks_spline *ring = nullptr;
    ks_xssd *r0 = first;
    for (long done = 0; done < n;) {
        // The run: r0 and the points after it on the same span pair.
        ks_xssd *r1 = r0;
        long len = 1;
        while (done + len < n && r1->next != first && r1->next != r0 && same_pair(r1->next, r0)) {
            r1 = r1->next;
            ++len;
        }
        if (r1 == r0)
            break; // a run of one point ends the walk
        ks_snode *nA, *nB;
        pair_nodes(r0, &nA, &nB);
        ks_xss_tnode *leafA = nA ? ks_xss_tree_find_Anode(hspsp->treeA, nA, nullptr) : nullptr;
        ks_xss_tnode *leafB = nB ? ks_xss_tree_find_Anode(hspsp->treeB, nB, nullptr) : nullptr;
        ks_biply *bA = leafA ? leafA->bsp : nullptr, *bB = leafB ? leafB->bsp : nullptr;
        ks_spline *bs = ks_xss_fit_bs_to_spsp(hspsp->srfA, hspsp->srfB, bA, bB, r0, r1, ftol,
                                              fitopt, 0, e);
        if (!bs && !*e && bA && bB)
            bs = ks_xss_fit_bs_to_spsp(hspsp->srfA, hspsp->srfB, bA, bB, r0, r1, ftol, fitopt, 1,
                                       e);
        if (*e) {
            if (bs)
                drop_spline(&bs);
            drop_ring(&ring);
            return nullptr;
        }
        if (bs)
            splice(&ring, bs);
        done += len;
        r0 = r1->next;
        if (r0 == first)
            break;
    }
    if (!ring)
        return nullptr;
    ks_curve *crv = ks_bld_crv(3);
    if (!crv) {
        drop_ring(&ring);
        set_flag(e, kRefused);
        return nullptr;
    }
    crv->bs0 = crv->bs = ring;
    ks_set_nbs(crv);
    ks_crv_bs_merge(0.0, crv);
    ks_set_form_crv_invalid(crv);
    return crv;
}

int ks_xss_fit_crv_segs(ks_Hspsp *hspsp, KS_XSS_HEADER *segs, int fitopt, int *err)
{
    int own = 0;
    int *e = err ? err : &own;
    if (!hspsp || !segs || !segs->pseg0)
        return 0;
    // The record owns its curve segments: a ring left from an earlier fit
    // is freed, not dropped.
    ks_db_xss_crvsegl(&segs->cseg0);
    const long n = ks_ringwalk::length(segs->pseg0);
    if (n <= 0)
        return 0;
    ks_surface *srf[2] = {hspsp->srfA, hspsp->srfB};
    int saved[2][2] = {{0, 0}, {0, 0}};
    for (int k = 0; k < 2; ++k)
        if (srf[k]) {
            saved[k][0] = srf[k]->formu;
            saved[k][1] = srf[k]->formv;
        }
    for (int k = 0; k < 2; ++k)
        if (srf[k]) {
            if (srf[k]->formu == 2)
                srf[k]->formu = 1;
            if (srf[k]->formv == 2)
                srf[k]->formv = 1;
        }
    int count = 0;
    ks_xss_ptseg *p = segs->pseg0;
    for (long k = 0; k < n && !*e; ++k, p = p->next) {
        if (!p->xssd0 || no_extent(p))
            continue;
        settle_pole_ends(hspsp, p);
        ks_curve *crv = ks_xss_fit_cvseg(hspsp, segs->ftol, p, fitopt, e);
        if (*e || !crv)
            continue;
        const ks_xssd *x0 = p->xssd0, *x1 = p->xssd1 ? p->xssd1 : p->xssd0->prev;
        ks_xss_crvseg *c = ks_bld_xss_crvseg(segs->cseg0, x0->V_id, x1->V_id, crv, nullptr,
                                             nullptr, x0->ss_tan, x1->ss_tan,
                                             p->lhsA, p->rhsA, p->lhsB, p->rhsB);
        if (!c) {
            ks_db_crv(&crv);
            set_flag(e, kRefused);
            continue;
        }
        if (!segs->cseg0)
            segs->cseg0 = c;
        ++count;
    }
    // Put back in reverse order, so that one surface given twice ends with
    // its own forms.
    for (int k = 1; k >= 0; --k)
        if (srf[k]) {
            srf[k]->formu = saved[k][0];
            srf[k]->formv = saved[k][1];
        }
    return count;
}
}
