/*
 * Imprints curves on faces as new trimming edges and splits the faces along them. A single curve
 * is copied, cut at its tangent kinks by recursion, and each kink-free piece is turned into
 * new-edge records that collect in one ring, which ks_f_split_tedl_t then applies to the face. The
 * face-ring and curve-list entry points loop over that same path and add up the counts, so their
 * relinking of the face ring has to match how new faces are inserted. The orientation test reuses
 * the splitter on a temporary plane and sees which side of the curve the original face kept.
 */
#include "topology/splitting/face_splitting.h"

#include <cmath>

#include "topology/records/new_edge_records.h"
#include "topology/edits/shell_from_face.h"
#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "curve/records/spline_records.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/spline/spline_record.h"
#include "surface/elementary/plane_constructors.h"
#include "surface/editing/surface_orientation.h"
#include "topology/splitting/curve_imprinting.h"
#include "topology/splitting/face_edge_splitting.h"
#include "topology/crossings/point_face_classification.h"

namespace {

// Tangents whose unit vectors have a smaller dot product meet in a kink
// (sharper than 5 degrees).
const double kCos5 = 0.9961946980917455;

// Accepts a null curve and clears the caller's pointer, so the failure paths can delete all their
// curves without checking which of them exist.
void del_curve(ks_curve **c)
{
    if (*c) {
        ks_ob *o = *c;
        ks_delete(&o);
        *c = nullptr;
    }
}

// Appends the ring add to the ring at *ring.
void append_ring(KS_TEDL **ring, KS_TEDL *add)
{
    if (!add)
        return;
    if (!*ring) {
        *ring = add;
        return;
    }
    // Both tails are read before any link changes, because add->prev is overwritten by the splice
    // and is still needed to close the ring.
    KS_TEDL *last = (*ring)->prev, *add_last = add->prev;
    last->next = add;
    add->prev = last;
    add_last->next = *ring;
    (*ring)->prev = add_last;
}

// Normalises T in place; on false T is unchanged.
bool unit(double *T, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += T[i] * T[i];
    s = std::sqrt(s);
    // The negated comparison also rejects a NaN length, which a plain "less than" test would let
    // through.
    if (!(s > KS_tol_mach10))
        return false;
    for (int i = 0; i < n; ++i)
        T[i] /= s;
    return true;
}

// Whether the curve is smooth at t (X: its own tangents; U only: the
// images of its tangents on srf).
bool smooth_at(double t, ks_curve *X, ks_curve *U, ks_surface *srf)
{
    // Tr and Tl are the tangents from the two sides of t. A failed evaluation or a vanishing
    // tangent answers false, so such a knot is handled as a kink and the curve is divided there.
    double Tr[3] = {0, 0, 0}, Tl[3] = {0, 0, 0};
    if (X) {
        if (ks_eval1_t(t, X, Tr) < 0 || ks_evalb1_t(t, X, Tl) < 0)
            return false;
    } else {
        double P[3], Dr[3] = {0, 0, 0}, Dl[3] = {0, 0, 0}, S[3], Su[3], Sv[3];
        if (!srf || ks_eval1_1(t, U, P, Dr) < 0 || ks_evalb1_1(t, U, P, Dl) < 0 ||
            ks_eval2_1(P[0], P[1], srf, S, Su, Sv) < 0)
            return false;
        for (int i = 0; i < 3; ++i) {
            // Chain rule: a uv direction (du, dv) maps to du * Su + dv * Sv. The angle is
            // therefore measured on the surface in 3-D, not in the parameter plane, where it could
            // look quite different.
            Tr[i] = Dr[0] * Su[i] + Dr[1] * Sv[i];
            Tl[i] = Dl[0] * Su[i] + Dl[1] * Sv[i];
        }
    }
    if (!unit(Tr, 3) || !unit(Tl, 3))
        return false;
    // For example, (1, 0, 0) against (0.6, 0.8, 0) gives 0.6, below kCos5, so the knot is a kink.
    return Tr[0] * Tl[0] + Tr[1] * Tl[1] + Tr[2] * Tl[2] >= kCos5;
}

// The first kink of the curve (X when given, else U): true with *t.
bool first_kink(ks_curve *X, ks_curve *U, ks_surface *srf, double *t)
{
    ks_curve *c = X ? X : U;
    ks_spline *bs0 = c->bs0;
    // Only knots are tested. The first knot of each spline is skipped, since a joint is already
    // tested as the end knot of the spline before it. With knots 0, 1, 2 on a single spline only 1
    // is tested.
    for (ks_spline *bs = bs0; bs;) {
        const bool last = bs->next == bs0;
        double prev = NAN;
        bool first = true;
        for (ks_cnode *nd = bs->node0; nd; nd = nd == bs->noden ? nullptr : nd->next) {
            if (!nd->t)
                continue;
            const double k = *nd->t;
            if (first) {
                first = false;
                prev = k;
                continue;
            }
            if (k == prev)
                continue;
            prev = k;
            // The end of the last spline is not a place to divide, so the seam of a closed curve
            // is not tested. This also ends the recursion in kink_rule: after a division the kink
            // is an end of both pieces.
            if (last && nd == bs->noden)
                break;
            if (!smooth_at(k, X, U, srf)) {
                *t = k;
                return true;
            }
        }
        bs = bs->next;
        if (bs == bs0)
            break;
    }
    return false;
}

// Divides c at t into *first and *second (c becomes *second); the pieces
// keep their parameter values.
bool divide(ks_curve *c, double t, ks_curve **first, ks_curve **second)
{
    double d[2];
    // The domain has to be read before the division, because afterwards c covers only the rest of
    // the curve.
    if (ks_domain(c, d) != 0)
        return false;
    ks_ob *head = ks_divide1(c, t);
    if (!head || head == c)
        return false;
    *first = static_cast<ks_curve *>(head);
    *second = c;
    ks_crv_chv_ln(*first, d[0], t);
    ks_crv_chv_ln(*second, t, d[1]);
    return true;
}

// Imprints U and X (the caller's copies, taken over and deleted) piece by
// piece between their kinks, appending to *ring.
void kink_rule(ks_face *face, ks_curve *U, ks_curve *X, double tol, int mode, int *status, KS_TEDL **ring)
{
    // Surplus coordinates are removed from the highest index down until only u and v remain.
    if (U)
        while (U->dim > 2)
            if (ks_crv_dim_down(U, U->dim - 1) != 0) {
                *status = 1;
                del_curve(&U);
                del_curve(&X);
                return;
            }
    double t = 0.0;
    if (!first_kink(X, U, face->srf, &t)) {
        int st = 0;
        // Records are appended even when st reports a failure, so whatever was imprinted still
        // takes part in the split.
        append_ring(ring, ks_pcrv_or_crv_to_tedls(face, U, X, tol, mode, &st));
        if (st)
            *status = 1;
        del_curve(&U);
        del_curve(&X);
        return;
    }
    ks_curve *U1 = nullptr, *X1 = nullptr;
    bool ok = true;
    if (U) {
        double tu = t;
        // The kink was found on X, so t is a parameter of X. The matching place on U is found by
        // geometry: the point of X at t, its closest uv on the surface, then the closest parameter
        // on U. Without X, t already belongs to U.
        if (X) {
            double P[3], uv[2] = {0, 0};
            ok = ks_eval1_0(t, X, P) >= 0 && rma_clspt_srf(face->srf, P, 0, uv) == 0 &&
                 rma_clspt_crv(U, uv, 0, &tu) == 0;
        }
        ok = ok && divide(U, tu, &U1, &U);
    }
    if (ok && X)
        ok = divide(X, t, &X1, &X);
    // Either division may have succeeded before the failure, so up to four curves are deleted; the
    // ones that were not made are null.
    if (!ok) {
        *status = 1;
        del_curve(&U1);
        del_curve(&X1);
        del_curve(&U);
        del_curve(&X);
        return;
    }
    // The first piece goes before the rest, which keeps the ring in curve order. The call takes U1
    // and X1 over, so only U and X are left to dispose of afterwards.
    kink_rule(face, U1, X1, tol, mode, status, ring);
    if (*status == 0) {
        kink_rule(face, U, X, tol, mode, status, ring);
    } else {
        del_curve(&U);
        del_curve(&X);
    }
}

ks_curve *copy_of(ks_curve *c) { return c ? ks_crv_copy(c, nullptr) : nullptr; }

// A one-spline curve holding a copy of the i-th spline of c.
ks_curve *spline_of(ks_curve *c, int i)
{
    // There is no range check: i must be below the number of splines, or the walk goes round the
    // ring and picks an earlier one.
    ks_spline *bs = c->bs0;
    for (int k = 0; k < i; ++k)
        bs = bs->next;
    ks_spline *cp = ks_bs_copy(bs, nullptr, nullptr);
    if (!cp)
        return nullptr;
    ks_curve *out = ks_crv_bs(cp);
    if (!out)
        ks_db_bs(&cp);
    return out;
}

bool broken(ks_curve *c) { return c && ks_get_form_crv(c) == -1; }

void set_out(int *p, int v)
{
    if (p)
        *p = v;
}

} // namespace

extern "C" int ks_f_split_t(ks_face *face, ks_curve *crv, ks_curve *pcrv, int shrink, double tol, int mode,
                            int *nnew, int *nslot, int *err)
{
    // Outputs are cleared before the arguments are checked, so an early -1 leaves zeros and not
    // stale counts.
    set_out(nnew, 0);
    set_out(nslot, 0);
    set_out(err, 0);
    if (!face || (!crv && !pcrv) || !std::isfinite(tol))
        return -1;
    KS_TEDL *ring = nullptr;
    int status = 0;
    if (broken(crv) || broken(pcrv)) {
        // Splines are paired by index, the i-th of crv with the i-th of pcrv, which needs equal
        // counts.
        if (crv && pcrv && ks_set_nbs(crv) != ks_set_nbs(pcrv))
            return -1;
        const int n = ks_set_nbs(crv ? crv : pcrv);
        for (int i = 0; i < n; ++i) {
            ks_curve *U = pcrv ? spline_of(pcrv, i) : nullptr;
            ks_curve *X = crv ? spline_of(crv, i) : nullptr;
            if ((pcrv && !U) || (crv && !X)) {
                del_curve(&U);
                del_curve(&X);
                status = 1;
                continue;
            }
            kink_rule(face, U, X, tol, mode, &status, &ring);
        }
    } else {
        // kink_rule deletes what it is given, so it gets copies and the caller's curves stay
        // intact.
        ks_curve *U = copy_of(pcrv), *X = copy_of(crv);
        if ((pcrv && !U) || (crv && !X)) {
            del_curve(&U);
            del_curve(&X);
        } else {
            kink_rule(face, U, X, tol, mode, &status, &ring);
        }
    }
    // The ring alone decides here, not status: pieces that were imprinted are used even if others
    // failed.
    if (!ring)
        return -1;
    const int r = ks_f_split_tedl_t(face, tol, ring, shrink, nnew, nslot, err);
    ks_db_tedl(&ring);
    return r;
}

extern "C" int ks_f_split(ks_face *face, ks_curve *crv, ks_curve *pcrv, double tol, int mode, int *nnew,
                          int *nslot, int *err)
{
    return ks_f_split_t(face, crv, pcrv, 1, tol, mode, nnew, nslot, err);
}

extern "C" int ks_f_2Dsplit(ks_face *face, ks_curve *pcrv, int shrink, double tol, int *nnew, int *nslot,
                            int *err)
{
    set_out(nnew, 0);
    set_out(nslot, 0);
    set_out(err, 0);
    if (!face || !pcrv)
        return -1;
    int status = 0;
    KS_TEDL *ring = ks_pcrv_to_2Dtedls(face, pcrv, tol, &status);
    if (!ring)
        return -1;
    // The ring remains owned here and is freed whatever the split returns.
    const int r = ks_f_split_tedl_t(face, tol, ring, shrink, nnew, nslot, err);
    ks_db_tedl(&ring);
    return r;
}

extern "C" int ks_flist_split(ks_face *face, ks_curve *crv, ks_curve *pcrv, double tol, int mode, int *nnew,
                              int *nslot, int *err)
{
    int tn = 0, ts = 0, e = 0;
    set_out(err, 0);
    ks_face *f = face;
    while (f) {
        // Read before the split, because new faces are inserted right after f. In a ring A, B
        // where A splits off C, the walk still goes from A to B and then stops.
        ks_face *next = f->next;
        int n = 0, s = 0;
        // The return value is ignored, since -1 for one face only means that this curve left it
        // unchanged; e alone stops the walk.
        ks_f_split_t(f, crv, pcrv, 0, tol, mode, &n, &s, &e);
        tn += n;
        ts += s;
        if (e) {
            set_out(nnew, tn);
            set_out(nslot, ts);
            set_out(err, e);
            return -2;
        }
        f = next == face ? nullptr : next;
    }
    set_out(nnew, tn);
    set_out(nslot, ts);
    // Slots without new faces count as a change, so the result is then 0 and not -1.
    return tn || ts ? tn : -1;
}

extern "C" int ks_f_split_2crvl(ks_face *face, ks_2crvl *list, double tol, int *nnew, int *err)
{
    set_out(nnew, 0);
    set_out(err, 0);
    if (!face || !list)
        return -1;
    // The face and the faces split off it form a ring of their own while
    // the list is applied, so that no other face of the shell is cut.
    ks_face *before = face->prev, *after = face->next;
    const bool alone = after == face;
    if (!alone) {
        before->next = after;
        after->prev = before;
        face->next = face->prev = face;
    }
    int total = 0, slots = 0, e = 0;
    for (ks_2crvl *p = list; p && !e;) {
        int n = 0, s = 0;
        // Each entry is applied to the whole private ring, so faces made by earlier entries are
        // cut by later ones.
        ks_flist_split(face, p->xyzcrv, p->uvcrv, tol, 1, &n, &s, &e);
        total += n;
        slots += s;
        p = p->next == list ? nullptr : p->next;
    }
    // The ring is joined again on errors too. If F was taken from between A and B and has split
    // off G, face->prev is G and the result is A, F, G, B.
    if (!alone) {
        ks_face *last = face->prev;
        before->next = face;
        face->prev = before;
        last->next = after;
        after->prev = last;
    }
    set_out(nnew, total);
    if (e) {
        set_out(err, e);
        return -2;
    }
    return total || slots ? total : -1;
}

extern "C" int ks_f_split_3dcrvl(ks_face *face, ks_crvs_list *crvs, double tol, int mode, int *nnew, int *err)
{
    set_out(nnew, 0);
    set_out(err, 0);
    if (!face || !face->srf || !crvs)
        return -1;
    ks_2crvl *list = nullptr;
    const int st = ks_3d_crvlist_and_srf_to_2crvl(crvs, face->srf, mode, tol, &list);
    if (st) {
        set_out(err, st);
        // Freed on failure as well, in case pairs were made before the projection stopped.
        ks_db_2crvl(&list, 1);
        return -2;
    }
    if (!list)
        return -1;
    const int r = ks_f_split_2crvl(face, list, tol, nnew, err);
    ks_db_2crvl(&list, 1);
    return r;
}

extern "C" int ks_f_split_2dcrvl(ks_face *face, ks_crvs_list *crvs, double tol, int *nnew, int *err)
{
    set_out(nnew, 0);
    set_out(err, 0);
    if (!face || !face->srf || !crvs)
        return -1;
    ks_2crvl *list = nullptr;
    const int st = ks_2d_crvlist_and_srf_to_2crvl(crvs, face->srf, tol, &list);
    if (st) {
        set_out(err, st);
        ks_db_2crvl(&list, 1);
        return -2;
    }
    if (!list)
        return -1;
    const int r = ks_f_split_2crvl(face, list, tol, nnew, err);
    ks_db_2crvl(&list, 1);
    return r;
}

extern "C" int ks_crv_pt_and_ori(ks_curve *crv, double *P)
{
    if (!crv || !P || crv->dim != 2)
        return 2;
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    if (ks_box_get(crv, lo, hi) != 0 || !std::isfinite(lo[0]) || !std::isfinite(lo[1]) || !std::isfinite(hi[0]) ||
        !std::isfinite(hi[1]))
        return 2;
    // Set before the splitting, so that the undecided results below leave the box middle in P.
    P[0] = 0.5 * (lo[0] + hi[0]);
    P[1] = 0.5 * (lo[1] + hi[1]);
    const double w = hi[0] - lo[0], h = hi[1] - lo[1];
    // The plane extends past the box by half its larger side, so the curve stays clear of the
    // border. A box from (0, 0) to (4, 2) gives c = 2 and a plane from (-2, -2) to (6, 4).
    const double c = std::fmax(w, h) / 2.0;
    if (!(c > 0.0))
        return 2;
    const double P0[3] = {lo[0] - c, lo[1] - c, 0.0}, P1[3] = {hi[0] + c, lo[1] - c, 0.0},
                 P2[3] = {lo[0] - c, hi[1] + c, 0.0};
    ks_surface *srf = ks_srf_pln(P0, P1, P2);
    if (!srf)
        return 2;
    // With these ranges the plane's parameters equal x and y, so crv serves directly as the uv
    // curve and its copy raised to z = 0 as the 3-D curve.
    ks_srf_chv_lnu(srf, lo[0] - c, hi[0] + c);
    ks_srf_chv_lnv(srf, lo[1] - c, hi[1] + c);
    ks_shell *sh = ks_sh_srf(srf);
    if (!sh) {
        ks_ob *o = srf;
        ks_delete(&o);
        return 2;
    }
    int ori = 2;
    ks_curve *X = ks_crv_copy(crv, nullptr);
    if (X && ks_crv_dim_up(X, 0.0) == 0) {
        int nnew = 0, nslot = 0, err = 0;
        ks_f_split_t(sh->face0, X, crv, 1, std::fmin(w, h) / 1000.0, 1, &nnew, &nslot, &err);
        ks_face *F = sh->face0, *G = F->next;
        double fl[3], fh[3], gl[3], gh[3];
        // The disc inside the curve is told from the surround by the boxes
        // of the two faces' outer loops: the surround's outer loop is the
        // plane's border.  (The faces' own boxes follow their surfaces,
        // which a one-span plane cannot shrink to the disc.)
        if (nnew == 1 && !err && G != F && F->ob && G->ob && ks_box_get(F->ob, fl, fh) == 0 &&
            ks_box_get(G->ob, gl, gh) == 0) {
            // F, the original face, keeps the left side of the curve. In the box above the
            // surround's loop starts at x = -2 and the disc's at 0: if G starts further right, G
            // is the disc and F the surround, so the curve is clockwise.
            const int o = gl[0] > fl[0] ? 0 : 1;
            const double m = o == 0 ? std::fmin(w, h) / 5.0 : std::fmax(w, h) / 5.0;
            double u = P[0], v = P[1];
            int flag = 0;
            // The search works on copies of the middle point; unless it returns 1, P and ori keep
            // their undecided values.
            if (ks_uv_f_act(F, &u, &v, m, &flag) == 1) {
                P[0] = u;
                P[1] = v;
                ori = o;
            }
        }
    }
    del_curve(&X);
    ks_ob *o = sh;
    ks_delete(&o);
    return ori;
}
