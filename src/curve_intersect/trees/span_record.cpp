#include "curve_intersect/trees/span_record.h"

#include <cmath>

#include "eval/span_conversion.h"
#include "eval/spline_rational.h"
#include "curve/records/spline_records.h"
#include "eval/power_basis.h"
#include "core/hooks.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/point/point_list.h"

namespace {

// A pool copy of bez; null when it cannot be had.
ks_spline *pool_copy(ks_spline *bez)
{
    return ks_Bez_copy(bez, nullptr);
}

// Newton refinement of t on the power form over [a, b]: 1 when the point of
// the span at the final t lies within KS_tol_dist of P, else 0; -1 when the
// evaluation cannot be had.
int refine(ks_spline *pw, double a, double b, double *t, const double *P, int dim)
{
    double X[3], X1[3], X2[3];
    ks_cpoint cells[3];
    cells[0] = ks_cpoint{&cells[1], nullptr, X};
    cells[1] = ks_cpoint{&cells[2], &cells[0], X1};
    cells[2] = ks_cpoint{nullptr, &cells[1], X2};
    const double range = b - a;
    double s = *t, r2 = 0.0;
    int converged = 0;
    for (int it = 0; it < 10 && converged < 2; ++it) {
        if (ks_eval_pow(s, 2, pw, cells) != 0)
            return -1;
        double r[3], e = 0.0, h = 0.0, rx2 = 0.0;
        r2 = 0.0;
        for (int i = 0; i < dim; ++i) {
            r[i] = X[i] - P[i];
            r2 += r[i] * r[i];
            e += X1[i] * r[i];
            h += X1[i] * X1[i];
            rx2 += r[i] * X2[i];
        }
        // The curvature term helps only while it cannot turn the step round.
        if (0.3 * std::fabs(h) > std::fabs(rx2))
            h += rx2;
        double step;
        if (std::fabs(e) > std::fabs(h) * range) {
            const double sg = e > 0.0 ? 1.0 : (e < 0.0 ? -1.0 : 0.0);
            step = h > 0.0 ? -sg * range : sg * range;
        } else {
            step = h != 0.0 ? -e / h : 0.0;
        }
        double next = s + step;
        if (next < a)
            next = a;
        if (next > b)
            next = b;
        if (r2 < KS_tol_dist2 || std::fabs(next - s) < KS_tol_knot)
            ++converged;
        s = next;
    }
    *t = s;
    return r2 < KS_tol_dist2 ? 1 : 0;
}

void release(ks_ss_tr *node)
{
    ks_db_ss_tr(&node);
}

// Levels the search below goes down at most.  Each level halves the
// node's interval, so a sound span is answered long before (a cap of
// values that are not finite would be split for ever).
const int kMaxDepth = 120;

// Depth-first search of the capsule tree below node for P; the node is
// released on the way out.  A node that cannot be halved any more, or lies
// too deep, while its cap still asks for a split ends the search with
// *err = 2.
int search(ks_ss_tr *node, ks_ply *ply, const double *P, double *t, int *err, int depth = 0)
{
    const int dim = ply->dim;
    const ks_cap *cap = node->cap;
    if (!ks_q_pt_on_cap(cap, P, KS_tol_dist, dim)) {
        release(node);
        return 0;
    }
    // A short axis with a wide radius is a loop, not a point: it is split.
    if (cap->len < KS_tol_dist && cap->rad < KS_tol_dist) {
        double d2 = 0.0;
        for (int i = 0; i < dim; ++i) {
            const double x = cap->P0[i] + 0.5 * cap->len * cap->D[i] - P[i];
            d2 += x * x;
        }
        const int on = d2 <= 4.0 * KS_tol_dist2 ? 1 : 0;
        if (on)
            *t = 0.5 * (node->t0 + node->t1);
        release(node);
        return on;
    }
    if (cap->bend < 0.1) {
        double f = 0.0;
        for (int i = 0; i < dim; ++i)
            f += (P[i] - cap->P0[i]) * cap->D[i];
        f /= cap->len;
        f = f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
        double s = (1.0 - f) * node->t0 + f * node->t1;
        ks_spline *pw = ks_pow_ply(ply);
        const int on = pw ? refine(pw, node->t0, node->t1, &s, P, dim) : -1;
        release(node);
        if (on < 0) {
            *err = 2;
            return 0;
        }
        *t = s;
        return on;
    }
    const double mid = 0.5 * (node->t0 + node->t1);
    if (depth >= kMaxDepth || !(node->t0 < mid && mid < node->t1)) {
        release(node);
        *err = 2;
        return 0;
    }
    int serr = 0;
    ks_spline *bez = ks_Bez_ply(ply);
    if (!bez || ks_ss_tr_spl(node, bez, &serr) != 0 || serr != 0 || !node->left || !node->right) {
        release(node);
        *err = 2;
        return 0;
    }
    ks_ss_tr *halves[2] = {node->left, node->right};
    // Hold the halves while their parent goes, which frees it when nobody
    // keeps it and leaves it, split, in a kept tree.
    ++halves[0]->count;
    ++halves[1]->count;
    release(node);
    int on = 0;
    for (ks_ss_tr *half : halves) {
        --half->count;
        if (!on && *err == 0)
            on = search(half, ply, P, t, err, depth + 1);
        else
            release(half);
    }
    return *err ? 0 : on;
}

} // namespace

extern "C" {

ks_ply *ks_bld_ply(int dim)
{
    auto *p = static_cast<ks_ply *>(ks_al_mem(sizeof(ks_ply)));
    if (p)
        *p = ks_ply{dim, nullptr, nullptr, nullptr, nullptr, 1};
    return p;
}

void ks_db_ply(ks_ply **ply)
{
    if (!ply || !*ply)
        return;
    ks_ply *p = *ply;
    if (p->hom && p->hom != p->Bez)
        ks_Bez_ret(&p->hom);
    p->hom = nullptr;
    ks_Bez_ret(&p->Bez);
    ks_Bez_ret(&p->pow);
    if (p->tree) {
        // The tree outlives the record while others still hold it.
        ks_ss_tr *root = p->tree;
        root->count = root->count > p->refs ? root->count - p->refs : 0;
        p->tree = nullptr;
        ks_db_ss_tr(&root);
    }
    void *mem = p;
    ks_dal_mem(&mem, sizeof(ks_ply));
    *ply = nullptr;
}

ks_spline *ks_Bez_ply(ks_ply *ply)
{
    if (!ply)
        return nullptr;
    if (ply->Bez)
        return ply->Bez;
    if (ply->hom) {
        if (!ply->hom->rat) {
            ply->Bez = ply->hom;
        } else {
            ks_spline *c = pool_copy(ply->hom);
            if (c)
                ks_bs_to_real(c);
            ply->Bez = c;
        }
        return ply->Bez;
    }
    if (ply->pow) {
        ks_spline *c = pool_copy(ply->pow);
        if (!c)
            return nullptr;
        const int bez_form = ply->pow->ctype == KS_POWER01 ? KS_BEZIER01 : KS_BEZIER;
        if (!ks_bs_pow_to_Bez(c)) {
            ks_Bez_ret(&c);
            return nullptr;
        }
        // The conversion classifies the span anew; the record's forms keep
        // telling which parameter range their control points belong to.
        c->ctype = bez_form;
        ply->Bez = c;
        if (!c->rat)
            ply->hom = c;
        return c;
    }
    return nullptr;
}

ks_spline *ks_Bezh_ply(ks_ply *ply)
{
    if (!ply)
        return nullptr;
    if (ply->hom)
        return ply->hom;
    ks_spline *bez = ks_Bez_ply(ply);
    if (!bez || ply->hom)
        return ply->hom;
    if (bez->rat <= 0) {
        // Plain, or already stored weighted.
        ply->hom = bez;
    } else {
        ks_spline *c = pool_copy(bez);
        if (c)
            ks_bs_to_hom(c);
        ply->hom = c;
    }
    return ply->hom;
}

ks_spline *ks_pow_ply(ks_ply *ply)
{
    if (!ply)
        return nullptr;
    if (ply->pow)
        return ply->pow;
    if (!ks_Bezh_ply(ply))
        return nullptr;
    ks_spline *bez = ks_Bez_ply(ply);
    if (!bez)
        return nullptr;
    ks_spline *c = pool_copy(bez);
    if (!c)
        return nullptr;
    if (!ks_bs_Bez_to_pow(c)) {
        ks_Bez_ret(&c);
        return nullptr;
    }
    ply->pow = c;
    return c;
}

int ks_pdat_c_init(ks_box_tr *leaf, ks_ply **ply)
{
    if (ply)
        *ply = nullptr;
    ks_crv_rng *r = leaf ? static_cast<ks_crv_rng *>(leaf->range) : nullptr;
    if (!ply || !r || !r->bs || !r->node || r->count > 1 || !leaf->box)
        return -1;
    ks_spline *bs = r->bs;
    bs->node = r->node;
    ks_ply *p = ks_bld_ply(bs->dim);
    if (!p)
        return -1;
    ks_spline *bez = ks_bs_sp_to_Bez(bs, nullptr);
    if (!bez) {
        ks_db_ply(&p);
        return -1;
    }
    bez->ctype = KS_BEZIER;
    // A span stored weighted is the record's homogeneous form.
    if (bs->rat < 0)
        p->hom = bez;
    else
        p->Bez = bez;
    int tightened = 0;
    if (r->count != 0) {
        ks_spline *b = ks_Bez_ply(p);
        ks_mmbox *box = b ? ks_box(reinterpret_cast<ks_ob *>(b)) : nullptr;
        if (!box) {
            ks_db_ply(&p);
            return -1;
        }
        ks_box_copy(box, leaf->box, bs->dim);
        r->count = 0;
        tightened = 1;
    }
    *ply = p;
    return tightened;
}

ks_ss_tr *ks_tree_ply(ks_ply *ply, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!ply)
        return nullptr;
    if (ply->tree) {
        ks_ss_tr *tree = ply->tree;
        if (ply->refs == 0)
            ply->tree = nullptr;
        return tree;
    }
    ks_spline *hom = ks_Bezh_ply(ply);
    if (!hom || !hom->node0 || !hom->noden || !hom->node0->t || !hom->noden->t) {
        *err = 1;
        return nullptr;
    }
    double a = 0.0, b = 1.0;
    if (hom->ctype != KS_BEZIER01) {
        a = *hom->node0->t;
        b = *hom->noden->t;
    }
    ks_ss_tr *root = ks_bld_ss_tr(a, b, 0, nullptr, nullptr, ply->dim);
    if (!root) {
        *err = 1;
        return nullptr;
    }
    const double t[2] = {a - 1.0, b + 1.0};
    int cerr = 0;
    ks_Bez_caps(hom, 1, t, root->cap, &cerr);
    if (cerr != 0) {
        ks_db_ss_tr(&root);
        *err = 1;
        return nullptr;
    }
    if (ply->refs != 0) {
        root->count = ply->refs;
        ply->tree = root;
    }
    return root;
}

int ks_pt_on_ply(ks_ply *ply, const double *P, double *t, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!ply || !P || !t || ply->dim < 1 || ply->dim > 3)
        return 0;
    const bool had_form = ply->Bez || ply->hom || ply->pow;
    ks_spline *bez = ks_Bez_ply(ply);
    ks_mmbox *box = bez ? ks_box(reinterpret_cast<ks_ob *>(bez)) : nullptr;
    if (!box) {
        // Without any form there is nothing to be on; a form that could not
        // be had is a failure, not an answer.
        if (had_form)
            *err = 1;
        return 0;
    }
    if (ks_box_Vld2(box, P, ply->dim) > KS_tol_dist2)
        return 0;
    int terr = 0;
    ks_ss_tr *root = ks_tree_ply(ply, &terr);
    if (!root || terr != 0) {
        *err = 1;
        return 0;
    }
    double s = 0.0;
    const int on = search(root, ply, P, &s, err);
    if (*err)
        return 0;
    if (on)
        *t = s;
    return on;
}

} // extern "C"
