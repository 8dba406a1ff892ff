// Classification of a trimming edge against a face of the other side at a
// crossing, for the intersection curve of the edge's face and that face.
#include "boolean/classification/edge_face_classification.h"

#include <cmath>

#include "boolean/face_face/crossing_directions.h"
#include "boolean/classification/face_between.h"
#include "topology/classification/vertex_turn.h"
#include "eval/surface_normals.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "curve/records/curve_records.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"

namespace {

constexpr int kClassifyRoutine = 6866;
constexpr int kDirRoutine = 6858;

// Reports the failure; the caller's flag carries the routine id whatever
// the host's hook wrote.
int fail(int routine, int location, int *err)
{
    int code = 0;
    ks_error(routine, location, KS_ERR_KIND_FAIL, 2, &code);
    if (err)
        *err = routine;
    return 1;
}

bool flag_set(int f) { return f != 0; }

// Loop direction of a tedge's 3-D curve in face E: reversed when the edge
// runs against its curve in a face that is not flipped, or with it in one
// that is.
int against_loop(const ks_tedge *te, const ks_face *E)
{
    return flag_set(te->revedge) != flag_set(E->flipnorm) ? 1 : 0;
}

// A side code as the table reads it: 0 is 3; 99 for codes outside -2 .. 4.
int side_code(int code)
{
    if (code == 0)
        return 3;
    if (code < -2 || code > 4)
        return 99;
    return code;
}

// The unit tangent of te's 3-D curve, in the curve's direction, at t
// (taken from inside the curve: from the right, at its end from the left).
bool curve_tangent(const ks_tedge *te, double t, double tan[3])
{
    ks_curve *crv = ks_edge_of_te(te);
    double dom[2] = {0.0, 0.0};
    if (!crv || ks_dim(crv) != 3 || ks_dom_def_crv(crv, dom) != 0 || !std::isfinite(t))
        return false;
    const int side = t >= dom[1] ? -1 : 1;
    if (ks_eval1_0tk(t, crv, side, nullptr, tan, nullptr) < 0)
        return false;
    const double n = std::sqrt(ks_v_dot(tan, tan, 3));
    if (!std::isfinite(n) || n == 0.0)
        return false;
    for (int k = 0; k < 3; ++k)
        tan[k] /= n;
    return true;
}

// Agreement of direction T with the boundary edge of F on which the hit S
// lies: 1 or -1 (along or against F's loop direction), or a failure 2 (no
// 3-D curve), 3 (the edge is not F's), 4 (no tangent), 5 (perpendicular).
int boundary_agreement(const ks_tefxd *S, const double T[3])
{
    const ks_tedge *B = S->bte;
    ks_curve *crv = ks_edge_of_te(B);
    if (!crv || ks_dim(crv) != 3)
        return 2;
    ks_face *F = S->face;
    if (!F || ks_face_of_te(B) != F)
        return 3;
    double tan[3] = {0.0, 0.0, 0.0};
    if (!std::isfinite(S->bt) || ks_eval1_0tk(S->bt, crv, 1, nullptr, tan, nullptr) < 0)
        return 4;
    double t = S->bt;
    if (const ks_tedge *N = ks_e_beyond_vertex(B, S->bt, T, &t)) {
        B = N;
        if (!curve_tangent(B, t, tan))
            return 4;
    }
    const double dot = ks_v_dot(T, tan, 3);
    if (!std::isfinite(dot))
        return 4;
    if (dot == 0.0)
        return 5;
    const int sign = dot > 0.0 ? 1 : -1;
    return against_loop(B, F) ? -sign : sign;
}

// The face across a tedge of E, or null.
ks_face *face_across(const ks_tedge *te) { return te->twin ? ks_face_of_te(te->twin) : nullptr; }

// A crossing point is filed under the tedge that holds the 3-D curve: its uv
// lies on that tedge's face and uv_twin on the twin's.  Seen from a tedge
// that does not hold the curve the two change places.
bool owns_curve(const ks_tedge *te) { return te->edge != nullptr || te->twin == nullptr; }
const double *uv_own(const ks_tedge *te, const ks_tefxdp *P) { return owns_curve(te) ? P->uv : P->uv_twin; }
const double *uv_across(const ks_tedge *te, const ks_tefxdp *P) { return owns_curve(te) ? P->uv_twin : P->uv; }

struct Classifier {
    int a;
    ks_face *E;
    const double *nE, *nF;
    int flag; // set by a failed face-between test

    // The face-between test for direction T at the crossing point P of the
    // tedge te (its head hit is on F).
    bool between(const double T[3], const ks_tedge *te, const ks_tefxdp *P)
    {
        const ks_tefxd *S = P->tefxd;
        int e = 0;
        const int r = ks_f_betw_fe_ft(a, T, nF, nE, S->face, E, face_across(te), S->uv, uv_own(te, P),
                                      uv_across(te, P), &e);
        if (e)
            flag = e;
        return r != 0;
    }

    // between(T), and for agreement k = 0 with a face across, not also
    // between with F turned over.
    bool decide(const double T[3], int k, const ks_tedge *te, const ks_tefxdp *P)
    {
        if (!between(T, te, P))
            return false;
        ks_face *G = face_across(te);
        ks_face *F = P->tefxd->face;
        if (k != 0 || !G || !F)
            return true;
        const double mF[3] = {-nF[0], -nF[1], -nF[2]};
        const int keep = F->flipnorm;
        F->flipnorm = keep ? 0 : 1;
        int e = 0;
        const int r = ks_f_betw_fe_ft(0, T, mF, nE, F, E, G, P->tefxd->uv, uv_own(te, P), uv_across(te, P), &e);
        F->flipnorm = keep;
        if (e)
            flag = e;
        return r == 0;
    }
};

void mark(ks_ewf_answer *ans, int side)
{
    ans->present = 1;
    ans->on_edge = 1;
    ans->side = side;
}

void clear(ks_ewf_answer *ans)
{
    ans->present = 0;
    ans->on_edge = 0;
    ans->side = 0;
}

enum Kind { kOff, kIn, kUnder }; // positive side, in F or along its boundary, negative side

Kind kind_of(int code)
{
    if (code == 1 || code == 2)
        return kOff;
    if (code == 3 || code == 4)
        return kIn;
    return kUnder;
}

} // namespace

extern "C" {

int ks_e_wrt_f(int a, ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1,
               const double nE[3], const double nF[3], ks_ewf_answer *exit, ks_ewf_answer *entry,
               int *err)
{
    double s[3];
    if (!nE || !nF || !exit || !entry || ks_set_dir_ffx(nF, nE, s) != 0)
        return fail(kClassifyRoutine, 1, err);

    ks_face *E = ks_face_of_te(te0);
    ks_curve *crv0 = ks_edge_of_te(te0);
    if (!crv0 || !E || !P0)
        return fail(kClassifyRoutine, 13, err);
    ks_curve *crv1 = ks_edge_of_te(te1);
    if (!crv1 || ks_face_of_te(te1) != E || !P1)
        return fail(kClassifyRoutine, 14, err);

    double T0[3] = {0.0, 0.0, 0.0}, T1[3] = {0.0, 0.0, 0.0};
    int code = 0;
    const int w = ks_turn_at_V(nE, against_loop(te0, E), P0->t, crv0, against_loop(te1, E), P1->t,
                               crv1, T0, T1, &code);
    if (code >= 1 && code <= 4) {
        static const int kTurnLocation[5] = {0, 3, 5, 7, 8};
        return fail(kClassifyRoutine, kTurnLocation[code], err);
    }
    if (code != 0 || (w != -1 && w != 0 && w != 1 && w != 2))
        return fail(kClassifyRoutine, 2, err);

    const ks_tefxd *S0 = P0->tefxd, *S1 = P1->tefxd;
    if (!S0 || !S1)
        return fail(kClassifyRoutine, 10, err);
    const int A = side_code(against_loop(te0, E) ? S0->side_out : S0->side_in);
    const int L = side_code(against_loop(te1, E) ? S1->side_in : S1->side_out);
    if (A == 99 || L == 99)
        return fail(kClassifyRoutine, 10, err);

    const int c = A == 4 ? boundary_agreement(S0, T0) : 0;
    const int d = L == 4 ? boundary_agreement(S1, T1) : 0;
    clear(exit);
    clear(entry);
    if (c > 1 || d > 1)
        return 1;

    Classifier k{a, E, nE, nF, 0};
    const double T0s = ks_v_dot(T0, s, 3), T1s = ks_v_dot(T1, s, 3);
    const Kind before = kind_of(A), after = kind_of(L);
    // With both neighbours on one side of F the curve meets E only at a
    // reflex corner (a right turn, or a cusp undecided by curvature).
    const bool through = w == -1 || w == 2;

    if (before == kOff && after == kOff) {
        if (through || (w == 0 && T0s < 0.0)) {
            mark(exit, 0);
            mark(entry, 0);
        }
    } else if (before == kOff && after == kIn) {
        if (T1s < 0.0) {
            mark(entry, 0);
            if (d == -1 && k.between(T1, te1, P1))
                mark(exit, -1);
        } else if ((d == -1 || d == 0) && k.decide(T1, d, te1, P1)) {
            mark(entry, 1);
        }
    } else if (before == kOff && after == kUnder) {
        mark(entry, 0);
    } else if (before == kIn && after == kOff) {
        if (T0s > 0.0) {
            if ((c == -1 || c == 0) && k.decide(T0, c, te0, P0))
                mark(exit, 1);
        } else {
            mark(exit, 0);
            if (c == -1 && k.between(T0, te0, P0))
                mark(entry, -1);
        }
    } else if (before == kIn && after == kIn) {
        // The arriving edge gives the sense in which the curve meets the
        // corner; one square to the curve (a wall's seam standing on the
        // rim the curve runs along) gives none but rounding, and the
        // leaving edge, along the curve, gives it instead.  An edge square
        // to the curve does not carry it, and says nothing of its exit or
        // entry.
        const bool square0 = std::fabs(T0s) < KS_tol_machsqrt, square1 = std::fabs(T1s) < KS_tol_machsqrt;
        if (square0 ? T1s > 0.0 : T0s > 0.0) {
            if (!square0 && (c == -1 || c == 0) && k.decide(T0, c, te0, P0))
                mark(exit, 1);
            if (!square1 && (d == -1 || d == 0) && k.decide(T1, d, te1, P1))
                mark(entry, 1);
        } else {
            if (!square0 && c == -1 && k.between(T0, te0, P0))
                mark(entry, -1);
            if (!square1 && d == -1 && k.between(T1, te1, P1))
                mark(exit, -1);
        }
    } else if (before == kIn && after == kUnder) {
        if (T0s > 0.0) {
            mark(entry, 0);
            if ((c == -1 || c == 0) && k.decide(T0, c, te0, P0))
                mark(exit, 1);
        } else if (c == -1 && k.between(T0, te0, P0)) {
            mark(entry, -1);
        }
    } else if (before == kUnder && after == kOff) {
        mark(exit, 0);
    } else if (before == kUnder && after == kIn) {
        if (T1s > 0.0) {
            mark(exit, 0);
            if ((d == -1 || d == 0) && k.decide(T1, d, te1, P1))
                mark(entry, 1);
        } else if (d == -1 && k.between(T1, te1, P1)) {
            mark(exit, -1);
        }
    } else {
        // Both neighbours below F: the curve passes the point without
        // running along the edge.
        if (through || (w == 0 && T0s > 0.0)) {
            exit->present = 1;
            entry->present = 1;
        }
    }

    if (k.flag) {
        if (err)
            *err = k.flag;
        return 1;
    }
    return 0;
}

const ks_tedge *ks_e_beyond_vertex(const ks_tedge *B, double bt, const double T[3], double *t)
{
    if (!B || !T || !t || !std::isfinite(bt))
        return nullptr;
    ks_curve *crv = ks_edge_of_te(B);
    double dom[2] = {0.0, 0.0}, tan[3] = {0.0, 0.0, 0.0};
    if (!crv || ks_dom_def_crv(crv, dom) != 0 || !curve_tangent(B, bt, tan))
        return nullptr;
    const double nT = std::sqrt(ks_v_dot(T, T, 3));
    if (!std::isfinite(nT) || nT == 0.0 || std::fabs(ks_v_dot(T, tan, 3)) > 0.5 * nT)
        return nullptr;
    const double near = KS_tol_knot * std::fmax(1.0, std::fabs(dom[1] - dom[0]));
    const bool at_start = std::fabs(bt - dom[0]) <= near, at_end = std::fabs(bt - dom[1]) <= near;
    if (at_start == at_end)
        return nullptr;
    // The loop runs along next with the p-curves; the 3-D curve with them
    // unless revedge.
    const bool after = at_end != (B->revedge != 0);
    const ks_tedge *N = after ? B->next : B->prev;
    // Only a seam of F's surface (an edge twinned within F): elsewhere the
    // edge named is F's edge at the vertex as the crossing found it.
    if (!N || N == B || !N->twin || ks_face_of_te(N->twin) != ks_face_of_te(B))
        return nullptr;
    ks_curve *nc = ks_edge_of_te(N);
    double nd[2] = {0.0, 0.0}, ntan[3] = {0.0, 0.0, 0.0};
    if (!nc || ks_dom_def_crv(nc, nd) != 0)
        return nullptr;
    // N meets the vertex at its loop start (after) or end, its 3-D curve
    // at the matching end.
    const double nt = after != (N->revedge != 0) ? nd[0] : nd[1];
    if (!curve_tangent(N, nt, ntan) || std::fabs(ks_v_dot(T, ntan, 3)) < KS_tol_parall * nT)
        return nullptr;
    *t = nt;
    return N;
}

int ks_e_on_e_dir(const double D[3], double t, ks_tedge *te, int *err)
{
    ks_face *face = ks_face_of_te(te);
    ks_curve *crv = ks_edge_of_te(te);
    if (!D || !face || !crv || ks_dim(crv) != 3) {
        fail(kDirRoutine, 1, err);
        return 0;
    }
    double E1[3] = {0.0, 0.0, 0.0};
    if (!std::isfinite(t) || ks_edge_dE(against_loop(te, face), t, crv, E1) < 0) {
        fail(kDirRoutine, 1, err);
        return 0;
    }
    const double dot = ks_v_dot(D, E1, 3);
    if (!std::isfinite(dot)) {
        fail(kDirRoutine, 1, err);
        return 0;
    }
    return dot > 0.0 ? 1 : -1;
}

} // extern "C"
