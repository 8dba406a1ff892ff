// The section of one face of a sliced shell with the cutting face, the
// moving of section ends onto the height, and the regrouping of the
// section pieces into chains.
#include <cmath>
#include <cstddef>

#include "boolean/face_face/face_intersection_driver.h"
#include "topology/edits/face_shell_edits.h"
#include "topology/records/new_edge_records.h"
#include "boolean/shell_ops/trimmed_face_intersection.h"
#include "boolean/slicing/shell_slicing_internal.h"
#include "curve/editing/curve_edit.h"
#include "curve/records/curve_list_append.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/records/spline_records.h"
#include "curve_intersect/curve_curve/crossing_cleanup.h"
#include "topology/crossings/face_edge_records.h"
#include "eval/curve_eval.h"
#include "eval/knot_insertion.h"
#include "eval/spline_knots.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "topology/records/topology_builders.h"
#include "topology/splitting/curve_imprinting.h"

namespace {

ks_ob *ob(void *p) { return static_cast<ks_ob *>(p); }

double dist(const double *a, const double *b, int dim)
{
    double s = 0;
    for (int i = 0; i < dim; ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// Reads the parameter range from the first and last domain nodes. On false, a and b are left
// unset.
bool bs_domain(const ks_spline *bs, double *a, double *b)
{
    if (!bs || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
        return false;
    *a = *bs->node0->t;
    *b = *bs->noden->t;
    return true;
}

void delete_spline(ks_spline *bs)
{
    ks_ob *o = ob(bs);
    if (o)
        ks_delete(&o);
}

// Unlinks bs from its ring, leaving it a ring of one.
void unlink_spline(ks_spline *bs)
{
    if (bs->next == bs)
        return;
    bs->prev->next = bs->next;
    bs->next->prev = bs->prev;
    bs->next = bs->prev = bs;
}

// Frees every spline of the ring at bs.
void free_ring(ks_spline *bs)
{
    while (bs) {
        // The successor is read before unlinking, because unlinking makes bs point to itself. The
        // last spline of the ring gives null and ends the loop.
        ks_spline *next = bs->next == bs ? nullptr : bs->next;
        unlink_spline(bs);
        delete_spline(bs);
        bs = next;
    }
}

// Links the lone spline s in front of the ring's first spline head (at the
// ring's end).
void link_before(ks_spline *head, ks_spline *s)
{
    // In a ring of one, last is head itself and the same four assignments still hold. The links of
    // s are overwritten, so s must not be part of another ring.
    ks_spline *last = head->prev;
    last->next = s;
    s->prev = last;
    s->next = head;
    head->prev = s;
}

// The point of a one-parameter object at the start (end 0) or end of
// [a, b].
bool end_point(ks_ob *o, double a, double b, int end, double *P)
{
    return ks_eval_crv_0(end ? b : a, o, P) >= 0;
}

void clear_refs(KS_TEDL *r)
{
    r->V_id0 = r->V_id1 = 0;
    r->eonf0 = r->eonf1 = 0;
    r->ff_tan0 = r->ff_tan1 = 0;
    r->lhs = r->rhs = 0;
    r->ote0 = r->ote1 = nullptr;
    r->pe_t0 = r->t0 = r->tw_t0 = r->pe_t1 = r->t1 = r->tw_t1 = 0;
    r->tw_uv0[0] = r->tw_uv0[1] = r->tw_uv1[0] = r->tw_uv1[1] = 0;
}

// Gives rec's edge the 3-D curve in (x, y) as its parameter-space curve.
bool pedge_from_edge(ks_tedge *te)
{
    // The new curve is complete before the old one is freed, so on a refusal te keeps the pedge it
    // had.
    ks_curve *p = ks_crv_copy(te->edge, nullptr);
    if (!p)
        return false;
    if (ks_crv_dim_down(p, 2) != 0) {
        ks_db_crv(&p);
        return false;
    }
    if (te->pedge)
        ks_db_crv(&te->pedge);
    te->pedge = p;
    return true;
}

// Makes crv one spline in place; false when that is refused or pieces stay
// apart.
bool make_one_spline(ks_curve *crv)
{
    // The joined spline is built apart from crv, and the old ring is freed only when exactly one
    // spline came out. On false, crv is unchanged.
    if (crv->nbs == 1)
        return true;
    ks_spline *bs = ks_bs_crv(crv);
    if (!bs)
        return false;
    if (bs->next != bs) {
        free_ring(bs);
        return false;
    }
    free_ring(crv->bs0);
    crv->bs0 = crv->bs = nullptr;
    crv->nbs = 0;
    ks_crv_app_bs(crv, bs);
    // The stored box belongs to the former splines and has to be worked out again.
    ks_boxdel(ob(crv));
    return true;
}

// Sets every control point's z to z.
void flatten_to(ks_curve *c, double z)
{
    ks_spline *bs = c->bs0;
    if (!bs)
        return;
    do {
        // A rational point stores its coordinates multiplied by the weight, so height 5 with
        // weight 2 is stored as 10. Nodes without a control point are passed over.
        for (ks_cnode *nd = bs->node0; nd; nd = nd->next)
            if (nd->Pw && bs->dim >= 3)
                nd->Pw[2] = bs->rat == -1 ? z * nd->Pw[bs->dim] : z;
        // Data derived from the old control points is dropped here, as is the box, or later
        // queries would still see the old heights.
        ks_sub_str_clr(&bs->sub);
        ks_boxdel(ob(bs));
        bs = bs->next;
    } while (bs != c->bs0);
    ks_boxdel(ob(c));
}

} // namespace

namespace ks_shz {

// Appends rec at the end of the ring and leaves the head where it was, so ks_tedl_pop returns
// records in the order they were pushed. The old links of rec are overwritten; it must not be in
// another ring.
void ks_tedl_push(KS_TEDL **ring, KS_TEDL *rec)
{
    if (!ring || !rec)
        return;
    if (!*ring) {
        rec->next = rec->prev = rec;
        *ring = rec;
        return;
    }
    KS_TEDL *head = *ring, *last = head->prev;
    last->next = rec;
    rec->prev = last;
    rec->next = head;
    head->prev = rec;
}

// Takes the head off the ring and returns it as a ring of one. Callers rely on that: ks_db_tedl on
// the popped record then leaves the remaining records alone.
KS_TEDL *ks_tedl_pop(KS_TEDL **ring)
{
    if (!ring || !*ring)
        return nullptr;
    KS_TEDL *h = *ring;
    if (h->next == h || !h->next) {
        *ring = nullptr;
    } else {
        h->prev->next = h->next;
        h->next->prev = h->prev;
        *ring = h->next;
    }
    h->next = h->prev = h;
    return h;
}

// Adds up n chords between points at equal parameter steps, which can only fall short of the true
// length. For a unit circle run at even speed, n = 10 gives about 6.18 instead of 6.28. Returns -1
// on bad input or a failed evaluation.
double ks_crv_poly_len(ks_curve *crv, int n)
{
    double dom[2];
    if (!crv || n < 1 || ks_dom_def_crv(crv, dom) != 0)
        return -1;
    double P[3], Q[3], len = 0;
    const int dim = crv->dim;
    // The point buffers hold three coordinates, so higher dimensions are refused.
    if (dim < 1 || dim > 3 || ks_eval_crv_0(dom[0], ob(crv), P) < 0)
        return -1;
    for (int i = 1; i <= n; ++i) {
        // The last sample uses dom[1] itself, since the computed value could round to just outside
        // the domain.
        const double t = i == n ? dom[1] : dom[0] + (dom[1] - dom[0]) * i / n;
        if (ks_eval_crv_0(t, ob(crv), Q) < 0)
            return -1;
        len += dist(P, Q, dim);
        for (int k = 0; k < dim; ++k)
            P[k] = Q[k];
    }
    return len;
}

// Moves the start (end 0) or the end of the spline to P by replacing one control point, while the
// weight stays as it is. Returns 0 when done and -1 when refused.
int ks_bs_end_to_pt(ks_spline *bs, int end, const double *P)
{
    if (!bs || !P || !bs->node0 || !bs->noden)
        return -1;
    for (int i = 0; i < bs->dim; ++i)
        if (!std::isfinite(P[i]))
            return -1;
    // The end is clamped first, so that the curve passes through its end control point and moving
    // that point moves the end exactly.
    if (ks_bs_mek(bs, end ? 1 : -1) != 0)
        return -1;
    // Localise the move: a knot near the moved end inside the end span.
    double a = *bs->node0->t, b = *bs->noden->t;
    // Finds the nearest different knot inside the moved end, skipping repeated ones, so that a and
    // b enclose just the end span.
    if (end) {
        for (ks_cnode *nd = bs->noden; nd && nd->t; nd = nd->prev)
            if (*nd->t < b) {
                a = *nd->t;
                break;
            }
    } else {
        for (ks_cnode *nd = bs->node0; nd && nd->t; nd = nd->next)
            if (*nd->t > a) {
                b = *nd->t;
                break;
            }
    }
    // The end control point acts only on the last span, so a knot close to the end confines the
    // change. On a single span from 0 to 1 it goes in at 0.9 for the end or 0.1 for the start, and
    // the rest of the curve keeps its shape. Very short spans are left as they are.
    if (b - a > 10 * KS_tol_knot)
        ks_bs_add_kn(end ? a + 0.9 * (b - a) : b - 0.9 * (b - a), 1, bs);
    ks_cnode *nd = bs->node0;
    if (end)
        while (nd->next)
            nd = nd->next;
    if (!nd->Pw)
        return -1;
    for (int i = 0; i < bs->dim; ++i)
        nd->Pw[i] = bs->rat == -1 ? P[i] * nd->Pw[bs->dim] : P[i];
    ks_sub_str_clr(&bs->sub);
    ks_boxdel(ob(bs));
    return 0;
}

// Tells whether the whole edge lies in the band from z - tol to z + tol, judged by its box. With z
// = 10 and tol = 0.01, heights from 9.995 to 10.004 give 1, while an edge that rises to 10.2 gives
// 0.
int al_shz_q_te_at_z(ks_tedge *te, double z, double tol)
{
    ks_curve *c = te_curve(te);
    if (!c || c->dim != 3)
        return 0;
    const ks_mmbox *box = ks_box(ob(c));
    if (!box || !box->min || !box->max)
        return 0;
    return box->min[2] >= z - tol && box->max[2] <= z + tol ? 1 : 0;
}

// Looks for a curve in the list that coincides with crv. The end of crv's domain is used as its
// length, so callers first set the domain to run from 0 to the length.
int al_shz_q_dup(ks_curve *crv, KS_TEDL *list, double tol)
{
    double dom[2];
    if (!crv || !crv->bs0 || !list || ks_dom_def_crv(crv, dom) != 0)
        return 0;
    const double L = dom[1];
    KS_TEDL *r = list;
    do {
        ks_curve *c = te_curve(r->te);
        double d2[2];
        if (c && c->bs0 && c->dim == crv->dim && ks_dom_def_crv(c, d2) == 0) {
            const double M = d2[1];
            // Curves of clearly different size are ruled out before the costlier comparison. With
            // L = 10, only an M between 7.5 and about 13.3 goes on.
            if (L > 0.75 * M && M > 0.75 * L) {
                int err = 0;
                // The allowed distance is at least one percent of L, so a curve of length 10 is
                // compared within 0.1 even if tol is smaller. Only the first spline of each curve
                // is looked at.
                const int eq = ks_bs_eq_dir_eps(crv->bs0, c->bs0, std::fmax(tol, 0.01 * L), &err);
                if (!err && eq != 0)
                    return 1;
            }
        }
        r = r->next;
    } while (r && r != list);
    return 0;
}

// Seeks, from the guess *t, the parameter where the curve reaches height z. Returns 2 if the guess
// is already there, 1 if a better parameter was found and 0 if none was. On 0, neither t nor P is
// changed.
int al_shz_crv_at_z(ks_curve *crv, double z, double *t, double *P)
{
    double dom[2];
    if (!crv || crv->dim != 3 || ks_dom_def_crv(crv, dom) != 0 || !std::isfinite(*t))
        return 0;
    auto clamp = [&](double u) { return u < dom[0] ? dom[0] : (u > dom[1] ? dom[1] : u); };
    double u = clamp(*t), Q[3], D[3];
    if (ks_eval_crv_1(u, ob(crv), Q, D) < 0)
        return 0;
    const double r0 = std::fabs(Q[2] - z);
    if (r0 < 0.1 * KS_tol_dist) {
        *t = u;
        for (int i = 0; i < 3; ++i)
            P[i] = Q[i];
        return 2;
    }
    double r = r0;
    bool ok = false, settled = false;
    for (int k = 0; k < 5; ++k) {
        // Stops when the height is met or when the curve runs level, since dividing by a slope
        // near zero would throw u far away. On a level stretch any gain over the first guess is
        // accepted.
        if (r < KS_tol_mach10 || std::fabs(D[2]) < KS_tol_mach10) {
            ok = r < KS_tol_mach10 || r < 0.1 * KS_tol_dist || r < r0;
            settled = true;
            break;
        }
        // One Newton step on the height, kept inside the domain. At height 5.2 with z = 5 and a
        // slope of 2, u goes down by 0.1.
        u = clamp(u - (Q[2] - z) / D[2]);
        if (ks_eval_crv_1(u, ob(crv), Q, D) < 0)
            return 0;
        r = std::fabs(Q[2] - z);
    }
    // If five steps pass without settling, the point counts only when it is within a tenth of the
    // distance tolerance.
    if (!settled)
        ok = r < 0.1 * KS_tol_dist;
    if (!ok)
        return 0;
    *t = u;
    for (int i = 0; i < 3; ++i)
        P[i] = Q[i];
    return 1;
}

// Moves one end of the record's 3-D curve to the place where the edge it ends on crosses z. That
// edge and its parameter come from the ote and t fields, so this must run before clear_refs.
// Returns -1 only when the curve edit fails.
int al_shz_snap_end(KS_TEDL *rec, double z, int end)
{
    if (!rec || !rec->te || !rec->te->edge)
        return 0;
    ks_tedge *ote = end ? rec->ote1 : rec->ote0;
    ks_curve *c = te_curve(ote);
    if (!c)
        return 0;
    double t = end ? rec->t1 : rec->t0, P[3];
    // Result 2 is skipped as well as 0: the crossing already lies on the height, so the end stays
    // where it is.
    if (al_shz_crv_at_z(c, z, &t, P) != 1)
        return 0;
    const int rc = ks_crv_mod_soe(rec->te->edge, end, KS_tol_mach10, P);
    return rc < 0 ? -1 : rc;
}

namespace {

// Replaces the 3-D curve of the piece by the same part of the
// intersection curve X when both its ends lie within tol of X at their own
// parameters.  False when memory is refused.
bool exact_part(ks_tedge *te, ks_curve *X, double tol)
{
    // True covers the case where nothing was replaced: a piece that does not fit X keeps its own
    // curve, and that is no error.
    double d[2], dx[2], A[3], B[3], XA[3], XB[3];
    if (!te->edge || ks_dom_def_crv(te->edge, d) != 0 || ks_dom_def_crv(X, dx) != 0)
        return true;
    // The piece's parameters are used directly on X, so its range must lie inside the range of X
    // and must not be empty.
    if (d[0] < dx[0] - KS_tol_knot || d[1] > dx[1] + KS_tol_knot || !(d[0] < d[1]))
        return true;
    if (ks_eval_crv_0(d[0], ob(te->edge), A) < 0 || ks_eval_crv_0(d[1], ob(te->edge), B) < 0 ||
        ks_eval_crv_0(d[0], ob(X), XA) < 0 || ks_eval_crv_0(d[1], ob(X), XB) < 0)
        return true;
    if (!(dist(A, XA, 3) <= tol && dist(B, XB, 3) <= tol))
        return true;
    ks_curve *part = ks_crv_trim(X, d[0], d[1]);
    if (!part)
        return false;
    ks_db_crv(&te->edge);
    te->edge = part;
    return true;
}

// A reversed piece gets its 3-D curve reversed, so that the record's ends
// follow the 3-D curve.
void unreverse(ks_tedge *te)
{
    if (te->revedge && te->edge) {
        ks_crv_rev_dir(te->edge);
        te->revedge = 0;
    }
}

// The common end of a kept piece: ends moved onto the height, references
// cleared, the parameter-space curve made the (x, y) of the 3-D curve.
bool finish_piece(KS_TEDL *p, double z)
{
    // The order matters: both snaps read the edge references that clear_refs wipes, and the
    // parameter-space curve is copied last so that it takes over the moved ends.
    if (al_shz_snap_end(p, z, 0) < 0 || al_shz_snap_end(p, z, 1) < 0)
        return false;
    clear_refs(p);
    return pedge_from_edge(p->te);
}

// Treats the pieces of one record pair; false when memory is refused.
bool take_pieces(KS_TEDL **inside, KS_TEDL **along, ks_curve *X, double z, double tol,
                 double tol2, KS_TEDL **out, int *added)
{
    // Every popped record is either pushed to out or freed. On a failure the records not yet
    // popped stay in their rings, and al_shz_face_section frees them.
    while (*inside) {
        KS_TEDL *p = ks_tedl_pop(inside);
        bool ok = p->te && p->te->edge;
        if (ok) {
            // This runs before unreverse and the snapping, while the piece still has the
            // parameters it shares with X.
            ok = exact_part(p->te, X, tol / 2);
            if (ok) {
                unreverse(p->te);
                ok = finish_piece(p, z);
            }
            if (!ok) {
                ks_db_tedl(&p);
                return false;
            }
            ks_tedl_push(out, p);
            ++*added;
        } else {
            ks_db_tedl(&p);
        }
    }
    while (*along) {
        KS_TEDL *p = ks_tedl_pop(along);
        // A piece is dropped if an edge it ends on is unknown or lies at the height itself. Edges
        // at the height are recorded by edges_at_height instead.
        bool keep = p->te && p->te->edge && p->ote0 && p->ote1 &&
                    !al_shz_q_te_at_z(p->ote0, z, tol) && !al_shz_q_te_at_z(p->ote1, z, tol);
        if (keep) {
            unreverse(p->te);
            // al_shz_q_dup compares only the first spline of a curve, so the piece must be a
            // single one.
            if (!make_one_spline(p->te->edge)) {
                ks_db_tedl(&p);
                return false;
            }
            const double L = ks_crv_poly_len(p->te->edge, 10);
            keep = L > tol2;
            if (keep) {
                // Makes the end of the domain equal to the length, which is how al_shz_q_dup reads
                // it.
                ks_crv_chv_ln(p->te->edge, 0.0, L);
                keep = !*out || !al_shz_q_dup(p->te->edge, *out, tol2);
            }
        }
        if (!keep) {
            ks_db_tedl(&p);
            continue;
        }
        if (!finish_piece(p, z)) {
            ks_db_tedl(&p);
            return false;
        }
        ks_tedl_push(out, p);
        ++*added;
    }
    return true;
}

// A copy of the pcurve of te running with its 3-D curve.
ks_curve *forward_pedge(ks_tedge *te)
{
    ks_curve *c = ks_crv_copy(te->pedge, nullptr);
    if (c && te->revedge)
        ks_crv_rev_dir(c);
    return c;
}

// Records for the face's edges lying at the height; false on refusal.
bool edges_at_height(ks_face *face, double z, double tol, double tol2, KS_TEDL **out, int *added)
{
    ks_boundary *b = face->ob;
    if (!b)
        return true;
    do {
        ks_tedge *te = b->te0;
        if (te) {
            do {
                if (al_shz_q_te_at_z(te, z, tol)) {
                    // A copy is used because the curve is joined, given a new domain and flattened
                    // below, while the shell's own edge must not change.
                    ks_curve *c = ks_crv_copy(te_curve(te), nullptr);
                    if (!c || !make_one_spline(c)) {
                        if (c)
                            ks_db_crv(&c);
                        return false;
                    }
                    const double L = ks_crv_poly_len(c, 10);
                    if (L > 0) {
                        ks_crv_chv_ln(c, 0.0, L);
                        // The edge was accepted anywhere within tol of the height; this puts it
                        // exactly at z.
                        flatten_to(c, z);
                    }
                    // Two faces that share an edge at the height both offer it. The records in
                    // *out carry over from face to face, so the second offer is recognised here
                    // and dropped. An edge of no length, or one that could not be measured, is
                    // dropped too.
                    if (!(L > 0) || (*out && al_shz_q_dup(c, *out, tol2))) {
                        ks_db_crv(&c);
                    } else {
                        ks_tedge *ne = ks_bld_te(nullptr, nullptr, nullptr, c, tol, 0, -1, 0,
                                                 nullptr, tol, nullptr);
                        if (!ne) {
                            ks_db_crv(&c);
                            return false;
                        }
                        // ne holds c by now, so if either of these two steps fails, freeing ne is
                        // enough.
                        KS_TEDL *r = pedge_from_edge(ne)
                                         ? ks_bld_tedl_data(nullptr, nullptr, 0, 0, ne, 0, 0, 0, 0)
                                         : nullptr;
                        if (!r) {
                            ks_db_te(&ne);
                            return false;
                        }
                        ks_tedl_push(out, r);
                        ++*added;
                    }
                }
                te = te->next;
            } while (te && te != b->te0);
        }
        b = b->next;
    } while (b && b != face->ob);
    return true;
}

} // namespace

// Intersects the face's whole surface with the cutting face, trims the resulting curves to the
// face, and appends the pieces to *out. Returns the number of records added, 0 if there are none,
// or -1 on failure; records added earlier stay in *out for the caller to free.
int al_shz_face_section(ks_face *face, al_shz_ctx *ctx, double z, double tol, double tol2,
                        KS_TEDL **out)
{
    if (!face || !face->srf || !ctx || !ctx->plane || !out)
        return -1;
    int added = 0;
    ks_face *tmp = ks_face_srf(face->srf);
    if (!tmp)
        return -1;
    tmp->flipnorm = face->flipnorm;
    KS_XFF_HEADER *h = ks_bld_ffxh(tmp, ctx->plane, nullptr, nullptr, tol);
    bool ok = h != nullptr;
    int err = 0;
    if (ok) {
        ks_x_fac_fac_eps(h, &err);
        ok = err == 0;
    }
    if (ok && h->nteAdp && h->nteBdp) {
        // The two rings are walked in step: a supplies the 3-D curve and the parameter-space curve
        // on the surface, b the one on the cutting face. Curves whose tolerances reach tol2 are
        // passed over without an error.
        KS_TEDL *a = h->nteAdp, *b = h->nteBdp;
        do {
            ks_curve *X = te_curve(a->te);
            if (X && a->te->pedge && b->te && b->te->pedge && a->te->e_tol < tol2 &&
                a->te->pe_tol < tol2 && b->te->pe_tol < tol2) {
                ks_curve *pa = forward_pedge(a->te), *pb = forward_pedge(b->te);
                ok = pa && pb;
                KS_TEDL *inside = nullptr, *along = nullptr;
                int status = 0;
                if (ok)
                    ks_3cvs_to_fa_tedls(face, ctx->plane, X, pa, pb, KS_tol_dist, &inside, &along,
                                        &status);
                // Nothing made at all with a problem reported: the cut was
                // refused memory (a piece that merely failed to imprint
                // leaves the others).
                if (ok && status && !inside && !along)
                    ok = false;
                if (pa)
                    ks_db_crv(&pa);
                if (pb)
                    ks_db_crv(&pb);
                if (ok)
                    ok = take_pieces(&inside, &along, X, z, tol, tol2, out, &added);
                if (inside)
                    ks_db_tedl(&inside);
                if (along)
                    ks_db_tedl(&along);
            }
            a = a->next;
            b = b->next;
        } while (ok && a && b && a != h->nteAdp && b != h->nteBdp);
    }
    if (h)
        ks_db_ffxh(&h);
    tmp->srf = nullptr; // the surface stays the face's
    ks_db_face(&tmp);
    // The edges come after the intersection pieces, so the duplicate check can compare them with
    // what this face has already added.
    if (ok)
        ok = edges_at_height(face, z, tol, tol2, out, &added);
    return ok ? added : -1;
}

// Takes the splines out of crv, leaving it empty, and joins those that meet end to start within
// tol into one curve per chain. On failure the chains finished so far stay in *list, and the
// caller frees them.
int al_shz_chains(ks_curve *crv, double tol, ks_crvs_list **list)
{
    if (!crv || !list)
        return -1;
    if (!*list) {
        *list = ks_bld_crvl(nullptr);
        if (!*list)
            return -1;
    }
    if (!crv->bs0)
        return 0;
    // Take the splines over as lone splines.
    const long long n = crv->nbs;
    // Keeps the byte count of the pool from overflowing and turns away a count below one.
    if (n < 1 || static_cast<unsigned long long>(n) > static_cast<size_t>(-1) / sizeof(ks_spline *))
        return -1;
    ks_spline **pool = static_cast<ks_spline **>(ks_al_mem(static_cast<size_t>(n) * sizeof(ks_spline *)));
    if (!pool)
        return -1;
    long long left = 0;
    {
        // crv is emptied before the ring is taken apart, so that the splines do not have two
        // owners.
        ks_spline *bs = crv->bs0;
        crv->bs0 = crv->bs = nullptr;
        crv->nbs = 0;
        ks_boxdel(ob(crv));
        while (bs) {
            ks_spline *next = bs->next == bs ? nullptr : bs->next;
            unlink_spline(bs);
            if (left < n)
                pool[left++] = bs;
            else
                delete_spline(bs);
            bs = next;
        }
    }
    const int dim = pool[0]->dim;
    bool ok = true;
    while (left > 0 && ok) {
        ks_spline *head = pool[--left];
        double s0[3], e0[3], a, b;
        bool grown = true;
        // Each join changes an end of the chain, so both ends are evaluated again and the pool is
        // searched from the beginning. The chain is finished when a full search adds nothing.
        while (grown && ok) {
            grown = false;
            ks_spline *last = head->prev;
            double ha, hb, la, lb;
            // An end that cannot be evaluated (work memory refused) fails
            // the regrouping rather than cutting a chain short.
            if (!bs_domain(head, &ha, &hb) || !bs_domain(last, &la, &lb) ||
                !end_point(ob(head), ha, hb, 0, s0) || !end_point(ob(last), la, lb, 1, e0)) {
                ok = false;
                break;
            }
            for (long long k = 0; k < left && !grown; ++k) {
                ks_spline *s = pool[k];
                double P[3], Q[3];
                if (!bs_domain(s, &a, &b) || !end_point(ob(s), a, b, 0, P) ||
                    !end_point(ob(s), a, b, 1, Q)) {
                    ok = false;
                    break;
                }
                // Splines are not reversed: one joins only if its start meets the chain's end or
                // its end meets the chain's start. With tol 0.01, a chain ending at (5, 0) takes a
                // piece starting at (5.004, 0), whose start is then moved to (5, 0).
                if (dist(P, e0, dim) <= tol) {
                    if (dist(P, e0, dim) > KS_tol_mach10 && ks_bs_end_to_pt(s, 0, e0) != 0)
                        ok = false;
                    // s is linked even when moving its end failed. It leaves the pool below in
                    // either case, so free_ring(head) frees it once and the final pool cleanup
                    // does not meet it.
                    link_before(head, s);
                } else if (dist(Q, s0, dim) <= tol) {
                    if (dist(Q, s0, dim) > KS_tol_mach10 && ks_bs_end_to_pt(s, 1, s0) != 0)
                        ok = false;
                    // In a ring, the place before head is also the end. Making s the new head
                    // turns that place into the front of the chain.
                    link_before(head, s);
                    head = s;
                } else {
                    continue;
                }
                // The last pool entry fills the gap. Nothing is missed by this, because grown ends
                // the search and the next one starts at 0.
                pool[k] = pool[--left];
                grown = true;
            }
        }
        ks_curve *c = ok ? ks_crv_bs(head) : nullptr;
        if (!ok) {
            free_ring(head);
            break;
        }
        if (!c) {
            free_ring(head);
            ok = false;
            break;
        }
        ks_crv_bs_merge(0.0, c);
        const int before = (*list)->n;
        ks_crvl_app_crv(*list, c);
        if ((*list)->n == before) {
            ks_db_crv(&c);
            ok = false;
        }
    }
    // Splines are left here only after a failure; otherwise the pool has been used up.
    for (long long k = 0; k < left; ++k)
        delete_spline(pool[k]);
    ks_dal_mem(reinterpret_cast<void **>(&pool), static_cast<size_t>(n) * sizeof(ks_spline *));
    return ok ? 0 : -1;
}

} // namespace ks_shz
