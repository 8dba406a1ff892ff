// Point maps walked over the control points of splines, curves, edges,
// surfaces, faces and shells, and the boxes brought up to date after them.
#include "object/transform/object_transform.h"

#include <cstdint>

#include "numerics/transform.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/topology/topology_ring_internal.h"

namespace {

// The scratch point holds three coordinates and one spare place.
constexpr int kScratch = 4;
constexpr int kMaxDim = 3;

// The entry points test the dimension with this before map_point runs, which keeps its loops
// within the scratch point.
bool mappable(int d) { return d >= 1 && d <= kMaxDim; }

// Maps the Euclidean point of the stored control point X (d coordinates,
// then the weight w when the points are stored weighted) through the
// scratch point.
void map_point(double *X, int d, bool weighted, ks_tr_pt_fn fn, void *ctx)
{
    // The unused places are 0, so a map that reads three coordinates, such as ks_tr_pt_pln, sees a
    // 2-D point as one with z = 0.
    double P[kScratch] = {0.0, 0.0, 0.0, 0.0};
    const double w = weighted ? X[d] : 1.0;
    // A weight of 0 leaves no Euclidean point: the stored one is mapped.
    const bool divide = weighted && w != 0.0;
    // Example with d = 3: the stored (2, 4, 6, 2) is the point (1, 2, 3); moved by (1, 0, 0) it
    // becomes (2, 2, 3) and is stored as (4, 4, 6, 2). The weight itself does not change.
    for (int i = 0; i < d; ++i)
        P[i] = divide ? X[i] / w : X[i];
    fn(P, ctx);
    for (int i = 0; i < d; ++i)
        X[i] = divide ? P[i] * w : P[i];
}

// The box after the control points moved, as the box map says.
void update_box(ks_ob *ob, ks_mmbox *box, int d, ks_tr_pt_fn fn, void *ctx, ks_tr_box_fn box_fn)
{
    // With no box map the box is dropped, since it would still describe the points before the
    // move.
    if (!box_fn) {
        ks_boxdel(ob);
        return;
    }
    if (!box)
        return;
    // The point map cast to the box type is only a mark: it asks for the two corners to be mapped
    // like points, and is compared here but not called through that type.
    if (box_fn == reinterpret_cast<ks_tr_box_fn>(fn)) {
        if (!box->min || !box->max)
            return;
        map_point(box->max, d, false, fn, ctx);
        map_point(box->min, d, false, fn, ctx);
        return;
    }
    box_fn(box, ctx);
}

} // namespace

extern "C" {

// ctx is a ks_tr_ctx whose data holds one offset per coordinate; the kMaxDim limit keeps the loop
// inside the scratch point whatever d says.
int ks_tr_pt_trn(double *P, void *ctx)
{
    const auto *c = static_cast<const ks_tr_ctx *>(ctx);
    const auto *V = static_cast<const double *>(c->data);
    for (int i = 0; i < c->d && i < kMaxDim; ++i)
        P[i] += V[i];
    return 0;
}

int ks_tr_pt_scl(double *P, void *ctx)
{
    const auto *c = static_cast<const ks_tr_ctx *>(ctx);
    const auto *S = static_cast<const double *>(c->data);
    for (int i = 0; i < c->d && i < kMaxDim; ++i)
        P[i] *= S[i];
    return 0;
}

int ks_tr_pt_rot(double *P, void *ctx)
{
    const auto *c = static_cast<const ks_tr_ctx *>(ctx);
    const int d = c->d;
    if (!mappable(d))
        return -1;
    // The product goes into a separate array, so no coordinate of P is overwritten while it is
    // still needed as input. The data of the context is the matrix as row pointers.
    double out[kScratch] = {0.0, 0.0, 0.0, 0.0};
    const int r = ks_H_apply(static_cast<double **>(const_cast<void *>(c->data)), P, out, d, d);
    for (int i = 0; i < d; ++i)
        P[i] = out[i];
    return r;
}

// Projects P along N onto the plane through Q; ctx is six doubles, Q then N. N has to be of length
// 1, as it is not normalised here. With Q = (0, 0, 0), N = (0, 0, 1) and P = (3, 4, 5), t is -5
// and the result (3, 4, 0).
int ks_tr_pt_pln(double *P, void *ctx)
{
    const auto *QN = static_cast<const double *>(ctx);
    const double *Q = QN, *N = QN + 3;
    double t = 0.0;
    for (int i = 0; i < 3; ++i)
        t += (Q[i] - P[i]) * N[i];
    for (int i = 0; i < 3; ++i)
        P[i] += t * N[i];
    return 0;
}

void ks_tr_mmbox(ks_mmbox *box, ks_tr_pt_fn fn, void *ctx)
{
    if (!box || !box->min || !box->max)
        return;
    // The corners go to fn directly, without a scratch point, so they must have as many
    // coordinates as fn reads.
    fn(box->max, ctx);
    fn(box->min, ctx);
}

void ks_tr_bs(ks_spline *bs, ks_tr_pt_fn fn, void *ctx, ks_tr_box_fn box_fn)
{
    if (!bs || !mappable(bs->dim))
        return;
    // Derived data was built from the old control points, so it is cleared before they change.
    ks_sub_str_clr(&bs->sub);
    ks_mmbox *box = ks_box(bs);
    const int d = bs->dim;
    const bool weighted = bs->rat == -1;
    // A spline has n + m control points, 2 for a straight one-span one with n = m = 1. The sum is
    // taken in 64 bits so that it cannot overflow, and the walk also ends at a node without a
    // point.
    const int64_t count = int64_t{bs->n} + bs->m;
    ks_cnode *node = bs->node0;
    for (int64_t i = 0; i < count && node && node->Pw; ++i, node = node->next)
        map_point(node->Pw, d, weighted, fn, ctx);
    update_box(bs, box, d, fn, ctx, box_fn);
}

void ks_tr_crv(ks_curve *crv, ks_tr_pt_fn fn, void *ctx, ks_tr_box_fn box_fn)
{
    if (!crv || !crv->bs0 || !mappable(crv->dim))
        return;
    ks_mmbox *box = ks_box(crv);
    bool closed = false;
    // Counting the distinct members first means that each spline is mapped once and the loop ends
    // even when the ring is broken.
    const long long count = ks::ring_members(crv->bs0, &closed);
    ks_spline *bs = crv->bs0;
    for (long long i = 0; i < count && bs; ++i, bs = bs->next)
        ks_tr_bs(bs, fn, ctx, box_fn);
    // The splines have updated their own boxes by now; this is the separate box of the curve.
    update_box(crv, box, crv->dim, fn, ctx, box_fn);
}

void ks_tr_bnd(ks_boundary *bnd, ks_tr_pt_fn fn, void *ctx, ks_tr_box_fn box_fn)
{
    if (!bnd || !bnd->te0)
        return;
    bool closed = false;
    const long long count = ks::ring_members(bnd->te0, &closed);
    ks_tedge *te = bnd->te0;
    // Only 3-D curves are mapped: a pedge lies in the parameter plane, which a map of space does
    // not move. An edge whose curve is held by its twin has a null edge here, so a shared curve is
    // not mapped twice.
    for (long long i = 0; i < count && te; ++i, te = te->next)
        if (te->edge)
            ks_tr_crv(te->edge, fn, ctx, box_fn);
}

void ks_tr_srf(ks_surface *srf, ks_tr_pt_fn fn, void *ctx, ks_tr_box_fn box_fn)
{
    if (!srf)
        return;
    // This comes before the checks, so the derived data goes even when the surface has no nodes or
    // a dimension that cannot be mapped.
    ks_sub_str_clr(&srf->sub);
    if (!srf->node0 || !mappable(srf->dim))
        return;
    ks_mmbox *box = ks_box(srf);
    const int d = srf->dim;
    // One weighted direction is enough for each control point to carry a weight.
    const bool weighted = srf->ratu == -1 || srf->ratv == -1;
    const int64_t cols = int64_t{srf->nu} + srf->mu, rows = int64_t{srf->nv} + srf->mv;
    ks_snode *row = srf->node0;
    // The net is walked row by row, vnext leading to the next row and unext along it.
    for (int64_t j = 0; j < rows && row; ++j, row = row->vnext) {
        ks_snode *n = row;
        for (int64_t i = 0; i < cols && n && n->Pw; ++i, n = n->unext)
            map_point(n->Pw, d, weighted, fn, ctx);
    }
    update_box(srf, box, d, fn, ctx, box_fn);
}

void ks_tr_face(ks_face *face, ks_tr_pt_fn fn, void *ctx, ks_tr_box_fn box_fn)
{
    if (!face)
        return;
    ks_mmbox *box = ks_box(face);
    bool closed = false;
    const long long count = ks::ring_members(face->ob, &closed);
    ks_boundary *b = face->ob;
    for (long long i = 0; i < count && b; ++i, b = b->next)
        ks_tr_bnd(b, fn, ctx, box_fn);
    ks_tr_srf(face->srf, fn, ctx, box_fn);
    const int d = face->srf ? face->srf->dim : 0;
    // A face without a surface has d = 0, so its box cannot be mapped and stays. Without a box map
    // the dimension does not matter and the box is dropped below.
    if (box_fn && !mappable(d))
        return;
    update_box(face, box, d, fn, ctx, box_fn);
}

void ks_tr_sh(ks_shell *shell, ks_tr_pt_fn fn, void *ctx, ks_tr_box_fn box_fn)
{
    if (!shell)
        return;
    ks_mmbox *box = ks_box(shell);
    bool closed = false;
    const long long count = ks::ring_members(shell->face0, &closed);
    ks_face *f = shell->face0;
    for (long long i = 0; i < count && f; ++i, f = f->next)
        ks_tr_face(f, fn, ctx, box_fn);
    update_box(shell, box, 3, fn, ctx, box_fn);
}

void ks_tr_bs_trn(ks_spline *bs, const double *V)
{
    if (!bs)
        return;
    ks_tr_ctx c = {bs->dim, V};
    // A translation moves both corners alike, so they can be mapped as points and still bound the
    // spline.
    ks_tr_bs(bs, ks_tr_pt_trn, &c, KS_TR_BOX_AS_POINT(ks_tr_pt_trn));
}

void ks_tr_bs_scl(ks_spline *bs, const double *S)
{
    if (!bs)
        return;
    ks_tr_ctx c = {bs->dim, S};
    ks_tr_bs(bs, ks_tr_pt_scl, &c, KS_TR_BOX_AS_POINT(ks_tr_pt_scl));
}

void ks_tr_crv_scl(ks_curve *crv, const double *S)
{
    if (!crv)
        return;
    ks_tr_ctx c = {crv->dim, S};
    ks_tr_crv(crv, ks_tr_pt_scl, &c, KS_TR_BOX_AS_POINT(ks_tr_pt_scl));
}

void ks_tr_srf_scl(ks_surface *srf, const double *S)
{
    if (!srf)
        return;
    ks_tr_ctx c = {srf->dim, S};
    ks_tr_srf(srf, ks_tr_pt_scl, &c, KS_TR_BOX_AS_POINT(ks_tr_pt_scl));
}

void ks_tr_sh_trn(ks_shell *shell, const double *V)
{
    if (!shell)
        return;
    // V needs three values whatever the dimension of the surfaces; map_point stores back only the
    // coordinates a point has.
    ks_tr_ctx c = {3, V};
    ks_tr_sh(shell, ks_tr_pt_trn, &c, KS_TR_BOX_AS_POINT(ks_tr_pt_trn));
}

void ks_tr_srf_rot(ks_surface *srf, double **M)
{
    if (!srf)
        return;
    ks_tr_ctx c = {srf->dim, M};
    // Turned corners no longer bound the surface: a unit square turned by 45 degrees about (0, 0)
    // takes (0, 0) and (1, 1) to two points on one axis, a box of no width. Hence no box map is
    // given.
    ks_tr_srf(srf, ks_tr_pt_rot, &c, nullptr);
}

void ks_tr_bs_pln(ks_spline *bs, const double *Q, const double *N)
{
    if (!bs)
        return;
    // Q and N are read as three values each, for a 2-D spline too. The array has to last only for
    // the call below.
    double QN[6] = {Q[0], Q[1], Q[2], N[0], N[1], N[2]};
    ks_tr_bs(bs, ks_tr_pt_pln, QN, nullptr);
}

void ks_tr_crv_pln(ks_curve *crv, const double *Q, const double *N)
{
    if (!crv)
        return;
    double QN[6] = {Q[0], Q[1], Q[2], N[0], N[1], N[2]};
    ks_tr_crv(crv, ks_tr_pt_pln, QN, nullptr);
}

} // extern "C"
