// Twin pairs of new trimming edges fitted along the point segments of a
// face pair.
#include "boolean/face_face/point_segment_edges.h"

#include <algorithm>

#include "surface_intersect/curves/piece_chain_fit.h"
#include "topology/records/new_edge_records.h"
#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve_intersect/trees/patch_record.h"
#include "object/model/attributes.h"
#include "object/model/eval_records.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/records/segment_records.h"
#include "topology/records/topology_builders.h"

namespace {

// Fits new trimming edges along the traced points of a face pair and returns them as two rings
// matched record for record. ks_xff_te_psegs walks the point segments; pseg_tedls cuts each into
// runs that stay on one pair of patches, piece_tedls fits a run, and tedl_join strings the pieces
// into one lone pair for the rings. Face A's edge owns the 3-D curve and face B's holds only its
// own parameter curve, which decides what each failure path frees. The surfaces' form values are
// changed while fitting and put back at the end.
ks_ob *ob(void *p) { return static_cast<ks_ob *>(p); }

void drop(ks_curve **c)
{
    if (*c)
        ks_delete(reinterpret_cast<ks_ob **>(c));
    *c = nullptr;
}

// The A node is reached through the owner of the point's pair record, the B node through the
// record itself. A missing link gives null, and pseg_tedls then ends the run at that point.
ks_snode *node_of_A(const ks_xssd *x)
{
    return x && x->spAspB && x->spAspB->owner ? x->spAspB->owner->nodeA : nullptr;
}

ks_snode *node_of_B(const ks_xssd *x) { return x && x->spAspB ? x->spAspB->nodeB : nullptr; }

// Surface data of srf at the point's uv (planes set up from their patch).
struct SurfaceData {
    // These buffers are handed by address to the calls that set up d, so they are kept beside it
    // and must live as long as d is in use.
    double uv[2], P[3], Su[3], Sv[3], N[3];
    ks_spoint t[3];
    ks_srfd d;
    void init(ks_surface *srf, const double *at, ks_mmbox *lim)
    {
        uv[0] = at[0], uv[1] = at[1];
        ks_set_sp1(&t[0], &t[1], &t[2], P, Su, Sv);
        ks_set_srfdat(srf, uv, P, Su, Sv, N, &t[0], lim, &d);
        if (ks_get_srf_type(srf) == KS_PLANE)
            ks_srfd_init_pl(&d);
    }
};

// One bispan pair's run first .. last fitted into a twin pair of edges in
// two lone records; false without records when the fit fails twice, with
// *err set when memory is refused.
bool piece_tedls(ks_face *fA, ks_face *fB, ks_biply *patchA, ks_biply *patchB, ks_xssd *first,
                 ks_xssd *last, double tol, KS_TEDL **ra, KS_TEDL **rb, int *err)
{
    *ra = *rb = nullptr;
    ks_surface *SA = fA->srf, *SB = fB->srf;
    double dA[4], dB[4];
    if (ks_domain(ob(SA), dA) != 0 || ks_domain(ob(SB), dB) != 0)
        return false;
    // ks_domain gives both low values first: {0, 1, 2, 5} means u in 0..2 and v in 1..5, so lo is
    // {0, 1} and hi is {2, 5}. The limit boxes point into these arrays, which therefore stay in
    // scope for the fit.
    double lo[2][2] = {{dA[0], dA[1]}, {dB[0], dB[1]}}, hi[2][2] = {{dA[2], dA[3]}, {dB[2], dB[3]}};
    ks_mmbox limA{lo[0], hi[0]}, limB{lo[1], hi[1]};
    SurfaceData sa, sb;
    sa.init(SA, first->a.pV, &limA);
    sb.init(SB, first->b.pV, &limB);
    ks_surface *bezA = ks_Bez_biply(patchA), *bezB = ks_Bez_biply(patchB);
    // The power forms are only asked for and tested here, not used directly. A null from any of
    // the four calls is reported through *err, unlike a fit that fails.
    if (!bezA || !bezB || !ks_pow_biply(patchA) || !ks_pow_biply(patchB)) {
        *err = 1;
        return false;
    }
    ks_curve *c = nullptr, *a = nullptr, *b = nullptr;
    double d3 = 0.0, da = 0.0, db = 0.0;
    int ok = ks_xff_fit_piece(&sa.d, &sb.d, bezA, bezB, tol, first, last, &c, &a, &b, &d3, &da, &db);
    if (!ok) {
        // Once more on the patches alone, limited to their corners.
        double pa[4], pb[4];
        if (ks_domain(ob(bezA), pa) != 0 || ks_domain(ob(bezB), pb) != 0)
            return false;
        double plo[2][2] = {{pa[0], pa[1]}, {pb[0], pb[1]}}, phi[2][2] = {{pa[2], pa[3]}, {pb[2], pb[3]}};
        ks_mmbox pA{plo[0], phi[0]}, pB{plo[1], phi[1]};
        sa.d.srf = bezA;
        sb.d.srf = bezB;
        // The limits shrink from the whole surface to the patch. pA and pB end with this block, so
        // sa and sb must not be used after it.
        sa.d.aux = &pA;
        sb.d.aux = &pB;
        ok = ks_xff_fit_piece(&sa.d, &sb.d, nullptr, nullptr, tol, first, last, &c, &a, &b, &d3, &da, &db);
        if (!ok)
            return false;
    }
    ks_tedge *eA = ks_bld_te(nullptr, nullptr, nullptr, c, d3, 0, 0, 0, a, da, nullptr);
    if (!eA) {
        drop(&c), drop(&a), drop(&b);
        *err = 1;
        return false;
    }
    // No 3-D curve is passed, since eA already owns c. From here c and a go with eA, and only b is
    // still loose if this call fails.
    ks_tedge *eB = ks_bld_te(nullptr, nullptr, nullptr, nullptr, d3, 0, 0, 0, b, db, eA);
    if (!eB) {
        drop(&b);
        ks_db_te(&eA);
        *err = 1;
        return false;
    }
    *ra = ks_bld_tedl_data(nullptr, nullptr, first->V_id, last->V_id, eA, first->ss_tan, last->ss_tan, 1, -1);
    *rb = *ra ? ks_bld_tedl_data(nullptr, nullptr, first->V_id, last->V_id, eB, first->ss_tan, last->ss_tan, -1, 1)
              : nullptr;
    if (!*ra || !*rb) {
        if (*ra)
            ks_db_tedl_one(ra); // takes eA; eB keeps the 3-D curve
        else
            ks_db_te(&eA);
        ks_db_te(&eB);
        *err = 1;
        return false;
    }
    return true;
}

// *acc + *piece as one spline curve in *acc (piece consumed); false when
// memory is refused (both kept as they were, the piece still separate).
bool join_curves(ks_curve **acc, ks_curve **piece)
{
    if (!*piece)
        return true;
    if (!*acc) {
        *acc = *piece;
        *piece = nullptr;
        return true;
    }
    // The piece is shifted to start where *acc ends, keeping its length: *acc on 0..2 and a piece
    // on 1..4 put the piece on 2..5. Curves of a twin pair that share a range before the join
    // therefore still share it afterwards.
    double a[2], p[2];
    if (ks_domain(ob(*acc), a) == 0 && ks_domain(ob(*piece), p) == 0)
        ks_crv_chv_ln(*piece, a[1], a[1] + (p[1] - p[0]));
    ks_crv_combine(*acc, *piece);
    drop(piece);
    // The combined curve is rebuilt as a new record holding one spline, so a pointer to the old
    // *acc is stale after success.
    ks_spline *bs = ks_bs_crv(*acc);
    if (!bs)
        return false;
    ks_curve *one = ks_crv_bs(bs);
    if (!one) {
        ks_spline *s = bs;
        ks_delete(reinterpret_cast<ks_ob **>(&s));
        return false;
    }
    drop(acc);
    *acc = one;
    return true;
}

// Appends the lone pair (na, nb) to the accumulated lone pair (*aa, *ab);
// the new records are freed.  false when memory is refused (*err set).
bool tedl_join(KS_TEDL **aa, KS_TEDL **na, KS_TEDL **ab, KS_TEDL **nb, int *err)
{
    if (!*aa) {
        *aa = *na, *ab = *nb;
        *na = *nb = nullptr;
        return true;
    }
    ks_tedge *A = (*aa)->te, *B = (*ab)->te, *nA = (*na)->te, *nB = (*nb)->te;
    if (!join_curves(&A->edge, &nA->edge) || !join_curves(&A->pedge, &nA->pedge) ||
        !join_curves(&B->pedge, &nB->pedge)) {
        *err = 1;
        return false;
    }
    // The joined edge is only as good as its worst piece: tolerances 0.001 and 0.003 give 0.003.
    A->e_tol = std::max(A->e_tol, nA->e_tol);
    B->e_tol = std::max(B->e_tol, nB->e_tol);
    A->pe_tol = std::max(A->pe_tol, nA->pe_tol);
    B->pe_tol = std::max(B->pe_tol, nB->pe_tol);
    A->twin = B;
    B->twin = A;
    (*aa)->V_id1 = (*ab)->V_id1 = (*na)->V_id1;
    (*aa)->ff_tan1 = (*ab)->ff_tan1 = (*na)->ff_tan1;
    // The curves have already moved into the accumulated pair, so only the emptied records go. The
    // pair keeps its first start vertex and takes its end vertex from the new piece.
    ks_db_tedl_one(na);
    ks_db_tedl_one(nb);
    return true;
}

void drop_pair(KS_TEDL **a, KS_TEDL **b)
{
    ks_db_tedl_one(a);
    ks_db_tedl_one(b);
}

// One point segment into a lone twin pair of records (both null when it
// yields none).  false only when memory is refused (*err set).
bool pseg_tedls(ks_face *fA, ks_face *fB, ks_Hspsp *ctx, ks_xss_ptseg *ps, double tol, KS_TEDL **ra,
                KS_TEDL **rb, int *err)
{
    *ra = *rb = nullptr;
    ks_xssd *x0 = ps->xssd0;
    // An edge needs two distinct points; a segment that starts and ends on the same record yields
    // nothing, without error.
    if (!x0 || !x0->next || x0->next == x0 || x0 == ps->xssd1)
        return true;
    KS_TEDL *aa = nullptr, *ab = nullptr;
    ks_xssd *s = x0;
    for (;;) {
        ks_snode *nA = node_of_A(s), *nB = node_of_B(s);
        ks_xssd *e = s;
        // A run grows while both nodes stay the same. If p0..p3 lie on one patch pair and p4..p6
        // on the next, the pieces are p0..p3 and p4..p6. Nothing is fitted between p3 and p4, so
        // the join relies on them marking the same place on the curve.
        while (nA && nB && e != ps->xssd1 && e->next && e->next != x0 && node_of_A(e->next) == nA &&
               node_of_B(e->next) == nB)
            e = e->next;
        if (e == s) {
            // A run of one point: nothing before it, no edge; after a piece
            // the walk goes on from the point after it.
            if (!aa)
                return true;
        } else {
            ks_xss_tnode *LA = ks_xss_tree_find_Anode(ctx->treeA, nA, nullptr);
            ks_xss_tnode *LB = ks_xss_tree_find_Anode(ctx->treeB, nB, nullptr);
            KS_TEDL *na = nullptr, *nb = nullptr;
            if (!LA || !LB || !LA->bsp || !LB->bsp ||
                !piece_tedls(fA, fB, LA->bsp, LB->bsp, s, e, tol, &na, &nb, err)) {
                // One piece that cannot be fitted discards the whole segment, earlier pieces
                // included. *err then tells a failed fit (true, the next segment follows) from an
                // error (false), so it must be 0 on entry.
                drop_pair(&aa, &ab);
                return !*err;
            }
            if (!tedl_join(&aa, &na, &ab, &nb, err)) {
                drop_pair(&na, &nb);
                drop_pair(&aa, &ab);
                return false;
            }
        }
        // The walk stops at the segment's last point, at the end of an open chain, or on coming
        // back round to the first point.
        if (e == ps->xssd1 || !e->next || e->next == x0)
            break;
        s = e->next;
    }
    *ra = aa, *rb = ab;
    return true;
}

void append_ring(KS_TEDL **ring, KS_TEDL *d)
{
    if (!*ring) {
        d->next = d->prev = d;
        *ring = d;
        return;
    }
    // The head's prev is the tail, so the record goes in last and both rings keep the order of the
    // segments.
    d->next = *ring;
    d->prev = (*ring)->prev;
    (*ring)->prev->next = d;
    (*ring)->prev = d;
}

void merge_splines(ks_curve *c)
{
    if (!c)
        return;
    double d[2];
    if (ks_domain(ob(c), d) == 0)
        ks_crv_bs_merge(d[0], c);
    if (c->bs0) {
        ks_spline *bs = c->bs0;
        do {
            ks_set_form_bs_invalid(bs);
            bs = bs->next;
        } while (bs && bs != c->bs0);
    }
    // Merging can change the splines, so the stored forms of the splines and the curve are marked
    // invalid before the curve's form is worked out again.
    ks_set_form_crv_invalid(c);
    ks_set_form_crv(c);
}

// Walks both rings in step, relying on equal length. Face B's edge has no 3-D curve, so three
// curves are merged for each pair.
void tedls_mrg(KS_TEDL *ringA, KS_TEDL *ringB)
{
    if (!ringA || !ringB)
        return;
    KS_TEDL *a = ringA, *b = ringB;
    do {
        merge_splines(a->te->edge);
        merge_splines(a->te->pedge);
        merge_splines(b->te->pedge);
        a = a->next, b = b->next;
    } while (a != ringA && b != ringB);
}

} // namespace

extern "C" int ks_xff_te_psegs(ks_face *fA, ks_face *fB, ks_Hspsp *ctx, KS_XSS_HEADER *segs, KS_TEDL **nteA,
                               KS_TEDL **nteB, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    // With no segments the output rings are left untouched, so the caller must have set them
    // beforehand.
    if (!segs || !segs->pseg0)
        return 0;
    if (!fA || !fB || !fA->srf || !fB->srf || !ctx || !nteA || !nteB) {
        *err = 1;
        return 0;
    }
    // The caller's curve segments are freed here; only the point segments are used from now on.
    ks_db_xss_crvsegl(&segs->cseg0);
    *nteA = *nteB = nullptr;
    ks_surface *S[2] = {fA->srf, fB->srf};
    int forms[2][2];
    // The change is made in the faces' own surfaces, so later failures break out of the loop below
    // instead of returning, to reach the restoring step.
    for (int k = 0; k < 2; ++k) {
        forms[k][0] = S[k]->formu, forms[k][1] = S[k]->formv;
        if (S[k]->formu == 2)
            S[k]->formu = 1;
        if (S[k]->formv == 2)
            S[k]->formv = 1;
    }
    int made = 0;
    ks_xss_ptseg *ps = segs->pseg0;
    do {
        KS_TEDL *a = nullptr, *b = nullptr;
        if (!pseg_tedls(fA, fB, ctx, ps, segs->ftol, &a, &b, err))
            break;
        if (a && b) {
            append_ring(nteA, a);
            append_ring(nteB, b);
            ++made;
        }
        ps = ps->next;
    } while (ps && ps != segs->pseg0);
    // After an error the pairs already made stay in the rings, unmerged, for the caller to free,
    // and the count still includes them.
    if (!*err) {
        if (!made) {
            ks_db_tedl(nteA);
            ks_db_tedl(nteB);
            *nteA = *nteB = nullptr;
        } else {
            tedls_mrg(*nteA, *nteB);
        }
    }
    for (int k = 0; k < 2; ++k)
        S[k]->formu = forms[k][0], S[k]->formv = forms[k][1];
    return made;
}
