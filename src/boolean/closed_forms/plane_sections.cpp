// Cylinder and cone against a plane.
#include "boolean/closed_forms/plane_sections.h"

#include <cmath>

#include "boolean/closed_forms/crossing_order.h"
#include "boolean/closed_forms/crossing_tables.h"
#include "boolean/closed_forms/intersection_lines.h"
#include "boolean/closed_forms/span_pcurve_fit.h"
#include "topology/records/new_edge_records.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/conics/conic_arcs.h"
#include "curve/procedural/iso_curve.h"
#include "curve/conics/lines_circles.h"
#include "curve/editing/point_direction_edit.h"
#include "eval/span_conversion.h"
#include "curve/forms/spline_reparam.h"
#include "curve/conics/point_sets.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/eval_records.h"
#include "object/model/generic.h"
#include "object/model/cached_box_internal.h"
#include "object/parametric/parametric.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/analytic/analytic_pair_types.h"
#include "surface_intersect/curves/edge_spline_uv.h"
#include "topology/records/topology_builders.h"

namespace {

// Cuts a cylinder or cone with a plane and turns the result into pairs of twin trimming edges.
// section checks the pair, lets a classifier name the case and sends straight lines to
// ks_tedls_linear, while conic_pieces walks the crossings for the curved cases. There each piece
// starts as an arc of a base circle on face A, which is projected onto the plane, along the axis
// for a cylinder and from the apex for a cone, then given a uv curve on each face and linked into
// both rings by build_piece. One Section record carries the shared state, and failures travel
// through its err pointer.
double dot3(const double *A, const double *B) { return A[0] * B[0] + A[1] * B[1] + A[2] * B[2]; }

void cross3(const double *A, const double *B, double *C)
{
    C[0] = A[1] * B[2] - A[2] * B[1];
    C[1] = A[2] * B[0] - A[0] * B[2];
    C[2] = A[0] * B[1] - A[1] * B[0];
}

bool finite3(const double *V) { return std::isfinite(V[0]) && std::isfinite(V[1]) && std::isfinite(V[2]); }

// A surface-data record with its storage.
struct SurfData {
    // init hands the addresses of these arrays to the record, so the object has to stay in place
    // while sd is in use.
    double uv[2] = {0, 0}, P[3] = {0, 0, 0}, Su[3] = {0, 0, 0}, Sv[3] = {0, 0, 0}, N[3] = {0, 0, 0};
    ks_spoint S[3];
    ks_srfd sd;
    void init(ks_surface *srf)
    {
        ks_set_sp1(&S[0], &S[1], &S[2], P, Su, Sv);
        ks_set_srfdat(srf, uv, P, Su, Sv, N, &S[0], nullptr, &sd);
    }
};

// Everything one conic section run needs.
struct Section {
    // One of cy and cn is set, according to cone, and the other stays null. The base circle
    // belongs to conic_pieces, which makes and frees it; the pair and the surface properties are
    // only borrowed.
    ks_fAfBxd *pair;
    double ftol;
    KS_TEDL **ringA, **ringB;
    int *err;
    bool cone;
    bool circle;          // the circle case: the p-curve on A is a uv line
    const ks_pro_pln *pl; // plane
    const ks_pro_cyl *cy;
    const ks_pro_cne *cn;
    ks_curve *base; // the base circle
    int k;          // uv index along the circle
    SurfData dA, dB;
    bool planeB; // face B's surface has the stored type code 1
};

// Writes the Euclidean control point P into node nd of bs.
void put_point(ks_spline *bs, ks_cnode *nd, const double *P)
{
    // With rat equal to -1 the node stores coordinates times weight, and the weight is kept: P =
    // (2,0,0) with weight 0.5 is stored as (1,0,0,0.5).
    if (bs->rat == -1) {
        const double w = nd->Pw[3];
        for (int i = 0; i < 3; ++i)
            nd->Pw[i] = P[i] * w;
    } else {
        for (int i = 0; i < 3; ++i)
            nd->Pw[i] = P[i];
    }
}

void get_point(const ks_spline *bs, const double *Pw, double *P)
{
    const double w = bs->rat == -1 ? Pw[3] : 1.0;
    for (int i = 0; i < 3; ++i)
        P[i] = Pw[i] / w;
}

// Central projection of the cone point Q from the apex onto the plane.
bool cone_project(const Section &s, const double *Q, double *out)
{
    const ks_pro_cne *c = s.cn;
    const double h = c->len, r1 = c->r0, r2 = c->r1;
    double r[3];
    const double QC[3] = {Q[0] - c->centre0[0], Q[1] - c->centre0[1], Q[2] - c->centre0[2]};
    // r points along the line from the apex through Q. Its length does not matter, since f below
    // divides it out, so the variant whose factor is at most 1 in size is taken. With h = 2, r1 =
    // 1, r2 = 3 the factor is 1 and the apex lies one axis length behind centre0. For a nearly
    // cylindrical cone the other variant tends to the axis itself instead of overflowing.
    if (std::fabs(h * r1) <= std::fabs(r2 - r1)) {
        const double f = h * r1 / (r2 - r1);
        for (int i = 0; i < 3; ++i)
            r[i] = QC[i] + f * c->axis[i];
    } else {
        const double f = (r2 - r1) / (h * r1);
        for (int i = 0; i < 3; ++i)
            r[i] = c->axis[i] + f * QC[i];
    }
    const double d = dot3(r, s.pl->N);
    // A line from the apex parallel to the plane has no image on it; a non-finite r is turned away
    // here too.
    if (!std::isfinite(d) || std::fabs(d) < KS_tol_mach10)
        return false;
    const double OQ[3] = {s.pl->P0[0] - Q[0], s.pl->P0[1] - Q[1], s.pl->P0[2] - Q[2]};
    const double f = dot3(OQ, s.pl->N) / d;
    for (int i = 0; i < 3; ++i)
        out[i] = Q[i] + f * r[i];
    return finite3(out);
}

// Outcome of building one curve: made, not to be made (skip the piece), or
// memory refused.
enum class Made { ok, skip, refused };

// The cylinder's piece: the arc's control points moved along the axis onto
// the plane.
Made cylinder_curve(const Section &s, ks_spline *bs, const ks_ffxd *X, const ks_ffxd *Y)
{
    const double *ax = s.cy->axis;
    const double an = dot3(ax, s.pl->N);
    // A plane parallel to the axis cannot be reached by moving along the axis, and f below would
    // divide by almost zero.
    if (!std::isfinite(an) || std::fabs(an) < KS_tol_mach10)
        return Made::skip;
    ks_cnode *last = bs->node0;
    while (last->next)
        last = last->next;
    // Moving along a fixed direction onto a plane is an affine map, so applying it to the control
    // points with their weights unchanged gives the exact section. The two end nodes take the
    // stored crossing points instead, so that the curve ends exactly on them.
    for (ks_cnode *nd = bs->node0; nd; nd = nd->next) {
        if (!nd->Pw)
            continue;
        double P[3];
        if (nd == bs->node0) {
            put_point(bs, nd, X->P);
        } else if (nd == last) {
            put_point(bs, nd, Y->P);
        } else {
            get_point(bs, nd->Pw, P);
            const double OP[3] = {s.pl->P0[0] - P[0], s.pl->P0[1] - P[1], s.pl->P0[2] - P[2]};
            const double f = dot3(OP, s.pl->N) / an;
            for (int i = 0; i < 3; ++i)
                P[i] += f * ax[i];
            put_point(bs, nd, P);
        }
    }
    // A negative answer is treated as refused memory; the caller still owns bs and frees it.
    if (ks_bs_dV_inflec(bs, ax) < 0)
        return Made::refused;
    return Made::ok;
}

// The cone's piece span by span: each span's projected conic arc; *out the
// joined spline.
Made cone_curve(const Section &s, ks_spline *bs, const ks_ffxd *X, const ks_ffxd *Y, ks_spline **out)
{
    *out = nullptr;
    // Each span is rebuilt below from two ends, one middle control point and a point on the arc,
    // which fits degree 2 only.
    if (bs->m != 2)
        return Made::skip;
    ks_cnode *first_span = nullptr, *last_span = nullptr;
    // Repeated knots make spans of zero length, which are passed over. The first and last real
    // spans are noted because their outer ends take the crossing points.
    for (ks_cnode *nd = bs->node0; nd != bs->noden && nd->next; nd = nd->next)
        if (*nd->next->t > *nd->t) {
            if (!first_span)
                first_span = nd;
            last_span = nd;
        }
    if (!first_span)
        return Made::skip;
    ks_spline *ring = nullptr;
    Made made = Made::ok;
    for (ks_cnode *nd = first_span; made == Made::ok; nd = nd->next) {
        if (!(*nd->next->t > *nd->t)) {
            if (nd == last_span)
                break;
            continue;
        }
        // The span to convert is named through bs->node, not by an argument.
        bs->node = nd;
        ks_spline *bez = ks_bs_sp_to_Bez(bs, nullptr);
        if (!bez) {
            made = Made::refused;
            break;
        }
        const double ts = *nd->t, te = *nd->next->t;
        double Q0[3], Qm[3], Q2[3], Mc[3];
        ks_ob *ob = reinterpret_cast<ks_ob *>(bez);
        const bool ev = ks_eval1_0(ts, ob, Q0) >= 0 && ks_eval1_0(0.5 * (ts + te), ob, Qm) >= 0 &&
                        ks_eval1_0(te, ob, Q2) >= 0;
        // The middle control point, where the end tangents meet, is copied before ks_Bez_ret takes
        // the span back.
        get_point(bez, bez->node0->next->Pw, Mc);
        ks_Bez_ret(&bez);
        double P0[3], S[3], P2[3], T[3];
        if (!ev) {
            made = Made::skip;
            break;
        }
        bool ok = true;
        // The outer ends use the crossings themselves; inner joints are projected from both
        // neighbouring spans.
        if (nd == first_span)
            for (int i = 0; i < 3; ++i)
                P0[i] = X->P[i];
        else
            ok = cone_project(s, Q0, P0);
        if (nd == last_span)
            for (int i = 0; i < 3; ++i)
                P2[i] = Y->P[i];
        else
            ok = ok && cone_project(s, Q2, P2);
        // Projection from the apex keeps lines straight and tangents tangent, so T is again where
        // the end tangents meet, and S is a point of the new arc that settles its shape. The
        // weights are not kept by such a projection, which is why the arc is rebuilt and not just
        // moved.
        ok = ok && cone_project(s, Qm, S) && cone_project(s, Mc, T);
        double Nn[3];
        // Without a normal through P0, T and P2 there is no plane for a conic, and the piece is
        // skipped.
        if (!ok || ks_nrm_3pt(P0, T, P2, 3, Nn) != 0) {
            made = Made::skip;
            break;
        }
        ks_spline *arc = ks_bs_sho_conic(P0, T, P2, S, 3);
        if (!arc) {
            made = Made::refused;
            break;
        }
        // Each arc gets back its span's own interval, so that the arcs follow one another in
        // parameter when joined.
        ks_bs_chv_ln(arc, ts, te);
        if (ks_bs_dV_inflec(arc, s.cn->axis) < 0) {
            ks_db_bs(&arc);
            made = Made::refused;
            break;
        }
        if (!ring)
            ring = arc;
        else
            ks_bs_app_bsl(ring, arc);
        if (nd == last_span)
            break;
    }
    // One failed span gives up the whole piece, including the arcs already collected.
    if (made != Made::ok) {
        if (ring)
            ks_db_bs_loop(&ring);
        return made;
    }
    // The arcs form a closed ring, so a single one is its own successor and needs no joining.
    if (ring->next == ring) {
        *out = ring;
        return Made::ok;
    }
    ks_curve *chain = ks_crv_bs(ring);
    if (!chain) {
        ks_db_bs_loop(&ring);
        return Made::refused;
    }
    *out = ks_bs_crv(chain);
    // The chain owns the separate arcs and goes whether or not the joined spline was made.
    ks_db_crv(&chain);
    return *out ? Made::ok : Made::refused;
}

// The 3-D curve of the piece from X to Y.
Made piece_curve(Section &s, const ks_ffxd *X, const ks_ffxd *Y, ks_curve **out)
{
    *out = nullptr;
    const double a = X->uvA[s.k], b = Y->uvA[s.k];
    const double lo = std::fmin(a, b), hi = std::fmax(a, b);
    double dom[2];
    // The piece needs a positive length along the circle and must overlap the circle's domain.
    // Equal parameters at X and Y are therefore skipped.
    if (ks_dom_def_crv(s.base, dom) != 0 || !(hi > lo) || !(hi > dom[0]) || !(lo < dom[1]))
        return Made::skip;
    ks_curve *arc = ks_crv_trim(s.base, lo, hi);
    if (!arc)
        return Made::refused;
    if (arc->nbs != 1 || !arc->bs0) {
        ks_db_crv(&arc);
        return Made::skip;
    }
    // Trimming works on an ascending interval, so a piece running down the circle is reversed to
    // start at X; the end nodes are later overwritten on that assumption.
    if (a > b)
        ks_crv_rev_dir(arc);
    // The parameter length is the larger of the u and v travel: from (0.2, 1) to (0.5, 3) it is 2
    // and the curve runs on [0, 2].
    const double L = std::fmax(std::fabs(Y->uvA[0] - X->uvA[0]), std::fabs(Y->uvA[1] - X->uvA[1]));
    ks_spline *bs = arc->bs0;
    ks_bs_chv_ln(bs, 0.0, L);
    if (!s.cone) {
        const Made m = cylinder_curve(s, bs, X, Y);
        if (m != Made::ok) {
            ks_db_crv(&arc);
            return m;
        }
        // The control points were moved in place, so boxes from before the move no longer fit.
        ks_set_box_crv(arc);
        ks::mark_box_stale(bs->box);
        *out = arc;
        return Made::ok;
    }
    ks_spline *joined = nullptr;
    const Made m = cone_curve(s, bs, X, Y, &joined);
    // The cone's result is a new spline, so the trimmed arc is dropped before the outcome is even
    // looked at.
    ks_db_crv(&arc);
    if (m != Made::ok)
        return m;
    *out = ks_crv_bs(joined);
    if (!*out) {
        ks_db_bs_loop(&joined);
        return Made::refused;
    }
    return Made::ok;
}

void delete_te(ks_tedge *te)
{
    ks_ob *ob = reinterpret_cast<ks_ob *>(te);
    ks_delete(&ob);
}

// Builds the piece from X to Y and appends its records.  False when the
// run must end (*err set).
bool build_piece(Section &s, const ks_ffxd *X, const ks_ffxd *Y)
{
    ks_curve *c3 = nullptr;
    const Made m = piece_curve(s, X, Y, &c3);
    if (m == Made::refused) {
        *s.err = 1;
        return false;
    }
    // A piece that cannot be made is left out and the run goes on; only errors answer false.
    if (m == Made::skip)
        return true;
    ks_surface *sA = s.pair->fA->srf, *sB = s.pair->fB->srf;
    ks_curve *pA = nullptr;
    if (s.circle) {
        double dom[2] = {0, 0};
        ks_dom_def_crv(c3, dom);
        const double du = Y->uvA[0] - X->uvA[0], dv = Y->uvA[1] - X->uvA[1];
        // Crossings that coincide in uv within KS_tol_dist get no line, and the piece is dropped
        // below with its 3-D curve.
        if (std::sqrt(du * du + dv * dv) >= KS_tol_dist) {
            pA = ks_crv_line_t2pt(dom[0], dom[1], X->uvA, Y->uvA, 2);
            if (!pA) {
                ks_db_crv(&c3);
                *s.err = 1;
                return false;
            }
        }
    } else {
        pA = ks_xff_ez_pe_fit(s.ftol, sA, &s.dA.sd, c3, s.err);
        // A null curve without an error means no fit was found, which drops the piece; an error
        // ends the run.
        if (*s.err) {
            ks_db_crv(&c3);
            ks_db_crv(&pA);
            return false;
        }
    }
    if (!pA) {
        ks_db_crv(&c3);
        return true;
    }
    ks_curve *pB = nullptr;
    double tolB = s.ftol;
    if (s.planeB) {
        int e = 0;
        ks_spline *b = ks_pebs_ebs_pl(c3->bs0, &s.dB.sd, &e);
        // On a plane the uv curve is derived directly from the 3-D spline, so its tolerance is 0
        // and not ftol.
        tolB = 0.0;
        if (b) {
            pB = ks_crv_bs(b);
            if (!pB) {
                ks_db_bs(&b);
                e = 1;
            }
        } else if (!e) {
            // No spline and no code from the call can only be read as refused memory, so a code is
            // set to stop the run.
            e = 1; // memory refused
        }
        if (e) {
            *s.err = e;
            ks_db_crv(&c3);
            ks_db_crv(&pA);
            return false;
        }
    } else {
        pB = ks_xff_ez_pe_fit(s.ftol, sB, &s.dB.sd, c3, s.err);
        if (*s.err) {
            ks_db_crv(&c3);
            ks_db_crv(&pA);
            ks_db_crv(&pB);
            return false;
        }
        if (!pB) {
            ks_db_crv(&c3);
            ks_db_crv(&pA);
            return true;
        }
    }
    // Once built, ta holds c3 and pA, and from here they are freed through it and not one by one.
    ks_tedge *ta = ks_bld_te(nullptr, nullptr, nullptr, c3, 0.0, 0, 0, 0, pA, s.ftol, nullptr);
    if (!ta) {
        ks_db_crv(&c3);
        ks_db_crv(&pA);
        ks_db_crv(&pB);
        *s.err = 1;
        return false;
    }
    // The twin carries no 3-D curve of its own; ta is passed as its partner.
    ks_tedge *tb = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, 0, 0, pB, tolB, ta);
    if (!tb) {
        delete_te(ta);
        ks_db_crv(&pB);
        *s.err = 1;
        return false;
    }
    KS_TEDL *ra = ks_bld_tedl_data(*s.ringA, nullptr, X->V_id0, Y->V_id0, ta, X->dir1, Y->dir1, 1, -1);
    if (!ra) {
        delete_te(tb);
        // tb is already gone, so the link is cleared before ta is deleted and cannot be followed
        // to freed memory.
        ta->twin = nullptr;
        delete_te(ta);
        *s.err = 1;
        return false;
    }
    KS_TEDL *rb = ks_bld_tedl_data(*s.ringB, nullptr, X->V_id0, Y->V_id0, tb, X->dir1, Y->dir1, -1, 1);
    if (!rb) {
        delete_te(tb);
        ta->twin = nullptr;
        ks_db_tedl_one(&ra); // unlinks it again and deletes ta with its curves
        *s.err = 1;
        return false;
    }
    // The heads are stored only once both records exist, so a failure above leaves a ring that was
    // empty still null.
    if (!*s.ringA)
        *s.ringA = ra;
    if (!*s.ringB)
        *s.ringB = rb;
    return true;
}

// The base circle of face A's surface: an iso-curve at the domain start in
// the direction of degree 2 (cylinder) or the larger end circle (cone).
ks_curve *base_circle(const Section &s, int *k)
{
    ks_surface *srf = s.pair->fA->srf;
    *k = srf->mu == 2 ? 0 : 1;
    const double umin = *srf->node0->u, vmin = *srf->node0->v;
    const double umax = *srf->noden->u, vmax = *srf->noden->v;
    int side = 0;
    if (!s.cone) {
        side = srf->mu == 2 ? 0 : 3;
    } else {
        const int t = s.cn->kind;
        // kind is the number of the side holding the r0 circle, and the opposite side is two
        // further on: kind 1 with r1 > r0 gives side 3, the curve at umin. The larger circle
        // cannot be the one shrunk to the apex.
        side = s.cn->r1 > s.cn->r0 ? (t + 2) % 4 : t;
    }
    switch (side) {
    case 0:
        return ks_crv_srf_v(vmin, srf, nullptr);
    case 1:
        return ks_crv_srf_u(umax, srf, nullptr);
    case 2:
        return ks_crv_srf_v(vmax, srf, nullptr);
    default:
        return ks_crv_srf_u(umin, srf, nullptr);
    }
}

void conic_pieces(Section &s, const double *Oc, double dirtol)
{
    ks_fAfBxd *pair = s.pair;
    const ks_ffxd *X0 = pair->ffxd;
    const double *N = s.pl->N;
    double n[3];
    {
        const double v[3] = {X0->P[0] - Oc[0], X0->P[1] - Oc[1], X0->P[2] - Oc[2]};
        double c[3];
        cross3(v, X0->D, c);
        // The plane normal is turned so that the first crossing's direction D runs
        // counterclockwise about it as seen from Oc; that one sense then serves every piece. With
        // P - Oc = (1,0,0), D = (0,1,0) and N = (0,0,1) the sign is +1.
        const double sgn = dot3(c, N) > 0.0 ? 1.0 : -1.0;
        for (int i = 0; i < 3; ++i)
            n[i] = sgn * N[i];
    }
    s.base = base_circle(s, &s.k);
    if (!s.base) {
        *s.err = 1;
        return;
    }
    s.dA.init(pair->fA->srf);
    s.dB.init(pair->fB->srf);
    s.planeB = pair->fB->srf->stype == 1;
    // If the plane data cannot be prepared, B's curves are fitted as on other surfaces.
    if (s.planeB && !ks_srfd_init_pl(&s.dB.sd))
        s.planeB = false;
    ks_ffxd *X = pair->ffxd;
    do {
        // Only crossings with a negative dir0 open a piece; its far end is searched for from
        // there.
        if (X->dir0 < 0) {
            double f[3] = {X->P[0] - Oc[0], X->P[1] - Oc[1], X->P[2] - Oc[2]};
            const double lf = std::sqrt(dot3(f, f));
            // A crossing at the centre gives no direction to measure angles from, and it ends the
            // walk.
            if (!std::isfinite(lf) || lf < KS_tol_dist)
                break;
            for (double &x : f)
                x /= lf;
            double g[3];
            // f marks angle zero and g a quarter turn on in the walking sense, so the search for
            // the end starts at X itself.
            cross3(n, f, g);
            const double tol = ks_ffxd_dtol(X);
            double ang = 0.0;
            if (ks_q_ffxd_on_cpl(X, Oc, f, g, n, tol, dirtol, &ang)) {
                ks_ffxd *Y = ks_xff_f_end_cpl(X, Oc, f, g, n, tol, dirtol, pair, &ang);
                if (Y && !build_piece(s, X, Y))
                    break;
            }
            if (*s.err)
                break;
        }
        X = X->next;
    } while (X && X != pair->ffxd);
    // Every break above arrives here, so the base circle is freed on failure as well.
    ks_db_crv(&s.base);
}

void empty_ring(KS_TEDL **ring)
{
    if (*ring)
        ks_db_tedl(ring);
    *ring = nullptr;
}

void section(ks_fAfBxd *pair, double ftol, KS_TEDL **ringA, KS_TEDL **ringB, int *err, bool cone)
{
    if (!ringA || !ringB || !err)
        return;
    // The rings are emptied before the pair is checked: earlier records are freed, not extended,
    // and each later return leaves well-defined rings.
    empty_ring(ringA);
    empty_ring(ringB);
    if (!pair || !pair->ffxd || !pair->fA || !pair->fB || !pair->fA->srf || !pair->fB->srf ||
        !std::isfinite(ftol))
        return;
    ks_surface *sA = pair->fA->srf, *sB = pair->fB->srf;
    if (ks_get_srf_type(sA) != (cone ? 3 : 2))
        return;
    const int tB = ks_get_srf_type(sB);
    if (tB != 1 && tB != 21)
        return;
    if (!sA->node0 || !sA->noden || !sA->node0->u || !sA->node0->v || !sA->noden->u || !sA->noden->v)
        return;
    int e = 0;
    Section s{};
    s.pair = pair;
    s.ftol = ftol;
    s.ringA = ringA;
    s.ringB = ringB;
    s.err = err;
    s.cone = cone;
    s.pl = static_cast<const ks_pro_pln *>(ks_get_srf_pro(sB, &e));
    if (cone)
        s.cn = static_cast<const ks_pro_cne *>(ks_get_srf_pro(sA, &e));
    else
        s.cy = static_cast<const ks_pro_cyl *>(ks_get_srf_pro(sA, &e));
    if (!s.pl || (cone ? !s.cn : !s.cy)) {
        *err = e ? e : 1;
        return;
    }
    double P1[3], Q1[3], T1[3], P2[3], Q2[3], T2[3], Oc[3];
    const int kase = cone ? ks_xss_plcn_typ(s.pl, s.cn, KS_tol_dist, P1, Q1, T1, P2, Q2, T2, Oc)
                          : ks_xss_plcy_typ(s.pl, s.cy, KS_tol_dist, P1, Q1, T1, P2, Q2, T2, Oc);
    // Case numbers differ between cone and cylinder, but 2 is the circle for both. A number
    // outside these three groups makes no edges and sets no error.
    const bool conic = cone ? (kase >= 1 && kase <= 4) : (kase == 1 || kase == 2);
    const bool tangent = cone ? (kase == 5 || kase == 6) : (kase == 3 || kase == 4);
    const bool two = cone ? kase == 7 : kase == 5;
    int r = 0;
    if (conic) {
        s.circle = kase == 2;
        conic_pieces(s, Oc, cone ? KS_tol_machsqrt : KS_tol_ortho);
        return;
    }
    if (tangent) {
        const double d[3] = {P1[0] - Q1[0], P1[1] - Q1[1], P1[2] - Q1[2]};
        // The two points must lie apart to fix a tangent line.
        if (std::sqrt(dot3(d, d)) < KS_tol_dist)
            return;
        const int orient = cone ? s.cn->orient : s.cy->orient;
        const bool sA_ = (pair->fA->flipnorm != 0) == (orient == 1);
        const bool eq = (pair->fA->flipnorm != 0) == (pair->fB->flipnorm != 0);
        const bool first = cone ? kase == 5 : kase == 3;
        const int cA = sA_ ? 2 : -2;
        // Both ends of a side get the same code. For a cone in case 5 with orient 1 and neither
        // face flipped, cA is -2 and cB is 2.
        const int cB = eq == first ? -cA : cA;
        r = ks_tedls_linear(pair, P1, pair->ffxd->D, KS_tol_dist, KS_tol_parall, 1, cA, cA, cB, cB, ringA, ringB);
    } else if (two) {
        // The side codes below are fixed, so the faces' relative orientation has to go into the
        // direction of both lines.
        if ((pair->fA->flipnorm != 0) == (pair->fB->flipnorm != 0))
            for (int i = 0; i < 3; ++i) {
                T1[i] = -T1[i];
                T2[i] = -T2[i];
            }
        r = ks_tedls_linear(pair, P1, T1, KS_tol_dist, KS_tol_parall, 0, 1, -1, -1, 1, ringA, ringB);
        // The second line adds to the same rings and is tried only if the first succeeded.
        if (r == 0)
            r = ks_tedls_linear(pair, P2, T2, KS_tol_dist, KS_tol_parall, 0, 1, -1, -1, 1, ringA, ringB);
    }
    if (r != 0)
        *err = 1;
}

} // namespace

extern "C" {

// Face A has to be the cylinder and face B the plane; the order is not swapped, and a pair the
// other way round gives empty rings.
void ks_te_cyl_pln(ks_fAfBxd *pair, double ftol, KS_TEDL **ringA, KS_TEDL **ringB, int *err)
{
    section(pair, ftol, ringA, ringB, err, false);
}

void ks_te_cne_pln(ks_fAfBxd *pair, double ftol, KS_TEDL **ringA, KS_TEDL **ringB, int *err)
{
    section(pair, ftol, ringA, ringB, err, true);
}
}
