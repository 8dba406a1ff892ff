#include "topology/splitting/tedge_division.h"

#include <cmath>

#include "curve/editing/curve_division.h"
#include "curve/editing/curve_edit.h"
#include "mapping/edges/pedge_parameter.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/topology/tedge_accessors.h"
#include "topology/records/topology_builders.h"
#include "topology/classification/edge_continuity.h"
#include "curve/records/spline_records.h"
#include "object/model/attributes.h"
#include "object/model/eval_records.h"
#include "object/spline/spline_record.h"
#include "query/surface_closest/surface_foot.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/curves/edge_spline_uv.h"

namespace {

void free_curve(ks_curve **crv)
{
    ks_ob *ob = *crv;
    *crv = nullptr;
    if (ob)
        ks_delete(&ob);
}

// The pieces of one side's pedge: split where the edge's curve is split.
struct PedgeSplit {
    ks_curve *copy = nullptr; // becomes the piece after the split point
    ks_curve *left = nullptr; // the piece before it
    ~PedgeSplit()
    {
        free_curve(&copy);
        free_curve(&left);
    }
    // Copies pe and divides the copy at tp; false when either fails.
    bool split(ks_curve *pe, double tp)
    {
        copy = pe ? static_cast<ks_curve *>(ks_copy(pe)) : nullptr;
        if (!copy)
            return false;
        ks_curve *l = ks_crv_div(copy, tp);
        if (!l || l == copy)
            return false;
        left = l;
        return true;
    }
    // The piece the divided edge keeps and the one its new neighbour takes,
    // each mapped onto the range of its curve piece: with revedge 1 the
    // pedge runs against the curve, so the new edge (the curve before t)
    // takes the pedge's second piece over the negated range.
    void share(int revedge, const double a[2], const double b[2], ks_curve **kept, ks_curve **made)
    {
        if (revedge == 1) {
            *made = copy;
            *kept = left;
            ks_crv_chv_ln(*made, -a[1], -a[0]);
            ks_crv_chv_ln(*kept, -b[1], -b[0]);
        } else {
            *made = left;
            *kept = copy;
            ks_crv_chv_ln(*made, a[0], a[1]);
            ks_crv_chv_ln(*kept, b[0], b[1]);
        }
        copy = left = nullptr;
    }
};

// Links te into the ring of at: just after it when revedge is 1, just
// before it otherwise.
void link_beside(ks_tedge *te, ks_tedge *at, int revedge)
{
    if (revedge == 1) {
        ks_tedge *next = at->next;
        te->prev = at;
        te->next = next;
        at->next = te;
        if (next)
            next->prev = te;
    } else {
        ks_tedge *prev = at->prev;
        te->next = at;
        te->prev = prev;
        at->prev = te;
        if (prev)
            prev->next = te;
    }
}

} // namespace

extern "C" int ks_te_divide(ks_tedge *te, double t, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    ks_curve *edge = ks_edge_of_te(te);
    if (!edge)
        return 0;
    if (!std::isfinite(t)) {
        *err = 1;
        return 0;
    }
    ks_tedge *tw = te->twin != te ? te->twin : nullptr;
    const bool te_owns = te->edge != nullptr;
    double dom[2];
    if (ks_domain(edge, dom) != 0) {
        *err = 1;
        return 0;
    }
    // Nothing to split at or beyond an end of the curve.
    if (t <= dom[0] || t >= dom[1] || std::fabs(t - dom[0]) < KS_tol_knot ||
        std::fabs(t - dom[1]) < KS_tol_knot)
        return 0;

    double tp = 0.0, tp_twin = 0.0;
    if (rma_pedge_t_at_edge_t(te, t, &tp, tw ? &tp_twin : nullptr) != 0 || !std::isfinite(tp) ||
        (tw && !std::isfinite(tp_twin))) {
        *err = 1;
        return 0;
    }

    // Everything is built aside first; the edges change only once nothing
    // more can fail.
    ks_curve *right = static_cast<ks_curve *>(ks_copy(edge));
    ks_curve *left = right ? ks_crv_div(right, t) : nullptr;
    PedgeSplit mine, theirs;
    ks_tedge *made = nullptr, *made_tw = nullptr;
    bool ok = left && left != right && mine.split(te->pedge, tp) && (!tw || theirs.split(tw->pedge, tp_twin));
    if (ok) {
        made = ks_bld_te(nullptr, nullptr, te->owner, nullptr, te->e_tol, te->revedge, -1, te->mono, nullptr,
                         te->pe_tol, nullptr);
        if (tw && made)
            made_tw = ks_bld_te(nullptr, nullptr, tw->owner, nullptr, tw->e_tol, tw->revedge, -1, tw->mono,
                                nullptr, tw->pe_tol, nullptr);
        ok = made && (!tw || made_tw);
    }
    double a[2], b[2];
    ok = ok && ks_domain(left, a) == 0 && ks_domain(right, b) == 0;
    if (!ok) {
        if (left != right)
            free_curve(&left);
        free_curve(&right);
        ks_db_te(&made);
        ks_db_te(&made_tw);
        *err = 1;
        return 0;
    }

    ks_curve *kept = nullptr, *piece = nullptr;
    mine.share(te->revedge, a, b, &kept, &piece);
    free_curve(&te->pedge);
    te->pedge = kept;
    made->pedge = piece;
    if (tw) {
        theirs.share(tw->revedge, a, b, &kept, &piece);
        free_curve(&tw->pedge);
        tw->pedge = kept;
        made_tw->pedge = piece;
    }
    ks_tedge *holder = te_owns ? te : tw;
    free_curve(&holder->edge);
    holder->edge = right;
    (holder == te ? made : made_tw)->edge = left;

    te->gcon = -1;
    link_beside(made, te, te->revedge);
    if (tw) {
        tw->gcon = -1;
        link_beside(made_tw, tw, tw->revedge);
        made->twin = made_tw;
        made_tw->twin = made;
    }
    return 1;
}

namespace {

// The last control point of the spline (the end of a clamped spline).
double *last_cp(ks_spline *bs)
{
    ks_cnode *n = ks_cnd_bs_right(bs);
    while (n && !n->Pw)
        n = n->prev;
    return n ? n->Pw : nullptr;
}

// Writes uv into a control point of a 2-D spline, in its stored form.
void set_cp_uv(ks_spline *bs, double *Pw, const double *uv)
{
    const double w = (bs->rat == -1) ? Pw[2] : 1.0;
    Pw[0] = uv[0] * w;
    Pw[1] = uv[1] * w;
}

void pedge_changed(ks_curve *c, ks_spline *bs)
{
    ks_boxdel(reinterpret_cast<ks_ob *>(bs));
    ks_set_form_bs_invalid(bs);
    ks_set_form_crv_invalid(c);
    ks_set_box_crv(c);
}

// The uv of the 3-D point P on srf: plane coordinates on a plane, else a
// foot iteration from uv0.  0 found, 1 not found (the pedges stay), -1 an
// error of the plane coordinates (in *err).
int refit_uv(ks_surface *srf, const double *P, const double *uv0, double *uv, int *err)
{
    double pP[3] = {0, 0, 0}, Su[3] = {0, 0, 0}, Sv[3] = {0, 0, 0}, N[3] = {0, 0, 0};
    double w[2] = {uv0[0], uv0[1]};
    ks_spoint S[3];
    ks_srfd sd;
    ks_set_sp1(&S[0], &S[1], &S[2], pP, Su, Sv);
    ks_set_srfdat(srf, w, pP, Su, Sv, N, &S[0], nullptr, &sd);
    if (ks_get_srf_type(srf) == 1) {
        if (!ks_srfd_init_pl(&sd))
            return 1;
        double Q[3] = {P[0], P[1], P[2]};
        sd.P = Q;
        int e = 0;
        const int r = ks_pVofV_pl(&sd, &e);
        if (e) {
            *err = e;
            return -1;
        }
        if (!r)
            return 1;
    } else {
        double Q[3];
        if (ks_d_pt_srf_it(P, &sd, Q, KS_tol_dist * 0.01) <= 0)
            return 1;
    }
    if (!std::isfinite(w[0]) || !std::isfinite(w[1]))
        return 1;
    uv[0] = w[0];
    uv[1] = w[1];
    return 0;
}

} // namespace

extern "C" void ks_te_div_cof(double t, ks_tedge *te, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    // A twinned edge is not divided alone: its twin would keep the whole
    // curve's range over a curve that no longer spans it.
    if (!te || !te->edge || !te->pedge || !std::isfinite(t) || (te->twin && te->twin != te)) {
        *err = 1;
        return;
    }
    int gerr = 0;
    const int gcon = ks_gcon_of_te(te, &gerr);
    if (gerr) {
        *err = gerr;
        return;
    }
    const double tp = te->revedge == 1 ? -t : t;

    // Everything is divided on copies; te changes only once nothing more
    // can fail.
    ks_curve *e_rest = static_cast<ks_curve *>(ks_copy(te->edge));
    ks_curve *e_before = e_rest ? ks_crv_div(e_rest, t) : nullptr;
    ks_curve *p_rest = nullptr, *p_before = nullptr;
    bool ok = e_before && e_before != e_rest;
    if (ok) {
        p_rest = static_cast<ks_curve *>(ks_copy(te->pedge));
        p_before = p_rest ? ks_crv_div(p_rest, tp) : nullptr;
        ok = p_before && p_before != p_rest;
    }
    if (ok && te->pe_tol > KS_tol_mach) {
        // The pedge is approximate: put the division point on the surface
        // point of the 3-D division point.
        ks_face *face = te->owner ? te->owner->owner : nullptr;
        ks_surface *srf = face ? face->srf : nullptr;
        ks_spline *r3 = e_rest->bs0;
        ks_spline *pb = p_before->bs0->prev, *pa = p_rest->bs0;
        double *P = r3 && r3->node0 ? r3->node0->Pw : nullptr;
        double *A = last_cp(pb), *B = pa->node0 ? pa->node0->Pw : nullptr;
        if (srf && P && A && B) {
            double Pe[3] = {P[0], P[1], P[2]};
            if (r3->rat == -1 && P[3] != 0.0)
                for (int i = 0; i < 3; ++i)
                    Pe[i] = P[i] / P[3];
            double uv0[2] = {B[0], B[1]};
            if (pa->rat == -1 && B[2] != 0.0) {
                uv0[0] /= B[2];
                uv0[1] /= B[2];
            }
            double uv[2];
            const int r = refit_uv(srf, Pe, uv0, uv, err);
            if (r < 0) {
                ok = false;
            } else if (r == 0) {
                set_cp_uv(pb, A, uv);
                set_cp_uv(pa, B, uv);
                pedge_changed(p_before, pb);
                pedge_changed(p_rest, pa);
            }
        }
    }
    ks_tedge *made = nullptr;
    if (ok) {
        ks_curve *made_pe = te->revedge == 1 ? p_rest : p_before;
        made = ks_bld_te(nullptr, nullptr, te->owner, e_before, te->e_tol, te->revedge, gcon, te->mono,
                         made_pe, te->pe_tol, nullptr);
        ok = made != nullptr;
    }
    if (!ok) {
        if (e_before != e_rest)
            free_curve(&e_before);
        free_curve(&e_rest);
        if (p_before != p_rest)
            free_curve(&p_before);
        free_curve(&p_rest);
        if (*err == 0)
            *err = 1;
        return;
    }
    ks_curve *old_edge = te->edge, *old_pe = te->pedge;
    te->edge = e_rest;
    te->pedge = te->revedge == 1 ? p_before : p_rest;
    free_curve(&old_edge);
    free_curve(&old_pe);
    link_beside(made, te, te->revedge);
}
