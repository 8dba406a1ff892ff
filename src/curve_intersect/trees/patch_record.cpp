#include "curve_intersect/trees/patch_record.h"

#include "core/hooks.h"
#include "core/tolerance.h"
#include "eval/power_basis.h"
#include "eval/surface_eval.h"
#include "curve_intersect/trees/patch_partials_internal.h"
#include "numerics/linear_solvers.h"
#include "object/model/temp_pools.h"
#include "surface/procedural/procedural_surface_copy.h"
#include "surface/control_net/span_patch.h"
#include "surface/control_net/surface_copy.h"
#include "surface/editing/surface_split.h"
#include "surface/control_net/surface_weights.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

bool rational(const ks_surface *s) { return s->ratu != 0 || s->ratv != 0; }
bool weighted(const ks_surface *s) { return s->ratu < 0 || s->ratv < 0; }

// The parameter range of a one-patch surface: its corner knots.
void patch_range(const ks_surface *s, double *ua, double *ub, double *va, double *vb)
{
    *ua = *s->node0->u;
    *ub = *s->noden->u;
    *va = *s->node0->v;
    *vb = *s->noden->v;
}

ks_sp2_tr *new_node(double ua, double ub, double va, double vb, ks_sp2_tr *parent)
{
    auto *n = static_cast<ks_sp2_tr *>(ks_al_mem(sizeof(ks_sp2_tr)));
    if (!n)
        return nullptr;
    auto *cake = static_cast<ks_cake *>(ks_al_mem(sizeof(ks_cake)));
    if (!cake) {
        void *mem = n;
        ks_dal_mem(&mem, sizeof(ks_sp2_tr));
        return nullptr;
    }
    *cake = ks_cake{};
    *n = ks_sp2_tr{};
    n->ua = ua;
    n->ub = ub;
    n->va = va;
    n->vb = vb;
    n->parent = parent;
    n->cake = cake;
    return n;
}

// Splits p at t in u (dir 0) or v (dir 1): low receives the part below t,
// p keeps the rest.  A procedural patch is split through its evaluator,
// which can fail (memory): then false.  A plain split cannot fail.
bool split(ks_surface *p, int dir, double t, ks_surface *low)
{
    if (ks_q_srf_prc(p))
        return ks_Bezs_prc_spl(p, dir, t, low) == 0;
    if (dir == 0)
        ks_Bezs_spl_u(p, t, low);
    else
        ks_Bezs_spl_v(p, t, low);
    return true;
}

// Cuts the patch at t in u (dir 0) or v (dir 1) and keeps the part below t
// (keep_below) or above it.  False when no scratch patch can be had or the
// split fails.
bool cut(ks_surface **patch, int dir, double t, bool keep_below)
{
    ks_surface *p = *patch;
    ks_surface *low = ks_get_bi_Bez(p->mu, p->mv, std::abs(p->ratu), std::abs(p->ratv), p->dim);
    if (!low)
        return false;
    if (!split(p, dir, t, low)) {
        ks_ret_bi_Bez(&low);
        return false;
    }
    if (keep_below)
        std::swap(*patch, low);
    ks_ret_bi_Bez(&low);
    return true;
}

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Clamps x into [lo, hi]: -1 when it lay below, 1 above, 0 inside.
int clamp_note(double *x, const double *range)
{
    if (*x < range[0]) {
        *x = range[0];
        return -1;
    }
    if (*x > range[1]) {
        *x = range[1];
        return 1;
    }
    return 0;
}

// The point and derivatives of a power-form span at t: C, C', C''.
struct CurvePt {
    double C[3], C1[3], C2[3];
};
bool eval_curve(ks_spline *pw, double t, CurvePt *c)
{
    ks_cpoint cells[3];
    cells[0] = ks_cpoint{&cells[1], nullptr, c->C};
    cells[1] = ks_cpoint{&cells[2], &cells[0], c->C1};
    cells[2] = ks_cpoint{nullptr, &cells[1], c->C2};
    for (int i = 0; i < 3; ++i)
        c->C[i] = c->C1[i] = c->C2[i] = 0.0;
    return ks_eval_pow(t, 2, pw, cells) == 0 && std::isfinite(dot3(c->C, c->C)) &&
           std::isfinite(dot3(c->C1, c->C1)) && std::isfinite(dot3(c->C2, c->C2));
}

using PatchPt = KsPatchPartials;

bool eval_patch(ks_surface *pw, double u, double v, PatchPt *p)
{
    ks_patch_partials_eval(pw, u, v, p);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i + j <= 2; ++i)
            if (!std::isfinite(dot3(p->val[j][i], p->val[j][i])))
                return false;
    return true;
}

bool usable(ks_spline *ply, ks_surface *patch, const double *tr, const double *ur,
            const double *vr, const double *t, const double *u, const double *v)
{
    return ply && patch && tr && ur && vr && t && u && v && ply->dim == 3 && patch->dim == 3 &&
           tr[0] <= tr[1] && ur[0] <= ur[1] && vr[0] <= vr[1];
}

} // namespace

extern "C" {

ks_biply *ks_bld_biply(void)
{
    auto *rec = static_cast<ks_biply *>(ks_al_mem(sizeof(ks_biply)));
    if (!rec)
        return nullptr;
    rec->Bez = nullptr;
    rec->hom = nullptr;
    rec->pow = nullptr;
    rec->tree = nullptr;
    rec->refs = 1;
    return rec;
}

void ks_db_biply(ks_biply **rec)
{
    if (!rec || !*rec)
        return;
    ks_biply *r = *rec;
    if (r->hom && r->hom != r->Bez)
        ks_ret_bi_Bez(&r->hom);
    r->hom = nullptr;
    ks_ret_bi_Bez(&r->Bez);
    ks_ret_bi_Bez(&r->pow);
    if (r->tree) {
        r->tree->refs -= r->refs;
        if (r->tree->refs < 0)
            r->tree->refs = 0;
        ks_db_sp2_tr(&r->tree);
    }
    void *mem = r;
    ks_dal_mem(&mem, sizeof(ks_biply));
    *rec = nullptr;
}

void ks_db_sp2_tr(ks_sp2_tr **node)
{
    if (!node || !*node || (*node)->refs != 0 || (*node)->parent)
        return;
    ks_sp2_tr *n = *node;
    for (ks_sp2_tr *&child : n->child) {
        if (!child)
            continue;
        child->parent = nullptr;
        ks_db_sp2_tr(&child);
    }
    if (n->cake) {
        void *mem = n->cake;
        ks_dal_mem(&mem, sizeof(ks_cake));
    }
    void *mem = n;
    ks_dal_mem(&mem, sizeof(ks_sp2_tr));
    *node = nullptr;
}

ks_surface *ks_Bez_biply(ks_biply *rec)
{
    if (!rec)
        return nullptr;
    if (rec->Bez)
        return rec->Bez;
    if (!rec->hom && rec->pow) {
        // Power coefficients of the homogeneous patch: back to Bezier basis,
        // which leaves them weighted.
        ks_surface *h = ks_srf_copy(rec->pow, nullptr);
        if (!h)
            return nullptr;
        // The conversion marks its result as Bezier; a patch left unmarked
        // could not be converted (memory ran out) and must not pass for one.
        h->stype = 0;
        ks_srf_pow_to_Bez(h);
        if (h->stype != 103) {
            ks_ret_bi_Bez(&h);
            return nullptr;
        }
        h->ratu = -std::abs(h->ratu);
        h->ratv = -std::abs(h->ratv);
        rec->hom = h;
    }
    if (!rec->hom)
        return nullptr;
    if (!weighted(rec->hom)) {
        rec->Bez = rec->hom;
    } else {
        ks_surface *b = ks_srf_copy(rec->hom, nullptr);
        if (!b)
            return nullptr;
        ks_srf_to_real(b);
        rec->Bez = b;
    }
    return rec->Bez;
}

ks_surface *ks_Bezh_biply(ks_biply *rec)
{
    if (!rec)
        return nullptr;
    if (rec->hom)
        return rec->hom;
    if (!rec->Bez) {
        if (!rec->pow)
            return nullptr;
        ks_Bez_biply(rec); // derives hom on the way
        return rec->hom;
    }
    if (!rational(rec->Bez) || weighted(rec->Bez)) {
        rec->hom = rec->Bez;
    } else {
        ks_surface *h = ks_srf_copy(rec->Bez, nullptr);
        if (!h)
            return nullptr;
        ks_srf_to_hom(h);
        rec->hom = h;
    }
    return rec->hom;
}

ks_surface *ks_pow_biply(ks_biply *rec)
{
    if (!rec)
        return nullptr;
    if (rec->pow)
        return rec->pow;
    if (!rec->hom && !ks_Bezh_biply(rec))
        return nullptr;
    // The conversion weights the coordinates of a patch stored with its
    // weights apart, so either form gives the homogeneous coefficients.
    ks_surface *p = ks_srf_copy(rec->Bez ? rec->Bez : rec->hom, nullptr);
    if (!p)
        return nullptr;
    if (!ks_srf_Bez_to_pow(p)) {
        ks_ret_bi_Bez(&p); // not converted: memory ran out
        return nullptr;
    }
    rec->pow = p;
    return rec->pow;
}

ks_sp2_tr *ks_sub_pat_init(ks_surface *patch)
{
    double ua = 0.0, ub = 1.0, va = 0.0, vb = 1.0;
    if (patch)
        patch_range(patch, &ua, &ub, &va, &vb);
    ks_sp2_tr *root = new_node(ua, ub, va, vb, nullptr);
    // A cake that could not be filled (a weighted patch whose coordinate
    // copy was refused) would bound nothing: no root then.
    if (root && patch && ks_cake_Bez(patch, root->cake) != 0)
        ks_db_sp2_tr(&root);
    return root;
}

ks_sp2_tr *ks_tree_biply(ks_biply *rec, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    if (*err || !rec)
        return nullptr;
    if (rec->tree) {
        ks_sp2_tr *tree = rec->tree;
        if (rec->refs == 0)
            rec->tree = nullptr;
        return tree;
    }
    ks_sp2_tr *root = ks_sub_pat_init(ks_Bez_biply(rec));
    if (!root) {
        *err = 1;
        return nullptr;
    }
    if (rec->refs != 0) {
        root->refs = rec->refs;
        rec->tree = root;
    }
    return root;
}

void ks_sp2_spl(ks_sp2_tr *node, ks_surface *patch)
{
    if (!node || node->child[0] || node->child[1] || node->child[2] || node->child[3])
        return;
    const double um = 0.5 * (node->ua + node->ub), vm = 0.5 * (node->va + node->vb);
    ks_sp2_tr *kids[4] = {nullptr, nullptr, nullptr, nullptr};
    ks_surface *work = nullptr, *low = nullptr, *q0 = nullptr, *q1 = nullptr;
    bool ok = patch != nullptr;
    if (ok) {
        kids[0] = new_node(node->ua, um, node->va, vm, node);
        kids[1] = new_node(um, node->ub, node->va, vm, node);
        kids[2] = new_node(um, node->ub, vm, node->vb, node);
        kids[3] = new_node(node->ua, um, vm, node->vb, node);
        ok = kids[0] && kids[1] && kids[2] && kids[3];
    }
    if (ok) {
        work = ks_srf_copy(patch, nullptr);
        ok = work != nullptr;
    }
    if (ok) {
        if (rational(work) && !weighted(work))
            ks_srf_to_hom(work);
        double pua, pub, pva, pvb;
        patch_range(work, &pua, &pub, &pva, &pvb);
        // Down to the node's range, then the four quarters.
        if (ok && node->ua > pua)
            ok = cut(&work, 0, node->ua, false);
        if (ok && node->ub < pub)
            ok = cut(&work, 0, node->ub, true);
        if (ok && node->va > pva)
            ok = cut(&work, 1, node->va, false);
        if (ok && node->vb < pvb)
            ok = cut(&work, 1, node->vb, true);
        if (ok) {
            low = ks_get_bi_Bez(work->mu, work->mv, std::abs(work->ratu), std::abs(work->ratv),
                                work->dim);
            q0 = ks_get_bi_Bez(work->mu, work->mv, std::abs(work->ratu), std::abs(work->ratv),
                               work->dim);
            q1 = ks_get_bi_Bez(work->mu, work->mv, std::abs(work->ratu), std::abs(work->ratv),
                               work->dim);
            ok = low && q0 && q1;
        }
        if (ok) {
            ok = split(work, 0, um, low) && // low [ua, um], work [um, ub]
                 split(low, 1, vm, q0) &&   // q0 [ua, um] x [va, vm], low above vm
                 split(work, 1, vm, q1);    // q1 [um, ub] x [va, vm], work above vm
        }
        if (ok) {
            ks_surface *quarter[4] = {q0, q1, work, low};
            for (int i = 0; i < 4 && ok; ++i) {
                if (weighted(quarter[i]))
                    ks_srf_to_real(quarter[i]);
                ok = ks_cake_Bez(quarter[i], kids[i]->cake) == 0;
            }
        }
    }
    ks_ret_bi_Bez(&work);
    ks_ret_bi_Bez(&low);
    ks_ret_bi_Bez(&q0);
    ks_ret_bi_Bez(&q1);
    if (!ok) {
        for (ks_sp2_tr *&kid : kids) {
            if (kid)
                kid->parent = nullptr;
            ks_db_sp2_tr(&kid);
        }
        return;
    }
    for (int i = 0; i < 4; ++i)
        node->child[i] = kids[i];
}

void ks_pdat_srf(ks_surface *srf, ks_biply **rec, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    if (!rec)
        return;
    *rec = ks_bld_biply();
    if (!*rec) {
        *err = 1;
        return;
    }
    // The extraction gives the patch the span's own knots, so its points keep
    // the parameters they have on the whole surface.
    int e = 0;
    (*rec)->Bez = ks_srf_sp_to_Bez(srf, nullptr, &e);
    if (!(*rec)->Bez || e)
        *err = e ? e : 1;
}

int ks_x_sp_sp2_it(ks_spline *ply, ks_surface *patch, double eps, int n, const double trange[2],
                   const double urange[2], const double vrange[2], double *t, double *u,
                   double *v, double *S)
{
    if (!usable(ply, patch, trange, urange, vrange, t, u, v) || !std::isfinite(*t) ||
        !std::isfinite(*u) || !std::isfinite(*v))
        return 0;
    double x[3] = {*t, *u, *v};
    const double *range[3] = {trange, urange, vrange};
    for (int k = 0; k < 3; ++k)
        clamp_note(&x[k], range[k]);
    CurvePt c;
    PatchPt p;
    double Cprev[3] = {0, 0, 0}, Sprev[3] = {0, 0, 0};
    double step_prev = 0.0, step_prev2 = 0.0; // last step and the one before
    int notes[3] = {0, 0, 0};
    bool hit_prev = false;
    bool have = false;
    int answer = -2;
    for (int i = 0; i < n && answer == -2; ++i) {
        if (!eval_curve(ply, x[0], &c) || !eval_patch(patch, x[1], x[2], &p)) {
            answer = 0;
            break;
        }
        have = true;
        const double *Sp = p.S();
        const double D[3] = {c.C[0] - Sp[0], c.C[1] - Sp[1], c.C[2] - Sp[2]};
        if (i >= 2 && !hit_prev) {
            double dc = 0.0, ds = 0.0;
            for (int k = 0; k < 3; ++k) {
                dc += (c.C[k] - Cprev[k]) * (c.C[k] - Cprev[k]);
                ds += (Sp[k] - Sprev[k]) * (Sp[k] - Sprev[k]);
            }
            // Both points have settled and the steps no longer shrink fast.
            if (dc < 0.01 * KS_tol_dist2 && ds < 0.01 * KS_tol_dist2 &&
                step_prev2 <= 4.0 * step_prev) {
                answer = std::sqrt(dot3(D, D)) <= eps ? 1 : 0;
                break;
            }
        }
        for (int k = 0; k < 3; ++k) {
            Cprev[k] = c.C[k];
            Sprev[k] = Sp[k];
        }
        const double Su[3] = {-p.Su()[0], -p.Su()[1], -p.Su()[2]};
        const double Sv[3] = {-p.Sv()[0], -p.Sv()[1], -p.Sv()[2]};
        const double *J[3] = {c.C1, Su, Sv}; // derivatives of C - S
        double a[3][3], b[3];
        for (int r = 0; r < 3; ++r) {
            b[r] = -dot3(D, J[r]);
            for (int q = 0; q < 3; ++q)
                a[r][q] = dot3(J[r], J[q]);
        }
        if (i >= 5) {
            a[0][0] += dot3(D, c.C2);
            a[1][1] -= dot3(D, p.Suu());
            a[1][2] -= dot3(D, p.Suv());
            a[2][1] -= dot3(D, p.Suv());
            a[2][2] -= dot3(D, p.Svv());
        }
        double dx[3] = {0, 0, 0};
        double rows_store[3][3], rhs[3];
        double *rows[3] = {rows_store[0], rows_store[1], rows_store[2]};
        for (int r = 0; r < 3; ++r) {
            rhs[r] = b[r];
            for (int q = 0; q < 3; ++q)
                rows_store[r][q] = a[r][q];
        }
        bool solved = ks_slv_nxn(rows, rhs, dx, 3) != 0;
        if (!solved && i == 0) {
            // A collapsed patch side: hold the parameter whose partial vanishes.
            const double su2 = dot3(Su, Su), sv2 = dot3(Sv, Sv);
            const bool su0 = su2 < KS_tol_mach10 || su2 < 0.01 * KS_tol_dist2;
            const bool sv0 = sv2 < KS_tol_mach10 || sv2 < 0.01 * KS_tol_dist2;
            int keep = -1; // index of the parameter that moves with t
            if (su0 && !sv0)
                keep = 2;
            else if (sv0 && !su0)
                keep = 1;
            if (keep > 0) {
                double o[2];
                if (ks_slv_2x2(o, a[0][0], a[0][keep], b[0], a[keep][0], a[keep][keep],
                               b[keep])) {
                    dx[0] = o[0];
                    dx[1] = dx[2] = 0.0;
                    dx[keep] = o[1];
                    solved = true;
                }
            }
        }
        if (!solved) {
            if (i > 0) {
                answer = 0;
                break;
            }
            continue; // the first iteration makes no step
        }
        const double damp = (i == 0 || i == 5) ? 0.5 : 1.0;
        int nn[3];
        double step = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double old = x[k];
            x[k] += damp * dx[k];
            nn[k] = clamp_note(&x[k], range[k]);
            step += std::fabs(x[k] - old);
        }
        const bool hit = nn[0] != 0 || nn[1] != 0 || nn[2] != 0;
        if (i >= 3 && hit && step < 100.0 * KS_tol_knot && nn[0] == notes[0] &&
            nn[1] == notes[1] && nn[2] == notes[2])
            answer = -1;
        for (int k = 0; k < 3; ++k)
            notes[k] = nn[k];
        hit_prev = hit;
        step_prev2 = step_prev;
        step_prev = step;
    }
    if (answer == -2) {
        // Judged at the parameters handed back, not at those before the last
        // step: on a short knot span one step moves the points far.
        answer = 0;
        if (have && eval_curve(ply, x[0], &c) && eval_patch(patch, x[1], x[2], &p)) {
            double d2 = 0.0;
            for (int k = 0; k < 3; ++k) {
                Sprev[k] = p.S()[k];
                d2 += (c.C[k] - Sprev[k]) * (c.C[k] - Sprev[k]);
            }
            answer = std::sqrt(d2) <= eps ? 1 : 0;
        }
    }
    *t = x[0];
    *u = x[1];
    *v = x[2];
    if (S && have)
        for (int k = 0; k < 3; ++k)
            S[k] = Sprev[k];
    return answer;
}

int ks_pt_cor_sp_sp2(ks_spline *ply, ks_surface *patch, int n, const double trange[2],
                     const double urange[2], const double vrange[2], double ts, double us,
                     double vs, double *t, double *u, double *v, double *S)
{
    if (!usable(ply, patch, trange, urange, vrange, t, u, v) || !std::isfinite(ts) ||
        !std::isfinite(us) || !std::isfinite(vs))
        return 0;
    double x[3] = {ts, us, vs};
    clamp_note(&x[0], trange);
    clamp_note(&x[1], urange);
    clamp_note(&x[2], vrange);
    CurvePt c;
    PatchPt p;
    int answer = 1;
    for (int i = 0; i < n; ++i) {
        // t towards the foot of the surface point on the span.
        if (!eval_curve(ply, x[0], &c) || !eval_patch(patch, x[1], x[2], &p)) {
            answer = 0;
            break;
        }
        double D[3] = {p.S()[0] - c.C[0], p.S()[1] - c.C[1], p.S()[2] - c.C[2]};
        const double g = dot3(D, c.C1), g1 = dot3(D, c.C2) - dot3(c.C1, c.C1);
        if (g1 != 0.0 && std::isfinite(g / g1)) {
            x[0] -= g / g1;
            clamp_note(&x[0], trange);
        }
        // (u, v) towards the foot of the curve point on the patch.
        if (!eval_curve(ply, x[0], &c)) {
            answer = 0;
            break;
        }
        for (int k = 0; k < 3; ++k)
            D[k] = p.S()[k] - c.C[k];
        const double huu = dot3(p.Su(), p.Su()) + dot3(D, p.Suu());
        const double huv = dot3(p.Su(), p.Sv()) + dot3(D, p.Suv());
        const double hvv = dot3(p.Sv(), p.Sv()) + dot3(D, p.Svv());
        const double gu = dot3(p.Su(), D), gv = dot3(p.Sv(), D);
        const double det = huu * hvv - huv * huv;
        if (!(std::fabs(det) >= KS_tol_dist2 * KS_tol_dist2)) {
            answer = 0;
            break;
        }
        x[1] -= (hvv * gu - huv * gv) / det;
        x[2] -= (huu * gv - huv * gu) / det;
        clamp_note(&x[1], urange);
        clamp_note(&x[2], vrange);
    }
    *t = x[0];
    *u = x[1];
    *v = x[2];
    if (S) {
        if (eval_patch(patch, x[1], x[2], &p))
            for (int k = 0; k < 3; ++k)
                S[k] = p.S()[k];
        else
            answer = 0;
    }
    return answer;
}

} // extern "C"
