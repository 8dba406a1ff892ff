#include "topology/splitting/tedge_cut_at_point.h"
#include "topology/splitting/tedge_cut_at_point_internal.h"

#include <cmath>

#include "topology/classification/edge_continuity.h"
#include "curve/editing/curve_division.h"
#include "curve/editing/curve_edit.h"
#include "curve/forms/degree_elevation.h"
#include "curve/editing/point_direction_edit.h"
#include "curve/editing/spline_split.h"
#include "curve_intersect/curve_curve/crossing_cleanup.h"
#include "eval/spline_knots.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "mapping/pullback/point_pullback.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "query/curve_closest/curve_closest_point.h"
#include "query/point_on/point_on_curve.h"
#include "topology/boundary/boundary_preparation.h"
#include "object/topology/tedge_accessors.h"
#include "topology/records/topology_builders.h"

namespace {

constexpr int kDivRoutine = 6958;

template <class T> void swap_values(T &a, T &b)
{
    T c = a;
    a = b;
    b = c;
}

void free_curve(ks_curve **crv)
{
    ks_ob *ob = *crv;
    *crv = nullptr;
    if (ob)
        ks_delete(&ob);
}

// A scratch tedge: cleared links so deleting it touches nothing else.
void free_scratch(ks_tedge **te)
{
    if (!*te)
        return;
    (*te)->owner = nullptr;
    (*te)->twin = nullptr;
    ks_db_te(te);
}

bool finite_n(const double *v, int n)
{
    if (!v)
        return false;
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

ks_face *face_of(const ks_tedge *te) { return te && te->owner ? te->owner->owner : nullptr; }

ks_surface *srf_of(const ks_tedge *te)
{
    ks_face *f = face_of(te);
    return f ? f->srf : nullptr;
}

double d2(const double *A, const double *B, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (A[i] - B[i]) * (A[i] - B[i]);
    return s;
}

// 2 max(a, tol)^2 raised to the distance and machine floors.
double floor2(double a, double tol)
{
    const double m = std::fmax(a, tol);
    return std::fmax(std::fmax(2.0 * m * m, KS_tol_dist2), KS_tol_mach10);
}

bool domain_of(ks_curve *c, double *d) { return c && c->bs0 && ks_domain(c, d) == 0; }

// A copy of crv ready to be edited at *t: a periodic curve is first given
// full-multiplicity end knots and marked closed; then it is made to pass
// through P at *t with the given directions.  The curve's status: 0, or
// non-zero with the copy freed.
int prepared_copy(ks_curve *crv, double *t, const double *P, const double *Din, const double *Dout,
                  ks_curve **out)
{
    *out = nullptr;
    ks_curve *c = static_cast<ks_curve *>(ks_copy(crv));
    if (!c)
        return -1;
    if (ks_get_form_crv(c) == 2) {
        if (ks_bs_mek(c->bs0, -1) != 0 || ks_bs_mek(c->bs0->prev, 1) != 0) {
            free_curve(&c);
            return 1;
        }
        ks_set_form_crv_value(c, 1);
    }
    const int r = ks_crv_mod_ptdir(c, t, P, Din, Dout);
    if (r != 0) {
        free_curve(&c);
        return r;
    }
    *out = c;
    return 0;
}

// The work of a cut, built aside: keep holds te's new curves (pedge
// prepared, mono set) and made the new tedge, not yet linked.
struct SplitParts {
    ks_tedge *keep = nullptr;
    ks_tedge *made = nullptr;
    ~SplitParts()
    {
        free_scratch(&keep);
        free_scratch(&made);
    }
};

int split_build(ks_tedge *te, double tp, double t, const double *uvP, const double *uvDin,
                const double *uvDout, const double *P3, const double *Din, const double *Dout,
                SplitParts &parts)
{
    if (!te || !te->edge || !te->pedge || !std::isfinite(tp) || !std::isfinite(t) || !finite_n(uvP, 2) ||
        !finite_n(uvDin, 2) || !finite_n(uvDout, 2) || !finite_n(P3, 3) || !finite_n(Din, 3) ||
        !finite_n(Dout, 3) || te->pedge->dim != 2 || te->edge->dim != 3)
        return -1;
    ks_curve *pc = nullptr, *ec = nullptr;
    int r = prepared_copy(te->pedge, &tp, uvP, uvDin, uvDout, &pc);
    if (r != 0)
        return r;
    r = prepared_copy(te->edge, &t, P3, Din, Dout, &ec);
    if (r != 0) {
        free_curve(&pc);
        return r;
    }
    const double x = te->revedge == 1 ? -tp : tp;
    double ed[2];
    if (!domain_of(ec, ed)) {
        free_curve(&pc);
        free_curve(&ec);
        return -1;
    }
    // Both divisions must give two pieces; else nothing is cut.
    ks_curve *eleft = ks_crv_div(ec, t);
    ks_curve *pleft = (eleft && eleft != ec) ? ks_crv_div(pc, tp) : nullptr;
    if (!eleft || eleft == ec || !pleft || pleft == pc) {
        if (eleft && eleft != ec)
            free_curve(&eleft);
        if (pleft && pleft != pc)
            free_curve(&pleft);
        free_curve(&pc);
        free_curve(&ec);
        return 1;
    }
    ks_curve *e_keep = te->revedge == 1 ? ec : eleft;
    ks_curve *e_made = te->revedge == 1 ? eleft : ec;
    if (std::fabs(t - x) > KS_tol_knot) {
        if (te->revedge == 1) {
            ks_crv_chv_ln(e_keep, x, ed[1]);
            ks_crv_chv_ln(e_made, ed[0], x);
        } else {
            ks_crv_chv_ln(e_keep, ed[0], x);
            ks_crv_chv_ln(e_made, x, ed[1]);
        }
    }
    ks_set_form_crv_value(e_keep, 0);
    ks_set_form_crv_value(e_made, 0);
    ks_set_form_crv_value(pleft, 0);
    ks_set_form_crv_value(pc, 0);
    parts.keep = ks_bld_te(nullptr, nullptr, te->owner, e_keep, te->e_tol, te->revedge, te->gcon, te->mono,
                           pleft, te->pe_tol, nullptr);
    if (!parts.keep) {
        free_curve(&e_keep);
        free_curve(&pleft);
        free_curve(&e_made);
        free_curve(&pc);
        return -1;
    }
    parts.made = ks_bld_te(nullptr, nullptr, te->owner, e_made, te->e_tol, te->revedge, te->gcon, te->mono,
                           pc, te->pe_tol, nullptr);
    if (!parts.made) {
        free_curve(&e_made);
        free_curve(&pc);
        return -1;
    }
    ks_surface *srf = srf_of(te);
    int err = 0;
    ks_tes_pre_bnd(parts.keep, parts.keep, srf, &err);
    if (err == 0)
        ks_tes_pre_bnd(parts.made, parts.made, srf, &err);
    if (err != 0)
        return err;
    // The preparation may have split the pedges again: keep them open.
    ks_set_form_crv_value(parts.keep->pedge, 0);
    ks_set_form_crv_value(parts.made->pedge, 0);
    return 0;
}

// Puts the built parts in place: te takes keep's curves and mono (keep
// receives te's old ones, for an undo), made goes after te.
void split_commit(ks_tedge *te, SplitParts &parts)
{
    swap_values(te->edge, parts.keep->edge);
    swap_values(te->pedge, parts.keep->pedge);
    swap_values(te->mono, parts.keep->mono);
    ks_tedge *made = parts.made;
    parts.made = nullptr;
    ks_tedge *next = te->next ? te->next : te;
    made->prev = te;
    made->next = next;
    te->next = made;
    next->prev = made;
    if (te->owner)
        ks_boxdel(te->owner);
}

// The end of a cut: 0 with te cut and the old curves kept for an undo in
// *undo (freed when undo is null); non-zero with te untouched.
int split_lr(ks_tedge *te, double tp, double t, const double *uvP, const double *uvDin,
             const double *uvDout, const double *P3, const double *Din, const double *Dout,
             ks_tedge **undo)
{
    SplitParts parts;
    const int r = split_build(te, tp, t, uvP, uvDin, uvDout, P3, Din, Dout, parts);
    if (r != 0)
        return r;
    split_commit(te, parts);
    if (undo) {
        *undo = parts.keep;
        parts.keep = nullptr;
    }
    return 0;
}

} // namespace

extern "C" void ks_te_split_lr(ks_tedge *te, double tp, double t, const double *uvP,
                               const double *uvDin, const double *uvDout, const double *P3,
                               const double *Din, const double *Dout, int *status)
{
    const int r = split_lr(te, tp, t, uvP, uvDin, uvDout, P3, Din, Dout, nullptr);
    if (status)
        *status = r;
}

extern "C" int ks_te_set_div_data(ks_tedge *te, double t, int dir, double tol, const double *P,
                                  const double *T, double *tp, double *Pout, double *Tout,
                                  double *uv, double *duv, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!te || !tp || !Pout || !Tout || !uv || !duv || !std::isfinite(t) || !std::isfinite(tol) ||
        !finite_n(P, 3) || !finite_n(T, 3)) {
        *err = 1;
        return 0;
    }
    ks_surface *S = srf_of(te);
    if (!S || !te->pedge || te->pedge->dim != 2)
        return 0;
    const double tpc = te->revedge == 1 ? -t : t;
    if (ks_eval1_0(tpc, te->pedge, uv) < 0 || !finite_n(uv, 2))
        return 0;
    if (rma_clspt_srf(S, P, 20, uv) < 0)
        return 0;
    double Suv[3], Q[3];
    if (ks_eval2_0(uv[0], uv[1], S, Suv) < 0)
        return 0;
    const double dd = floor2(te->e_tol, tol);
    if (d2(P, Suv, 3) > dd)
        return 0;
    double p = tpc;
    if (rma_clspt_crv(te->pedge, uv, 20, &p) != 0 || !std::isfinite(p))
        return 0;
    double w[2];
    if (ks_eval1_0(p, te->pedge, w) < 0 || ks_eval2_0(w[0], w[1], S, Q) < 0)
        return 0;
    const double cc = floor2(te->pe_tol, tol);
    if (!(d2(Q, Suv, 3) <= cc || d2(Q, P, 3) <= cc + dd))
        return 0;
    double Tn[3];
    for (int i = 0; i < 3; ++i) {
        Tn[i] = dir == 1 ? T[i] : -T[i];
        Pout[i] = P[i];
    }
    for (int i = 0; i < 3; ++i)
        Tout[i] = Tn[i];
    double Tp[3];
    for (int i = 0; i < 3; ++i)
        Tp[i] = te->revedge == 1 ? -Tn[i] : Tn[i];
    if (rma_pullback_P_and_T(Pout, Tp, S, -1, uv, duv) < 0)
        return 0;
    *tp = p;
    return 1;
}

// ---------------------------------------------------------------- overlaps

namespace {

void free_pieces(ks_te_piece **first)
{
    ks_te_piece *p = *first;
    *first = nullptr;
    while (p) {
        ks_te_piece *next = p->next;
        free_curve(&p->crv);
        ks_dal_mem(reinterpret_cast<void **>(&p), sizeof(ks_te_piece));
        p = next;
    }
}

// A division point of one tedge.
struct DivPt {
    double tp = 0, t = 0;
    double uv[2] = {0, 0}, duv[2] = {0, 0};
    double P[3] = {0, 0, 0}, T[3] = {0, 0, 0};
};

// Point and unit tangent of a curve end (0 start, 1 end).
bool curve_end(ks_curve *c, int end, double *P, double *T)
{
    double d[2];
    if (!domain_of(c, d))
        return false;
    return ks_eval1_0tk(d[end], c, end == 0 ? 1 : -1, P, T, nullptr) >= 0;
}

// The foot of Q on the curve: parameter, point, unit tangent from side.
struct Foot {
    double t = 0, P[3] = {0, 0, 0}, T[3] = {0, 0, 0}, d = 0;
    bool near = false;     // within tol
    bool true_foot = false;
    bool at0 = false, at1 = false; // within KS_tol_dist of the start / end
};

bool project(ks_curve *c, const double *Q, int side, double tol, const double *C0, const double *C1,
             Foot &f, int *err)
{
    int e = 0;
    if (!ks_cls_pt_crv(c, Q, &f.t, &e) || e != 0) {
        *err = e != 0 ? e : 1;
        return false;
    }
    if (ks_eval1_0tk(f.t, c, side, f.P, f.T, nullptr) < 0) {
        *err = 1;
        return false;
    }
    f.d = std::sqrt(d2(Q, f.P, 3));
    f.near = f.d <= tol;
    if (f.near) {
        f.at0 = d2(f.P, C0, 3) <= KS_tol_dist2;
        f.at1 = d2(f.P, C1, 3) <= KS_tol_dist2;
    }
    double dot = 0;
    for (int i = 0; i < 3; ++i)
        dot += (Q[i] - f.P[i]) * f.T[i];
    f.true_foot = f.d < KS_tol_dist || std::fabs(dot) < f.d * KS_tol_ortho;
    return true;
}

double dot3(const double *A, const double *B) { return A[0] * B[0] + A[1] * B[1] + A[2] * B[2]; }

ks_te_piece *new_piece()
{
    void *m = ks_al_mem(sizeof(ks_te_piece));
    if (!m)
        return nullptr;
    ks_te_piece *p = static_cast<ks_te_piece *>(m);
    *p = ks_te_piece{};
    return p;
}

// The pieces of te between its division points (sorted by tp), in loop
// order; null when memory is refused.
ks_te_piece *build_pieces(ks_tedge *te, const DivPt *divs, int ndiv, bool *ok)
{
    *ok = false;
    ks_curve *c = te->edge;
    double ed[2], pd[2];
    if (!domain_of(c, ed) || !domain_of(te->pedge, pd))
        return nullptr;
    const bool rev = te->revedge == 1;
    // The loop's start and end on the edge curve.
    const int e_start = rev ? 1 : 0;
    double Ps[3], Ts[3], Pe[3], Te[3];
    if (!curve_end(c, e_start, Ps, Ts) || !curve_end(c, 1 - e_start, Pe, Te))
        return nullptr;
    if (rev)
        for (int i = 0; i < 3; ++i) {
            Ts[i] = -Ts[i];
            Te[i] = -Te[i];
        }
    double uvs[2], uve[2];
    if (ks_eval1_0(pd[0], te->pedge, uvs) < 0 || ks_evalb1_0(pd[1], te->pedge, uve) < 0)
        return nullptr;
    ks_te_piece *first = nullptr, *last = nullptr;
    const size_t n = static_cast<size_t>(ndiv) + 1;
    for (size_t k = 0; k < n; ++k) {
        ks_te_piece *p = new_piece();
        if (!p) {
            free_pieces(&first);
            return nullptr;
        }
        if (k == 0) {
            p->tp0 = pd[0];
            p->t0 = ed[e_start];
            for (int i = 0; i < 2; ++i)
                p->uv0[i] = uvs[i];
            for (int i = 0; i < 3; ++i) {
                p->P0[i] = Ps[i];
                p->T0[i] = Ts[i];
            }
        } else {
            const DivPt &d = divs[k - 1];
            p->tp0 = d.tp;
            p->t0 = d.t;
            for (int i = 0; i < 2; ++i) {
                p->uv0[i] = d.uv[i];
                p->duv0[i] = d.duv[i];
            }
            for (int i = 0; i < 3; ++i) {
                p->P0[i] = d.P[i];
                p->T0[i] = d.T[i];
            }
        }
        if (k + 1 == n) {
            p->tp1 = pd[1];
            p->t1 = ed[1 - e_start];
            for (int i = 0; i < 2; ++i)
                p->uv1[i] = uve[i];
            for (int i = 0; i < 3; ++i) {
                p->P1[i] = Pe[i];
                p->T1[i] = Te[i];
            }
        } else {
            const DivPt &d = divs[k];
            p->tp1 = d.tp;
            p->t1 = d.t;
            for (int i = 0; i < 2; ++i) {
                p->uv1[i] = d.uv[i];
                p->duv1[i] = d.duv[i];
            }
            for (int i = 0; i < 3; ++i) {
                p->P1[i] = d.P[i];
                p->T1[i] = d.T[i];
            }
        }
        if (n > 1) {
            p->prev = last;
            if (last)
                last->next = p;
        }
        if (!first)
            first = p;
        last = p;
    }
    *ok = true;
    return first;
}

// The piece [lo, hi] of the first spline of c as a curve of its own;
// null when memory is refused or the range leaves nothing.
ks_curve *spline_piece(ks_curve *c, double lo, double hi)
{
    ks_spline *bs = static_cast<ks_spline *>(ks_copy(c->bs0));
    if (!bs)
        return nullptr;
    if (lo > *bs->node0->t + KS_tol_knot) {
        ks_spline *left = ks_bs_div(bs, lo);
        if (!left || left == bs) {
            ks_db_bs(&bs);
            return nullptr;
        }
        ks_db_bs(&left);
    }
    if (hi < *bs->noden->t - KS_tol_knot) {
        ks_spline *left = ks_bs_div(bs, hi);
        if (!left || left == bs) {
            ks_db_bs(&bs);
            return nullptr;
        }
        ks_db_bs(&bs);
        bs = left;
    }
    bs->next = bs->prev = bs;
    ks_curve *crv = ks_bld_crv(bs->dim);
    if (!crv) {
        ks_db_bs(&bs);
        return nullptr;
    }
    crv->bs0 = crv->bs = bs;
    crv->nbs = 1;
    return crv;
}

// The edge-direction start (s) and end (e) points of a piece.
void edge_dir_ends(const ks_tedge *te, const ks_te_piece *p, const double **s, const double **e,
                   double *lo, double *hi)
{
    if (te->revedge == 1) {
        *s = p->P1;
        *e = p->P0;
        *lo = p->t1;
        *hi = p->t0;
    } else {
        *s = p->P0;
        *e = p->P1;
        *lo = p->t0;
        *hi = p->t1;
    }
}

// Whether piece a of A and piece b of B coincide; <0 on failure.
int pieces_coincide(ks_tedge *A, ks_te_piece *a, ks_tedge *B, ks_te_piece *b, int sense, double tol)
{
    const double *as, *ae, *bs, *be;
    double alo, ahi, blo, bhi;
    edge_dir_ends(A, a, &as, &ae, &alo, &ahi);
    edge_dir_ends(B, b, &bs, &be, &blo, &bhi);
    const double tol2 = tol * tol;
    const double *bfirst = sense == 1 ? bs : be, *bother = sense == 1 ? be : bs;
    if (d2(as, bfirst, 3) > tol2 || d2(ae, bother, 3) > tol2)
        return 0;
    free_curve(&a->crv);
    free_curve(&b->crv);
    a->crv = spline_piece(A->edge, alo, ahi);
    b->crv = a->crv ? spline_piece(B->edge, blo, bhi) : nullptr;
    if (!a->crv || !b->crv)
        return -1;
    double dev = 0.0;
    int err = 0;
    const int r = ks_bs_bs_max_d(a->crv->bs0, b->crv->bs0, tol, &dev, &err);
    if (err != 0)
        return -1;
    if (r != sense)
        return 0;
    a->dev = dev;
    return 1;
}

// Knot count of a spline as used to choose the curve keeper.
int knot_count(const ks_curve *c) { return c && c->bs0 ? c->bs0->n + 2 * c->bs0->m - 1 : 0; }

// Gives every distinct knot of the pcurve copy pc of giver its place on
// the keeper's edge: the first b0, the last b1, each other the parameter
// on kedge of the point of the giver's old edge at that knot.  1 when all
// were placed rising (pc then changed), 0 when one could not be placed or
// the values would not rise (pc unchanged), -1 when memory is refused.
int place_knots(ks_curve *pc, ks_tedge *giver, ks_curve *kedge, int newrev, double b0, double b1,
                double tol)
{
    long long count = 0;
    ks_spline *bs = pc->bs0;
    do {
        ks_cnode *nd = bs->node0;
        while (nd->prev)
            nd = nd->prev;
        for (; nd; nd = nd->next)
            ++count;
        bs = bs->next;
    } while (bs && bs != pc->bs0);
    if (count <= 0 || count > (1LL << 24))
        return 0;
    const size_t n = static_cast<size_t>(count);
    void *pm = ks_al_mem(n * sizeof(double *));
    void *vm = ks_al_mem(n * sizeof(double));
    if (!pm || !vm) {
        if (pm)
            ks_dal_mem(&pm, n * sizeof(double *));
        if (vm)
            ks_dal_mem(&vm, n * sizeof(double));
        return -1;
    }
    double **ptrs = static_cast<double **>(pm);
    double *nv = static_cast<double *>(vm);
    size_t used = 0;
    bs = pc->bs0;
    do {
        ks_cnode *nd = bs->node0;
        while (nd->prev)
            nd = nd->prev;
        for (; nd; nd = nd->next) {
            bool known = !nd->t;
            for (size_t i = 0; i < used && !known; ++i)
                known = ptrs[i] == nd->t;
            if (!known)
                ptrs[used++] = nd->t;
        }
        bs = bs->next;
    } while (bs && bs != pc->bs0);
    const double first = *pc->bs0->node0->t, last = *pc->bs0->prev->noden->t;
    int result = 1;
    for (size_t k = 0; k < used && result == 1; ++k) {
        const double old = *ptrs[k];
        size_t same = k;
        for (size_t i = 0; i < k && same == k; ++i)
            if (*ptrs[i] == old)
                same = i;
        if (same != k) {
            nv[k] = nv[same];
            continue;
        }
        double v = 0;
        if (old <= first) {
            v = b0;
        } else if (old >= last) {
            v = b1;
        } else {
            const double te = giver->revedge == 1 ? -old : old;
            double P[3];
            ks_pt_on_res res;
            if (ks_eval1_0(te, giver->edge, P) < 0 || !ks_pt_on_crv_eps(P, kedge, nullptr, tol, &res)) {
                result = 0;
                break;
            }
            if (res.foot_ok)
                v = res.foot_t;
            else if (res.end_ok)
                v = res.end_t;
            else
                result = 0;
            if (newrev == 1)
                v = -v;
        }
        if (!std::isfinite(v))
            result = 0;
        nv[k] = v;
    }
    // Distinct old values must keep their order, strictly.
    for (size_t i = 0; i < used && result == 1; ++i)
        for (size_t j = 0; j < used && result == 1; ++j)
            if (*ptrs[i] < *ptrs[j] && !(nv[i] < nv[j]))
                result = 0;
    if (result == 1)
        for (size_t i = 0; i < used; ++i)
            *ptrs[i] = nv[i];
    ks_dal_mem(&pm, n * sizeof(double *));
    ks_dal_mem(&vm, n * sizeof(double));
    return result;
}

// Maps every spline of c to Bezier spans and its knots linearly from its
// domain onto [b0, b1]; false on failure (memory).
bool linear_bez(ks_curve *c, double b0, double b1)
{
    ks_spline *bs = c->bs0;
    do {
        if (ks_bs_Bez_spans(bs) != 0)
            return false;
        bs = bs->next;
    } while (bs && bs != c->bs0);
    ks_crv_chv_ln(c, b0, b1);
    return true;
}

// Twins a and b; the keeper keeps its edge curve, the giver's pcurve is
// re-parametrised onto it and its own edge curve dropped.
bool twin_pair(ks_tedge *a, ks_tedge *b, double dev, double tol, int *err)
{
    const bool ea = a->e_tol < KS_tol_mach10, eb = b->e_tol < KS_tol_mach10;
    ks_tedge *keeper, *giver;
    if (ea != eb) {
        keeper = ea ? a : b;
    } else {
        keeper = knot_count(b->edge) < knot_count(a->edge) ? b : a;
    }
    giver = keeper == a ? b : a;
    ks_face *fk = face_of(keeper), *fg = face_of(giver);
    const int flipk = fk ? fk->flipnorm : 0, flipg = fg ? fg->flipnorm : 0;
    const int newrev = ((flipk != keeper->revedge) == (flipg != 0)) ? 1 : 0;
    double kd[2];
    if (!domain_of(keeper->edge, kd) || !giver->pedge || !giver->pedge->bs0) {
        *err = 1;
        return false;
    }
    double b0 = kd[0], b1 = kd[1];
    if (newrev == 1) {
        b0 = -kd[1];
        b1 = -kd[0];
    }
    // Placed knots on a copy; linear map of the own pcurve otherwise.
    // Memory refused on the way is a failure, not a reason for the
    // cruder linear map.
    ks_curve *pc = static_cast<ks_curve *>(ks_copy(giver->pedge));
    bool placed = false;
    if (!pc) {
        *err = -1;
        return false;
    }
    {
        ks_spline *bs = pc->bs0;
        do {
            if (ks_bs_Bez_spans(bs) != 0) {
                free_curve(&pc);
                *err = -1;
                return false;
            }
            bs = bs->next;
        } while (bs && bs != pc->bs0);
        const int r = place_knots(pc, giver, keeper->edge, newrev, b0, b1, tol);
        if (r < 0) {
            free_curve(&pc);
            *err = -1;
            return false;
        }
        if (r == 1) {
            ks_spline *s = pc->bs0;
            do {
                ks_boxdel(s);
                ks_set_form_bs_invalid(s);
                s = s->next;
            } while (s && s != pc->bs0);
            ks_boxdel(pc);
            placed = true;
        }
    }
    if (placed) {
        free_curve(&giver->pedge);
        giver->pedge = pc;
    } else {
        free_curve(&pc);
        // A copy that could not be made is a failure, not a fallback.
        ks_curve *own = static_cast<ks_curve *>(ks_copy(giver->pedge));
        if (!own || !linear_bez(own, b0, b1)) {
            free_curve(&own);
            *err = -1;
            return false;
        }
        free_curve(&giver->pedge);
        giver->pedge = own;
    }
    ks_set_form_crv_invalid(giver->pedge);
    // Tolerances.
    giver->e_tol = keeper->e_tol + dev + giver->e_tol;
    giver->pe_tol = dev + keeper->e_tol + giver->pe_tol;
    double *tols[4] = {&keeper->e_tol, &keeper->pe_tol, &giver->e_tol, &giver->pe_tol};
    for (double *v : tols) {
        if (*v < KS_tol_mach10)
            *v = 0.0;
        else if (*v < KS_tol_dist)
            *v = KS_tol_dist;
    }
    a->twin = b;
    b->twin = a;
    giver->revedge = newrev;
    free_curve(&giver->edge);
    if (giver->owner)
        ks_boxdel(giver->owner);
    a->gcon = b->gcon = -1;
    int e = 0;
    ks_gcon_of_te(a, &e);
    if (e != 0) {
        *err = e;
        return false;
    }
    return true;
}

// Division points of X (own edge CX) at the ends of Y (edge CY).
struct EndInfo {
    double P0[3], T0[3], P1[3], T1[3];
    bool closed;
};

bool end_info(ks_curve *c, EndInfo &e)
{
    if (!curve_end(c, 0, e.P0, e.T0) || !curve_end(c, 1, e.P1, e.T1))
        return false;
    e.closed = ks_get_form_crv(c) > 0;
    return true;
}

// The feet of the ends of B on A and of A on B that give division
// points by the rules: fA (up to two) on A, fB on B.  False on failure.
struct Feet {
    int sense = 1;
    EndInfo A{}, B{};
    Foot onA[2], onB[2];       // the candidate feet, in the order found
    const double *QA[2] = {nullptr, nullptr}, *TA[2] = {nullptr, nullptr};
    const double *QB[2] = {nullptr, nullptr}, *TB[2] = {nullptr, nullptr};
    int nA = 0, nB = 0;
};

bool division_feet(ks_tedge *teA, ks_tedge *teB, double tol, Feet &F, int *err)
{
    ks_face *fA = face_of(teA), *fB = face_of(teB);
    const bool qa = (fA ? fA->flipnorm : 0) == teA->revedge;
    const bool qb = (fB ? fB->flipnorm : 0) == teB->revedge;
    F.sense = (qa != qb) ? 1 : -1;
    EndInfo &A = F.A, &B = F.B;
    if (!end_info(teA->edge, A) || !end_info(teB->edge, B)) {
        *err = 1;
        return false;
    }
    // Ends of B on A (feet with the right-hand tangent at a start, left at
    // an end), and of A on B.
    Foot b0A, b1A, a0B, a1B;
    if (!project(teA->edge, B.P0, 1, tol, A.P0, A.P1, b0A, err) ||
        !project(teA->edge, B.P1, -1, tol, A.P0, A.P1, b1A, err) ||
        !project(teB->edge, A.P0, 1, tol, B.P0, B.P1, a0B, err) ||
        !project(teB->edge, A.P1, -1, tol, B.P0, B.P1, a1B, err))
        return false;
    // Pairwise coincident ends: each projects within KS_tol_dist of the other.
    const bool A0B0 = b0A.near && b0A.at0 && a0B.near && a0B.at0;
    const bool A0B1 = b1A.near && b1A.at0 && a0B.near && a0B.at1;
    const bool A1B0 = b0A.near && b0A.at1 && a1B.near && a1B.at0;
    const bool A1B1 = b1A.near && b1A.at1 && a1B.near && a1B.at1;
    // A foot counts only where the curves run alike enough there.
    auto take = [](Foot *into, const double **Q, const double **T, int &n, const Foot &f, const double *P,
                   const double *TP) {
        into[n] = f;
        Q[n] = P;
        T[n] = TP;
        ++n;
    };
    if (b0A.near && !A0B0 && !A1B0 && b0A.true_foot && std::fabs(dot3(b0A.T, B.T0)) > 0.5)
        take(F.onA, F.QA, F.TA, F.nA, b0A, B.P0, B.T0);
    if (!B.closed && b1A.near && !A0B1 && !A1B1 && b1A.true_foot && std::fabs(dot3(b1A.T, B.T1)) > 0.5)
        take(F.onA, F.QA, F.TA, F.nA, b1A, B.P1, B.T1);
    if (a0B.near && !A0B0 && !A0B1 && a0B.true_foot && std::fabs(dot3(a0B.T, A.T0)) > 0.5)
        take(F.onB, F.QB, F.TB, F.nB, a0B, A.P0, A.T0);
    if (!A.closed && a1B.near && !A1B0 && !A1B1 && a1B.true_foot && std::fabs(dot3(a1B.T, A.T1)) > 0.5)
        take(F.onB, F.QB, F.TB, F.nB, a1B, A.P1, A.T1);
    return true;
}

} // namespace

int ks_tediv::overlap_division_count(ks_tedge *teA, ks_tedge *teB, double tol, int *nA, int *nB,
                                              int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!teA || !teB || !teA->edge || !teB->edge || !std::isfinite(tol)) {
        *err = 1;
        return 0;
    }
    Feet F;
    if (!division_feet(teA, teB, tol, F, err))
        return 0;
    if (nA)
        *nA = F.nA;
    if (nB)
        *nB = F.nB;
    return 1;
}

namespace {
} // namespace

extern "C" int ks_te_twin_overlap(ks_tedge *teA, ks_tedge *teB, double tol, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!teA || !teB || teA == teB || !teA->edge || !teB->edge || !teA->pedge || !teB->pedge ||
        !std::isfinite(tol) || tol < 0) {
        *err = 1;
        return 0;
    }
    Feet F;
    if (!division_feet(teA, teB, tol, F, err))
        return 0;
    const int sense = F.sense;
    DivPt divA[2], divB[2];
    int nA = 0, nB = 0;
    auto add_div = [&](ks_tedge *X, const Foot &f, const double *Q, const double *TQ, DivPt *out,
                       int &n) -> int {
        DivPt &d = out[n];
        d.t = f.t;
        int e = 0;
        if (!ks_te_set_div_data(X, f.t, sense, tol, Q, TQ, &d.tp, d.P, d.T, d.uv, d.duv, &e)) {
            if (e != 0)
                *err = e;
            return 0;
        }
        ++n;
        return 1;
    };
    for (int k = 0; k < F.nA; ++k)
        if (!add_div(teA, F.onA[k], F.QA[k], F.TA[k], divA, nA))
            return 0;
    for (int k = 0; k < F.nB; ++k)
        if (!add_div(teB, F.onB[k], F.QB[k], F.TB[k], divB, nB))
            return 0;
    if (nA == 2 && divA[1].tp < divA[0].tp)
        swap_values(divA[0], divA[1]);
    if (nB == 2 && divB[1].tp < divB[0].tp)
        swap_values(divB[0], divB[1]);

    bool okA = false, okB = false;
    ks_te_piece *pa = build_pieces(teA, divA, nA, &okA);
    ks_te_piece *pb = okA ? build_pieces(teB, divB, nB, &okB) : nullptr;
    if (!okA || !okB) {
        free_pieces(&pa);
        free_pieces(&pb);
        *err = -1;
        return 0;
    }
    int matched = 0;
    int ia = 1;
    for (ks_te_piece *a = pa; a; a = a->next, ++ia) {
        int ib = 1;
        for (ks_te_piece *b = pb; b; b = b->next, ++ib) {
            if (b->match != 0)
                continue;
            const int r = pieces_coincide(teA, a, teB, b, sense, tol);
            if (r < 0) {
                free_pieces(&pa);
                free_pieces(&pb);
                *err = -1;
                return 0;
            }
            if (r == 1) {
                a->match = ib;
                b->match = ia;
                ++matched;
                break;
            }
        }
    }
    if (matched == 0) {
        free_pieces(&pa);
        free_pieces(&pb);
        return 0;
    }
    // Cut each tedge at the ends of its inner pieces; a later cut's edge
    // parameter follows the linear map the earlier cut may have applied.
    auto cut = [&](ks_tedge *te, ks_te_piece *first) -> bool {
        ks_tedge *at = te;
        ks_te_piece *p = first;
        double ed[2];
        if (!domain_of(te->edge, ed))
            return false;
        double lo = ed[0], hi = ed[1]; // old range of the tedge being cut
        while (p && p->next) {
            double t = p->t1;
            double cd[2];
            if (!domain_of(at->edge, cd))
                return false;
            if (hi - lo > KS_tol_knot)
                t = cd[0] + (t - lo) * (cd[1] - cd[0]) / (hi - lo);
            const int r = split_lr(at, p->tp1, t, p->uv1, p->duv1, p->duv1, p->P1, p->T1, p->T1, nullptr);
            if (r != 0) {
                *err = r;
                return false;
            }
            // The tedge after at holds the rest: its old range.
            if (at->revedge == 1)
                hi = p->t1;
            else
                lo = p->t1;
            at = at->next;
            p = p->next;
        }
        return true;
    };
    if (!cut(teA, pa) || !cut(teB, pb)) {
        free_pieces(&pa);
        free_pieces(&pb);
        if (*err == 0)
            *err = 1;
        return 0;
    }
    ks_tedge *ta = teA;
    for (ks_te_piece *a = pa; a; a = a->next, ta = ta->next) {
        if (a->match <= 0)
            continue;
        ks_tedge *tb = teB;
        for (int k = 1; k < a->match; ++k)
            tb = tb->next;
        if (!twin_pair(ta, tb, a->dev, tol, err)) {
            free_pieces(&pa);
            free_pieces(&pb);
            if (*err == 0)
                *err = 1;
            return 0;
        }
    }
    free_pieces(&pa);
    free_pieces(&pb);
    return matched;
}

namespace {

// Puts te back as it was (fields in was, old curves in *keep): every tedge
// a cut placed after it goes, and the curves it holds now are freed.
void restore(ks_tedge *te, const ks_tedge &was, ks_tedge **keep)
{
    if (!*keep) {
        // Not cut: only the copy made for the division may have to go.
        if (!was.edge)
            free_curve(&te->edge);
        return;
    }
    ks_tedge *stop = was.next ? was.next : te;
    for (ks_tedge *x = te->next; x && x != stop && x != te;) {
        ks_tedge *next = x->next;
        x->next = x->prev = x;
        free_scratch(&x);
        x = next;
    }
    te->next = was.next;
    if (was.next)
        was.next->prev = te;
    free_curve(&te->edge);
    free_curve(&te->pedge);
    ks_curve *old_edge = (*keep)->edge, *old_pedge = (*keep)->pedge;
    (*keep)->edge = (*keep)->pedge = nullptr;
    free_scratch(keep);
    if (was.edge)
        te->edge = old_edge;
    else
        free_curve(&old_edge); // the copy made for the division
    te->pedge = old_pedge;
    te->e_tol = was.e_tol;
    te->pe_tol = was.pe_tol;
    te->revedge = was.revedge;
    te->gcon = was.gcon;
    te->mono = was.mono;
    te->twin = was.twin;
    if (te->owner)
        ks_boxdel(te->owner);
}

} // namespace

extern "C" ks_tedge *ks_te_div_at_pt(double t, ks_tedge *te, const double *P, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!te || !std::isfinite(t) || !finite_n(P, 3)) {
        *err = 1;
        return nullptr;
    }
    int gerr = 0;
    const int g = ks_gcon_of_te(te, &gerr);
    ks_tedge *tw = te->twin && te->twin != te ? te->twin : nullptr;
    ks_curve *edge = ks_edge_of_te(te);
    double ed[2];
    if (!edge || !domain_of(edge, ed)) {
        int code = kDivRoutine;
        ks_error(kDivRoutine, 2, KS_ERR_KIND_909, 2, &code);
        *err = kDivRoutine;
        return nullptr;
    }
    const double tk = KS_tol_knot;
    if (t < ed[0] - tk || t > ed[1] + tk) {
        int code = kDivRoutine;
        ks_error(kDivRoutine, 1, KS_ERR_KIND_909, 2, &code);
        *err = kDivRoutine;
        return nullptr;
    }
    if (t < ed[0] + tk)
        return te->revedge == 0 ? te->prev : te;
    if (t > ed[1] - tk)
        return te->revedge == 1 ? te->prev : te;

    // Each of a pair gets an edge curve of its own.  Should a later step
    // fail, both are put back as they were: their fields are kept here and
    // their old curves in the undo records of the cuts.
    const ks_tedge te_was = *te;
    const ks_tedge tw_was = tw ? *tw : ks_tedge{};
    ks_tedge *bare = nullptr;
    if (tw && (!te->edge || !tw->edge)) {
        bare = te->edge ? tw : te;
        ks_curve *holder_edge = te->edge ? te->edge : tw->edge;
        bare->edge = static_cast<ks_curve *>(ks_copy(holder_edge));
        if (!bare->edge) {
            *err = -1;
            return nullptr;
        }
    }
    // Cut one tedge of the pair at t through P.
    auto cut_one = [&](ks_tedge *x, ks_tedge **undo) -> int {
        double Q[3], T[3], tp = 0, uv[2], duv[2];
        for (int i = 0; i < 3; ++i)
            Q[i] = P[i];
        if (ks_eval1_0tk(t, x->edge, 1, nullptr, T, nullptr) < 0)
            return -1;
        int e = 0;
        if (!ks_te_set_div_data(x, t, 1, KS_tol_dist, Q, T, &tp, Q, T, uv, duv, &e))
            return e != 0 ? e : 2; // 2: an inconsistent cut, not reported
        return split_lr(x, tp, t, uv, duv, duv, Q, T, T, undo);
    };
    ks_tedge *undo_te = nullptr, *undo_tw = nullptr;
    auto roll_back = [&]() {
        restore(te, te_was, &undo_te);
        if (tw)
            restore(tw, tw_was, &undo_tw);
    };
    int r = cut_one(te, &undo_te);
    if (r == 0 && tw)
        r = cut_one(tw, &undo_tw);
    if (r != 0) {
        roll_back();
        if (r != 2)
            *err = r;
        return nullptr;
    }
    if (!tw) {
        free_scratch(&undo_te);
        return te;
    }
    te->twin = nullptr;
    tw->twin = nullptr;
    const double tol = KS_tol_dist;
    int e = 0;
    int n1 = 0, n2 = 0;
    if (te->revedge == tw->revedge) {
        n1 = ks_te_twin_overlap(te, tw, tol, &e);
        if (e == 0)
            n2 = ks_te_twin_overlap(te->next, tw->next, tol, &e);
    } else {
        n1 = ks_te_twin_overlap(te, tw->next, tol, &e);
        if (e == 0)
            n2 = ks_te_twin_overlap(te->next, tw, tol, &e);
    }
    if (e != 0) {
        roll_back();
        *err = e;
        return nullptr;
    }
    (void)n1;
    (void)n2;
    free_scratch(&undo_te);
    free_scratch(&undo_tw);
    te->gcon = te->next->gcon = tw->gcon = tw->next->gcon = g;
    return te;
}
