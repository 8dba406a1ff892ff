/*
 * Imprints a 3-D curve on a face and cuts the face along it. ks_f_spl_jn_bnds runs two stages:
 * ks_crv_on_face builds a ring of crossing records, then ks_f_spl_bsegs inserts the segments those
 * records hold. Record r and r->next bound one piece of the curve, so the last record only closes
 * the final piece. A segment the face takes over is removed from its record, and freeing the ring
 * afterwards releases only what was not used. The running count of new faces tells the insertion
 * how many faces behind the original it must search.
 */
#include "topology/splitting/curve_on_face_splitting.h"

#include <cmath>

#include "topology/boundary/boundary_orientation.h"
#include "topology/records/topology_queries.h"
#include "curve/records/curve_records.h"
#include "curve/editing/point_direction_edit.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "query/curve_closest/curve_closest_point.h"
#include "query/derivatives/surface_directions.h"
#include "surface/control_net/surface_nodes.h"
#include "topology/boundary/boundary_cuts.h"
#include "topology/boundary/boundary_replacement.h"
#include "topology/boundary/loop_operations.h"
#include "topology/crossings/point_face_classification.h"
#include "object/topology/tedge_accessors.h"
#include "topology/splitting/tedge_cut_at_point.h"
#include "topology/records/topology_builders.h"

namespace {

const int kImprintRoutine = 6189;
const int kSnapRoutine = 7449;

int report(int routine, int location, int *err)
{
    int code = routine;
    ks_error(routine, location, KS_ERR_KIND_FAIL, 2, &code);
    *err = routine;
    return code;
}

// Non-finite ends count as failure, so callers can do arithmetic on d without further tests.
bool domain(ks_curve *c, double d[2])
{
    return c && ks_domain(reinterpret_cast<ks_ob *>(c), d) == 0 && std::isfinite(d[0]) &&
           std::isfinite(d[1]);
}

double dist3(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Normalises d in place. A vector too short to carry a direction is left unchanged and answers
// false.
bool unit2(double *d)
{
    const double l = std::hypot(d[0], d[1]);
    // The negated comparison also catches NaN, which a plain l <= KS_tol_mach would let through.
    if (!(l > KS_tol_mach) || !std::isfinite(l))
        return false;
    d[0] /= l;
    d[1] /= l;
    return true;
}

// Climbs from the tedge through its loop and face. Any missing link, as on a loop with no face,
// gives null.
ks_surface *srf_of_te(ks_tedge *te)
{
    return te && te->owner && te->owner->owner ? te->owner->owner->srf : nullptr;
}

// The pcurve point (and unit tangent, when asked) of te at the parameter t
// of its 3-D curve.
bool pcurve_at(ks_tedge *te, double t, double *uv, double *duv)
{
    if (!te->pedge)
        return false;
    // A pcurve with revedge 1 runs against its edge on negated parameters. For an edge over [2, 5]
    // the pcurve covers [-5, -2], so t = 2 reads the pcurve at -2, its end.
    const double tp = te->revedge == 1 ? -t : t;
    double P[3] = {0, 0, 0}, D[3] = {0, 0, 0};
    if (ks_eval1_1(tp, reinterpret_cast<ks_ob *>(te->pedge), P, D) < 0)
        return false;
    uv[0] = P[0];
    uv[1] = P[1];
    if (duv) {
        duv[0] = D[0];
        duv[1] = D[1];
        if (!unit2(duv))
            return false;
    }
    return std::isfinite(uv[0]) && std::isfinite(uv[1]);
}

// Unlinks the record from its ring and frees it with its segment.
void drop_record(ks_cvxbnd *r)
{
    // The neighbours are joined first and r is made a ring of its own, so the ring delete reaches
    // this record alone.
    r->prev->next = r->next;
    r->next->prev = r->prev;
    r->next = r->prev = r;
    ks_dbl_cvxbnd(&r);
}

// Moves the curve onto the crossed edges at the records (see the header of
// ks_crv_on_face).  false after an error (reported).
bool snap_curve(ks_curve *crv, ks_cvxbnd *ring, double tol, int *err)
{
    double d[2];
    if (!domain(crv, d))
        return false;
    // A tenth of the curve's range, used below to recognise a closest point that jumped to the
    // other end of a closed curve.
    const double g = 0.1 * std::fabs(d[1] - d[0]);
    ks_cvxbnd *last = ring->prev;
    ks_cvxbnd *r = ring;
    do {
        // An end of the curve whose only adjoining piece has a non-zero kind gets no segment
        // later, so there is nothing to fit and the curve is left alone there.
        const bool skip = (r == ring && r->kind != 0) || (r == last && r->prev->kind != 0);
        if (!skip && r->te) {
            double E[3] = {0, 0, 0};
            ks_curve *edge = ks_edge_of_te(r->te);
            if (!edge || ks_eval1_0(r->te_t, reinterpret_cast<ks_ob *>(edge), E) < 0) {
                report(kSnapRoutine, 1, err);
                return false;
            }
            double c = r->t;
            int e = 0;
            double found = r->t;
            if (ks_cls_pt_crv(crv, E, &found, &e) && !e && std::isfinite(found)) {
                const double t = r->t;
                // On a closed curve both ends are the same point, and the closest point may be
                // found at the wrong one. With a domain of [0, 10], g is 1: a record at 0.2 whose
                // closest point comes back as 9.6 keeps 0.2, since taking 9.6 would break the
                // order of the records.
                const bool jumps = (t - d[0] < g && d[1] - found < g) || (found - d[0] < g && d[1] - t < g);
                if (!jumps && std::fabs(t - found) > 1000 * KS_tol_knot)
                    c = found;
            }
            double C[3] = {0, 0, 0}, Dr[3] = {0, 0, 0}, Dl[3] = {0, 0, 0};
            const int side = ks_eval1_1(c, reinterpret_cast<ks_ob *>(crv), C, Dr);
            // A crossing farther off than both tolerances together is not an error. The curve and
            // the record simply stay as they are.
            if (side >= 0 && dist3(C, E) <= KS_tol_dist + tol) {
                const double *Din = Dr;
                // A positive answer from the first evaluation calls for a second one, so a kink at
                // c keeps separate incoming and outgoing directions. Otherwise Dr serves for both.
                if (side > 0 && ks_evalb1_1(c, reinterpret_cast<ks_ob *>(crv), C, Dl) >= 0)
                    Din = Dl;
                // The edit takes its parameter by address, so it works on a copy and the record
                // receives c itself.
                double cc = c;
                if (ks_crv_mod_ptdir(crv, &cc, E, Din, Dr) < 0)
                    return false;
                r->t = c;
            }
        }
        r = r->next;
    } while (r != ring);
    return true;
}

// Drops records within the knot tolerance of the previous one; the first
// and the last record stay.
void drop_close_records(ks_cvxbnd *ring)
{
    ks_cvxbnd *r = ring->next;
    while (r != ring && ring->next != ring) {
        // Read before r can be freed below. When r goes, the next record's prev is the kept one,
        // so a run of close records is measured against its survivor.
        ks_cvxbnd *next = r->next;
        if (std::fabs(r->t - r->prev->t) < KS_tol_knot) {
            // The last record marks the end of the curve and must stay, so its predecessor goes
            // instead. With parameters 0, 3 and 3 plus a hair, the middle one is dropped. If the
            // predecessor is the first record, both stay.
            if (r == ring->prev) {
                if (r->prev != ring)
                    drop_record(r->prev);
                break;
            }
            drop_record(r);
        }
        r = next;
    }
}

// Edits the crossed edge te at its parameter te_t (or its twin in the same
// face, when the twin's pcurve is nearer) to pass through the segment's
// uv point and 3-D point.
void agree_crossing(ks_face *face, ks_tedge *te, double te_t, const double *uvS, const double *PS)
{
    // The pcurve is bent first, keeping its own direction at the point, then the 3-D edge with
    // that direction mapped through the surface. No status is returned: when a step cannot be done
    // the work ends there and the imprint goes on.
    double uv[2];
    if (!pcurve_at(te, te_t, uv, nullptr))
        return;
    ks_tedge *tw = te->twin && te->twin != te ? te->twin : nullptr;
    // Both sides of a seam share one 3-D edge but lie at different uv places. If te passes (0, 1),
    // its twin (6, 1) and the segment ends at (6, 1), the distances are 6 and 0 and the twin is
    // edited. A tie also goes to the twin.
    if (tw && tw->owner && tw->owner->owner == face) {
        double uvt[2];
        if (pcurve_at(tw, te_t, uvt, nullptr) &&
            std::fabs(uvt[0] - uvS[0]) + std::fabs(uvt[1] - uvS[1]) <=
                std::fabs(uv[0] - uvS[0]) + std::fabs(uv[1] - uvS[1]))
            te = tw;
    }
    double duv[2];
    if (!pcurve_at(te, te_t, uv, duv))
        return;
    double tp = te->revedge == 1 ? -te_t : te_t;
    if (ks_crv_mod_ptdir(te->pedge, &tp, uvS, duv, duv) != 0)
        return;
    double P[3], T[3];
    if (!ks_srf_duv_map_dV(face->srf, uvS[0], uvS[1], duv, P, T))
        return;
    // T follows the pcurve so far. With revedge 1 the 3-D edge runs the other way, and an unturned
    // tangent would fold it back at the point.
    if (te->revedge == 1)
        for (double &x : T)
            x = -x;
    ks_curve *edge = ks_edge_of_te(te);
    if (!edge)
        return;
    double t = te_t;
    ks_crv_mod_ptdir(edge, &t, PS, T, T);
}

// The uv point and 3-D point of the segment's tedge at the start (end 0) or
// end (end 1) of its 3-D curve.
bool segment_end(ks_tedge *te, int end, double *uv, double *P)
{
    ks_curve *edge = ks_edge_of_te(te);
    double d[2];
    if (!domain(edge, d))
        return false;
    // The end is counted along the 3-D curve, not along the pcurve. pcurve_at makes the change of
    // sign when the two run against each other.
    const double t = d[end ? 1 : 0];
    if (ks_eval1_0(t, reinterpret_cast<ks_ob *>(edge), P) < 0)
        return false;
    return pcurve_at(te, t, uv, nullptr);
}

} // namespace

extern "C" int ks_refit_e_endpt(ks_tedge *te, int end)
{
    ks_surface *srf = srf_of_te(te);
    // Only a tedge that holds the 3-D curve itself will do here, as the edit goes to te->edge and
    // not to a curve held by the twin.
    if (!te || !te->edge || !te->pedge || !srf)
        return -1;
    double d[2];
    if (!domain(te->edge, d))
        return -1;
    double t = d[end ? 1 : 0];
    double uv[2], duv[2];
    if (!pcurve_at(te, t, uv, duv))
        return -1;
    // The direction is turned before it is mapped, so that T runs with the 3-D curve as the edit
    // expects.
    if (te->revedge == 1) {
        duv[0] = -duv[0];
        duv[1] = -duv[1];
    }
    double P[3], T[3];
    if (!ks_srf_duv_map_dV(srf, uv[0], uv[1], duv, P, T))
        return -1;
    return ks_crv_mod_ptdir(te->edge, &t, P, T, T);
}

extern "C" ks_cvxbnd *ks_crv_on_face(ks_face *face, ks_curve *crv, double tol, double tol2, int snap,
                                     int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    // On success the caller owns the ring and the segments on it.
    if (!face || !crv || !face->srf)
        return nullptr;
    if (ks_get_form_crv(crv) < 0)
        return nullptr;
    int e = 0;
    ks_cvxbnd *ring = ks_crv_x_bnds(face, crv, tol, &e);
    if (e) {
        ks_dbl_cvxbnd(&ring);
        report(kImprintRoutine, 1, err);
        return nullptr;
    }
    if (!ring)
        return nullptr;
    // The snapping edits a private copy: the caller's curve stays as given.
    ks_curve *work = crv;
    if (snap) {
        work = ks_crv_copy(crv, nullptr);
        // snap_curve reports into the local e, so the caller sees the number of this routine and
        // not that of the snapping.
        if (!work || !snap_curve(work, ring, tol, &e)) {
            ks_db_crv(&work);
            ks_dbl_cvxbnd(&ring);
            report(kImprintRoutine, 2, err);
            return nullptr;
        }
        // Snapping can bring two crossings to practically one parameter. The extra record must go
        // before the trimming, which would otherwise be asked for a piece of no length.
        drop_close_records(ring);
    }
    double d[2];
    bool ok = domain(work, d);
    // Each record but the last opens a piece, so the walk stops at ring->prev and a ring of one
    // record has no pieces at all.
    for (ks_cvxbnd *r = ring; ok && r != ring->prev; r = r->next) {
        if (r->kind != 0)
            continue;
        ks_cvxbnd *s = r->next;
        // A piece that spans the full domain uses the working curve itself and needs no trim. That
        // is why piece is compared with work before it is deleted.
        const bool whole = std::fabs(r->t - d[0]) < KS_tol_knot && std::fabs(s->t - d[1]) < KS_tol_knot;
        ks_curve *piece = whole ? work : ks_crv_trim(work, r->t, s->t);
        if (!piece) {
            ok = false;
            break;
        }
        e = 0;
        r->bnd = ks_bnd_bseg_cof(piece, face, tol, tol2, &e);
        if (piece != work)
            ks_db_crv(&piece);
        if (e) {
            ok = false;
            break;
        }
        // No segment and no error is a valid result: the piece is passed over and its record stays
        // without one.
        if (!r->bnd)
            continue;
        ks_tedge *first = r->bnd->te0, *last = first->prev;
        // The segment's 3-D ends are put on the surface first, because the crossed edges are then
        // bent to the points read from these ends.
        ks_refit_e_endpt(first, 0);
        ks_refit_e_endpt(last, 1);
        double uv[2], P[3];
        if (r->te && segment_end(first, 0, uv, P))
            agree_crossing(face, r->te, r->te_t, uv, P);
        // A record between two inside pieces is met twice, here as the end of one piece and in the
        // next turn as the start of the other.
        if (s->te && segment_end(last, 1, uv, P))
            agree_crossing(face, s->te, s->te_t, uv, P);
    }
    if (work != crv)
        ks_db_crv(&work);
    if (!ok) {
        ks_dbl_cvxbnd(&ring);
        report(kImprintRoutine, 3, err);
        return nullptr;
    }
    return ring;
}

namespace {

// Running totals over all records of one ring. Besides being reported, faces sets how far the
// search for a segment's face goes.
struct Counts {
    int faces = 0, joins = 0, slots = 0;
};

// The trimming edge of F whose pcurve ends within KS_tol_dist of uv; in
// mode 1 it must also pass the corner test for newte's end.
ks_tedge *edge_ending_at(ks_face *F, const double *uv, ks_tedge *newte, int end, int mode)
{
    // Only pcurve ends are compared, not starts, so one pass through a vertex gives one candidate.
    // Several edges can end at the same uv point, as where a slot meets a loop, and the corner
    // test tells them apart.
    ks_boundary *b = F->ob;
    if (!b)
        return nullptr;
    do {
        ks_tedge *te = b->te0;
        if (te) {
            do {
                double E[3] = {0, 0, 0};
                if (te->pedge) {
                    ks_set_pt_soe_crv(te->pedge, 1, E);
                    if (std::hypot(E[0] - uv[0], E[1] - uv[1]) <= KS_tol_dist &&
                        (mode != 1 || ks_q_te_corner(te, newte, end) == 1))
                        return te;
                }
                te = te->next;
            } while (te && te != b->te0);
        }
        b = b->next;
    } while (b && b != F->ob);
    return nullptr;
}

bool contains(ks_face *g, double u, double v)
{
    int flag = 0;
    // Any non-zero answer counts as inside, not just 1.
    return ks_bnd_active(u, v, g->ob, &flag) != 0;
}

bool placed(ks_boundary *b)
{
    // A loop on its own in a face links to itself, so the ring alone cannot tell it from a loose
    // one. The second test asks whether the face's ob points back at it.
    return (b->next && b->next != b) || (b->owner && b->owner->ob == b);
}

void free_if_empty(ks_boundary **b)
{
    if (*b && !(*b)->te0) {
        (*b)->next = (*b)->prev = *b;
        (*b)->owner = nullptr;
        ks_db_bnd(b);
    }
}

// Inserts the segment of record r; false on error (*err set).
bool insert_segment(ks_face *face, ks_cvxbnd *r, Counts &n, int *err)
{
    // What is made depends on the ends that touch trimming edges of F: none gives a new loop or a
    // free slot, one a slot hung on a loop, two a split when both lie on one loop and a join when
    // they lie on two.
    ks_boundary *B = r->bnd;
    ks_tedge *ft = B->te0;
    if (!ft)
        return true;
    ks_tedge *lt = ft->prev;
    double A3[3], B3[3], uvA[2], uvB[2];
    if (!segment_end(ft, 0, uvA, A3) || !segment_end(lt, 1, uvB, B3))
        return true;
    // A segment that closes on itself is classified as a loop. An open one gets -1 and can only
    // become a slot or a cut between edges.
    B->btype = dist3(A3, B3) <= KS_tol_dist ? ks_q_bnd_type(B) : -1;
    double pd[2], M[3] = {0, 0, 0};
    // The middle of the first pcurve stands for the segment in the face tests, since its ends may
    // lie on the loops themselves.
    if (!domain(ft->pedge, pd) || ks_eval1_0(0.5 * (pd[0] + pd[1]), reinterpret_cast<ks_ob *>(ft->pedge), M) < 0)
        return true;

    // The face holding the segment among face and the faces split off it.
    ks_face *F = nullptr;
    int mode = 1;
    // New faces follow face in the ring, so after two splits three faces are candidates.
    const int cand = n.faces + 1;
    if (n.faces == 0) {
        F = face;
    } else {
        ks_face *g = face;
        for (int i = 0; i < cand && g && !F; ++i, g = g->next)
            if (contains(g, M[0], M[1]))
                F = g;
        g = face;
        for (int i = 0; i < cand && g && !F; ++i, g = g->next) {
            double u[2] = {0, 0}, v[2] = {0, 0};
            ks_dom_def_srf(g->srf, u, v);
            // The second try moves the point sideways by a thousandth of the u width and wants
            // both neighbours in the same face. A u range of [0, 6] gives a step of 0.006.
            const double dd = 0.001 * (u[1] - u[0]);
            if (contains(g, M[0] - dd, M[1]) && contains(g, M[0] + dd, M[1]))
                F = g;
        }
        g = face;
        for (int i = 0; i < cand && g && !F; ++i, g = g->next) {
            ks_te_hit h = {nullptr, 0.0};
            int e = 0;
            const int on = ks_q_pt_on_e_of_f(A3, g, &h, &e);
            if (e) {
                *err = e;
                return false;
            }
            // In the last try the start point must lie on an edge that is no slot, in a loop of
            // type 0 or 1. Mode -1 records this weaker evidence and switches off the corner test
            // later.
            if (on && h.te && h.te->gcon != -2 && h.te->owner && h.te->owner->btype >= 0) {
                F = g;
                mode = -1;
            }
        }
        if (!F)
            return true; // stays on its record
    }

    // A cut has two sides: B runs along one and its reversed copy R along the other.
    ks_boundary *R = ks_cpy_rev_bnd_bseg(B);
    if (!R) {
        *err = 1;
        return false;
    }
    ks_te_hit hA = {nullptr, 0.0}, hB = {nullptr, 0.0};
    int e = 0;
    if (!ks_q_pt_on_e_of_f(A3, F, &hA, &e) || e)
        hA.te = nullptr;
    e = 0;
    if (!ks_q_pt_on_e_of_f(B3, F, &hB, &e) || e)
        hB.te = nullptr;

    bool ok = true;
    e = 0;
    if (!hA.te && !hB.te) {
        // R runs opposite to B, so for type 0 the two change places in the call. An open segment
        // whose ends are both free becomes a slot loop.
        if (B->btype == 1)
            n.faces += ks_f_spl_new_loop(F, B, R, &e);
        else if (B->btype == 0)
            n.faces += ks_f_spl_new_loop(F, R, B, &e);
        else if (B->btype == -1)
            n.slots += ks_f_add_slot_loop(F, B, R);
        if (e)
            ok = false;
    } else if (!hA.te) {
        // Dividing at B3 produces an edge that ends exactly at the segment's end, which the search
        // below needs. As R is reversed, its first tedge starts there, hence R->te0 with end 0.
        ks_te_div_at_pt(hB.t, hB.te, B3, &e);
        if (e) {
            ok = false;
        } else {
            ks_tedge *T = edge_ending_at(F, uvB, R->te0, 0, 1);
            n.slots += T ? ks_f_add_bnd_slot(R, B, T) : ks_f_add_slot_loop(F, B, R);
        }
    } else if (!hB.te) {
        ks_te_div_at_pt(hA.t, hA.te, A3, &e);
        if (e) {
            ok = false;
        } else {
            ks_tedge *T = edge_ending_at(F, uvA, B->te0, 0, 1);
            n.slots += T ? ks_f_add_bnd_slot(B, R, T) : ks_f_add_slot_loop(F, B, R);
        }
    } else {
        ks_tedge *da = ks_te_div_at_pt(hA.t, hA.te, A3, &e);
        // Both ends may lie on one edge. If that edge is cut at 4 while hB holds 7, the point now
        // belongs to the other piece, so hB is updated before it is used for the second cut.
        if (!e)
            ks_texV_te_div_upd(hA.te, &hB);
        ks_tedge *db = e ? nullptr : ks_te_div_at_pt(hB.t, hB.te, B3, &e);
        if (!e)
            ks_texV_te_div_upd(hB.te, &hA);
        (void)da;
        (void)db;
        if (e) {
            ok = false;
        } else {
            ks_tedge *TA = edge_ending_at(F, uvA, B->te0, 0, mode);
            ks_tedge *TB = edge_ending_at(F, uvB, B->te0->prev, 1, mode);
            if (mode == -1 && (TA || TB)) {
                // Placed on F only because it starts on F's edge: stop.
                e = -1;
                ok = false;
            } else if (!TA) {
                n.slots += TB ? ks_f_add_bnd_slot(R, B, TB) : ks_f_add_slot_loop(F, B, R);
            } else if (!TB) {
                // Only one end found an edge to attach to, so the segment hangs as a slot from TA
                // and leaves the face count alone.
                n.slots += ks_f_add_bnd_slot(B, R, TA);
            } else if (TA->owner == TB->owner) {
                n.faces += ks_f_spl_bnd(mode == -1, B, R, TA, TB, &e);
                if (e)
                    ok = false;
            } else {
                // The ends lie on two different loops of F. Bridging them merges the loops, which
                // adds no face.
                n.joins += ks_f_jn_bnds(B, R, TA, TB);
            }
        }
    }
    // A loop the insertion placed belongs to its face now; a loop left
    // empty goes; a segment not taken stays on its record (its reversed
    // copy goes).
    if (!placed(R)) {
        R->next = R->prev = R;
        R->owner = nullptr;
        ks_db_bnd(&R);
    }
    if (placed(B)) {
        // The face owns B from here. Left on the record, it would be freed along with the ring.
        r->bnd = nullptr;
    } else if (!B->te0) {
        r->bnd = nullptr;
        free_if_empty(&B);
    }
    if (!ok) {
        *err = e ? e : 1;
        return false;
    }
    return true;
}

} // namespace

extern "C" int ks_f_spl_bsegs(ks_face *face, ks_cvxbnd *ring, int *nfaces, int *njoins, int *nslots, int *err)
{
    int d0 = 0, d1 = 0, d2 = 0, d3 = 0;
    if (!nfaces)
        nfaces = &d0;
    if (!njoins)
        njoins = &d1;
    if (!nslots)
        nslots = &d2;
    if (!err)
        err = &d3;
    *nfaces = *njoins = *nslots = 0;
    *err = 0;
    if (!face || !ring)
        return -1;
    Counts n;
    ks_cvxbnd *r = ring;
    do {
        if (r->bnd) {
            // The totals are copied out before ok is looked at, so after an error the caller still
            // learns what had been inserted.
            const bool ok = insert_segment(face, r, n, err);
            *nfaces = n.faces;
            *njoins = n.joins;
            *nslots = n.slots;
            if (!ok)
                return 0;
        }
        r = r->next;
    } while (r && r != ring);
    return n.faces + n.joins + n.slots == 0 ? -1 : n.faces;
}

extern "C" int ks_f_spl_jn_bnds(ks_face *face, ks_curve *crv, double tol, double tol2, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    ks_cvxbnd *ring = ks_crv_on_face(face, crv, tol, tol2, 1, err);
    if (*err)
        return 0;
    if (!ring)
        return -1;
    int nf = 0, nj = 0, ns = 0;
    ks_f_spl_bsegs(face, ring, &nf, &nj, &ns, err);
    // Segments that found no place are still on their records and are released here with the ring.
    ks_dbl_cvxbnd(&ring);
    return nf + nj + ns == 0 ? -1 : nf;
}
