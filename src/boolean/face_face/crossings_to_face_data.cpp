// Crossings of trimming edges with faces of the other side turned into
// face/face data.
#include "boolean/face_face/crossings_to_face_data.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "boolean/records/crossing_lookup.h"
#include "boolean/classification/edge_face_classification.h"
#include "boolean/records/edge_face_data.h"
#include "boolean/face_face/tangent_crossings.h"
#include "topology/records/topology_queries.h"
#include "topology/classification/vertex_parameter.h"
#include "curve/records/curve_records.h"
#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/surface/surface_predicates.h"
#include "query/derivatives/surface_directions.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"
#include "object/parametric/parametric.h"
#include "query/surface_closest/surface_closest_point.h"

namespace {

// Whether a tangency code has been evaluated at all.
bool evaluated(int code)
{
    return code >= -2 && code <= 2;
}

// One side of a crossing point of tedge E: side 0 is E on its own face,
// side 1 its twin on the face across.  The point's uv and its hits' tan
// belong to the face of the tedge that owns the 3-D curve, uv_twin and
// tan_twin to the other one.
struct Side {
    ks_tedge *te = nullptr;
    ks_face *face = nullptr;
    const double *uv = nullptr;
};

bool side_of(ks_tedge *E, ks_tefxdp *P, int i, Side &s)
{
    s.te = i == 0 ? E : E->twin;
    if (!s.te)
        return false;
    s.face = ks_face_of_te(s.te);
    const bool own = E->edge != nullptr;
    s.uv = (own == (i == 0)) ? P->uv : P->uv_twin;
    return s.face != nullptr;
}

int side_tan(ks_tedge *E, const ks_tefxd *S, int i)
{
    const bool own = E->edge != nullptr;
    return (own == (i == 0)) ? S->tan : S->tan_twin;
}

// Sides a crossing of E stands for: 2 when both sides are asked for or the
// twin lies in the same face (a seam), else 1.
int side_count(ks_tedge *E, int both_sides)
{
    if (!E->twin)
        return 1;
    if (both_sides || ks_face_of_te(E->twin) == ks_face_of_te(E))
        return 2;
    return 1;
}

struct Eval {
    double P[3], Su[3], Sv[3], N[3];
};

bool eval_face(ks_face *f, const double *uv, Eval &e)
{
    if (!f || !uv || !std::isfinite(uv[0]) || !std::isfinite(uv[1]))
        return false;
    return ks_eval_face_1_n(uv[0], uv[1], f, e.P, e.Su, e.Sv, e.N) >= 0;
}

// Whether the unit tangent of te's 3-D curve at t lies along D (unit)
// within a thousandth of a radian, either way; T receives it.
bool tangent_along(ks_tedge *te, double t, const double D[3], double T[3])
{
    ks_curve *crv = te ? ks_edge_of_te(te) : nullptr;
    double X[3];
    if (!crv || !std::isfinite(t) || ks_eval_crv_1(t, reinterpret_cast<ks_ob *>(crv), X, T) < 0)
        return false;
    const double l = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
    if (!(l > 0.0) || !std::isfinite(l))
        return false;
    const double C[3] = {T[1] * D[2] - T[2] * D[1], T[2] * D[0] - T[0] * D[2], T[0] * D[1] - T[1] * D[0]};
    return std::sqrt(C[0] * C[0] + C[1] * C[1] + C[2] * C[2]) <= 1e-3 * l;
}

// Whether the curve where face F (eF at the point) meets face G runs along
// G's boundary edge on (at its parameter t_on), lying in F there, and only
// touches F's boundary edge te (at its parameter t): the direction in
// which the two surfaces meet lies along both edges, and te leaves G's
// surface on both sides of the point.  So a disc stands in a face touching
// the face's edge: its rim, the curve, passes by inside the face, neither
// entering nor leaving it there, and the point ends no curve.  A curve
// that runs along te has te on G's surface on one side at least; one that
// crosses te, or crosses G's edge, meets it at an angle.
bool touches_edge(ks_tedge *te, double t, const Eval &eF, ks_face *G, const double *uvG, ks_tedge *on,
                  double t_on)
{
    Eval eG;
    ks_curve *crv = te ? ks_edge_of_te(te) : nullptr;
    if (!crv || !G || !G->srf || !eval_face(G, uvG, eG))
        return false;
    double D[3], T[3];
    if (ks_set_dir_ffx(eG.N, eF.N, D) != 0)
        return false;
    const double lD = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
    if (!(lD > 0.0) || !std::isfinite(lD))
        return false;
    for (double &d : D)
        d /= lD;
    if (!tangent_along(te, t, D, T) || !tangent_along(on, t_on, D, T))
        return false;
    ks_ob *c = reinterpret_cast<ks_ob *>(crv);
    double dom[4];
    if (ks_domain(c, dom) != 0 || !(dom[1] > dom[0]))
        return false;
    const double step = 0.01 * (dom[1] - dom[0]);
    for (double side : {-1.0, 1.0}) {
        const double ts = std::clamp(t + side * step, dom[0], dom[1]);
        double Q[3], uv[2] = {0.0, 0.0}, R[3];
        int e = 0;
        if (ts == t || ks_eval_crv_0(ts, c, Q) < 0 || ks_cls_pt_srf(G->srf, Q, uv, &e) != 1 || e != 0 ||
            ks_eval_srf_0(uv[0], uv[1], G->srf, R) < 0)
            return false;
        const double d[3] = {Q[0] - R[0], Q[1] - R[1], Q[2] - R[2]};
        if (!(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) > 10.0 * KS_tol_dist))
            return false;
    }
    return true;
}

// A hit's side code saying the edge runs in the face on either side.
bool runs_in(const ks_tefxd *h)
{
    return h && (h->side_in == 3 || h->side_out == 3);
}

int new_id(int *V_count)
{
    return ++*V_count;
}

// The run's state handed to every case.
struct Run {
    ks_tefxdh *listA, *listB;
    int *V_count;
    ks_ffxdh *ff;
};

// Everything of one face/face record but its uv directions, which are
// derived from the direction on each surface.
struct Rec {
    int V_idA = 0, V_idB = 0;
    const double *V = nullptr;
    double dV[3] = {0, 0, 0};
    int s_e_i = 0, ss_tan = 0;
    ks_face *FA = nullptr, *FB = nullptr;
    const double *pVA = nullptr, *pVB = nullptr;
    const Eval *eA = nullptr, *eB = nullptr;
    int revA = 0, revB = 0;
    ks_tedge *teA = nullptr, *teB = nullptr;
    double tA = 0.0, tB = 0.0;
    int sideA = 0, sideB = 0;
};

// Builds the record and files it under (FA, FB); *err set when a uv
// direction cannot be had or memory is refused.
void file_record(const Run &run, const Rec &r, int *err)
{
    double dA[2], dB[2];
    int e = 0;
    ks_set_ssx_pdir(r.dV, r.eA->Su, r.eA->Sv, dA, &e);
    if (e) {
        *err = e;
        return;
    }
    ks_set_ssx_pdir(r.dV, r.eB->Su, r.eB->Sv, dB, &e);
    if (e) {
        *err = e;
        return;
    }
    ks_ffxd *x = ks_bld_ffxd(nullptr, r.V_idA, r.V_idB, r.V, r.dV, r.s_e_i, r.ss_tan, r.pVA, r.pVB,
                             dA, dB, r.revA, r.revB, r.teA, r.teB, r.teA ? r.tA : 0.0,
                             r.teB ? r.tB : 0.0, r.sideA, r.sideB);
    if (!x) {
        *err = 1;
        return;
    }
    if (ks_ffxd_add(r.FA, r.FB, x, run.ff) != 0) {
        ks_db_ffxdl(&x);
        *err = 1;
    }
}

// Files a record for each answer ks_e_wrt_f gave (k 0 the exit, 1 the
// entry): base at the point V under id, its start or end code, and the
// sides sides(r, k, a) sets.  Stops at the first refused record.
template <class Sides>
void file_answers(const Run &run, const Rec &base, int id, const double *V, int b, const ks_ewf_answer &ex,
                  const ks_ewf_answer &en, Sides sides, int *err)
{
    for (int k = 0; k < 2; ++k) {
        const ks_ewf_answer &a = k == 0 ? ex : en;
        if (!a.present)
            continue;
        Rec r = base;
        r.V_idA = r.V_idB = id;
        r.V = V;
        // Exit of side A's face ends the curve; for side B it starts it.
        r.s_e_i = ((k == 0) != (b == 1)) ? 2 : -2;
        sides(r, k, a);
        file_record(run, r, err);
        if (*err)
            return;
    }
}


int revA_of(ks_face *FA, int sideA)
{
    return (FA->flipnorm != 0) != (sideA == -1) ? 1 : 0;
}

int revB_of(ks_face *FB, int sideB)
{
    return (FB->flipnorm == 0) != (sideB == -1) ? 1 : 0;
}

// The sides of a record where the edge te of side b (0 A, 1 B; its face
// own at uvOwn) meets the other side's face F at uvF, classified by the
// answer a at the edge's parameter t; eA and eB the evaluations of side
// A's and side B's face there.
void set_sides(Rec &r, int b, ks_face *own, const double *uvOwn, ks_face *F, const double *uvF, const Eval &eA,
               const Eval &eB, ks_tedge *te, double t, const ks_ewf_answer &a)
{
    r.FA = b ? F : own;
    r.FB = b ? own : F;
    r.pVA = b ? uvF : uvOwn;
    r.pVB = b ? uvOwn : uvF;
    r.eA = &eA;
    r.eB = &eB;
    if (b == 0) {
        r.teA = a.on_edge ? te : nullptr;
        r.tA = t;
        r.sideA = a.side;
    } else {
        r.teB = a.on_edge ? te : nullptr;
        r.tB = t;
        r.sideB = a.side;
    }
    r.revA = revA_of(r.FA, r.sideA);
    r.revB = revB_of(r.FB, r.sideB);
}

void set_mid(ks_tefxdp *P, ks_tefxdp *Q)
{
    for (int k = 0; k < 3; ++k)
        P->P[k] = Q->P[k] = 0.5 * (P->P[k] + Q->P[k]);
}

void copy_point(const ks_tefxdp *from, ks_tefxdp *to)
{
    if (to && to != from)
        for (int k = 0; k < 3; ++k)
            to->P[k] = from->P[k];
}

// Makes hit the head of its point's ring.
void make_head(ks_tefxdp *P, ks_tefxd *hit)
{
    P->tefxd = hit;
}

// The loop neighbours of a boundary tedge in its face's orientation.
ks_tedge *loop_next(ks_tedge *te)
{
    ks_face *f = ks_face_of_te(te);
    return f && f->flipnorm ? te->prev : te->next;
}

ks_tedge *loop_prev(ks_tedge *te)
{
    ks_face *f = ks_face_of_te(te);
    return f && f->flipnorm ? te->next : te->prev;
}

// The corner of a boundary tedge te at its crossing parameter t: arriving
// edge e0 and leaving edge e1 with their crossings r0 (end of e0) and r1
// (start of e1) in list.  False when a record is missing.
bool corner_of(ks_tedge *te, double t, ks_tefxdh *list, ks_tedge *&e0, ks_tefxdp *&r0,
               ks_tedge *&e1, ks_tefxdp *&r1)
{
    if (ks_at_true_end(t, te)) {
        e0 = te;
        e1 = loop_next(te);
    } else {
        e1 = te;
        e0 = loop_prev(te);
    }
    if (!e0 || !e1)
        return false;
    r0 = ks_tefxdp_find_end(0, e0, list);
    r1 = ks_tefxdp_find_end(1, e1, list);
    return r0 && r1;
}

// Case 1: the inside of E crosses the inside of the face of P's first hit.
// b = 0 for an edge of side A, 1 for side B.
void case_edge_face(const Run &run, int b, ks_tedge *E, ks_tefxdp *P, int *err)
{
    ks_tefxd *S = P->tefxd;
    const int count = E->twin ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        Side s;
        if (!side_of(E, P, i, s))
            return;
        const int code = side_tan(E, S, i);
        if (!evaluated(code))
            return;
        if (code == 2 || code == -2)
            return;
        if (code != 0) {
            // The tangent treatment reads the crossed face from P's head.
            if (b == 0)
                ks_tef_to_ff_tan_A(s.te, P, s.te, P, run.listA, run.V_count, run.ff, err);
            else
                ks_tef_to_ff_tan_B(s.te, P, s.te, P, run.listB, run.V_count, run.ff, err);
            if (*err)
                return;
            continue;
        }
        Eval eE, eF;
        if (!eval_face(s.face, s.uv, eE) || !eval_face(S->face, S->uv, eF))
            continue;
        const Eval &eA = b ? eF : eE;
        const Eval &eB = b ? eE : eF;
        double dV[3];
        if (ks_set_dir_ffx(eB.N, eA.N, dV) != 0)
            continue;
        ks_ewf_answer ex{}, en{};
        int e = 0;
        const double *nE = b ? eB.N : eA.N;
        const double *nF = b ? eA.N : eB.N;
        if (ks_e_wrt_f(b, s.te, P, s.te, P, nE, nF, &ex, &en, &e) != 0 && e) {
            *err = e;
            return;
        }
        if (!P->code)
            P->code = new_id(run.V_count);
        Rec base;
        for (int c = 0; c < 3; ++c)
            base.dV[c] = dV[c];
        file_answers(run, base, P->code, P->P, b, ex, en, [&](Rec &r, int, const ks_ewf_answer &a) {
            set_sides(r, b, s.face, s.uv, S->face, S->uv, eA, eB, s.te, P->t, a);
        }, err);
        if (*err)
            return;
    }
}

// The unit direction of te at P in the loop direction of its face, or
// false.
bool loop_tangent(ks_tedge *te, const ks_tefxdp *P, double T[3])
{
    ks_face *f = ks_face_of_te(te);
    ks_curve *crv = ks_edge_of_te(te);
    double d[3] = {0.0, 0.0, 0.0};
    if (!f || !crv || !std::isfinite(P->t))
        return false;
    const int rev = (te->revedge != 0) != (f->flipnorm != 0) ? 1 : 0;
    if (ks_edge_dE(rev, P->t, crv, d) < 0)
        return false;
    const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!std::isfinite(n) || n <= 0.0)
        return false;
    for (int k = 0; k < 3; ++k)
        T[k] = d[k] / n;
    return true;
}

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The codes with which the corner (te0, P0; te1, P1) arrives at and leaves
// the face of its points' head hits, as its face's loop reads them; false
// when a hit or the face is missing.
bool corner_codes(ks_tedge *te0, const ks_tefxdp *P0, ks_tedge *te1, const ks_tefxdp *P1, int &c0, int &c1)
{
    ks_face *E = ks_face_of_te(te0);
    if (!E || !P0->tefxd || !P1->tefxd)
        return false;
    const bool r0 = (te0->revedge != 0) != (E->flipnorm != 0);
    const bool r1 = (te1->revedge != 0) != (E->flipnorm != 0);
    c0 = r0 ? P0->tefxd->side_out : P0->tefxd->side_in;
    c1 = r1 ? P1->tefxd->side_in : P1->tefxd->side_out;
    return true;
}

bool in_face(int c) { return c == 0 || c == 3 || c == 4; }

// The edge of the corner (te0, P0; te1, P1) that lies in the face of its
// points' head hits through the point (a rim on a ball), with its loop
// direction T there: the edge the corner crosses at, or the one edge of
// the two that arrives or leaves in the face.  false when there is none
// such (or both are).
bool edge_in_face(ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1, ks_tedge *&te, ks_tefxdp *&P,
                  double T[3])
{
    int c0 = 0, c1 = 0;
    if (!corner_codes(te0, P0, te1, P1, c0, c1))
        return false;
    if (te0 == te1 && P0 == P1) {
        if (!in_face(c0) || !in_face(c1))
            return false;
        te = te0;
        P = P0;
    } else if (in_face(c0) != in_face(c1)) {
        te = in_face(c0) ? te0 : te1;
        P = in_face(c0) ? P0 : P1;
    } else {
        return false;
    }
    return te->twin && loop_tangent(te, P, T);
}

// Whether the corner (te0, P0; te1, P1), its points' heads the hits on a
// face F, only touches F's surface, arriving and leaving on one side of
// it, while both its edges cross the direction T (neither runs along it).
bool touches_across(ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1, const double T[3])
{
    int c0 = 0, c1 = 0;
    if (!corner_codes(te0, P0, te1, P1, c0, c1))
        return false;
    const bool off = (c0 == 1 || c0 == 2) && (c1 == 1 || c1 == 2);
    const bool under = (c0 == -1 || c0 == -2) && (c1 == -1 || c1 == -2);
    double T0[3], T1[3];
    return (off || under) && loop_tangent(te0, P0, T0) && loop_tangent(te1, P1, T1) &&
           std::fabs(dot(T0, T)) < KS_tol_parall && std::fabs(dot(T1, T)) < KS_tol_parall;
}

// Whether the corner (te0, P0; te1, P1), its points' heads the hits on a
// face F, comes to lie in F's surface from one side of it (arriving or
// leaving in F or along its boundary, the other edge off or under F),
// while both its edges cross the direction T.  An edge lying in F that
// crosses the line along which F meets the edge's own face lies in both
// surfaces across that line: the two are tangent in effect there (a
// ball's octant edge lying on a cylinder's wall below its rim).
bool lies_across(ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1, const double T[3])
{
    int c0 = 0, c1 = 0;
    if (!corner_codes(te0, P0, te1, P1, c0, c1))
        return false;
    auto lies = [](int c) { return c == 3 || c == 4; };
    auto apart = [](int c) { return c == 1 || c == 2 || c == -1 || c == -2; };
    double T0[3], T1[3];
    return ((lies(c0) && apart(c1)) || (apart(c0) && lies(c1))) && loop_tangent(te0, P0, T0) &&
           loop_tangent(te1, P1, T1) && std::fabs(dot(T0, T)) < KS_tol_parall &&
           std::fabs(dot(T1, T)) < KS_tol_parall;
}

// The edge of the corner (te0, P0; te1, P1) lying in the face of its
// points' head hits that crosses the other side's corner, whose edge
// (other, R) runs along the direction To there: as edge_in_face, and
// where both edges of the corner lie in the face (a wall's seam along the
// ball's octant edge, the rim across it), the one that crosses To while
// the other runs along it.
bool edge_in_face_across(ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1, ks_tedge *other,
                         ks_tefxdp *R, ks_tedge *&te, ks_tefxdp *&P, double T[3])
{
    double To[3];
    if (!loop_tangent(other, R, To))
        return false;
    if (edge_in_face(te0, P0, te1, P1, te, P, T))
        return std::fabs(dot(T, To)) < KS_tol_parall;
    int c0 = 0, c1 = 0;
    if (!corner_codes(te0, P0, te1, P1, c0, c1))
        return false;
    if (te0 == te1) {
        // A closed edge's two ends at its vertex (a disc's rim): the edge
        // itself, lying in the face on one side of the vertex at least.
        if (!in_face(c0) || !in_face(c1) || (c0 != 3 && c1 != 3) || !te0->twin || !loop_tangent(te0, P0, T))
            return false;
        te = te0;
        P = P0;
        return std::fabs(dot(T, To)) < KS_tol_parall;
    }
    if (!(c0 == 3 || c0 == 4) || !(c1 == 3 || c1 == 4))
        return false;
    double T0[3], T1[3];
    if (!loop_tangent(te0, P0, T0) || !loop_tangent(te1, P1, T1))
        return false;
    const bool across0 = std::fabs(dot(T0, To)) < KS_tol_parall, across1 = std::fabs(dot(T1, To)) < KS_tol_parall;
    if (across0 == across1)
        return false;
    te = across0 ? te0 : te1;
    P = across0 ? P0 : P1;
    for (int k = 0; k < 3; ++k)
        T[k] = across0 ? T0[k] : T1[k];
    return te->twin != nullptr;
}

// The hit of P on face G, found by its point where G holds several.
ks_tefxd *hit_on(ks_face *G, const double *uvG, ks_tefxdp *P)
{
    ks_tefxd *found = nullptr, *h = P->tefxd;
    int count = 0;
    do {
        if (h->face == G) {
            found = h;
            ++count;
        }
        h = h->next;
    } while (h != P->tefxd);
    return count > 1 ? ks_tefxd_find(G, uvG, P) : found;
}

// A corner of one side lying in the other side's face F along an edge (the
// rim of a cylinder on a ball), the other side's corner crossing that edge
// while it only touches the surface of the face E of the first it is
// paired with (a ball's octant edge through the rim, just inside the wall:
// E and F are tangent within the tolerance there, though their normals
// part too far to be coded so).  An edge that touches a face it meets
// transversally runs along their line; one that crosses the line meets
// the face so only where the two are tangent in effect, and the direction
// their normals give the line is then rounding, and so are the touching
// corner's answers read against it.  The line is the edge in F, the same
// whichever of the edge's two faces it is paired with, and the touching
// corner crosses the surface of the face G across the edge: its answers
// are read against G, the line taken along the edge in the sense G gives
// it.
//   Side b (0 A, 1 B) is the touching corner (te0, P0; te1, P1), nE its
// face's normal; (along, Q) the other side's edge in F, T its direction.
// false when this does not apply or cannot be had (nothing changed then);
// failed, with *err set, when the classification failed.
bool answers_across(int b, ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1, const double *nE,
                    ks_tedge *along, ks_tefxdp *Q, const double T[3], double dV[3], ks_ewf_answer &ex,
                    ks_ewf_answer &en, int *err, bool &failed)
{
    failed = false;
    ks_face *G = ks_face_of_te(along->twin);
    const double *uvG = along->edge != nullptr ? Q->uv_twin : Q->uv;
    if (!G || G == ks_face_of_te(along))
        return false;
    ks_tefxd *h0 = hit_on(G, uvG, P0), *h1 = hit_on(G, uvG, P1);
    if (!h0 || !h1)
        return false;
    Eval eG;
    if (!eval_face(G, h0->uv, eG))
        return false;
    double dG[3];
    if ((b ? ks_set_dir_ffx(nE, eG.N, dG) : ks_set_dir_ffx(eG.N, nE, dG)) != 0)
        return false;
    const double c = dot(dG, T);
    if (std::fabs(c) < KS_tol_parall)
        return false; // G does not meet the face along the edge there
    ks_tefxd *k0 = P0->tefxd, *k1 = P1->tefxd;
    make_head(P0, h0);
    make_head(P1, h1);
    ks_ewf_answer x{}, n{};
    int e = 0;
    const int r = ks_e_wrt_f(b, te0, P0, te1, P1, nE, eG.N, &x, &n, &e);
    make_head(P0, k0);
    make_head(P1, k1);
    if (r != 0) {
        if (e) {
            *err = e;
            failed = true;
        }
        return false;
    }
    for (int k = 0; k < 3; ++k)
        dV[k] = c > 0.0 ? T[k] : -T[k];
    ex = x;
    en = n;
    return true;
}

// Whether the corner (te0, P0; te1, P1) of one side, whose points' heads
// are the hits on the other side's face F, lies tangent in effect to the
// face G across the edge `along` of F's side (Q its crossing, T its
// direction) -- touching G's surface or lying in it from one side while
// crossing T (touches_across, lies_across) -- and G's normal there into nG.
// The heads are put back as they came.
bool tangent_across_edge(ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1, ks_tedge *along,
                         ks_tefxdp *Q, const double T[3], double nG[3])
{
    ks_face *G = along->twin ? ks_face_of_te(along->twin) : nullptr;
    const double *uvG = along->edge != nullptr ? Q->uv_twin : Q->uv;
    if (!G || G == ks_face_of_te(along))
        return false;
    ks_tefxd *h0 = hit_on(G, uvG, P0), *h1 = hit_on(G, uvG, P1);
    Eval eG;
    if (!h0 || !h1 || !eval_face(G, h0->uv, eG))
        return false;
    ks_tefxd *k0 = P0->tefxd, *k1 = P1->tefxd;
    make_head(P0, h0);
    make_head(P1, h1);
    const bool tangent = touches_across(te0, P0, te1, P1, T) || lies_across(te0, P0, te1, P1, T);
    make_head(P0, k0);
    make_head(P1, k1);
    for (int k = 0; k < 3; ++k)
        nG[k] = eG.N[k];
    return tangent;
}

// n mirrored about the unit normal m: the same angle to m, the tilt the
// other way.
void mirrored(const double *n, const double *m, double out[3])
{
    const double c = dot(n, m);
    for (int k = 0; k < 3; ++k)
        out[k] = 2.0 * c * m[k] - n[k];
}

// Corner codes of an edge lying in the other face (3 in it, 4 along its
// boundary), and of one touching it tangentially at the corner (2, -2).
bool lies_in(int c) { return c == 3 || c == 4; }
bool touches_at(int c) { return c == 2 || c == -2; }

// Whether one edge of the corner (te0, P0; te1, P1) lies in the face of its
// points' head hits and the other touches that face there (a wall's rim on
// a ball centred a tolerance below the top disc, and the wall's seam, which
// meets the ball at the equator, a tolerance down from the vertex): the
// faces are tangent in effect at the corner, as where both edges lie in
// the face.
bool touch_corner(ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1)
{
    int c0 = 0, c1 = 0;
    return corner_codes(te0, P0, te1, P1, c0, c1) &&
           ((lies_in(c0) && touches_at(c1)) || (touches_at(c0) && lies_in(c1)));
}

// A corner (te0, P0; te1, P1) of face E of side b (eE there) standing
// inside the other side's face F (eF) with both its edges lying in F
// across each other (a wall's seam and its rim on a ball centred just
// below the top disc), or with one lying in F and the other touching it
// there (touch_corner): E's surface lies in F's there, tangent in effect,
// and the line their normals give, with its sense, is rounding (or the
// tilt of the normals a tolerance off the tangency, whose sense turns with
// the side of the tangency the corner stands on).  Where
// the face G across one of the edges lying in F meets F along that edge,
// the line is taken along the edge in the sense G gives it, and where that is the
// other sense the corner is read again with F's normal tilted the other
// way (mirrored about E's): ex, en and dV then take that reading.  false
// when this does not apply or changes nothing; *err set when the reading
// failed.
bool corner_in_band(int b, ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1, const Eval &eE,
                    const Eval &eF, double dV[3], ks_ewf_answer &ex, ks_ewf_answer &en, int *err)
{
    int c0 = 0, c1 = 0;
    if (!corner_codes(te0, P0, te1, P1, c0, c1) ||
        !((lies_in(c0) && lies_in(c1)) || touch_corner(te0, P0, te1, P1)))
        return false;
    double T0[3], T1[3];
    if (!loop_tangent(te0, P0, T0) || !loop_tangent(te1, P1, T1) || std::fabs(dot(T0, T1)) >= KS_tol_parall)
        return false;
    ks_face *E = ks_face_of_te(te0);
    for (int w = 0; w < 2; ++w) {
        ks_tedge *te = w ? te1 : te0;
        ks_tefxdp *Q = w ? P1 : P0;
        const double *T = w ? T1 : T0;
        // Only an edge lying in F runs along the line there; one that
        // touches F meets it at the corner alone, and the face across it
        // (a disc whose circle grazes a crossed cylinder at the vertex of
        // the wall's seam lying in it) meets F along a line merely tangent
        // to that edge, whose sense says nothing of the corner's.
        if (!lies_in(w ? c1 : c0))
            continue;
        ks_face *G = te->twin ? ks_face_of_te(te->twin) : nullptr;
        Eval eG;
        if (!G || G == E || !eval_face(G, te->edge != nullptr ? Q->uv_twin : Q->uv, eG))
            continue;
        double dG[3];
        if ((b ? ks_set_dir_ffx(eG.N, eF.N, dG) : ks_set_dir_ffx(eF.N, eG.N, dG)) != 0)
            continue;
        const double c = dot(dG, T);
        if (std::fabs(c) < KS_tol_parall)
            continue; // G does not meet F along this edge
        if (dot(dV, T) * c > 0.0)
            return false; // the normals' line has G's sense: the reading stands
        double nM[3], dM[3];
        mirrored(eF.N, eE.N, nM);
        if ((b ? ks_set_dir_ffx(eE.N, nM, dM) : ks_set_dir_ffx(nM, eE.N, dM)) != 0)
            return false;
        ks_ewf_answer x{}, n{};
        int e = 0;
        if (ks_e_wrt_f(b, te0, P0, te1, P1, eE.N, nM, &x, &n, &e) != 0) {
            if (e)
                *err = e;
            return false;
        }
        ex = x;
        en = n;
        for (int k = 0; k < 3; ++k)
            dV[k] = dM[k];
        return true;
    }
    return false;
}

// Whether the face G across te, at te's crossing Q at a vertex lying in
// the other side's face F (uvF there), has its own corner at that vertex
// lying in F with both its edges across each other (corner_in_band's
// case: the wall's seam and rim where the disc's rim ends), and G's normal
// there into nG.  own is the list of te's side.  The corner's points'
// heads are put back as they came.
bool across_in_band(ks_tedge *te, ks_tefxdp *Q, ks_face *F, const double *uvF, ks_tefxdh *own, double nG[3])
{
    ks_tedge *tw = te->twin;
    ks_face *G = tw ? ks_face_of_te(tw) : nullptr;
    Eval eG;
    if (!G || G == ks_face_of_te(te) || !eval_face(G, tw->edge != nullptr ? Q->uv : Q->uv_twin, eG))
        return false;
    for (int end = 0; end < 2; ++end) {
        ks_tedge *e0 = end == 0 ? tw : ks_te_prev_true(tw);
        ks_tedge *e1 = end == 0 ? ks_te_next_true(tw) : tw;
        if (!e0 || !e1 || e0 == e1)
            continue;
        ks_tefxdp *r0 = ks_tefxdp_find_end(0, e0, own), *r1 = ks_tefxdp_find_end(1, e1, own);
        if (!r0 || !r1 || !ks_q_V_equal(r0->P, Q->P, 3) || !ks_q_V_equal(r1->P, Q->P, 3))
            continue;
        ks_tefxd *h0 = ks_tefxd_find(F, uvF, r0), *h1 = ks_tefxd_find(F, uvF, r1);
        if (!h0 || !h1)
            continue;
        ks_tefxd *k0 = r0->tefxd, *k1 = r1->tefxd;
        make_head(r0, h0);
        make_head(r1, h1);
        int c0 = 0, c1 = 0;
        double T0[3], T1[3];
        const bool band = corner_codes(e0, r0, e1, r1, c0, c1) && (c0 == 3 || c0 == 4) && (c1 == 3 || c1 == 4) &&
                          loop_tangent(e0, r0, T0) && loop_tangent(e1, r1, T1) &&
                          std::fabs(dot(T0, T1)) < KS_tol_parall;
        make_head(r0, k0);
        make_head(r1, k1);
        if (band) {
            for (int k = 0; k < 3; ++k)
                nG[k] = eG.N[k];
            return true;
        }
    }
    return false;
}

// Records of a crossing where an edge or corner of A meets an edge or
// corner of B: exA/enA answer for A's face along dV, exB/enB for B's along
// -dV, so that an end (the curve leaves A and, along dV, leaves B) needs
// A's exit and B's entry, and a start A's entry and B's exit.
void pair_records(const Run &run, Rec base, const ks_ewf_answer &exA, const ks_ewf_answer &enA,
                  const ks_ewf_answer &exB, const ks_ewf_answer &enB, ks_tedge *endA, double endtA,
                  ks_tedge *endB, double endtB, ks_tedge *stA, double sttA, ks_tedge *stB,
                  double sttB, int *err)
{
    if (exA.present && enB.present) {
        Rec r = base;
        r.s_e_i = 2;
        r.teA = endA;
        r.tA = endtA;
        r.teB = endB;
        r.tB = endtB;
        r.sideA = exA.side;
        r.sideB = enB.side;
        r.revA = revA_of(r.FA, r.sideA);
        r.revB = revB_of(r.FB, r.sideB);
        file_record(run, r, err);
        if (*err)
            return;
    }
    if (enA.present && exB.present) {
        Rec r = base;
        r.s_e_i = -2;
        r.teA = stA;
        r.tA = sttA;
        r.teB = stB;
        r.tB = sttB;
        r.sideA = enA.side;
        r.sideB = exB.side;
        r.revA = revA_of(r.FA, r.sideA);
        r.revB = revB_of(r.FB, r.sideB);
        file_record(run, r, err);
    }
}

// Classifies A's corner (a0, p0, a1, p1) and B's corner (b0, q0, b1, q1) at
// a transversal crossing of faces FA and FB and files the records.
void corner_pair(const Run &run, ks_face *FA, const double *uvA, ks_face *FB, const double *uvB,
                 ks_tedge *a0, ks_tefxdp *p0, ks_tedge *a1, ks_tefxdp *p1, ks_tedge *b0,
                 ks_tefxdp *q0, ks_tedge *b1, ks_tefxdp *q1, int V_idA, int V_idB,
                 const double *V, ks_tedge *endA, double endtA, ks_tedge *endB, double endtB,
                 ks_tedge *stA, double sttA, ks_tedge *stB, double sttB, int *err)
{
    Eval eA, eB;
    if (!eval_face(FA, uvA, eA) || !eval_face(FB, uvB, eB))
        return;
    Rec base;
    if (ks_set_dir_ffx(eB.N, eA.N, base.dV) != 0)
        return;
    ks_ewf_answer exA{}, enA{}, exB{}, enB{};
    int e = 0;
    if (ks_e_wrt_f(0, a0, p0, a1, p1, eA.N, eB.N, &exA, &enA, &e) != 0 && e) {
        *err = e;
        return;
    }
    if (ks_e_wrt_f(1, b0, q0, b1, q1, eB.N, eA.N, &exB, &enB, &e) != 0 && e) {
        *err = e;
        return;
    }
    // One corner lies in the other side's face along its edge, the other
    // crosses that edge touching the face it is paired with: the latter is
    // read against the face across the edge (answers_across), and the
    // former's answers, read along the line the normals gave, are turned
    // with it where the line's sense along the edge is the other one.
    const bool alongA = (exA.present && exA.on_edge) || (enA.present && enA.on_edge);
    const bool alongB = (exB.present && exB.on_edge) || (enB.present && enB.on_edge);
    ks_tedge *along = nullptr;
    ks_tefxdp *Q = nullptr;
    double T[3];
    const double dV0[3] = {base.dV[0], base.dV[1], base.dV[2]};
    bool failed = false;
    if (alongA && !alongB && edge_in_face(a0, p0, a1, p1, along, Q, T) && touches_across(b0, q0, b1, q1, T)) {
        if (answers_across(1, b0, q0, b1, q1, eB.N, along, Q, T, base.dV, exB, enB, err, failed) &&
            dot(dV0, base.dV) < 0.0)
            std::swap(exA, enA);
    } else if (alongB && !alongA && edge_in_face(b0, q0, b1, q1, along, Q, T) &&
               touches_across(a0, p0, a1, p1, T)) {
        if (answers_across(0, a0, p0, a1, p1, eA.N, along, Q, T, base.dV, exA, enA, err, failed) &&
            dot(dV0, base.dV) < 0.0)
            std::swap(exB, enB);
    } else if (!(exA.present && enB.present) && !(enA.present && exB.present)) {
        // No record from either reading: one corner lies in the other
        // side's face from one side along a band where the two surfaces
        // are tangent in effect (touches_across, lies_across), crossing
        // the other corner's edge that lies in its face (a rim on a ball
        // centred just below the cylinder's top disc, its octant edges on
        // the wall below the rim).  The tilt of the two normals, and with
        // it the sense of the line they give, is rounding there: the first
        // is read against the face across that edge (answers_across), and
        // where that turns the line the other is read again with the tilt
        // the other way (the normal mirrored about its own face's), so
        // that both answer along one line.
        int b = -1;
        if (edge_in_face_across(a0, p0, a1, p1, b0, q0, along, Q, T) &&
            (touches_across(b0, q0, b1, q1, T) || lies_across(b0, q0, b1, q1, T)))
            b = 1;
        else if (edge_in_face_across(b0, q0, b1, q1, a0, p0, along, Q, T) &&
                 (touches_across(a0, p0, a1, p1, T) || lies_across(a0, p0, a1, p1, T)))
            b = 0;
        ks_ewf_answer x0{}, n0{}, x1{}, n1{};
        double dV[3] = {dV0[0], dV0[1], dV0[2]};
        if (b >= 0 &&
            answers_across(b, b ? b0 : a0, b ? q0 : p0, b ? b1 : a1, b ? q1 : p1, b ? eB.N : eA.N, along, Q, T, dV,
                           b ? x1 : x0, b ? n1 : n0, err, failed)) {
            bool ok = true;
            if (dot(dV0, dV) < 0.0) {
                double nM[3];
                mirrored(b ? eB.N : eA.N, b ? eA.N : eB.N, nM);
                e = 0;
                const int r = b ? ks_e_wrt_f(0, a0, p0, a1, p1, eA.N, nM, &x0, &n0, &e)
                                : ks_e_wrt_f(1, b0, q0, b1, q1, eB.N, nM, &x1, &n1, &e);
                if (r != 0 && e) {
                    *err = e;
                    return;
                }
                ok = r == 0;
            } else {
                x0 = b ? exA : x0;
                n0 = b ? enA : n0;
                x1 = b ? x1 : exB;
                n1 = b ? n1 : enB;
            }
            if (ok) {
                exA = x0;
                enA = n0;
                exB = x1;
                enB = n1;
                for (int k = 0; k < 3; ++k)
                    base.dV[k] = dV[k];
            }
        } else if (b < 0) {
            // The pair across that edge (a cylinder's top disc and the
            // ball's octant the rim lies in): the other corner crosses the
            // face with the edge transversally, but lies tangent in effect
            // to the face G across the edge, and whether the face it is
            // paired with lies between the edge's faces turns on the tilt
            // of its normal to G's, rounding again.  The side whose edge
            // it is reads its corner with that tilt the other way (the
            // normal mirrored about G's).
            double nG[3], nM[3];
            int side = -1;
            if (edge_in_face_across(a0, p0, a1, p1, b0, q0, along, Q, T) &&
                tangent_across_edge(b0, q0, b1, q1, along, Q, T, nG))
                side = 0;
            else if (edge_in_face_across(b0, q0, b1, q1, a0, p0, along, Q, T) &&
                     tangent_across_edge(a0, p0, a1, p1, along, Q, T, nG))
                side = 1;
            if (side >= 0) {
                mirrored(side ? eA.N : eB.N, nG, nM);
                double dM[3];
                ks_ewf_answer x{}, n{};
                e = 0;
                const int r = (side ? ks_set_dir_ffx(eB.N, nM, dM) : ks_set_dir_ffx(nM, eA.N, dM)) != 0 ? 2
                              : side ? ks_e_wrt_f(1, b0, q0, b1, q1, eB.N, nM, &x, &n, &e)
                                     : ks_e_wrt_f(0, a0, p0, a1, p1, eA.N, nM, &x, &n, &e);
                if (r == 1 && e) {
                    *err = e;
                    return;
                }
                if (r == 0 && dot(dM, dV0) > 0.0) {
                    (side ? exB : exA) = x;
                    (side ? enB : enA) = n;
                }
            }
        }
    }
    if (failed)
        return;
    base.V_idA = V_idA;
    base.V_idB = V_idB;
    base.V = V;
    base.FA = FA;
    base.FB = FB;
    base.pVA = uvA;
    base.pVB = uvB;
    base.eA = &eA;
    base.eB = &eB;
    pair_records(run, base, exA, enA, exB, enB, endA, endtA, endB, endtB, stA, sttA, stB, sttB,
                 err);
}

// The side of face G's surface (as G's presented normal nG at the point
// gives it) on which te's 3-D curve lies a step before and after its
// parameter t, where te only touches that surface, at P (uvG on G): 1 or
// -1 where both steps lie more than ten tolerances off it on that side,
// else 0 (the edge crosses the surface, runs in it or a foot cannot be
// had).
int touch_side(ks_tedge *te, double t, const double P[3], ks_face *G, const double *uvG, const double nG[3])
{
    ks_curve *crv = te ? ks_edge_of_te(te) : nullptr;
    if (!crv || !G || !G->srf || !uvG)
        return 0;
    ks_ob *c = reinterpret_cast<ks_ob *>(crv);
    double dom[4];
    if (ks_domain(c, dom) != 0 || !(dom[1] > dom[0]))
        return 0;
    const double step = 0.01 * (dom[1] - dom[0]);
    int side = 0;
    for (double sg : {-1.0, 1.0}) {
        const double ts = std::clamp(t + sg * step, dom[0], dom[1]);
        double Q[3], F[3], u = uvG[0], v = uvG[1];
        int flag = 0;
        if (ts == t || ks_eval_crv_0(ts, c, Q) < 0)
            return 0;
        // Near the point the foot may stop on the surface's domain edge
        // (te passes by outside it, touching the edge there): the search
        // then reports no convergence, but its last iterate still lies no
        // farther from Q than the point itself, which is on the surface.
        ks_dm_pt_srf_uv(G->srf, Q, F, &u, &v, KS_tol_dist, &flag);
        const double off[3] = {Q[0] - F[0], Q[1] - F[1], Q[2] - F[2]};
        const double far[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
        if (!std::isfinite(dot(off, off)) || !(dot(off, off) <= dot(far, far)))
            return 0;
        // Read the offset along G's normal at the point, which the step
        // hardly turns.
        const double a = dot(off, nG);
        if (!(std::fabs(a) > 10.0 * KS_tol_dist))
            return 0;
        const int s = a > 0.0 ? 1 : -1;
        if (side != 0 && s != side)
            return 0;
        side = s;
    }
    return side;
}

// Whether the curve where faces FA and FB (eA, eB at the point, uvA and
// uvB on their surfaces) meet passes through the point where A's boundary
// edge teA (its crossing PA) touches B's boundary edge teB (PB), running
// inside both faces on either side of it: the two surfaces cross there, the line they give lies along both
// edges, each edge only touches the other face's surface, and each face's
// inside turns from its edge to the side of the other surface away from
// the edge.  So the cube's edge touches a frustum's base circle, the two
// lying in the base plane: the cube's side cuts the lateral face along a
// curve tangent to both there, the curve touching each face's edge from
// inside.  It ends no curve, yet it meets both boundaries: each face is
// cut into two pieces meeting at the point.
bool passes_touching(ks_tedge *teA, const ks_tefxdp *PA, const Eval &eA, ks_face *FA, const double *uvA,
                     ks_tedge *teB, const ks_tefxdp *PB, const Eval &eB, ks_face *FB, const double *uvB)
{
    double D[3], TA[3], TB[3], T[3];
    if (ks_set_dir_ffx(eB.N, eA.N, D) != 0)
        return false;
    const double lD = std::sqrt(dot(D, D));
    if (!(lD > 0.0) || !std::isfinite(lD))
        return false;
    for (double &d : D)
        d /= lD;
    if (!tangent_along(teA, PA->t, D, T) || !tangent_along(teB, PB->t, D, T))
        return false;
    if (!loop_tangent(teA, PA, TA) || !loop_tangent(teB, PB, TB))
        return false;
    const int offA = touch_side(teA, PA->t, PA->P, FB, uvB, eB.N);
    const int offB = touch_side(teB, PB->t, PB->P, FA, uvA, eA.N);
    if (offA == 0 || offB == 0)
        return false;
    // Each face's inside lies to the left of its loop: the direction n x T.
    const double wA[3] = {eA.N[1] * TA[2] - eA.N[2] * TA[1], eA.N[2] * TA[0] - eA.N[0] * TA[2],
                          eA.N[0] * TA[1] - eA.N[1] * TA[0]};
    const double wB[3] = {eB.N[1] * TB[2] - eB.N[2] * TB[1], eB.N[2] * TB[0] - eB.N[0] * TB[2],
                          eB.N[0] * TB[1] - eB.N[1] * TB[0]};
    const double inA = dot(wA, eB.N), inB = dot(wB, eA.N);
    if (!(std::fabs(inA) > KS_tol_ortho) || !(std::fabs(inB) > KS_tol_ortho))
        return false;
    return (inA > 0.0) != (offA > 0) && (inB > 0.0) != (offB > 0);
}

// Files the end and the start of the faces' curve at the crossing R of the
// edge of side s (of side b: 0 A, 1 B; eOwn its face there) along which the
// curve runs, lying in the other side's face F (eF, uvF), where the curve
// only touches F's edge: R's head is the hit on F.  The records are those
// of the edge's classification against F, as for a vertex inside F.
void split_at_touch(const Run &run, int b, const Side &s, ks_tefxdp *R, const Eval &eOwn, ks_face *F,
                    const double *uvF, const Eval &eF, int id, int *err)
{
    const Eval &eA = b ? eF : eOwn;
    const Eval &eB = b ? eOwn : eF;
    Rec base;
    if (ks_set_dir_ffx(eB.N, eA.N, base.dV) != 0)
        return;
    ks_ewf_answer ex{}, en{};
    int e = 0;
    if (ks_e_wrt_f(b, s.te, R, s.te, R, eOwn.N, eF.N, &ex, &en, &e) != 0 && e) {
        *err = e;
        return;
    }
    file_answers(run, base, id, R->P, b, ex, en, [&](Rec &r, int, const ks_ewf_answer &a) {
        set_sides(r, b, s.face, s.uv, F, uvF, eA, eB, s.te, R->t, a);
    }, err);
}

// Files the end and the start of the faces' curve that passes through the
// point where A's edge (sa, its crossing P) touches B's edge (sb, Q),
// inside both faces (passes_touching): both records lie on both edges, so
// that each edge is split there and each face's pieces meet at the point.
void split_where_passing(const Run &run, const Side &sa, ks_tefxdp *P, const Eval &eA, const Side &sb,
                         ks_tefxdp *Q, const Eval &eB, int id, int *err)
{
    Rec r;
    if (ks_set_dir_ffx(eB.N, eA.N, r.dV) != 0)
        return;
    r.V_idA = r.V_idB = id;
    r.V = P->P;
    r.FA = sa.face;
    r.FB = sb.face;
    r.pVA = sa.uv;
    r.pVB = sb.uv;
    r.eA = &eA;
    r.eB = &eB;
    r.teA = sa.te;
    r.tA = P->t;
    r.teB = sb.te;
    r.tB = Q->t;
    r.revA = revA_of(r.FA, 0);
    r.revB = revB_of(r.FB, 0);
    for (int s_e_i : {2, -2}) {
        r.s_e_i = s_e_i;
        file_record(run, r, err);
        if (*err)
            return;
    }
}

// Case 3: the inside of E (A) crosses the inside of boundary edge EB (B),
// whose matching crossing is Q.
void case_edge_edge(const Run &run, int both_sides, ks_tedge *E, ks_tefxdp *P, ks_tedge *EB,
                    ks_tefxdp *Q, int *err)
{
    set_mid(P, Q);
    const int nA = side_count(E, both_sides), nB = side_count(EB, both_sides);
    for (int i = 0; i < nA; ++i) {
        Side sa;
        if (!side_of(E, P, i, sa))
            return;
        for (int j = 0; j < nB; ++j) {
            Side sb;
            if (!side_of(EB, Q, j, sb))
                return;
            ks_tefxd *hp = ks_tefxd_find(sb.face, sb.uv, P);
            ks_tefxd *hq = ks_tefxd_find(sa.face, sa.uv, Q);
            if (!hp || !hq)
                return;
            make_head(P, hp);
            make_head(Q, hq);
            const int code = side_tan(E, hp, i);
            if (!evaluated(code) || side_tan(EB, hq, j) != code)
                return;
            if (code != 0) {
                if (code == 1 || code == -1)
                    ks_tef_to_ff_tan_ee(sa.te, P, sa.te, P, run.listA, sb.te, Q, sb.te, Q,
                                        run.V_count, run.ff, err);
                else
                    ks_tef_to_ff_ovl_ee(sa.te, P, sa.te, P, run.listA, sb.te, Q, sb.te, Q,
                                        run.V_count, run.ff, err);
                if (*err)
                    return;
                continue;
            }
            int id = ks_find_V_id(E, P, E, P, run.listA);
            if (!id)
                id = new_id(run.V_count);
            // Where the faces' curve runs along one of the two edges, lying
            // in the other edge's face, and only touches the other edge, it
            // neither enters nor leaves either face here: it is split at the
            // point as the edge it runs along lies in that face, so that the
            // two loops meet at a vertex of each.
            Eval eE, eB;
            const bool evaluated_both = eval_face(sa.face, sa.uv, eE) && eval_face(sb.face, sb.uv, eB);
            if (evaluated_both && hq->side_in == 3 && hq->side_out == 3 &&
                touches_edge(E, P->t, eE, sb.face, sb.uv, EB, Q->t)) {
                P->code = Q->code = id;
                split_at_touch(run, 1, sb, Q, eB, sa.face, sa.uv, eE, id, err);
                if (*err)
                    return;
                continue;
            }
            if (evaluated_both && hp->side_in == 3 && hp->side_out == 3 &&
                touches_edge(EB, Q->t, eB, sa.face, sa.uv, E, P->t)) {
                P->code = Q->code = id;
                split_at_touch(run, 0, sa, P, eE, sb.face, sb.uv, eB, id, err);
                if (*err)
                    return;
                continue;
            }
            if (evaluated_both && passes_touching(sa.te, P, eE, sa.face, sa.uv, sb.te, Q, eB, sb.face, sb.uv)) {
                P->code = Q->code = id;
                split_where_passing(run, sa, P, eE, sb, Q, eB, id, err);
                if (*err)
                    return;
                continue;
            }
            P->code = Q->code = id;
            corner_pair(run, sa.face, sa.uv, sb.face, sb.uv, sa.te, P, sa.te, P, sb.te, Q, sb.te, Q,
                        id, id, P->P, sa.te, P->t, sb.te, Q->t, sa.te, P->t, sb.te, Q->t, err);
            if (*err)
                return;
        }
    }
}

// Case 4: the inside of E passes a vertex of the other side's faces.  b = 0
// for an edge of A (the corner lies in B), 1 for an edge of B.
void case_edge_vertex(const Run &run, int b, int both_sides, ks_tedge *E, ks_tefxdp *P, int *err)
{
    ks_tefxdh *other = b ? run.listA : run.listB;
    ks_tefxd *first = P->tefxd;
    ks_tefxd *S = first;
    bool snapped = false;
    do {
        ks_tefxd *next = S->next;
        make_head(P, S);
        if (!S->bte)
            return;
        ks_tedge *c0, *c1;
        ks_tefxdp *r0, *r1;
        if (!corner_of(S->bte, S->bt, other, c0, r0, c1, r1))
            return;
        const int n = side_count(E, both_sides);
        for (int i = 0; i < n; ++i) {
            Side s;
            if (!side_of(E, P, i, s))
                return;
            ks_tefxd *h0 = ks_tefxd_find(s.face, s.uv, r0);
            ks_tefxd *h1 = ks_tefxd_find(s.face, s.uv, r1);
            if (!h0 || !h1)
                return;
            make_head(r0, h0);
            make_head(r1, h1);
            if (!snapped) {
                set_mid(P, r0);
                snapped = true;
            }
            copy_point(P, r0);
            copy_point(P, r1);
            const int code = side_tan(E, S, i);
            if (!evaluated(code))
                return;
            if (code != 0) {
                auto treat = code == 1 || code == -1 ? ks_tef_to_ff_tan_ee : ks_tef_to_ff_ovl_ee;
                if (b == 0)
                    treat(s.te, P, s.te, P, run.listA, c0, r0, c1, r1, run.V_count, run.ff, err);
                else
                    treat(c0, r0, c1, r1, run.listA, s.te, P, s.te, P, run.V_count, run.ff, err);
                if (*err)
                    return;
                continue;
            }
            // The curve of E's face and the corner's face only touching
            // E: the corner stands inside E's face (a disc's rim starting
            // where it touches the face's edge), and the other side's
            // vertex makes the records (touching_hit).
            Eval eE;
            if (eval_face(s.face, s.uv, eE) &&
                ((runs_in(h0) && touches_edge(E, P->t, eE, S->face, S->uv, c0, r0->t)) ||
                 (runs_in(h1) && touches_edge(E, P->t, eE, S->face, S->uv, c1, r1->t))))
                continue;
            if (!P->code)
                P->code = new_id(run.V_count);
            if (!r0->code)
                r0->code = P->code;
            if (!r1->code)
                r1->code = r0->code;
            if (b == 0)
                corner_pair(run, s.face, s.uv, S->face, S->uv, s.te, P, s.te, P, c0, r0, c1, r1,
                            P->code, r0->code, P->P, s.te, P->t, c1, r1->t, s.te, P->t, c0, r0->t,
                            err);
            else
                corner_pair(run, S->face, S->uv, s.face, s.uv, c0, r0, c1, r1, s.te, P, s.te, P,
                            r0->code, P->code, P->P, c0, r0->t, s.te, P->t, c1, r1->t, s.te, P->t,
                            err);
            if (*err)
                return;
        }
        S = next;
    } while (S != first);
}

// The side of E at whose true end the crossing P lies: its tedge, the
// leaving edge after it and that edge's crossing at its start.
bool arriving_side(ks_tedge *E, ks_tefxdp *P, int both_sides, ks_tefxdh *list, Side &s,
                   ks_tedge *&E1, ks_tefxdp *&R1)
{
    const int n = side_count(E, both_sides);
    for (int i = 0; i < n; ++i) {
        if (!side_of(E, P, i, s))
            return false;
        if (!ks_at_true_end(P->t, s.te))
            continue;
        E1 = ks_te_next_true(s.te);
        R1 = E1 ? ks_tefxdp_find_end(1, E1, list) : nullptr;
        return R1 != nullptr;
    }
    return false;
}

// For a vertex of E at P that lies inside a boundary edge of the other
// side (the hits of P name that edge): the hit on the face the vertex
// stands in as though off its boundary -- a face whose curve with E's
// face only touches that edge (touches_edge) and in which E or its
// leaving edge E1 (crossing R1 at the vertex) runs (side code 3), as a
// disc's rim runs in the face it stands on where it touches the face's
// edge.  Its hit on R1 into *h1.  Null when there is none.
ks_tefxd *touching_hit(ks_tedge *E, ks_tefxdp *P, const Side &s, ks_tedge *E1, ks_tefxdp *R1, ks_tefxd **h1)
{
    ks_tefxd *h = P->tefxd;
    if (!h || !R1)
        return nullptr;
    do {
        ks_tefxd *r = h->face ? ks_tefxd_find(h->face, h->uv, R1) : nullptr;
        Eval eF;
        if (r && h->bte && ks_at_V_tedge(h->bt, h->bte) == 0 && side_tan(E, h, s.te == E ? 0 : 1) == 0 &&
            eval_face(h->face, h->uv, eF) &&
            ((runs_in(h) && touches_edge(h->bte, h->bt, eF, s.face, s.uv, E, P->t)) ||
             (runs_in(r) && touches_edge(h->bte, h->bt, eF, s.face, s.uv, E1, R1->t)))) {
            *h1 = r;
            return h;
        }
        h = h->next;
    } while (h != P->tefxd);
    return nullptr;
}

// Case 5: a vertex of E lies inside the face of P's first hit.
// on_edge: the vertex lies inside a boundary edge of the other side, and
// only a face it stands in as though off that edge (touching_hit) makes
// records.
void case_vertex_face(const Run &run, int b, int both_sides, ks_tedge *E, ks_tefxdp *P, int *err,
                      bool on_edge = false)
{
    ks_tefxdh *own = b ? run.listB : run.listA;
    Side s;
    ks_tedge *E1;
    ks_tefxdp *R1;
    if (!arriving_side(E, P, both_sides, own, s, E1, R1))
        return;
    if (on_edge) {
        ks_tefxd *h1 = nullptr, *h = touching_hit(E, P, s, E1, R1, &h1);
        if (!h)
            return;
        make_head(P, h);
        make_head(R1, h1);
    }
    ks_tefxd *S = P->tefxd;
    if (ks_q_srf_at_pole(s.face->srf, s.uv[0], s.uv[1]) ||
        ks_q_srf_at_pole(S->face->srf, S->uv[0], S->uv[1]))
        return;
    const int i = s.te == E ? 0 : 1;
    const int code = side_tan(E, S, i);
    if (code != 0) {
        // An edge of B whose vertex lies inside a face of A makes records
        // only at tangencies; overlaps there are left to A's side.
        if (code == 1 || code == -1) {
            if (b == 0)
                ks_tef_to_ff_tan_A(s.te, P, E1, R1, own, run.V_count, run.ff, err);
            else
                ks_tef_to_ff_tan_B(s.te, P, E1, R1, own, run.V_count, run.ff, err);
        } else if (b == 0 && (code == 2 || code == -2)) {
            ks_tef_to_ff_ovl_V(s.te, P, E1, R1, own, run.V_count, run.ff, err);
        }
        return;
    }
    Eval eE, eF;
    if (!eval_face(s.face, s.uv, eE) || !eval_face(S->face, S->uv, eF))
        return;
    const Eval &eA = b ? eF : eE;
    const Eval &eB = b ? eE : eF;
    Rec base;
    if (ks_set_dir_ffx(eB.N, eA.N, base.dV) != 0)
        return;
    ks_ewf_answer ex{}, en{};
    int e = 0;
    if (ks_e_wrt_f(b, s.te, P, E1, R1, eE.N, eF.N, &ex, &en, &e) != 0 && e) {
        *err = e;
        return;
    }
    // A corner lying in F by one edge and touching it by the other has an
    // answer from the normals, but in the sense their tilt gives, which is
    // corner_in_band's to settle.
    if (((!ex.present && !en.present) || touch_corner(s.te, P, E1, R1)) && !on_edge) {
        corner_in_band(b, s.te, P, E1, R1, eE, eF, base.dV, ex, en, err);
        if (*err)
            return;
    }
    if (!ex.present && !en.present && !on_edge) {
        // The corner of the face across one of the corner's edges lies in
        // F at the vertex (across_in_band): F is tangent in effect to that
        // face there, and whether F lies between the edge's faces turns on
        // the tilt of F's normal to the other face's, rounding; read with
        // the tilt the other way, as corner_pair reads a face across an
        // edge so.
        for (int w = 0; w < 2; ++w) {
            double nG[3], nM[3], dM[3];
            if (!across_in_band(w ? E1 : s.te, w ? R1 : P, S->face, S->uv, own, nG))
                continue;
            mirrored(eF.N, nG, nM);
            if ((b ? ks_set_dir_ffx(eE.N, nM, dM) : ks_set_dir_ffx(nM, eE.N, dM)) != 0 || dot(dM, base.dV) <= 0.0)
                break;
            ks_ewf_answer x{}, n{};
            e = 0;
            const int r = ks_e_wrt_f(b, s.te, P, E1, R1, eE.N, nM, &x, &n, &e);
            if (r != 0 && e) {
                *err = e;
                return;
            }
            if (r == 0) {
                ex = x;
                en = n;
            }
            break;
        }
    }
    int id = ks_find_V_id(s.te, P, E1, R1, own);
    if (!id)
        id = new_id(run.V_count);
    P->code = R1->code = id;
    file_answers(run, base, id, P->P, b, ex, en, [&](Rec &r, int k, const ks_ewf_answer &a) {
        set_sides(r, b, s.face, s.uv, S->face, S->uv, eA, eB, k == 0 ? s.te : E1, k == 0 ? P->t : R1->t, a);
    }, err);
}

// Whether another hit of P on the face of S finds that face coinciding
// with side i of E (code 2 or -2).  A closed face met at a vertex on its
// seam is hit once on each side of the seam; where the parameters of the
// two surfaces do not run alike across it, the hit on one side may only
// find them tangent, though the faces coincide there.
bool coincides_at(ks_tedge *E, ks_tefxdp *P, const ks_tefxd *S, int i)
{
    const ks_tefxd *h = P->tefxd;
    do {
        if (h != S && h->face == S->face) {
            const int c = side_tan(E, h, i);
            if (c == 2 || c == -2)
                return true;
        }
        h = h->next;
    } while (h != P->tefxd);
    return false;
}

// Case 6: a vertex of E (A) lies on a vertex of B.  Every face of B at the
// vertex is met in turn; a face that does not make a corner with E's side
// (no boundary edge there, or no crossing of E's leaving edge or of B's
// corner edges with the faces concerned) is passed over, not taken as the
// end of the case: the sub-record ring's head moves with the order in which
// the edges are met, and the records filed must not depend on where the walk
// around the ring starts.
void case_vertex_vertex(const Run &run, int both_sides, ks_tedge *E, ks_tefxdp *P, int *err)
{
    Side s;
    ks_tedge *E1;
    ks_tefxdp *R1;
    if (!arriving_side(E, P, both_sides, run.listA, s, E1, R1))
        return;
    const int i = s.te == E ? 0 : 1;
    ks_tefxd *first = P->tefxd;
    ks_tefxd *S = first;
    do {
        ks_tefxd *next = S->next;
        ks_tedge *b0, *b1;
        ks_tefxdp *q0, *q1;
        if (!S->bte || !corner_of(S->bte, S->bt, run.listB, b0, q0, b1, q1)) {
            S = next;
            continue;
        }
        ks_tefxd *hR1 = ks_tefxd_find(S->face, S->uv, R1);
        ks_tefxd *h0 = ks_tefxd_find(s.face, s.uv, q0);
        ks_tefxd *h1 = ks_tefxd_find(s.face, s.uv, q1);
        const int code = side_tan(E, S, i);
        // Tangent faces that coincide at the vertex: the overlap treatment
        // of the other hit speaks for the pair.  The tangent one would
        // compare two equal surfaces for the side each lies on, and read
        // rounding as a crossing.
        const bool coinciding = (code == 1 || code == -1) && coincides_at(E, P, S, i);
        if (!hR1 || !h0 || !h1 || !evaluated(code) || coinciding) {
            S = next;
            continue;
        }
        make_head(P, S);
        make_head(R1, hR1);
        make_head(q0, h0);
        make_head(q1, h1);
        set_mid(P, q0);
        copy_point(P, q1);
        copy_point(P, R1);
        if (code != 0) {
            auto treat = code == 1 || code == -1 ? ks_tef_to_ff_tan_ee : ks_tef_to_ff_ovl_ee;
            treat(s.te, P, E1, R1, run.listA, b0, q0, b1, q1, run.V_count, run.ff, err);
            if (*err)
                return;
            S = next;
            continue;
        }
        int id = ks_find_V_id(s.te, P, E1, R1, run.listA);
        if (!id)
            id = new_id(run.V_count);
        P->code = R1->code = q0->code = q1->code = id;
        corner_pair(run, s.face, s.uv, S->face, S->uv, s.te, P, E1, R1, b0, q0, b1, q1, id, id,
                    P->P, s.te, P->t, b1, q1->t, E1, R1->t, b0, q0->t, err);
        if (*err)
            return;
        S = next;
    } while (S != first);
}

// Point (and tangent) of a pcurve at the start (end 0) or end (end 1) of
// its domain.
bool pcurve_end(ks_curve *c, int end, double P[2], double T[2])
{
    double dom[2], X[3] = {0, 0, 0}, D[3] = {0, 0, 0};
    if (!c || ks_dom_def_crv(c, dom) != 0 || ks_eval_crv_1(dom[end], c, X, D) < 0)
        return false;
    P[0] = X[0];
    P[1] = X[1];
    T[0] = D[0];
    T[1] = D[1];
    return true;
}

// The crossing point of neighbour nb at the end (at_end 1) or the start of
// its pcurve, and the parameter there on nb's 3-D curve.
ks_tefxdp *neighbour_point(ks_tedge *nb, int at_end, ks_tefxdh *list, double &t)
{
    ks_tefxde *rec = ks_tefxde_find(nb, list);
    ks_curve *c = ks_edge_of_te(nb);
    double dom[2];
    if (!rec || !rec->tefxdp || !c || ks_dom_def_crv(c, dom) != 0)
        return nullptr;
    // The pcurve's end is the 3-D curve's end unless the edge runs against it.
    const bool last = (at_end != 0) != (nb->revedge != 0);
    t = last ? dom[1] : dom[0];
    return last ? rec->tefxdp->prev : rec->tefxdp;
}

// Case 7: E (of side A for b = 0, else B) has no 3-D curve; it collapses on
// a pole of its surface and its crossings carry the branches leaving the
// pole (type: status 1 a single pole; orientation: sense).  False when the
// treatment of E stops.
bool case_singular(const Run &run, int b, ks_tedge *E, ks_tefxdp *first)
{
    ks_tefxdh *own = b ? run.listB : run.listA;
    ks_face *fE = ks_face_of_te(E);
    if (!fE)
        return false;
    int id = 0;
    ks_tedge *pe = ks_te_prev_true(E), *ne = ks_te_next_true(E);
    if (pe && ne && pe != E && ne != E)
        id = ks_find_V_id(pe, ks_tefxdp_find_end(0, pe, own), ne, ks_tefxdp_find_end(1, ne, own),
                          own);
    const ks_xss_sing_pt *last = nullptr;
    ks_tefxdp *P = first;
    do {
        const ks_xss_sing_pt *G = P->sing;
        ks_tefxd *S = P->tefxd;
        if (!G || G->status != 1 || !S || !S->face || S->bte || S->tan != 0)
            return false;
        if (last && ks_q_V_equal(G->uvA, last->uvA, 2) && ks_q_V_equal(G->uvB, last->uvB, 2) &&
            ks_q_V_parallel(G->duvA, last->duvA, 2) != 0 &&
            ks_q_V_parallel(G->duvB, last->duvB, 2) != 0) {
            P = P->next;
            continue;
        }
        last = G;
        int o = G->sense;
        if (o == 0)
            return false;
        if (fE->flipnorm)
            o = -o;
        if (S->face->flipnorm)
            o = -o;
        const double sg = o < 0 ? -1.0 : 1.0;
        double dV[3], dA[2], dB[2];
        for (int k = 0; k < 3; ++k)
            dV[k] = sg * G->dir[k];
        for (int k = 0; k < 2; ++k) {
            dA[k] = sg * G->duvA[k];
            dB[k] = sg * G->duvB[k];
        }
        const int s_e_i = o > 0 ? -3 : 3;
        // A branch at an end of E's pcurve may run along the neighbour there.
        ks_tedge *nb = nullptr;
        int nb_end = 0;
        bool skip = false;
        double Ps[2], Ts[2], Pe[2], Te[2];
        if (!pcurve_end(E->pedge, 0, Ps, Ts) || !pcurve_end(E->pedge, 1, Pe, Te))
            return false;
        for (int end = 0; end < 2 && !nb && !skip; ++end) {
            if (!ks_q_V_equal(G->uvA, end == 0 ? Ps : Pe, 2))
                continue;
            ks_tedge *cand = end == 0 ? E->prev : E->next;
            double Q[2], u[2];
            if (!cand || !pcurve_end(cand->pedge, end == 0 ? 1 : 0, Q, u))
                return false;
            const int par = ks_q_V_parallel(u, dA, 2);
            if ((par == 1 && !fE->flipnorm) || (par == -1 && fE->flipnorm)) {
                nb = cand;
                nb_end = end;
            } else if (par == 1 || par == -1) {
                skip = true;
            } else {
                const double v = (dA[0] * u[0] + dA[1] * u[1]) * (u[0] * dA[1] - u[1] * dA[0]);
                skip = end == 0 ? !(v < 0.0) : !(v > 0.0);
            }
            break;
        }
        if (skip) {
            P = P->next;
            continue;
        }
        ks_tedge *te = E;
        double t = P->t;
        int r = fE->flipnorm ? 1 : 0, side = 0;
        ks_tefxdp *R = nullptr;
        if (nb) {
            R = neighbour_point(nb, nb_end == 0 ? 1 : 0, own, t);
            if (!R || !ks_q_V_equal(R->P, P->P, 3))
                return false;
            const double *ruv = nb->edge ? R->uv : R->uv_twin;
            if (!ks_q_V_equal(ruv, G->uvA, 2))
                return false;
            te = nb;
            r = nb_end == 0 ? (o > 0) : (o <= 0);
            side = r ? -1 : 1;
        }
        if (!id)
            id = new_id(run.V_count);
        P->code = id;
        if (R)
            R->code = id;
        ks_ffxd *x;
        if (b == 0) {
            x = ks_bld_ffxd(nullptr, id, id, P->P, dV, s_e_i, 0, G->uvA, G->uvB, dA, dB, r,
                            S->face->flipnorm ? 0 : 1, te, nullptr, t, 0.0, side, 0);
        } else {
            for (int k = 0; k < 3; ++k)
                dV[k] = -dV[k];
            for (int k = 0; k < 2; ++k) {
                dA[k] = -dA[k];
                dB[k] = -dB[k];
            }
            x = ks_bld_ffxd(nullptr, id, id, P->P, dV, -s_e_i, 0, G->uvB, G->uvA, dB, dA,
                            S->face->flipnorm ? 1 : 0, r ? 0 : 1, nullptr, te, 0.0, t, 0, -side);
        }
        if (!x)
            return false;
        if (ks_ffxd_add(b ? S->face : fE, b ? fE : S->face, x, run.ff) != 0) {
            ks_db_ffxdl(&x);
            return false;
        }
        P = P->next;
    } while (P != first);
    return true;
}

// Runs one case and turns its failure into the driver's result.
template <class F> void run_case(int number, int &result, F &&f)
{
    int err = 0;
    f(&err);
    if (err)
        result = number;
}

// Averages the points of the records of each vertex id 1, 2, ... up to the
// first id that no record carries.
void average_points(ks_ffxdh *ff)
{
    for (int k = 1;; ++k) {
        double sum[3] = {0, 0, 0};
        long n = 0;
        ks_fAfBxd *p0 = ff->fAfBxd, *p = p0;
        if (!p)
            return;
        do {
            if (ks_ffxd *x0 = p->ffxd) {
                ks_ffxd *x = x0;
                do {
                    if (x->V_id0 == k) {
                        for (int c = 0; c < 3; ++c)
                            sum[c] += x->P[c];
                        ++n;
                    }
                    x = x->next;
                } while (x != x0);
            }
            p = p->next;
        } while (p != p0);
        if (n == 0)
            return;
        do {
            if (ks_ffxd *x0 = p->ffxd) {
                ks_ffxd *x = x0;
                do {
                    if (x->V_id0 == k)
                        for (int c = 0; c < 3; ++c)
                            x->P[c] = sum[c] / static_cast<double>(n);
                    x = x->next;
                } while (x != x0);
            }
            p = p->next;
        } while (p != p0);
    }
}

bool usable_point(const ks_tefxdp *P)
{
    return P && P->tefxd && P->tefxd->face && std::isfinite(P->t);
}

} // namespace

extern "C" {

int ks_tef_to_ff(ks_tefxdh *listA, ks_tefxdh *listB, int *V_count, ks_ffxdh *ffxdh, int both_sides)
{
    if (!listA || !listB || !V_count || !ffxdh)
        return 8;
    const Run run{listA, listB, V_count, ffxdh};
    int result = 0;
    for (int b = 0; b < 2; ++b) {
        ks_tefxdh *own = b ? listB : listA;
        ks_tefxdh *other = b ? listA : listB;
        ks_tefxde *e0 = own->tefxde, *ed = e0;
        if (!ed)
            continue;
        do {
            ks_tedge *E = ed->te;
            if (E && !ks_edge_of_te(E)) {
                if (ed->tefxdp && !case_singular(run, b, E, ed->tefxdp))
                    result = 7;
            } else if (E && ed->tefxdp) {
                ks_tefxdp *p0 = ed->tefxdp, *P = p0;
                do {
                    ks_tefxdp *next = P->next;
                    if (usable_point(P)) {
                        ks_tefxd *S = P->tefxd;
                        if (ks_at_V_tedge(P->t, E) != 0) {
                            if (!S->bte)
                                run_case(5, result, [&](int *e) {
                                    case_vertex_face(run, b, both_sides, E, P, e);
                                });
                            else if (b == 0 && ks_at_V_tedge(S->bt, S->bte) != 0)
                                run_case(6, result, [&](int *e) {
                                    case_vertex_vertex(run, both_sides, E, P, e);
                                });
                            else if (ks_at_V_tedge(S->bt, S->bte) == 0)
                                run_case(5, result, [&](int *e) {
                                    case_vertex_face(run, b, both_sides, E, P, e, true);
                                });
                        } else if (S->bte && ks_at_V_tedge(S->bt, S->bte) != 0) {
                            run_case(4, result, [&](int *e) {
                                case_edge_vertex(run, b, both_sides, E, P, e);
                            });
                        } else if (S->bte) {
                            ks_tedge *TB = S->bte;
                            const double dist = S->dist;
                            ks_tefxdp *Q = ks_tefxdp_find(E, P, other);
                            if (!Q)
                                Q = ks_tefxdp_find_near(E, P, other);
                            if (Q && b == 0) {
                                ks_tedge *EB = TB->edge ? TB : TB->twin;
                                if (EB)
                                    run_case(3, result, [&](int *e) {
                                        case_edge_edge(run, both_sides, E, P, EB, Q, e);
                                    });
                            } else if (!Q && dist > -KS_tol_mach10) {
                                run_case(1, result, [&](int *e) {
                                    case_edge_face(run, b, E, P, e);
                                });
                            }
                        } else {
                            run_case(1, result,
                                     [&](int *e) { case_edge_face(run, b, E, P, e); });
                        }
                    }
                    P = next;
                } while (P != p0);
            }
            ed = ed->next;
        } while (ed != e0);
    }
    average_points(ffxdh);
    return result;
}

} // extern "C"
