// Curve segments along shared or tangent domain boundaries of two surfaces.
#include "surface_intersect/overlap/overlap_segments.h"

#include <cmath>
#include <cstring>

#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/records/spline_records.h"
#include "eval/curve_eval.h"
#include "eval/span_location.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "query/point_on/point_on_surface_tolerance.h"
#include "query/surface_closest/surface_closest_point.h"
#include "surface_intersect/bispan/common_normal_records.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/curves/edge_curve_pcurve.h"
#include "surface_intersect/overlap/overlap_regions.h"
#include "surface_intersect/records/segment_records.h"

namespace {

constexpr int kNoMemory = 1;
// sample_pair takes the two ends, the quarter points and the middle. Its callers compare the count
// of parallel normals with this same constant, so it must stay shared.
constexpr int kSamples = 5;

ks_ob *ob(void *p) { return static_cast<ks_ob *>(p); }

// Nulls the pointer after the delete, so dropping a slot twice or one that was never filled does
// nothing; the failure paths rely on this.
void drop(ks_curve **c)
{
    if (*c)
        ks_delete(reinterpret_cast<ks_ob **>(c));
    *c = nullptr;
}

// Catches NaN as well as infinity. A NaN would slip through tests written as "distance > ftol",
// because that comparison is then false.
bool finite(const double *v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// A null curve counts as a failure, and t0 and t1 are left untouched then.
bool crv_range(ks_curve *c, double &t0, double &t1)
{
    double d[2];
    if (!c || ks_domain(ob(c), d) != 0 || !finite(d, 2))
        return false;
    t0 = d[0], t1 = d[1];
    return true;
}

// Point and unit normal of srf at uv.
bool normal_at(ks_surface *srf, const double *uv, double *P, double *N)
{
    return ks_eval2_0normal(uv[0], uv[1], ob(srf), 0, P, N) >= 0 && finite(N, 3);
}

// Samples the uv curve pc on S against O: 0 at a failure or a gap above
// ftol; otherwise the number of samples whose normals are parallel within
// KS_tol_parall (either sense) through *parallel and 1.
int sample_pair(ks_surface *S, ks_surface *O, ks_curve *pc, double ftol, int *parallel)
{
    double t0, t1;
    *parallel = 0;
    if (!crv_range(pc, t0, t1))
        return 0;
    for (int i = 0; i < kSamples; ++i) {
        // Weights of quarters: a range of 0 to 8 gives 0, 2, 4, 6 and 8. The blend returns t0 at i
        // = 0 and t1 at i = 4, so the end points themselves are tested.
        const double t = ((kSamples - 1 - i) * t0 + i * t1) / (kSamples - 1);
        double uv[3] = {0, 0, 0}, P[3], N[3], uvO[2], PO[3], NO[3];
        if (ks_eval1_0(t, ob(pc), uv) < 0 || !finite(uv, 2) || !normal_at(S, uv, P, N))
            return 0;
        int e = 0;
        // Any answer but 1, or a raised flag, ends the test with 0. The callers therefore see a
        // failed closest-point search in the same way as a gap that is too wide.
        if (ks_cls_pt_srf(O, P, uvO, &e) != 1 || e || !normal_at(O, uvO, PO, NO))
            return 0;
        if (ks_v_dist(P, PO, 3) > ftol)
            return 0;
        // For unit normals d is the cosine of the angle between them. Both signs are accepted, so
        // surfaces that touch while facing opposite ways count as parallel.
        const double d = ks_v_dot(N, NO, 3);
        if (d <= -KS_tol_parall || d >= KS_tol_parall)
            ++*parallel;
    }
    return 1;
}

// Tangent-sample test: 1 when all samples lie within ftol and are tangent.
int tangent_samples(ks_surface *S, ks_surface *O, ks_curve *pc, double ftol)
{
    int par = 0;
    // Four parallel normals out of five already give 0, as does a sample that could not be
    // evaluated.
    return sample_pair(S, O, pc, ftol, &par) && par == kSamples ? 1 : 0;
}

// Crossing-sample test: 0 off the surface, 2 tangent at every sample, else 1.
int crossing_samples(ks_surface *S, ks_surface *O, ks_curve *pc, double ftol)
{
    int par = 0;
    if (!sample_pair(S, O, pc, ftol, &par))
        return 0;
    // One sample with normals that are not parallel is enough for 1: a count of 4 still means
    // crossing, and only 5 means tangent throughout.
    return par == kSamples ? 2 : 1;
}

// Vertex id of the header's point-segment end within eps of P, or 0.
int near_end_id(const KS_XSS_HEADER *h, const double *P)
{
    // Distances are compared squared, so eps is squared once here.
    const double e2 = h->eps * h->eps;
    ks_xss_ptseg *s = h->pseg0;
    if (!s)
        return 0;
    // Walks the ring once, testing the start of each segment before its end; the first hit gives
    // the id. The null test also ends the walk on a chain that is not closed.
    do {
        if (s->xssd0 && ks_v_dist2(s->xssd0->V, P, 3) <= e2)
            return s->xssd0->V_id;
        if (s->xssd1 && ks_v_dist2(s->xssd1->V, P, 3) <= e2)
            return s->xssd1->V_id;
        s = s->next;
    } while (s && s != h->pseg0);
    return 0;
}

// Same walk as near_end_id, but the answer rests on the distance alone and not on the id stored at
// the end.
bool near_any_end(const KS_XSS_HEADER *h, const double *P)
{
    const double e2 = h->eps * h->eps;
    ks_xss_ptseg *s = h->pseg0;
    if (!s)
        return false;
    do {
        if ((s->xssd0 && ks_v_dist2(s->xssd0->V, P, 3) <= e2) ||
            (s->xssd1 && ks_v_dist2(s->xssd1->V, P, 3) <= e2))
            return true;
        s = s->next;
    } while (s && s != h->pseg0);
    return false;
}

// Side codes of an overlap end on surface S (side record x) with the other
// surface O (side record y) at the point with 3-D direction dV.
void side_codes(ks_surface *S, ks_surface *O, ks_xssd_side *x, const ks_xssd_side *y, int edge,
                const double *dV)
{
    // Cleared first, so that a failed evaluation leaves both codes at 0.
    x->lhs = x->rhs = 0;
    double P[3], Su[3], Sv[3], N[3], PO[3], NO[3];
    if (ks_eval2_1normal(x->pV[0], x->pV[1], ob(S), 0, P, Su, Sv, N) < 0 || !finite(N, 3) ||
        !normal_at(O, y->pV, PO, NO))
        return;
    // The sign tells whether the two normals point to the same side; a dot product of exactly 0
    // counts as the same side.
    const int code = ks_v_dot(N, NO, 3) >= 0.0 ? 10 : -10;
    // A curve that has no side slot on S gets the code on its left and on its right.
    if (edge < 0 || edge > 3) {
        x->lhs = x->rhs = code;
        return;
    }
    double X[3];
    // NO x dV points to the left of the curve as seen from the tip of O's normal. The switch
    // compares it with the direction into S's domain at that side: +Sv from v-min, -Su from u-max,
    // -Sv from v-max, +Su from u-min.
    ks_V_AxB(NO, dV, X);
    double in = 0.0;
    switch (edge) {
    case 0: in = ks_v_dot(X, Sv, 3); break;
    case 1: in = -ks_v_dot(X, Su, 3); break;
    case 2: in = -ks_v_dot(X, Sv, 3); break;
    default: in = ks_v_dot(X, Su, 3); break;
    }
    // With NO = (0,0,1), dV = (1,0,0) and Sv = (0,1,0) on side 0, X is (0,1,0) and in is 1, so lhs
    // takes the code and rhs stays 0. A value of 0 also goes to the left.
    if (in >= 0.0)
        x->lhs = code;
    else
        x->rhs = code;
}

// One side record of an end at parameter t.
bool fill_side(ks_surface *S, ks_curve *pc, double t, int edge, ks_xssd_side *x)
{
    double P[3] = {0, 0, 0}, T[3] = {0, 0, 0};
    if (ks_eval_crv_0_t(t, ob(pc), P, T) < 0 || !finite(P, 2) || !finite(T, 2))
        return false;
    x->pV[0] = P[0], x->pV[1] = P[1];
    x->dpV[0] = T[0], x->dpV[1] = T[1];
    // The singularity query is made only for a real side slot; an edge of -1 gives 0 here and
    // clears the three flags below as well.
    x->sing = edge >= 0 && edge <= 3 ? ks_q_srf_sing(S, edge) : 0;
    x->udir = edge == 0 || edge == 2;
    x->vdir = edge == 1 || edge == 3;
    x->pc_on_s = edge >= 0 && edge <= 3;
    // The search leaves its result in the surface's node field, so the field is read straight
    // afterwards.
    ks_find_snode(P[0], P[1], S);
    x->node = S->node;
    return true;
}

// One end record (end 0 the start, 1 the end) alone in its ring; null when
// memory is refused or an evaluation fails (*bad set then).
ks_xssd *end_record(KS_XSS_HEADER *h, ks_curve *crv, ks_curve *pA, ks_curve *pB, int eA, int eB,
                    int end, int *counter, int reversed, bool bibez, bool *bad)
{
    double t0, t1;
    if (!crv_range(crv, t0, t1)) {
        *bad = true;
        return nullptr;
    }
    // One parameter serves crv, pA and pB alike, so the three curves must run over the same range
    // in the same direction before they get here.
    const double t = end ? t1 : t0;
    ks_xssd *x = static_cast<ks_xssd *>(ks_al_mem(sizeof(ks_xssd)));
    // Null with *bad still false is how the caller recognises refused memory.
    if (!x)
        return nullptr;
    std::memset(x, 0, sizeof *x);
    // A ring of one, so the record can be freed alone until make_segment links it to its partner.
    x->next = x->prev = x;
    if (ks_eval_crv_0_t(t, ob(crv), x->V, x->dV) < 0 || !finite(x->V, 3) || !finite(x->dV, 3) ||
        !fill_side(h->srfA, pA, t, eA, &x->a) || !fill_side(h->srfB, pB, t, eB, &x->b)) {
        ks_dal_mem(reinterpret_cast<void **>(&x), sizeof(ks_xssd));
        *bad = true;
        return nullptr;
    }
    x->s_e_i = end ? 2 : -2;
    // Crossing segments keep the zero side codes from the memset; only overlap segments have them
    // worked out.
    if (bibez) {
        x->ss_tan = 0;
    } else {
        x->ss_tan = reversed == 1 ? 2 : -2;
        // Needs both side records filled, since each call reads the uv point of the other surface
        // too.
        side_codes(h->srfA, h->srfB, &x->a, &x->b, eA, x->dV);
        side_codes(h->srfB, h->srfA, &x->b, &x->a, eB, x->dV);
    }
    const int id = near_end_id(h, x->V);
    // An end within eps of an existing segment end takes over that id, so adjoining segments share
    // a vertex. Otherwise the counter is raised first: at 4 the new id is 5. Ids from here thus
    // start at 1, which leaves 0 free to mean "none".
    x->V_id = id ? id : ++*counter;
    return x;
}

// The segment builder of both kinds; the curves are taken over.  Null when
// memory is refused (*bad false) or an end cannot be evaluated (*bad true);
// nothing is added then.
ks_xss_crvseg *make_segment(KS_XSS_HEADER *h, ks_curve *crv, ks_curve *pA, ks_curve *pB, int eA,
                            int eB, int *counter, int reversed, bool bibez, bool *bad)
{
    *bad = false;
    // Kept so that a failed build gives back the ids it has drawn.
    const int saved = *counter;
    // All four are declared before the first goto, because C++ forbids a jump past an initialised
    // declaration into its scope.
    ks_xssd *x0 = nullptr, *x1 = nullptr;
    ks_xss_ptseg *ps = nullptr;
    ks_xss_crvseg *cs = nullptr;
    if (bibez) {
        // Orient the curves so that the tangent follows nB x nA.
        double t0, t1, uvA[3] = {0, 0, 0}, uvB[3] = {0, 0, 0}, P[3], nA[3], nB[3], T[3], X[3];
        // The direction is judged at the middle of pA's range, and the same parameter is used on
        // pB and crv.
        if (!crv_range(pA, t0, t1) || ks_eval1_0(0.5 * (t0 + t1), ob(pA), uvA) < 0 ||
            ks_eval1_0(0.5 * (t0 + t1), ob(pB), uvB) < 0 || !normal_at(h->srfA, uvA, P, nA) ||
            !normal_at(h->srfB, uvB, P, nB) || ks_eval_crv_0_t(0.5 * (t0 + t1), ob(crv), P, T) < 0) {
            *bad = true;
            goto fail;
        }
        ks_V_AxB(nB, nA, X);
        // All three curves are reversed together; turning only one would break the match of
        // parameters that end_record depends on. A dot product of 0 leaves them as they are.
        if (ks_v_dot(T, X, 3) < 0.0) {
            ks_crv_rev_dir(crv);
            ks_crv_rev_dir(pA);
            ks_crv_rev_dir(pB);
        }
    }
    x0 = end_record(h, crv, pA, pB, eA, eB, 0, counter, reversed, bibez, bad);
    if (!x0)
        goto fail;
    x1 = end_record(h, crv, pA, pB, eA, eB, 1, counter, reversed, bibez, bad);
    if (!x1)
        goto fail;
    // x0 and x1 into one ring of two.
    x0->next = x0->prev = x1;
    x1->next = x1->prev = x0;
    // The segment as a whole takes the side codes of its start record; those of the end stay in x1
    // alone.
    ps = ks_bld_xss_ptseg(h->pseg0, x0, x1, x0->a.lhs, x0->a.rhs, x0->b.lhs, x0->b.rhs);
    if (!ps)
        goto fail;
    cs = ks_bld_xss_crvseg(h->cseg0, x0->V_id, x1->V_id, crv, pA, pB, x0->ss_tan, x1->ss_tan,
                           x0->a.lhs, x0->a.rhs, x0->b.lhs, x0->b.rhs);
    if (!cs) {
        // With an empty header ring there is nothing to unlink, because pseg0 is set only after
        // both builds have succeeded.
        ks_xss_ptseg *alone = ps;
        if (h->pseg0) {
            // Unlink the new point segment again (it sits before pseg0).
            alone->prev->next = alone->next;
            alone->next->prev = alone->prev;
            alone->next = alone->prev = alone;
        }
        ks_db_xss_ptseg(&alone);
        // The end records went with the point segment, so the cleanup below must not free them a
        // second time.
        x0 = x1 = nullptr;
        goto fail;
    }
    if (!h->pseg0)
        h->pseg0 = ps;
    if (!h->cseg0)
        h->cseg0 = cs;
    return cs;
fail:
    // Once the two records are linked, x0 stands for the whole ring, so x1 is not freed
    // separately.
    if (x0)
        ks_db_xssdl(&x0);
    else if (x1)
        ks_db_xssdl(&x1);
    *counter = saved;
    // The curves belong to this function even on failure. Only the local copies of the pointers
    // are nulled, so the caller must not use or drop its own after a null return.
    drop(&crv);
    drop(&pA);
    drop(&pB);
    return nullptr;
}

// 1 when the middle of bs lies on srf within eps; 0 when it does not or
// the point test cannot tell; -1 with *err set when bs cannot be evaluated.
int middle_on(ks_spline *bs, ks_surface *srf, double eps, int *err)
{
    double dom[2], P[3];
    if (ks_domain(ob(bs), dom) != 0 || ks_eval1_0(0.5 * (dom[0] + dom[1]), ob(bs), P) < 0 ||
        !finite(P, 3)) {
        *err = 1;
        return -1;
    }
    double uv[2];
    ks_pt_on_srf_res res;
    int e = 0;
    const int r = ks_pt_on_srf_eps(P, srf, eps, uv, &res, &e);
    // A point test that failed cannot say "not on": the failure ends the
    // overlap search with the flag set.
    if (e) {
        *err = e;
        return -1;
    }
    // The distance must be strictly below eps: with eps 0 no piece passes, not even one at
    // distance 0.
    return r == 1 && res.on && std::fabs(res.d) < eps ? 1 : 0;
}

// Segments need copies because the boundary splines are freed together with their Boundaries. Null
// means that no curve could be made; a copy already taken is deleted then.
ks_curve *curve_of_copy(ks_spline *bs)
{
    ks_spline *c = ks_bs_copy(bs, nullptr, nullptr);
    if (!c)
        return nullptr;
    ks_curve *crv = ks_crv_bs(c);
    if (!crv)
        ks_delete(reinterpret_cast<ks_ob **>(&c));
    return crv;
}

// The boundary data of one run of ks_xss_ovl_exe, freed on destruction.
struct Boundaries {
    ks_curve *eA[4] = {}, *eB[4] = {}, *uA[4] = {}, *uB[4] = {};
    ks_exe *list = nullptr;
    int reversed = 0;
    ~Boundaries()
    {
        // The ring goes first, while the splines its records point to still exist. The struct owns
        // plain pointers, so a copy of it would free everything twice.
        ks_db_srf_exel(&list);
        for (int i = 0; i < 4; ++i) {
            drop(&eA[i]);
            drop(&eB[i]);
            drop(&uA[i]);
            drop(&uB[i]);
        }
    }
};

// Success rests on the flag alone: an empty ring is a valid answer. Curves built before a failure
// are left in b, and its destructor frees them.
bool find_boundaries(KS_XSS_HEADER *h, Boundaries &b, int *err)
{
    int e = 0;
    b.list = ks_xss_ovl_exe(h->srfA, h->srfB, b.eA, b.eB, b.uA, b.uB, h->eps, &b.reversed, &e);
    if (e) {
        *err = e;
        return false;
    }
    return true;
}

// Candidate curves of a shared piece: the 3-D spline bs with its uv spline
// ubs on its own surface and the other surface's uv spline obs taken to the
// same range (reversed first when flip).  own_is_A tells the order.
bool shared_candidate(ks_spline *bs, ks_spline *ubs, ks_spline *obs, bool flip, bool own_is_A,
                      ks_curve **crv, ks_curve **pA, ks_curve **pB)
{
    double dom[2];
    ks_curve *c = curve_of_copy(bs), *u = curve_of_copy(ubs), *o = curve_of_copy(obs);
    // The outputs are written only on success, so the caller's pointers stay null when this fails.
    if (!c || !u || !o || ks_domain(ob(bs), dom) != 0) {
        drop(&c);
        drop(&u);
        drop(&o);
        return false;
    }
    // Reversing comes before the change of range, so the final range is that of bs whatever the
    // reversal leaves. If bs runs over 3 to 5 and obs over 0 to 2, the old end of obs at 2 lands
    // on 3 when flipped.
    if (flip)
        ks_crv_rev_dir(o);
    ks_crv_chv_ln(o, dom[0], dom[1]);
    *crv = c;
    *pA = own_is_A ? u : o;
    *pB = own_is_A ? o : u;
    return true;
}

// Candidate of a piece that lies on the other surface: the other uv curve
// fitted from bs.  0 when the fit gives nothing, -1 on an error or refused
// memory (*err set).
int lying_candidate(ks_spline *bs, ks_spline *ubs, ks_surface *other, double ftol, bool own_is_A,
                    ks_curve **crv, ks_curve **pA, ks_curve **pB, int *err)
{
    int e = 0;
    ks_spline *fit = ks_ebs_to_pebs(bs, other, ftol, ftol, &e);
    // The fit may hand back a spline together with an error; it is freed before the failure is
    // passed on.
    if (e) {
        if (fit)
            ks_delete(reinterpret_cast<ks_ob **>(&fit));
        *err = e;
        return -1;
    }
    if (!fit)
        return 0;
    ks_curve *o = ks_crv_bs(fit);
    if (!o) {
        // Until a curve has been made from it, the fitted spline still has to be deleted here.
        ks_delete(reinterpret_cast<ks_ob **>(&fit));
        *err = kNoMemory;
        return -1;
    }
    ks_curve *c = curve_of_copy(bs), *u = curve_of_copy(ubs);
    if (!c || !u) {
        drop(&c);
        drop(&u);
        drop(&o);
        *err = kNoMemory;
        return -1;
    }
    *crv = c;
    *pA = own_is_A ? u : o;
    *pB = own_is_A ? o : u;
    return 1;
}

// Reference points where a boundary piece of A ends at the end of one of
// B's; false when memory is refused.
bool reference_points(KS_XSS_HEADER *h, Boundaries &b, int *counter)
{
    for (int i = 0; i < 4; ++i) {
        if (!b.eA[i] || !b.uA[i] || !b.eA[i]->bs0)
            continue;
        // The 3-D spline and its uv spline are paired by position only, so both pointers must
        // advance in step.
        ks_spline *bs = b.eA[i]->bs0, *ubs = b.uA[i]->bs0;
        do {
            double dom[2], P[3], uvP[3] = {0, 0, 0}, Q[3], R[3] = {0, 0, 0};
            // Only the end of each piece is tested, at dom[1]. Points near an end of a segment
            // already in the header are left out, so this has to run after the segments are built.
            if (ks_domain(ob(bs), dom) == 0 && ks_eval1_0(dom[1], ob(bs), P) >= 0 &&
                ks_eval1_0(dom[1], ob(ubs), uvP) >= 0 && finite(P, 3) &&
                ks_q_pt_cvs_bse(P, h->eps, b.eB, b.uB, Q, R) && !near_any_end(h, P)) {
                // The id is passed as counter + 1, but the counter is raised only once the point
                // exists.
                ks_xss_refpt *r = ks_bld_xss_seg_refpt(h->refpt0, *counter + 1, P, Q, uvP, R,
                                                       ks_v_dist(P, Q, 3), b.reversed);
                if (!r)
                    return false;
                ++*counter;
                if (!h->refpt0)
                    h->refpt0 = r;
            }
            bs = bs->next;
            ubs = ubs->next;
        } while (bs && bs != b.eA[i]->bs0 && ubs);
    }
    return true;
}

bool header_usable(const KS_XSS_HEADER *h)
{
    // Besides both surfaces it asks for a finite, non-negative eps; for ftol only finiteness is
    // checked.
    return h && h->srfA && h->srfB && std::isfinite(h->eps) && std::isfinite(h->ftol) &&
           h->eps >= 0.0;
}

} // namespace

extern "C" ks_xss_crvseg *ks_xss_ovl_seg(KS_XSS_HEADER *hsegs, ks_curve *crv, ks_curve *pcrvA,
                                         ks_curve *pcrvB, int edgeA, int edgeB, int *counter,
                                         int reversed)
{
    // Ownership of the curves passes to this function even when the arguments are refused, so they
    // are freed here too.
    if (!hsegs || !hsegs->srfA || !hsegs->srfB || !crv || !pcrvA || !pcrvB || !counter) {
        drop(&crv);
        drop(&pcrvA);
        drop(&pcrvB);
        return nullptr;
    }
    // The reason for a failure is not passed on: null covers both refused memory and an end that
    // cannot be evaluated.
    bool bad = false;
    return make_segment(hsegs, crv, pcrvA, pcrvB, edgeA, edgeB, counter, reversed, false, &bad);
}

// Handles A's boundary pieces first, then those of B that are not shared, and the reference points
// last. On success *err is not written, so the caller must clear it beforehand. Segments added
// before a failure stay in the header.
extern "C" void ks_xss_ovl_3cvs(KS_XSS_HEADER *hsegs, int shared_only, int *err)
{
    int e0 = 0;
    if (!err)
        err = &e0;
    if (!header_usable(hsegs)) {
        *err = 1;
        return;
    }
    Boundaries b;
    if (!find_boundaries(hsegs, b, err))
        return;
    ks_surface *A = hsegs->srfA, *B = hsegs->srfB;
    const double ftol = hsegs->ftol;
    int counter = 0;
    for (int i = 0; i < 4; ++i) {
        if (!b.eA[i] || !b.uA[i] || !b.eA[i]->bs0)
            continue;
        ks_spline *bs = b.eA[i]->bs0, *ubs = b.uA[i]->bs0;
        do {
            ks_curve *c = nullptr, *pA = nullptr, *pB = nullptr;
            int eB = -1, made = 0;
            ks_exe *r = ks_exe_f_bs(b.list, bs, 0, 1);
            if (!r) {
                r = ks_exe_f_bs(b.list, bs, 0, -1);
                // An opposite-direction record is used only if B's spline has no same-direction
                // record as well; otherwise that piece of B would yield a second segment. The
                // piece of A then goes on as if it were not shared.
                if (r && ks_exe_f_bs(b.list, r->bsB, 1, 1))
                    r = nullptr;
                if (r) {
                    if (!shared_candidate(bs, ubs, r->pbsB, true, true, &c, &pA, &pB)) {
                        *err = kNoMemory;
                        return;
                    }
                    eB = r->edgeB, made = 1;
                }
            } else {
                if (!shared_candidate(bs, ubs, r->pbsB, false, true, &c, &pA, &pB)) {
                    *err = kNoMemory;
                    return;
                }
                eB = r->edgeB, made = 1;
            }
            // A piece of A without a usable record may still lie inside B. It then gets a fitted
            // uv curve and keeps eB at -1, as it follows no known side of B.
            if (!made && !shared_only) {
                const int on = middle_on(bs, B, hsegs->eps, err);
                if (on < 0)
                    return;
                if (on) {
                    made = lying_candidate(bs, ubs, B, ftol, true, &c, &pA, &pB, err);
                    if (made < 0)
                        return;
                }
            }
            if (made) {
                if (tangent_samples(A, B, pA, ftol)) {
                    bool bad = false;
                    // A null with bad set only skips this piece and the walk goes on; refused
                    // memory ends the whole call. The curves are consumed in either case.
                    if (!make_segment(hsegs, c, pA, pB, i, eB, &counter, b.reversed, false,
                                      &bad) &&
                        !bad) {
                        *err = kNoMemory;
                        return;
                    }
                } else {
                    drop(&c);
                    drop(&pA);
                    drop(&pB);
                }
            }
            bs = bs->next;
            ubs = ubs->next;
        } while (bs && bs != b.eA[i]->bs0 && ubs);
    }
    for (int j = 0; j < 4; ++j) {
        if (!b.eB[j] || !b.uB[j] || !b.eB[j]->bs0)
            continue;
        ks_spline *bs = b.eB[j]->bs0, *ubs = b.uB[j]->bs0;
        do {
            // Pieces that have a record in either direction belong to A's loop above and are
            // passed over here.
            if (!ks_exe_f_bs(b.list, bs, 1, 1) && !ks_exe_f_bs(b.list, bs, 1, -1)) {
                const int on = middle_on(bs, A, hsegs->eps, err);
                if (on < 0)
                    return;
                if (on) {
                    ks_curve *c = nullptr, *pA = nullptr, *pB = nullptr;
                    ks_curve *ub = curve_of_copy(ubs);
                    if (!ub) {
                        *err = kNoMemory;
                        return;
                    }
                    // The tangency test needs only B's own uv curve, so it runs before the fit,
                    // and pieces that fail it are not fitted at all.
                    const int pass = tangent_samples(B, A, ub, ftol);
                    drop(&ub);
                    if (pass) {
                        const int made =
                            lying_candidate(bs, ubs, A, ftol, false, &c, &pA, &pB, err);
                        if (made < 0)
                            return;
                        bool bad = false;
                        // No side of A is known for this piece, hence -1, while j is the side of
                        // B.
                        if (made &&
                            !make_segment(hsegs, c, pA, pB, -1, j, &counter, b.reversed, false,
                                          &bad) &&
                            !bad) {
                            *err = kNoMemory;
                            return;
                        }
                    }
                }
            }
            bs = bs->next;
            ubs = ubs->next;
        } while (bs && bs != b.eB[j]->bs0 && ubs);
    }
    // Comes last because it compares the points with the ends of the segments made above.
    if (!reference_points(hsegs, b, &counter))
        *err = kNoMemory;
}

// Answers -1 on a failure, 0 when the boxes do not meet within eps, 1 when exactly one crossing
// curve was made and no judged piece was tangent throughout, and otherwise 2 with the header's
// contents cleared. Segments added before a -1 remain in the header.
extern "C" int ks_xss_3cvs_bibez_e(KS_XSS_HEADER *hsegs)
{
    if (!header_usable(hsegs))
        return -1;
    const ks_mmbox *ba = ks_box(ob(hsegs->srfA)), *bb = ks_box(ob(hsegs->srfB));
    if (!ba || !bb)
        return -1;
    // This test comes before any boundary is built, so an answer of 0 leaves the header as it was.
    if (!ks_box_Xover(ba, bb, hsegs->eps, 3))
        return 0;
    int err = 0;
    Boundaries b;
    if (!find_boundaries(hsegs, b, &err))
        return -1;
    ks_surface *S[2] = {hsegs->srfA, hsegs->srfB};
    const double ftol = hsegs->ftol;
    int counter = 0, made_count = 0;
    // Set once a piece is tangent at all samples. The remaining sides are then skipped, though the
    // pieces of the current side are still walked to the end.
    bool stopped = false;
    for (int side = 0; side < 2 && !stopped; ++side) {
        ks_surface *own = S[side], *other = S[1 - side];
        for (int i = 0; i < 4 && !stopped; ++i) {
            ks_curve *E = side ? b.eB[i] : b.eA[i], *U = side ? b.uB[i] : b.uA[i];
            if (!E || !U || !E->bs0)
                continue;
            ks_spline *bs = E->bs0, *ubs = U->bs0;
            do {
                ks_curve *c = nullptr, *pA = nullptr, *pB = nullptr;
                int made = 0, eO = -1;
                if (side == 0) {
                    ks_exe *r = ks_exe_f_bs(b.list, bs, 0, 1);
                    bool flip = false;
                    if (!r) {
                        r = ks_exe_f_bs(b.list, bs, 0, -1);
                        if (r && ks_exe_f_bs(b.list, r->bsB, 1, 1))
                            r = nullptr;
                        flip = true;
                    }
                    if (r) {
                        if (!shared_candidate(bs, ubs, r->pbsB, flip, true, &c, &pA, &pB))
                            return -1;
                        made = 1, eO = r->edgeB;
                    }
                } else if (ks_exe_f_bs(b.list, bs, 1, 1) || ks_exe_f_bs(b.list, bs, 1, -1)) {
                    // -2 is neither 0 nor 1, so both the fit and the judging below are passed
                    // over.
                    made = -2; // shared with A: judged from A's side
                }
                if (!made) {
                    const int on = middle_on(bs, other, hsegs->eps, &err);
                    if (on < 0)
                        return -1;
                    if (on) {
                        made = lying_candidate(bs, ubs, other, ftol, side == 0, &c, &pA, &pB,
                                               &err);
                        if (made < 0)
                            return -1;
                    }
                }
                if (made == 1) {
                    // The uv curve must be the one on the surface that owns the piece: pA for A's
                    // boundary, pB for B's.
                    const int judge = crossing_samples(own, other, side ? pB : pA, ftol);
                    if (judge == 1) {
                        bool bad = false;
                        // The owner's side slot is i, so the two edge arguments change places with
                        // side. Unlike in ks_xss_ovl_3cvs, an end that cannot be evaluated also
                        // ends the call here.
                        if (!make_segment(hsegs, c, pA, pB, side ? eO : i, side ? i : eO,
                                          &counter, b.reversed, true, &bad))
                            return -1;
                        ++made_count;
                    } else {
                        drop(&c);
                        drop(&pA);
                        drop(&pB);
                        // A judgement of 0 merely discards the piece; only 2 ends the search.
                        if (judge == 2)
                            stopped = true;
                    }
                }
                bs = bs->next;
                ubs = ubs->next;
            } while (bs && bs != E->bs0 && ubs);
        }
    }
    if (!reference_points(hsegs, b, &counter))
        return -1;
    // Two crossing curves give 2 just as none does, because made_count must be exactly 1.
    if (!stopped && made_count == 1)
        return 1;
    ks_db_Hsegs_contents(hsegs);
    return 2;
}
