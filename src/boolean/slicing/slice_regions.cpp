// One slice of a shell: the cutting face split along the section chains,
// its pieces peeled into material regions, the open curves of its slots,
// and the optional polylines of the result curves.
#include <cmath>
#include <cstddef>

#include "topology/records/face_copy.h"
#include "topology/records/new_edge_records.h"
#include "topology/edits/shell_from_face.h"
#include "boolean/shell_ops/shell_connectivity.h"
#include "boolean/slicing/shell_slicing_internal.h"
#include "curve/records/curve_list_append.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/records/spline_records.h"
#include "eval/knot_insertion.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "topology/records/topology_builders.h"
#include "topology/splitting/face_edge_splitting.h"
#include "topology/splitting/face_splitting.h"

namespace {

ks_ob *ob(void *p) { return static_cast<ks_ob *>(p); }

// The faces of the shell's ring, walked with a guard against a broken ring.
template <typename Fn> void for_each_face(ks_shell *sh, Fn fn)
{
    if (!sh || !sh->face0)
        return;
    ks_face *f = sh->face0;
    do {
        // The successor is read before fn runs, so the walk does not read f again afterwards. A
        // null next ends the walk just as coming back to face0 does.
        ks_face *next = f->next;
        fn(f);
        f = next;
    } while (f && f != sh->face0);
}

// Calls fn for every edge of every loop of the face, passing over a loop that has no first edge.
// Unlike for_each_face it reads the next link after fn returns, so fn must leave the edge and its
// links in place.
template <typename Fn> void for_each_edge(ks_face *face, Fn fn)
{
    ks_boundary *b = face->ob;
    if (!b)
        return;
    do {
        ks_tedge *te = b->te0;
        if (te) {
            do {
                fn(te);
                te = te->next;
            } while (te && te != b->te0);
        }
        b = b->next;
    } while (b && b != face->ob);
}

long long faces_in(ks_shell *sh)
{
    long long n = 0;
    for_each_face(sh, [&](ks_face *) { ++n; });
    return n;
}

// Deletes every shell of the ring that holds s.
void delete_shell_ring(ks_shell **s)
{
    if (!*s)
        return;
    ks_shell *r = *s;
    // Neighbours are taken out one at a time until r is alone. Each is made a ring of one before
    // it is deleted, so that the object handed to ks_delete no longer links into the rest of the
    // ring.
    while (r->next && r->next != r) {
        ks_shell *o = r->next;
        o->prev->next = o->next;
        if (o->next)
            o->next->prev = o->prev;
        o->next = o->prev = o;
        ks_ob *x = ob(o);
        ks_delete(&x);
    }
    r->next = r->prev = r;
    ks_ob *x = ob(r);
    ks_delete(&x);
    *s = nullptr;
}

// A fresh copy of the cutting face in a shell of its own.
ks_shell *plane_shell(al_shz_ctx *ctx, ks_face **face)
{
    // The copy keeps ctx->plane whole, because one slice may cut several fresh faces. On success
    // the shell holds the face and *face is only a way to reach it, so callers delete the shell
    // and not the face.
    ks_face *f = ks_face_copy(ctx->plane, 0);
    if (!f)
        return nullptr;
    ks_shell *sh = ks_sh_face(f);
    if (!sh) {
        ks_db_face(&f);
        return nullptr;
    }
    *face = f;
    return sh;
}

// A new section record for the 3-D curve c3 (taken over) at height z with
// its (x, y) as parameter-space curve; null on refusal (c3 then freed).
KS_TEDL *record_of(ks_curve *c3)
{
    // Dropping the copy to two dimensions leaves (x, y), which serves as the curve in the
    // parameters of the cutting face.
    ks_curve *p = ks_crv_copy(c3, nullptr);
    if (!p || ks_crv_dim_down(p, 2) != 0) {
        if (p)
            ks_db_crv(&p);
        ks_db_crv(&c3);
        return nullptr;
    }
    ks_tedge *te = ks_bld_te(nullptr, nullptr, nullptr, c3, KS_tol_dist, 0, -1, 0, p, KS_tol_dist,
                             nullptr);
    if (!te) {
        ks_db_crv(&p);
        ks_db_crv(&c3);
        return nullptr;
    }
    // From here te holds both curves, so a refusal frees te alone. Before that point the two
    // curves had to be freed one by one.
    KS_TEDL *r = ks_bld_tedl_data(nullptr, nullptr, 0, 0, te, 0, 0, 0, 0);
    if (!r)
        ks_db_te(&te);
    return r;
}

// Euclidean coordinates of a control point.
void euclid(const ks_spline *bs, const double *Pw, double *P)
{
    // With rat -1 the coordinates are stored multiplied by the weight, which follows them at index
    // dim. In two dimensions the stored values 4, 6, 2 give the point (2, 3).
    for (int i = 0; i < bs->dim; ++i)
        P[i] = bs->rat == -1 ? Pw[i] / Pw[bs->dim] : Pw[i];
}

// The distinct knots of bs from node0 to noden into a block from ks_al_mem
// (*count of them); null on refusal.
double *distinct_knots(ks_spline *bs, long long *count)
{
    // The first pass counts and the second fills, so the block has exactly the needed size. Equal
    // knots are neighbours and are compared exactly, without a tolerance: 0, 0, 1, 1, 2, 2 gives
    // 0, 1, 2 and a count of 3.
    long long n = 0;
    double last = 0;
    for (ks_cnode *nd = bs->node0;; nd = nd->next) {
        // A chain that breaks off before noden, or a node without a knot, is refused here, which
        // is why the second pass can follow the links unchecked.
        if (!nd || !nd->t)
            return nullptr;
        if (n == 0 || *nd->t != last) {
            ++n;
            last = *nd->t;
        }
        if (nd == bs->noden)
            break;
    }
    double *k = static_cast<double *>(ks_al_mem(static_cast<size_t>(n) * sizeof(double)));
    if (!k)
        return nullptr;
    long long i = 0;
    for (ks_cnode *nd = bs->node0;; nd = nd->next) {
        if (i == 0 || *nd->t != k[i - 1])
            k[i++] = *nd->t;
        if (nd == bs->noden)
            break;
    }
    *count = n;
    return k;
}

// Whether bs is in Bezier form: clamped, every inner knot of multiplicity
// m, so that span j has the control points j m .. j m + m.
bool bezier_form(ks_spline *bs, long long spans)
{
    // Only the number of control points is tested. Nodes with a null Pw carry a knot but no point
    // and are not counted. A cubic with 2 spans must have 2 * 3 + 1 = 7 points.
    long long points = 0;
    for (ks_cnode *nd = bs->node0; nd; nd = nd->next)
        if (nd->Pw)
            ++points;
    return points == spans * bs->m + 1;
}

// The pointer is set to null afterwards, so a cleanup path may call this again for the same
// variable and nothing happens.
void free_doubles(double **p, long long n)
{
    if (*p)
        ks_dal_mem(reinterpret_cast<void **>(p), static_cast<size_t>(n) * sizeof(double));
    *p = nullptr;
}

} // namespace

namespace ks_shz {

// Collects the edges whose gcon is -2, joins their curves and appends the result to *list. The
// return value is the number of curves added, 0 if there are none, or -1 on failure.
int al_shz_open_curves(ks_shell *shell, ks_crvs_list **list)
{
    if (!list)
        return -1;
    ks_crvs_list *tmp = ks_bld_crvl(nullptr);
    if (!tmp)
        return -1;
    bool ok = true;
    for_each_face(shell, [&](ks_face *f) {
        for_each_edge(f, [&](ks_tedge *te) {
            if (!ok || te->gcon != -2 || !te->edge)
                return;
            ks_curve *c = ks_crv_copy(te->edge, nullptr);
            // ks_crvl_app_crv is judged by the list's count: if it did not grow, the copy was not
            // taken and still has to be freed here.
            const int before = tmp->n;
            if (c)
                ks_crvl_app_crv(tmp, c);
            if (!c || tmp->n == before) {
                if (c)
                    ks_db_crv(&c);
                ok = false;
            }
        });
    });
    // Finding no open curve is not an error. The caller then gets an empty list instead of null,
    // unless even that list cannot be made.
    if (!ok || tmp->n == 0) {
        ks_db_crvl(&tmp);
        if (ok && !*list)
            *list = ks_bld_crvl(nullptr);
        return ok && *list ? 0 : -1;
    }
    ks_curve *joined = ks_crv_crvl(tmp);
    ks_db_crvl(&tmp);
    if (!joined)
        return -1;
    const int before = *list ? (*list)->n : 0;
    ks_crvs_list *r = ks_crvl_crv(0.0, joined, 1, list);
    ks_db_crv(&joined);
    if (!r)
        return -1;
    // Curves that were in the list before the call are not counted: a list growing from 2 to 5
    // curves returns 3.
    return (*list)->n - before;
}

// Picks the face whose box starts at the smallest x. A piece that encloses the others reaches
// farthest left, which is how al_shz_regions finds the piece outside the section. The first face
// wins a tie, and null comes back when no face has a box.
ks_face *al_shz_leftmost_face(ks_shell *shell)
{
    ks_face *best = nullptr;
    double x = 0;
    for_each_face(shell, [&](ks_face *f) {
        const ks_mmbox *box = ks_box(ob(f));
        if (box && box->min && (!best || box->min[0] < x)) {
            best = f;
            x = box->min[0];
        }
    });
    return best;
}

// Returns 1 if an edge of the face has a curve of its own but no twin, meaning that no face lies
// on its other side. al_shz_peel relies on this turning true for the neighbours of a face it has
// deleted.
int al_shz_q_island(ks_face *face)
{
    int island = 0;
    for_each_edge(face, [&](ks_tedge *te) {
        if (te->edge && !te->twin)
            island = 1;
    });
    return island;
}

// Builds one curve from copies of the loop's edges in loop order. A null result means failure only
// when *failed is set; otherwise the loop simply had no curve to give.
ks_curve *al_shz_loop_curve(ks_boundary *bnd, bool *failed)
{
    ks_curve *acc = nullptr;
    ks_tedge *te = bnd->te0;
    if (!te)
        return nullptr;
    do {
        ks_curve *c3 = te_curve(te);
        // Edges with gcon -2 are the open curves, which al_shz_open_curves gathers separately;
        // they do not belong to the outline of a region.
        if (te->gcon != -2 && c3) {
            ks_curve *c = ks_crv_copy(c3, nullptr);
            if (!c) {
                *failed = true;
                break;
            }
            // A reversed edge runs against its 3-D curve, so the copy is turned to keep the
            // combined pieces running one after another round the loop.
            if (te->revedge)
                ks_crv_rev_dir(c);
            if (!acc) {
                acc = c;
            } else {
                ks_crv_combine(acc, c);
                ks_db_crv(&c);
            }
        }
        te = te->next;
    } while (te && te != bnd->te0);
    // A loop with an edge missing is of no use, so what has been gathered so far is thrown away.
    if (*failed && acc)
        ks_db_crv(&acc);
    if (acc)
        ks_crv_bs_merge(0.0, acc);
    return acc;
}

// Makes one curve per loop of the face, so the list's count is the loop count that al_shz_peel
// adds to n_loops. Loops that give no curve are left out and not counted.
ks_crvs_list *al_shz_region_curves(ks_face *face, bool *failed)
{
    ks_crvs_list *list = ks_bld_crvl(nullptr);
    if (!list) {
        *failed = true;
        return nullptr;
    }
    ks_boundary *b = face->ob;
    if (b) {
        do {
            ks_curve *c = al_shz_loop_curve(b, failed);
            if (*failed)
                break;
            if (c) {
                const int before = list->n;
                ks_crvl_app_crv(list, c);
                if (list->n == before) {
                    ks_db_crv(&c);
                    *failed = true;
                    break;
                }
            }
            b = b->next;
        } while (b && b != face->ob);
    }
    if (*failed)
        ks_db_crvl(&list);
    return list;
}

// Removes the shell's faces layer by layer from the outside. Layers at odd depth are material and
// are recorded as regions; those at even depth are holes and are only deleted. Starting at depth
// 1, a ring with an island in its hole gives the ring (2 loops), then the hole face, then the
// island (1 loop): 2 regions and 3 loops.
int al_shz_peel(ks_shell *shell, int depth, int *n_loops, int *n_regions, ks_list *regions)
{
    const int cap = 100;
    ks_face **level = static_cast<ks_face **>(ks_al_mem(cap * sizeof(ks_face *)));
    if (!level)
        return -1;
    int rc = 0;
    while (shell->face0 && rc == 0) {
        int k = 0;
        // The whole layer is collected before anything is deleted. Deleting during the walk would
        // give the next layer free edges too early, and its faces would be taken at the wrong
        // depth.
        for_each_face(shell, [&](ks_face *f) {
            if (k < cap && al_shz_q_island(f))
                level[k++] = f;
        });
        if (k == 0)
            break; // nothing more can be peeled
        for (int i = 0; i < k && rc == 0; ++i) {
            if (depth % 2 == 1) {
                bool failed = false;
                ks_crvs_list *l = al_shz_region_curves(level[i], &failed);
                if (failed || !l) {
                    rc = -1;
                    break;
                }
                const int before = regions->length;
                const int loops = l->n;
                ks_add_link(regions, ob(l), 1);
                // An unchanged length means the link was not added, so l still belongs to this
                // function. Once added, the region list holds it.
                if (regions->length == before) {
                    ks_db_crvl(&l);
                    rc = -1;
                    break;
                }
                *n_loops += loops;
                ++*n_regions;
            }
        }
        // The layer is deleted even when recording failed. On success this is what exposes the
        // next layer, whose depth then has the other parity.
        for (int i = 0; i < k; ++i)
            ks_db_face(&level[i]);
        ++depth;
    }
    ks_dal_mem(reinterpret_cast<void **>(&level), cap * sizeof(ks_face *));
    return rc;
}

// Turns the divided cutting face into regions, consuming the faces of the shell. A list created
// here stays in *regions on failure, and al_shz_once discards it.
int al_shz_regions(ks_shell *shell, int *n_loops, int *n_regions, ks_list **regions)
{
    if (!*regions) {
        *regions = reinterpret_cast<ks_list *>(ks_create(KS_LIST_ID));
        if (!*regions)
            return -1;
    }
    // The piece outside the section is dropped first, so that the outermost material faces get
    // free edges and count as depth 1. A lone face is kept, since nothing would be left without
    // it.
    if (faces_in(shell) > 1) {
        ks_face *outside = al_shz_leftmost_face(shell);
        if (outside)
            ks_db_face(&outside);
    }
    // Without the outside piece the remaining faces may fall into separate groups. The call
    // returns their number, and the groups are then read as shells along the ring starting at
    // shell.
    const int n = ks_sh_conn_comp(shell);
    if (n < 0)
        return -1;
    // The walk is bounded by n because the shells may be linked in a ring. Each component starts
    // again at depth 1, as its outermost faces lay against the outside piece.
    ks_shell *s = shell;
    for (int i = 0; i < n && s; ++i, s = s->next)
        if (al_shz_peel(s, 1, n_loops, n_regions, *regions) != 0)
            return -1;
    return 0;
}

// Tests in x and y only whether the control points P[0] to P[m] stay close to the chord. A point
// must be within tol and also within ratio times the chord length. With a chord of 10, tol 0.1 and
// ratio 0.001, a point 0.05 away passes the first limit but fails the second, which is 0.01.
int al_shz_q_span_flat(const double *const *P, int m, double tol, double ratio)
{
    const double *A = P[0], *B = P[m];
    const double dx = B[0] - A[0], dy = B[1] - A[1];
    const double len = std::sqrt(dx * dx + dy * dy);
    // A chord this short has no dependable direction, so every point must lie near both ends
    // instead. This also keeps a closed span, whose ends coincide, from passing as flat.
    if (len < std::fmax(tol, KS_tol_dist)) {
        for (int k = 0; k <= m; ++k) {
            const double a = std::hypot(P[k][0] - A[0], P[k][1] - A[1]);
            const double b = std::hypot(P[k][0] - B[0], P[k][1] - B[1]);
            // Written as a negated test so that a NaN distance counts as not flat.
            if (!(a <= tol && b <= tol))
                return 0;
        }
        return 1;
    }
    for (int k = 1; k < m; ++k) {
        double s = ((P[k][0] - A[0]) * dx + (P[k][1] - A[1]) * dy) / (len * len);
        // Clamping measures a point beyond the chord from the nearer end. For a chord from x = 0
        // to 10, a point at x = 12 has s = 1.2, becomes 1, and is 2 away instead of 0.
        s = s < 0 ? 0 : (s > 1 ? 1 : s);
        const double d = std::hypot(P[k][0] - (A[0] + s * dx), P[k][1] - (A[1] + s * dy));
        if (!(d <= tol && d <= ratio * len))
            return 0;
    }
    return 1;
}

// Returns a new degree 1 curve through points of crv, or null on refusal; crv itself stays
// unchanged. Spans that are not flat are halved for at most n rounds, so with n = 5 one span ends
// as at most 32 segments.
ks_curve *al_shz_polyline(ks_curve *crv, double tol, double ratio, int n)
{
    if (!crv || !crv->bs0)
        return nullptr;
    // A single non-rational spline of degree 1 is already a polyline, so a plain copy is enough.
    if (crv->nbs == 1 && crv->bs0->m == 1 && crv->bs0->rat == 0)
        return ks_crv_copy(crv, nullptr);
    // The spline is separate from those of crv, so the knots inserted below do not alter the
    // input.
    ks_spline *bs = ks_bs_crv(crv);
    if (!bs)
        return nullptr;
    ks_curve *work = ks_crv_bs(bs);
    if (!work) {
        while (bs) {
            ks_spline *next = bs->next == bs ? nullptr : bs->next;
            if (next) {
                bs->prev->next = bs->next;
                bs->next->prev = bs->prev;
                bs->next = bs->prev = bs;
            }
            ks_ob *o = ob(bs);
            ks_delete(&o);
            bs = next;
        }
        return nullptr;
    }
    ks_curve *result = nullptr;
    const int dim = work->dim;
    // Pieces that could not be joined into one spline are refused. The limits on dim match the
    // three coordinates kept per point and the x and y that the flatness test reads.
    bool ok = work->nbs == 1 && dim >= 2 && dim <= 3 && bs->m >= 1;
    long long nk = 0;
    double *knots = ok ? distinct_knots(bs, &nk) : nullptr;
    ok = ok && knots && nk >= 2;
    // Bezier form: every inner knot to full multiplicity.
    for (long long i = 1; ok && i + 1 < nk; ++i)
        ks_bs_add_kn(knots[i], bs->m, bs);
    // The count of control points shows whether the insertions took place. Later steps index the
    // points by span and would read the wrong ones without this form.
    ok = ok && bezier_form(bs, nk - 1);
    double *pts = nullptr;
    long long npts = 0;
    // Each round first reads the control points and only then splits. The last round therefore
    // stops after reading, and pts matches the final knots.
    for (int round = 0; ok; ++round) {
        free_doubles(&pts, npts);
        npts = (nk - 1) * bs->m + 1;
        pts = static_cast<double *>(ks_al_mem(static_cast<size_t>(npts) * 3 * sizeof(double)));
        if (!pts) {
            npts = 0;
            ok = false;
            break;
        }
        long long i = 0;
        for (ks_cnode *nd = bs->node0; nd && i < npts; nd = nd->next)
            if (nd->Pw) {
                double P[3] = {0, 0, 0};
                euclid(bs, nd->Pw, P);
                for (int c = 0; c < 3; ++c)
                    pts[3 * i + c] = P[c];
                ++i;
            }
        if (round >= n)
            break;
        // Halve every span that is not flat.
        const double *span[64];
        const int m = bs->m < 63 ? bs->m : 63;
        long long added = 0;
        for (long long j = 0; j + 1 < nk; ++j) {
            // Neighbouring spans share a control point: at degree 3, span 2 uses points 6 to 9.
            // The last entry is set to the span's end point, so the chord is right even when m has
            // been limited to 63.
            for (int k = 0; k <= m; ++k)
                span[k] = pts + 3 * (j * bs->m + (k == m ? bs->m : k));
            if (!al_shz_q_span_flat(span, m, tol, ratio)) {
                // The middle knot goes in with multiplicity m, so both halves are Bezier spans
                // again. knots and pts stay as they were until all spans are tested, which keeps
                // index j valid.
                ks_bs_add_kn(0.5 * (knots[j] + knots[j + 1]), bs->m, bs);
                ++added;
            }
        }
        if (added == 0)
            break;
        // An insertion that did not happen (memory) shows in the count.
        const long long expect = nk + added;
        free_doubles(&knots, nk);
        knots = distinct_knots(bs, &nk);
        ok = knots && nk == expect && bezier_form(bs, nk - 1);
    }
    if (ok) {
        const long long spans = nk - 1;
        ks_spline *poly = spans <= 0x7fffffff
                              ? ks_bld_bs_kn(dim, nullptr, nullptr, 0, 1, static_cast<int>(spans), 0,
                                             0, 1)
                              : nullptr;
        if (poly) {
            long long j = 0;
            // The first control point of each Bezier span lies on the curve, so the polyline's
            // corners are curve points at their own knots. At degree 3 the corners are points 0,
            // 3, 6 and so on.
            for (ks_cnode *nd = poly->node0; nd && j <= spans; nd = nd->next, ++j) {
                *nd->t = knots[j];
                for (int c = 0; c < dim; ++c)
                    nd->Pw[c] = pts[3 * (j * bs->m) + c];
            }
            result = ks_crv_bs(poly);
            if (!result) {
                ks_ob *o = ob(poly);
                ks_delete(&o);
            }
        }
    }
    free_doubles(&pts, npts);
    free_doubles(&knots, nk);
    // work holds bs, so this also frees the refined spline.
    ks_db_crv(&work);
    return result;
}

namespace {

// Replaces every curve of the list by its polyline; false on refusal.
bool simplify_list(ks_crvs_list *list, double tol, double ratio)
{
    // Stops at the first refusal, leaving earlier curves already replaced; al_shz_once then
    // discards the whole result. A null list counts as done.
    for (ks_crvs *c = list ? list->crvs0 : nullptr; c; c = c->next) {
        ks_curve *p = al_shz_polyline(c->crv, tol, ratio, 5);
        if (!p)
            return false;
        // The old curve goes only once its polyline exists, so the cell keeps a valid curve on
        // every path.
        ks_db_crv(&c->crv);
        c->crv = p;
    }
    return true;
}

// Splits the fresh cutting face along the records; false on an error, and
// when records were given but nothing changed (every closed chain makes a
// face and every open one a slot, so that is a division or a loop
// operation that failed).
bool split(ks_face *face, double tol, KS_TEDL *recs, int *nnew, int *nslot)
{
    int err = 0;
    *nnew = *nslot = 0;
    const int rc = ks_f_split_tedl_t(face, tol, recs, 1, nnew, nslot, &err);
    return rc != -2 && err == 0 && (!recs || *nnew > 0 || *nslot > 0);
}

// Mode 1 with open curves: the region loops imprinted on a fresh cutting
// face, then each open curve tried as a split of its pieces; the open
// curves are dropped when none splits a face.  False on refusal.
bool drop_dangling(al_shz_ctx *ctx, double tol2, ks_list *regions, int *n_open,
                   ks_crvs_list **open)
{
    KS_TEDL *recs = nullptr;
    bool ok = true;
    if (regions && regions->link0) {
        ks_list_link *l = regions->link0;
        do {
            ks_crvs_list *cl = reinterpret_cast<ks_crvs_list *>(l->ob);
            for (ks_crvs *c = cl ? cl->crvs0 : nullptr; c && ok; c = c->next) {
                // The records are built on copies because record_of takes its curve over, while
                // the region list is still to be returned to the caller.
                ks_curve *c3 = ks_crv_copy(c->crv, nullptr);
                KS_TEDL *r = c3 ? record_of(c3) : nullptr;
                if (!r)
                    ok = false;
                else
                    ks_tedl_push(&recs, r);
            }
            l = l->next;
        } while (ok && l && l != regions->link0);
    }
    ks_face *face = nullptr;
    ks_shell *sh = ok ? plane_shell(ctx, &face) : nullptr;
    ok = ok && sh;
    int nnew = 0, nslot = 0;
    if (ok && recs)
        ok = split(face, tol2, recs, &nnew, &nslot);
    if (recs)
        ks_db_tedl(&recs);
    // If the region loops alone already leave a slot, the trial is skipped and the open curves are
    // kept.
    if (ok && nslot == 0) {
        bool any = false;
        for (ks_crvs *c = (*open)->crvs0; c && ok; c = c->next) {
            ks_curve *p = ks_crv_copy(c->crv, nullptr);
            if (!p || ks_crv_dim_down(p, 2) != 0) {
                if (p)
                    ks_db_crv(&p);
                ok = false;
                break;
            }
            // The faces of the shell before this curve's splits.
            const long long nf = faces_in(sh);
            // Splitting adds faces to the shell, so only the nf faces counted beforehand are
            // visited, with the successor read before each split. Pieces made by this curve are
            // not split by it again, but the next curve sees them.
            ks_face *f = sh->face0;
            for (long long i = 0; i < nf && f && ok; ++i) {
                ks_face *next = f->next;
                int nn = 0, ns = 0, err = 0;
                const int rc = ks_f_split(f, c->crv, p, tol2, 0, &nn, &ns, &err);
                if (rc == -2 || err)
                    ok = false;
                else if (nn > 0)
                    any = true;
                f = next;
            }
            ks_db_crv(&p);
        }
        // The open curves are kept or dropped together: one that splits a face is enough to keep
        // them all. When dropped, they are replaced by an empty list, not by null.
        if (ok && !any) {
            ks_db_crvl(open);
            *open = ks_bld_crvl(nullptr);
            ok = *open != nullptr;
            *n_open = 0;
        }
    }
    delete_shell_ring(&sh);
    return ok;
}

} // namespace

// Sections the candidate faces at height z, regroups the pieces into chains, splits a copy of the
// cutting face along them, then reads off open curves and regions. A height that meets nothing
// returns 0 with zero counts and null lists. A failure at any step returns -1 with the outputs
// cleared.
int al_shz_once(double z, ks_shell *sh, al_shz_ctx *ctx, int mode, int simplify,
                double flat_ratio, double tol, double tol2, int *n_loops, int *n_regions,
                ks_list **regions, int *n_open, ks_crvs_list **open)
{
    *n_loops = *n_regions = *n_open = 0;
    *regions = nullptr;
    *open = nullptr;
    const int *order = nullptr;
    if (!ctx || ctx->count < 1 || !ctx->plane)
        return -1;
    const int last = al_shz_candidates(sh, z, ctx, &order);
    // The cutting face has to be at z before anything else, since both the face sections and the
    // later copies from plane_shell read ctx->plane.
    al_shz_plane_at(ctx, z);
    bool ok = true;
    KS_TEDL *recs = nullptr;
    for (int k = 0; k <= last && ok; ++k) {
        const int i = order[k];
        // order gives face numbers, so the ranges are looked up by i and not by k. They are
        // widened by the tolerance so that a face just touching the height is still sectioned.
        if (z < ctx->zmin[i] - KS_tol_dist || z > ctx->zmax[i] + KS_tol_dist)
            continue;
        ok = al_shz_face_section(ctx->faces[i], ctx, z, tol, tol2, &recs) >= 0;
    }
    ks_shell *cut = nullptr;
    ks_face *face = nullptr;
    ks_crvs_list *chains = nullptr;
    if (ok && recs) {
        // Regroup the pieces into chains, one record each.
        ks_curve *all = nullptr;
        while (recs && ok) {
            KS_TEDL *r = ks_tedl_pop(&recs);
            ks_curve *p = r->te ? r->te->pedge : nullptr;
            if (p) {
                // The first parameter-space curve is taken out of its record and becomes the
                // collector; clearing pedge stops the record's deletion from freeing it. Later
                // ones are combined into it while their records still hold them.
                if (!all) {
                    all = p;
                    r->te->pedge = nullptr;
                } else {
                    ks_crv_combine(all, p);
                }
            }
            ks_db_tedl(&r);
        }
        ok = all && al_shz_chains(all, KS_tol_dist, &chains) == 0;
        if (all)
            ks_db_crv(&all);
        // Each chain's cell is unhooked from the list before it is freed, and its curve is taken
        // out first. Freeing the cell then affects neither the curve nor the chains still waiting.
        while (ok && chains && chains->crvs0) {
            ks_crvs *cell = chains->crvs0;
            ks_curve *p = cell->crv;
            cell->crv = nullptr;
            chains->crvs0 = cell->next;
            if (cell->next)
                cell->next->prev = nullptr;
            if (chains->crvs == cell)
                chains->crvs = nullptr;
            cell->next = nullptr;
            --chains->n;
            ks_db_crvsl(&cell);
            ks_curve *c3 = ks_crv_copy(p, nullptr);
            // The chains are curves in (x, y); this lifts the copy back to three dimensions at
            // height z.
            if (!c3 || ks_crv_dim_up(c3, z) != 0) {
                if (c3)
                    ks_db_crv(&c3);
                ks_db_crv(&p);
                ok = false;
                break;
            }
            ks_db_crv(&p);
            KS_TEDL *r = record_of(c3);
            if (!r)
                ok = false;
            else
                ks_tedl_push(&recs, r);
        }
        int nnew = 0, nslot = 0;
        if (ok) {
            cut = plane_shell(ctx, &face);
            ok = cut && split(face, tol, recs, &nnew, &nslot);
        }
        // The first cut is already divided, so mode 1 starts again on a fresh face with tol2 in
        // place of tol. The same records serve both splits, and nnew and nslot are set anew.
        if (ok && mode == 1 && nslot > 0) {
            delete_shell_ring(&cut);
            cut = plane_shell(ctx, &face);
            ok = cut && split(face, tol2, recs, &nnew, &nslot);
        }
        // The open curves must be read before al_shz_regions runs, because that deletes the faces
        // whose edges carry them.
        if (ok && nslot > 0) {
            const int k = al_shz_open_curves(cut, open);
            ok = k >= 0;
            if (ok)
                *n_open = k;
        }
        if (ok && nnew > 0)
            ok = al_shz_regions(cut, n_loops, n_regions, regions) == 0;
        if (ok && mode == 1 && *n_open > 0)
            ok = drop_dangling(ctx, tol2, *regions, n_open, open);
    }
    if (recs)
        ks_db_tedl(&recs);
    if (chains)
        ks_db_crvl(&chains);
    delete_shell_ring(&cut);
    if (ok && simplify) {
        if (*regions && (*regions)->link0) {
            ks_list_link *l = (*regions)->link0;
            do {
                ok = simplify_list(reinterpret_cast<ks_crvs_list *>(l->ob), tol, flat_ratio);
                l = l->next;
            } while (ok && l && l != (*regions)->link0);
        }
        if (ok && *open)
            ok = simplify_list(*open, tol, flat_ratio);
    }
    // The result is all or nothing: even if only the simplification failed, counts and lists that
    // were complete before it are cleared.
    if (!ok) {
        *n_loops = *n_regions = *n_open = 0;
        if (*regions) {
            ks_ob *o = ob(*regions);
            ks_delete(&o);
        }
        *regions = nullptr;
        if (*open)
            ks_db_crvl(open);
        *open = nullptr;
        return -1;
    }
    return 0;
}

} // namespace ks_shz
