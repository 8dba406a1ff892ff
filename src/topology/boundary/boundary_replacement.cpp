/*
 * Turns curves into loops of trimming edges and installs those loops on faces, as the outer
 * boundary or as holes. ks_bnd_bseg_cof fits a uv curve to the splines of a 3-D curve, while
 * ks_bnd_crv_pcrv cuts a matching pair of 3-D and uv curves into pieces. ks_face_ob_bseg and
 * ks_face_ib_bseg check a loop's orientation and link it into the ring that starts at face->ob. A
 * loop stays the caller's until one of these two answers 0, so the callers here free it on any
 * other answer. ks_face_crv_uv_arr_t runs the whole path from uv curves to a bounded face.
 */
#include "topology/boundary/boundary_replacement.h"

#include <cmath>

#include "topology/boundary/boundary_orientation.h"
#include "topology/edits/face_shell_edits.h"
#include "topology/records/topology_queries.h"
#include "curve/editing/curve_division.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/records/spline_records.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface/editing/sub_surface.h"
#include "surface/control_net/surface_nodes.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/curves/edge_curve_pcurve.h"
#include "surface_intersect/curves/uv_curve_image.h"
#include "topology/boundary/boundary_preparation.h"
#include "topology/boundary/face_domain.h"
#include "topology/records/topology_builders.h"

namespace {

// Deletes every loop of the ring holding bnd and nulls the pointer.
void free_loops(ks_boundary **bnd)
{
    ks_boundary *b = *bnd;
    *bnd = nullptr;
    while (b) {
        // The successor is read before b is deleted. The walk ends at a loop that is its own next,
        // so it relies on ks_db_bnd closing the ring around each loop it removes.
        ks_boundary *next = b->next != b ? b->next : nullptr;
        b->owner = nullptr;
        ks_db_bnd(&b);
        b = next;
    }
}

// A new curve owning the spline ring bs, its form taken from the spline
// when it is alone.  Null (bs freed) when memory is refused.
ks_curve *curve_of(ks_spline *bs)
{
    ks_curve *c = ks_crv_bs(bs);
    if (!c) {
        ks_db_bs_loop(&bs);
        return nullptr;
    }
    // A spline that is its own next is alone in the ring; only then can its form stand for the
    // whole curve.
    if (c->bs0 == c->bs0->next)
        ks_set_form_crv_value(c, ks_get_form_bs(c->bs0));
    return c;
}

void mark_changed(ks_curve *c)
{
    ks_set_form_crv_invalid(c);
    ks_set_box_crv(c);
}

// Makes the end of the pedge a and the start of the pedge b meet at their
// midpoint.
void align_pedges(ks_curve *a, ks_curve *b)
{
    // The last spline of a meets the first spline of b: ends at u 1.000 and 1.002 both move to
    // 1.001. a and b may be the same curve, which closes a loop of one tedge. Moving the points
    // outdates form and box, hence the two mark_changed calls.
    ks_bs_align(a->bs0->prev, b->bs0);
    mark_changed(a);
    mark_changed(b);
}

bool finite_pt(const double *P, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(P[i]))
            return false;
    return true;
}

// True when the face's outer loop has a trimming edge whose twin lies in
// another loop.
bool outer_has_neighbour(ks_face *face)
{
    if (!face->ob)
        return false;
    int other = 0;
    ks_q_bnd_has_neigh(face->ob, &other);
    return other != 0;
}

// Puts bnd in old's place in the face's loop ring (a ring of its own when
// old is null or alone), makes it the outer loop and deletes old.
void take_place_of_outer(ks_face *face, ks_boundary *bnd)
{
    ks_boundary *old = face->ob;
    // Taking over old's neighbours keeps the holes, which sit in the same ring behind the outer
    // loop. The old loop is then made a ring of one without owner before it is deleted, so it no
    // longer refers to the face or its other loops.
    if (!old || old->next == old || !old->next || !old->prev) {
        bnd->next = bnd->prev = bnd;
    } else {
        bnd->next = old->next;
        bnd->prev = old->prev;
        old->prev->next = bnd;
        old->next->prev = bnd;
    }
    bnd->owner = face;
    bnd->btype = 0;
    face->ob = bnd;
    if (old) {
        old->next = old->prev = old;
        old->owner = nullptr;
        ks_db_bnd(&old);
    }
    ks_boxdel(reinterpret_cast<ks_ob *>(face));
}

// Rebuilds a plane to the box of the face's outer loop.
void rebuild_plane(ks_face *face)
{
    if (ks_get_srf_type(face->srf) != 1)
        return;
    double lo[2], hi[2];
    // The box is dropped first so that ks_box_get measures the loop now in place. If no finite box
    // comes out, the plane keeps its present extent.
    ks_boxdel(reinterpret_cast<ks_ob *>(face->ob));
    if (ks_box_get(reinterpret_cast<ks_ob *>(face->ob), lo, hi) != 0 || !finite_pt(lo, 2) ||
        !finite_pt(hi, 2))
        return;
    ks_srf_pln_rebld(face->srf, lo, hi);
}

bool several_loops(ks_boundary *bnd) { return bnd->next && bnd->next != bnd; }

} // namespace

extern "C" ks_boundary *ks_bnd_bseg_cof(ks_curve *crv, ks_face *face, double tol, double pb_tol,
                                        int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!crv || !face || !face->srf || !crv->bs0)
        return nullptr;
    if (!std::isfinite(tol) || !std::isfinite(pb_tol)) {
        *err = 1;
        return nullptr;
    }
    ks_surface *srf = face->srf;
    // A negative form marks a curve whose splines are not joined. It decides the shape of the
    // result: a ring of one-tedge loops collected in loops, or one tedge ring collected in first.
    // Only one of the two is ever filled, and the clean-up below depends on that.
    const bool broken = ks_get_form_crv(crv) < 0;
    ks_bsxbi *grid = ks_bld_bsxbi(srf);
    if (!grid) {
        *err = 1;
        return nullptr;
    }

    ks_tedge *first = nullptr;     // the joined curve's tedge ring
    ks_boundary *loops = nullptr;  // the broken curve's ring of loops
    bool ok = true;
    // The splines form a ring, so the count, and not a null next, normally ends the walk.
    const long long count = crv->nbs > 0 ? crv->nbs : 0;
    ks_spline *bs = crv->bs0;
    for (long long i = 0; i < count && bs && ok; ++i, bs = bs->next) {
        int st = 0, e = 0;
        ks_spline *uv = ks_pebs_ebs_srf_fit(bs, srf, grid, tol, pb_tol, &st, &e);
        ks_db_bsxbi(1, &grid);
        if (e || st < 0 || !uv) {
            if (uv)
                ks_db_bs_loop(&uv);
            *err = e;
            ok = false;
            break;
        }
        ks_curve *pe = curve_of(uv);
        ks_spline *cp = pe ? ks_bs_copy(bs, nullptr, nullptr) : nullptr;
        ks_curve *c3 = cp ? curve_of(cp) : nullptr;
        ks_tedge *te = nullptr;
        if (c3) {
            // In a joined curve neighbouring splines are fitted separately, so their uv ends can
            // differ slightly. The last pedge built so far, first->prev, is made to meet the new
            // one before the new tedge enters the ring.
            if (!broken && first)
                align_pedges(first->prev->pedge, pe);
            // On success the tedge takes over c3 and pe; on failure both are still held here and
            // are deleted below. Passing no ring for a broken curve keeps each tedge alone, ready
            // for a loop of its own. Fit status 1 stands for an approximated pedge, which alone
            // carries pb_tol.
            te = ks_bld_te(broken ? nullptr : first, nullptr, nullptr, c3, tol, 0, -1, 0, pe,
                           st == 1 ? pb_tol : 0.0, nullptr);
        }
        if (!te) {
            ks_db_crv(&pe);
            ks_db_crv(&c3);
            *err = 1;
            ok = false;
            break;
        }
        if (broken) {
            ks_boundary *loop = ks_bld_bnd(loops, nullptr, face, -1, te);
            if (!loop) {
                ks_db_te(&te);
                *err = 1;
                ok = false;
                break;
            }
            if (!loops)
                loops = loop;
        } else {
            if (!first)
                first = te;
            // Each tedge is prepared as soon as it is linked, as a range of one. It is already in
            // first's ring, so a failure here is cleaned up with that ring.
            int pe_err = 0;
            ks_tes_pre_bnd(te, te, srf, &pe_err);
            if (pe_err) {
                *err = pe_err;
                ok = false;
                break;
            }
        }
    }
    ks_db_bsxbi(0, &grid);

    if (ok && (broken ? !loops : !first))
        ok = false;
    if (!ok) {
        free_loops(&loops);
        if (first)
            ks_db_te_l(&first);
        return nullptr;
    }
    if (broken)
        return loops;

    // One loop: closed in uv only when its ends are near in both directions
    // (across a seam they lie a period apart).
    int btype = -1;
    if (ks_get_form_crv(crv) > 0) {
        // With a u range of [0, 4] the ends must lie less than 1 apart. A curve once round a
        // closed surface starts at u 0 and ends at u 4, so it keeps btype -1 although it is closed
        // in space; averaging those ends would drag both to u 2. A range of zero width also fails
        // the strict comparison.
        double A[2], B[2], u[2] = {0, 0}, v[2] = {0, 0};
        ks_set_pt_soe_crv(first->pedge, 0, A);
        ks_set_pt_soe_crv(first->prev->pedge, 1, B);
        ks_dom_def_srf(srf, u, v);
        if (std::fabs(A[0] - B[0]) < 0.25 * std::fabs(u[1] - u[0]) &&
            std::fabs(A[1] - B[1]) < 0.25 * std::fabs(v[1] - v[0])) {
            align_pedges(first->prev->pedge, first->pedge);
            btype = -2;
        }
    }
    ks_boundary *loop = ks_bld_bnd(nullptr, nullptr, face, btype, first);
    if (!loop) {
        ks_db_te_l(&first);
        *err = 1;
        return nullptr;
    }
    return loop;
}

extern "C" ks_boundary *ks_bnd_crv_pcrv(ks_face *face, ks_curve *crv3d, ks_curve *uvcrv,
                                        double e_tol, double pe_tol, int *failed)
{
    int dummy = 0;
    if (!failed)
        failed = &dummy;
    *failed = 0;
    if (!face || !face->srf || !crv3d || !uvcrv || !crv3d->bs0 || !uvcrv->bs0 ||
        ks_get_form_crv(crv3d) < 0)
        return nullptr;
    ks_curve *c3 = ks_crv_copy(crv3d, nullptr);
    ks_curve *c2 = c3 ? ks_crv_copy(uvcrv, nullptr) : nullptr;
    ks_tedge *first = nullptr;
    bool ok = c3 && c2 && std::isfinite(e_tol) && std::isfinite(pe_tol);
    // Cut both copies at the end of the 3-D copy's first spline, piece by
    // piece; the last pieces are what remains of the copies.
    while (ok && c3->bs0->next != c3->bs0) {
        // Each cut splits off the front piece and leaves the remainder in c3 and c2. Splines over
        // [0, 1], [1, 3] and [3, 4] give cuts at 1 and 3, and the remainder [3, 4] becomes the
        // last tedge after the loop. One t serves both curves only because they share their
        // parametrisation.
        const double t = *c3->bs0->noden->t;
        ks_curve *l3 = ks_crv_div(c3, t);
        ks_curve *l2 = (l3 && l3 != c3) ? ks_crv_div(c2, t) : nullptr;
        // A division that hands back the curve itself has cut nothing. Such a result must not be
        // deleted here, as c3 and c2 are deleted in the common failure path.
        if (!l3 || l3 == c3 || !l2 || l2 == c2) {
            if (l3 != c3)
                ks_db_crv(&l3);
            if (l2 != c2)
                ks_db_crv(&l2);
            ok = false;
            break;
        }
        ks_tedge *te = ks_bld_te(first, nullptr, nullptr, l3, e_tol, 0, -1, 0, l2, pe_tol, nullptr);
        if (!te) {
            ks_db_crv(&l3);
            ks_db_crv(&l2);
            ok = false;
            break;
        }
        if (!first)
            first = te;
    }
    if (ok) {
        ks_tedge *te = ks_bld_te(first, nullptr, nullptr, c3, e_tol, 0, -1, 0, c2, pe_tol, nullptr);
        if (te) {
            // The last tedge now owns the remainders; clearing the pointers keeps the failure path
            // from deleting them a second time if preparation or the loop itself fails.
            c3 = c2 = nullptr;
            if (!first)
                first = te;
        } else {
            ok = false;
        }
    }
    if (ok) {
        int e = 0;
        ks_tes_pre_bnd(first, first->prev, face->srf, &e);
        ok = e == 0;
    }
    ks_boundary *loop = ok ? ks_bld_bnd(nullptr, nullptr, face, 0, first) : nullptr;
    if (!loop) {
        if (first)
            ks_db_te_l(&first);
        ks_db_crv(&c3);
        ks_db_crv(&c2);
        *failed = 1;
        return nullptr;
    }
    return loop;
}

extern "C" int ks_face_ob_bseg(ks_face *face, ks_boundary *bnd)
{
    if (!face || !bnd)
        return 0;
    // take_place_of_outer overwrites bnd's ring links, so further loops in bnd's ring would be
    // lost. An outer loop that shares an edge with another loop is kept, since deleting it would
    // break that sharing.
    if (several_loops(bnd) || outer_has_neighbour(face))
        return 1;
    const int type = ks_q_bnd_type(bnd);
    if (type < 0)
        return 1;
    if (type == 1)
        return 2;
    take_place_of_outer(face, bnd);
    rebuild_plane(face);
    return 0;
}

extern "C" int ks_face_ib_bseg(ks_face *face, ks_boundary *bnd)
{
    if (!face || !bnd || !face->ob)
        return 3;
    if (several_loops(bnd))
        return 1;
    const int type = ks_q_bnd_type(bnd);
    if (type < 0)
        return 1;
    if (type == 0)
        return 2;
    ks_boundary *ob = face->ob;
    // The ring's last loop is the one before face->ob, so the new hole goes between the two:
    // outer, h1 becomes outer, h1, bnd. face->ob itself does not move.
    ks_boundary *last = ob->prev ? ob->prev : ob;
    bnd->prev = last;
    bnd->next = ob;
    last->next = bnd;
    ob->prev = bnd;
    bnd->owner = face;
    bnd->btype = 1;
    ks_boxdel(reinterpret_cast<ks_ob *>(face));
    return 0;
}

extern "C" int ks_face_ob_new_cof(ks_curve *crv, ks_face *face, double tol, double pb_tol, int *err)
{
    if (!crv || !face)
        return 0;
    // Tested before any fitting is done, although ks_face_ob_bseg tests it again for callers that
    // bring their own loop.
    if (outer_has_neighbour(face))
        return 1;
    ks_boundary *bnd = ks_bnd_bseg_cof(crv, face, tol, pb_tol, err);
    if (!bnd)
        return 1;
    const int r = ks_face_ob_bseg(face, bnd);
    if (r != 0)
        free_loops(&bnd);
    return r;
}

extern "C" int ks_face_ib_new_cof(ks_curve *crv, ks_face *face, double tol, double pb_tol, int *err)
{
    if (!crv || !face)
        return 0;
    if (!face->ob)
        return 3;
    ks_boundary *bnd = ks_bnd_bseg_cof(crv, face, tol, pb_tol, err);
    if (!bnd)
        return 1;
    if (several_loops(bnd)) {
        free_loops(&bnd);
        return 1;
    }
    int r = ks_face_ib_bseg(face, bnd);
    if (r != 0) {
        free_loops(&bnd);
        // Several loops were ruled out above, so 1 can only mean that no orientation was found;
        // this function reports that together with the wrong direction as 2.
        if (r == 1)
            r = 2;
    }
    return r;
}

extern "C" void ks_face_ob_del(ks_face *face, int *flag)
{
    int dummy = 0;
    if (!flag)
        flag = &dummy;
    *flag = 0;
    if (!face || !face->ob || face->ob->owner != face) {
        *flag = 1;
        return;
    }
    if (outer_has_neighbour(face)) {
        *flag = 2;
        return;
    }
    // The natural boundary is built before the old loop is touched, so a refusal leaves the face
    // as it was.
    ks_boundary *nat = ks_bld_srf_bnd(face->srf, 1);
    if (!nat) {
        *flag = 1;
        return;
    }
    take_place_of_outer(face, nat);
}

namespace {

// Builds and places one loop of the face from the uv curve crv; answers the
// status it gives (0 when placed).
int place_uv_loop(ks_face *face, ks_curve *crv, double tol, double pe_tol, bool outer)
{
    ks_surface *srf = face->srf;
    // Work is done on a copy, because the curve may be reduced to two dimensions and reversed
    // below while the caller's curve must stay as given.
    ks_curve *uv = ks_crv_copy(crv, nullptr);
    if (!uv)
        return outer ? 2 : 4;
    if (uv->dim == 3 && ks_crv_dim_down(uv, 2) != 0) {
        ks_db_crv(&uv);
        return outer ? 2 : 4;
    }
    int f = 0;
    ks_curve *img = ks_crv_srf_xyz_uv(srf, uv, tol, &f);
    int status = 0;
    // Only a closed, fully fitted image makes a loop: an open or partial one
    // would leave the face with a loop that does not close.
    if (f != 0 || !img) {
        ks_db_crv(&img);
        ks_db_crv(&uv);
        return 1;
    }
    int failed = 0;
    ks_boundary *loop = ks_bnd_crv_pcrv(face, img, uv, tol, pe_tol, &failed);
    if (!loop) {
        status = outer ? 2 : 4;
    } else {
        int r = outer ? ks_face_ob_bseg(face, loop) : ks_face_ib_bseg(face, loop);
        if (r == 2) {
            free_loops(&loop);
            // Answer 2 means the loop runs the wrong way for its role. Image and uv curve are
            // reversed together so that equal parameters still name the same point, then the loop
            // is rebuilt. This is tried once; a second refusal gives status 3.
            ks_crv_rev_dir(img);
            ks_crv_rev_dir(uv);
            loop = ks_bnd_crv_pcrv(face, img, uv, tol, pe_tol, &failed);
            if (!loop) {
                status = outer ? 2 : 3;
            } else {
                r = outer ? ks_face_ob_bseg(face, loop) : ks_face_ib_bseg(face, loop);
                if (r != 0) {
                    free_loops(&loop);
                    status = 3;
                }
            }
        } else if (r != 0) {
            free_loops(&loop);
            status = 3;
        }
    }
    // The loop was built from copies of both curves, so they are deleted whether or not it was
    // placed.
    ks_db_crv(&img);
    ks_db_crv(&uv);
    return status;
}

} // namespace

extern "C" ks_face *ks_face_crv_uv_arr_t(ks_surface *srf, int n, ks_curve **uvcrvs, double tol,
                                         double pe_tol, int subtrim, int *status)
{
    int dummy = 0;
    if (!status)
        status = &dummy;
    *status = 0;
    if (!srf || !uvcrvs)
        return nullptr;
    ks_face *face = ks_face_srf(srf);
    if (!face || n <= 0)
        return face;
    // The outer loop first, then the holes from the last one down.
    for (long long i = 0; i < n; ++i) {
        // With n = 4 the order is 0, 3, 2, 1. ks_face_ib_bseg appends, so holes that are placed
        // follow the outer loop in that order. A failed curve does not stop the others, and a
        // later success does not clear the status.
        const long long k = i == 0 ? 0 : n - i;
        if (!uvcrvs[k])
            continue;
        const int s = place_uv_loop(face, uvcrvs[k], tol, pe_tol, k == 0);
        if (s != 0)
            *status = s;
    }
    // Trimming waits until the loops are placed: it needs the outer loop's box, and it may
    // re-parametrise the surface, while the uv curves are given in the surface's original
    // parameters.
    if (subtrim)
        ks_face_sub_trim(face);
    return face;
}
