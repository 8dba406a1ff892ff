// Face/face data at tangent and overlapping crossings.
#include "boolean/face_face/tangent_crossings.h"

#include <cmath>

#include "boolean/records/crossing_lookup.h"
#include "boolean/records/edge_face_data.h"
#include "boolean/classification/edge_face_classification.h"
#include "boolean/classification/face_between.h"
#include "topology/classification/sector_test.h"
#include "topology/classification/vertex_turn.h"
#include "curve/records/curve_records.h"
#include "eval/surface_normals.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/eval_records.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "query/derivatives/surface_directions.h"
#include "surface/editing/surface_join.h"
#include "surface_intersect/resolution/branch_directions.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"

namespace {

constexpr int kTan1Routine = 6869;
constexpr int kTan2Routine = 6870;

int fail(int routine, int location, int *err)
{
    int code = 0;
    ks_error(routine, location, KS_ERR_KIND_FAIL, 2, &code);
    if (err)
        *err = routine;
    return 1;
}

bool finite3(const double *v)
{
    return v && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

double dot3(const double *a, const double *b) { return ks_v_dot(a, b, 3); }

void cross3(const double *a, const double *b, double *out) { ks_V_AxB(a, b, out); }

void scaled(const double *a, double s, double *out)
{
    out[0] = s * a[0];
    out[1] = s * a[1];
    out[2] = s * a[2];
}

// Loop direction of a tedge's 3-D curve in face E (see ks_e_wrt_f).
int against_loop(const ks_tedge *te, const ks_face *E)
{
    return (te->revedge != 0) != (E->flipnorm != 0) ? 1 : 0;
}

bool owns_curve(const ks_tedge *te) { return te->edge != nullptr || te->twin == nullptr; }

// The point on the face of te, and on the face across it.
double *uv_own(const ks_tedge *te, ks_tefxdp *P) { return owns_curve(te) ? P->uv : P->uv_twin; }
double *uv_across(const ks_tedge *te, ks_tefxdp *P) { return owns_curve(te) ? P->uv_twin : P->uv; }
int tan_code(const ks_tedge *te, const ks_tefxd *S) { return owns_curve(te) ? S->tan : S->tan_twin; }

ks_face *face_across(const ks_tedge *te) { return te->twin ? ks_face_of_te(te->twin) : nullptr; }

// Arriving and leaving side codes as the loop of E reads them.
int arriving_code(const ks_tedge *te0, const ks_tefxd *S0, const ks_face *E)
{
    return against_loop(te0, E) ? S0->side_out : S0->side_in;
}
int leaving_code(const ks_tedge *te1, const ks_tefxd *S1, const ks_face *E)
{
    return against_loop(te1, E) ? S1->side_in : S1->side_out;
}

bool negative(int c) { return c == -1 || c == -2; }
bool above(int c) { return c == 1 || c == 2; }

void set(ks_ewf_answer *a, int present, int on_edge, int side)
{
    a->present = present;
    a->on_edge = on_edge;
    a->side = side;
}

void clear(ks_ewf_answer *a) { set(a, 0, 0, 0); }

// The shared context of the two tangent classifications: tangents, turn,
// agreements with F's boundary edges and the lazily run face-between tests.
struct TanContext {
    int a = 0;
    ks_tedge *te0 = nullptr, *te1 = nullptr;
    ks_tefxdp *P0 = nullptr, *P1 = nullptr;
    const ks_tefxd *S0 = nullptr, *S1 = nullptr;
    ks_face *E = nullptr;
    const double *nE = nullptr, *nF = nullptr;
    ks_spoint *gridE = nullptr, *gridF = nullptr;
    double T0[3] = {0, 0, 0}, T1[3] = {0, 0, 0};
    int turn = 0; // -1 right (or undecided), 0 straight on, 1 left
    int between_failed = 0;
    int fb_done[2] = {0, 0}, fb[2] = {0, 0};

    // 0, or the failure location: 1 arguments, 2 turn.
    int setup(int a_, ks_tedge *t0, ks_tefxdp *p0, ks_tedge *t1, ks_tefxdp *p1, const double *ne,
              const double *nf, ks_spoint *ge, ks_spoint *gf)
    {
        a = a_;
        te0 = t0;
        te1 = t1;
        P0 = p0;
        P1 = p1;
        nE = ne;
        nF = nf;
        gridE = ge;
        gridF = gf;
        if (!te0 || !te1 || !P0 || !P1 || !finite3(nE) || !finite3(nF) || !gridE || !gridF)
            return 1;
        S0 = P0->tefxd;
        S1 = P1->tefxd;
        E = ks_face_of_te(te0);
        if (!S0 || !S1 || !E || ks_face_of_te(te1) != E || !S0->face)
            return 1;
        ks_curve *c0 = ks_edge_of_te(te0), *c1 = ks_edge_of_te(te1);
        if (!c0 || !c1)
            return 1;
        int code = 0;
        const int w = ks_turn_at_V(nE, against_loop(te0, E), P0->t, c0, against_loop(te1, E), P1->t,
                                   c1, T0, T1, &code);
        if (code != 0)
            return 2;
        if (w == 1)
            turn = 1;
        else if (w == -1 || w == 2) // a cusp the curvatures do not decide counts as a right turn
            turn = -1;
        else if (w == 0)
            turn = 0;
        else
            return 2;
        return 0;
    }

    // Agreement of T with F's boundary edge at the crossing S: 1, -1, or 0
    // when it cannot be had.
    static int agreement(const double *T, const ks_tefxd *S)
    {
        int e = 0;
        if (!S->bte)
            return 0;
        // At a vertex of F the edge may run along F's edge beyond it.
        double t = S->bt;
        const ks_tedge *B = ks_e_beyond_vertex(S->bte, S->bt, T, &t);
        return ks_e_on_e_dir(T, t, B ? const_cast<ks_tedge *>(B) : S->bte, &e);
    }

    // Whether the face across the arriving (which 0) or leaving (1) edge
    // continues E smoothly there (a seam, or a tangent-continuous
    // neighbour on the same side): its normal agrees with E's and its
    // inward direction lies in E's tangent plane.  Such an edge bounds no
    // wedge of material, so a face that only touches E along it meets the
    // material as it does inside E.  false when it cannot be told.
    bool smooth(int which) const
    {
        ks_tedge *te = which ? te1 : te0;
        ks_tefxdp *P = which ? P1 : P0;
        const double *T = which ? T1 : T0;
        ks_face *G = face_across(te);
        const double *uv = uv_across(te, P);
        double X[3], nG[3], Q[3];
        if (!G || !uv || !std::isfinite(uv[0]) || !std::isfinite(uv[1]) ||
            ks_eval_face_0_n(uv[0], uv[1], G, X, nG) < 0 || !finite3(nG))
            return false;
        cross3(T, nG, Q);
        return dot3(nG, nE) > 0.0 && std::fabs(dot3(Q, nE)) <= KS_tol_machsqrt;
    }

    // The face-between test at the arriving (which 0) or leaving (1) edge.
    bool between(int which)
    {
        if (!fb_done[which]) {
            fb_done[which] = 1;
            ks_tedge *te = which ? te1 : te0;
            ks_tefxdp *P = which ? P1 : P0;
            const double *T = which ? T1 : T0;
            int e = 0;
            fb[which] = ks_f_betw_fe_ft_tan(a, T, nF, nE, (which ? S1 : S0)->face, E, face_across(te),
                                            gridF, gridE, uv_across(te, P), &e);
            if (e)
                between_failed = 1;
        }
        return fb[which] != 0;
    }
};

int sign_of(double x) { return x > 0.0 ? 1 : (x < 0.0 ? -1 : 0); }

// The side codes of an edge in the two-branch classification: 0 means in F
// at an end of the edge's curve, else the code of the edge's other side.
bool near_curve_end(ks_tedge *te, double t)
{
    double dom[2];
    ks_curve *crv = ks_edge_of_te(te);
    if (!crv || ks_dom_def_crv(crv, dom) != 0)
        return false;
    return std::fabs(t - dom[0]) < KS_tol_machsqrt || std::fabs(t - dom[1]) < KS_tol_machsqrt;
}

bool code_usable(int c) { return c >= -2 && c <= 4; }

// An edge side code that puts the edge on F's surface: in it (3, 0 read as
// 3) or along one of its boundary edges (4).
bool on_f(int c) { return c == 0 || c == 3 || c == 4; }

// ---------------------------------------------------------------- records

// What the treatments fill into one record, in the edge's own terms (E the
// face of the edge, F the crossed face).
struct Side {
    ks_face *E = nullptr, *F = nullptr;
    double *uvE = nullptr, *uvF = nullptr;
    ks_spoint *gridE = nullptr, *gridF = nullptr;
    const double *SuE = nullptr, *SvE = nullptr, *SuF = nullptr, *SvF = nullptr;
};

int new_vertex_id(ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1, ks_tefxdh *list,
                  int *V_count)
{
    int id = ks_find_V_id(te0, P0, te1, P1, list);
    if (id == 0)
        id = ++*V_count;
    P0->code = id;
    P1->code = id;
    return id;
}

// Builds and files one record; 0, or 5 when a uv direction failed (*err set
// by it), 6 when memory was refused (*err set).
int file_record(ks_ffxdh *ffxdh, ks_face *fA, ks_face *fB, int idA, int idB, const double *V,
                const double *dV, int s_e_i, int ss_tan, const double *uvA, const double *uvB,
                const double *SuA, const double *SvA, const double *SuB, const double *SvB, int revA,
                int revB, ks_tedge *teA, ks_tedge *teB, double tA, double tB, int sideA, int sideB,
                int *err)
{
    double dA[2] = {0, 0}, dB[2] = {0, 0};
    int e = 0;
    ks_set_ssx_pdir(dV, SuA, SvA, dA, &e);
    if (e == 0)
        ks_set_ssx_pdir(dV, SuB, SvB, dB, &e);
    if (e) {
        if (err)
            *err = e;
        return 5;
    }
    ks_ffxd *r = ks_bld_ffxd(nullptr, idA, idB, V, dV, s_e_i, ss_tan, uvA, uvB, dA, dB, revA, revB, teA,
                             teB, teA ? tA : 0.0, teB ? tB : 0.0, sideA, sideB);
    if (!r || ks_ffxd_add(fA, fB, r, ffxdh) != 0) {
        if (r)
            ks_db_ffxdl(&r);
        if (err)
            *err = 1;
        return 6;
    }
    return 0;
}


// On a surface closed across a seam a point of the seam has a parameter
// point on each copy of it, and a branch filed there is traced from the
// copy it is filed on: one filed on the copy it runs away from leaves the
// domain at once and is lost.  The edge through the point (a cylinder's
// seam through the point where two crossed cylinders touch) gives the
// point on its own copy, whichever way each branch runs, so the copy is
// taken from the branch: the one whose side of the seam the branch runs
// into (goes its direction in space, Su and Sv the partials there).  A
// point off the seams, or a branch along the seam, keeps its parameters.
void onto_branch_copy(ks_surface *srf, const double *Su, const double *Sv, const double *goes, double uv[2])
{
    if (!srf || (srf->formu <= 0 && srf->formv <= 0))
        return;
    double dom[4];
    if (ks_domain(reinterpret_cast<ks_ob *>(srf), dom) != 0)
        return;
    bool seam[2] = {false, false};
    for (int k = 0; k < 2; ++k)
        seam[k] = (k == 0 ? srf->formu : srf->formv) > 0 &&
                  (std::fabs(uv[k] - dom[k]) <= KS_tol_knot || std::fabs(uv[k] - dom[k + 2]) <= KS_tol_knot);
    if (!seam[0] && !seam[1])
        return;
    double duv[2] = {0.0, 0.0};
    int e = 0;
    ks_set_ssx_pdir(goes, Su, Sv, duv, &e);
    const double n = std::sqrt(duv[0] * duv[0] + duv[1] * duv[1]);
    if (e || !(n > 0.0) || !std::isfinite(n))
        return;
    for (int k = 0; k < 2; ++k)
        if (seam[k] && std::fabs(duv[k] / n) >= KS_tol_ortho)
            uv[k] = duv[k] > 0.0 ? dom[k] : dom[k + 2];
}

// Order-2 evaluation storage of one face.
struct Grid {
    ks_spoint c[6];
    double P[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3], N[3];
    ks_spoint *g = nullptr;
    bool eval(double *uv, ks_face *f)
    {
        g = ks_set_sp2(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], P, Su, Sv, Suu, Suv, Svv);
        if (!uv || !f || !std::isfinite(uv[0]) || !std::isfinite(uv[1]))
            return false;
        return ks_eval_face_2n(uv, f, g, N) == 1 && finite3(N) && finite3(Su) && finite3(Sv);
    }
};

// The unit direction of te at P in the loop direction of its face, or false.
bool loop_direction(ks_tedge *te, ks_tefxdp *P, double *T)
{
    ks_face *f = ks_face_of_te(te);
    ks_curve *crv = ks_edge_of_te(te);
    double d[3] = {0, 0, 0};
    if (!f || !crv || !std::isfinite(P->t) || ks_edge_dE(against_loop(te, f), P->t, crv, d) < 0 || !finite3(d))
        return false;
    return ks_V_unit_eps(d, T, 3, KS_tol_mach) != 0;
}

// How an edge of the corner (te0, P0; te1, P1) runs along the branch line
// D: 1 with D in its loop direction, -1 against it, 0 when neither edge
// runs along the line (or its direction cannot be had).  The leaving edge
// speaks first.
int sense_along(ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1, const double *D)
{
    for (int which = 1; which >= 0; --which) {
        double T[3];
        if (!loop_direction(which ? te1 : te0, which ? P1 : P0, T))
            continue;
        const double c = dot3(T, D);
        if (std::fabs(std::fabs(c) - 1.0) < KS_tol_machsqrt)
            return c > 0.0 ? 1 : -1;
    }
    return 0;
}

// One tangent treatment of an edge or corner; side 0 for A, 1 for B.
int tan_single(int b, ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1, ks_tefxdh *list,
               int *V_count, ks_ffxdh *ffxdh, int *err)
{
    if (!te0 || !P0 || !te1 || !P1 || !V_count || !ffxdh || !P0->tefxd || !P1->tefxd)
        return 1;
    ks_face *E = ks_face_of_te(te0);
    const ks_tefxd *S = P0->tefxd;
    ks_face *F = S->face;
    const int code = tan_code(te0, S);
    double *uvE = uv_own(te0, P0);
    double uvF[2] = {S->uv[0], S->uv[1]};
    Grid gE, gF;
    if (!E || !F || !gE.eval(uvE, E) || !gF.eval(uvF, F))
        return 1;

    // Branch directions, the edge's face first: the classifications orient
    // them against that face's loop, whichever side it belongs to.
    double B1[3], B2[3];
    int e = 0;
    const int k = ks_dir_xsrf_tan(gE.g, gF.g, B1, B2, &e);
    if (e) {
        if (err)
            *err = e;
        return 2;
    }
    const bool same = (E->flipnorm != 0) == (F->flipnorm != 0);
    const double *D = same ? B1 : B2, *Dp = same ? B2 : B1;
    double c[3];
    cross3(B1, B2, c);
    const bool two = k == 2 && std::fabs(dot3(gE.N, c)) >= KS_tol_ortho;

    // Records: dir is the slot's direction as the classification runs; for
    // side B it becomes -dir with start and end exchanged.
    int id = 0;
    auto make = [&](const double *dir, int end, const ks_ewf_answer &ans, ks_tedge *te, ks_tefxdp *P) -> int {
        double dV[3];
        scaled(dir, b == 0 ? 1.0 : -1.0, dV);
        if (!id)
            id = new_vertex_id(te0, P0, te1, P1, list, V_count);
        const int s_e_i = (end != 0) == (b == 0) ? 2 : -2;
        ks_tedge *tE = ans.on_edge ? te : nullptr;
        const int revE = (b == 0 ? (E->flipnorm != 0) : (E->flipnorm == 0)) != (ans.side == -1) ? 1 : 0;
        // A record that starts the branch (s_e_i < 0) sees it leave along
        // dV, one that ends it sees it arrive along dV: the branch lies
        // behind the point then.
        double goes[3], uvR[2] = {uvE[0], uvE[1]};
        scaled(dV, s_e_i > 0 ? -1.0 : 1.0, goes);
        onto_branch_copy(E->srf, gE.Su, gE.Sv, goes, uvR);
        if (b == 0)
            return file_record(ffxdh, E, F, id, id, P0->P, dV, s_e_i, code, uvR, uvF, gE.Su, gE.Sv, gF.Su,
                               gF.Sv, revE, F->flipnorm ? 0 : 1, tE, nullptr, P->t, 0.0, ans.side, 0, err);
        return file_record(ffxdh, F, E, id, id, P0->P, dV, s_e_i, code, uvF, uvR, gF.Su, gF.Sv, gE.Su, gE.Sv,
                           F->flipnorm ? 1 : 0, revE, nullptr, tE, 0.0, P->t, 0, ans.side, err);
    };

    if (two) {
        ks_ewf_answer2 ex, en;
        e = 0;
        ks_e_wrt_f_tan2(b, te0, P0, te1, P1, D, Dp, gE.N, gF.N, gE.g, gF.g, &ex, &en, &e);
        if (e) {
            if (err)
                *err = e;
            return 5;
        }
        for (int s = 0; s < 2; ++s) {
            if (ex.slot[s].present) {
                double d[3];
                scaled(D, ex.slot[s].present < 0 ? -1.0 : 1.0, d);
                const int r = make(d, 1, ex.slot[s], te0, P0);
                if (r)
                    return r;
            }
        }
        for (int s = 0; s < 2; ++s) {
            if (en.slot[s].present) {
                double d[3];
                scaled(Dp, en.slot[s].present < 0 ? -1.0 : 1.0, d);
                const int r = make(d, 0, en.slot[s], te1, P1);
                if (r)
                    return r;
            }
        }
        return 0;
    }
    if (k != 1 && k != 2)
        return 0; // an isolated contact, or surfaces agreeing to second order

    int side = 0, side2 = 0;
    e = 0;
    ks_side_srfA_srfB_tan(D, code, E->flipnorm, uvE, E->srf, F->flipnorm, uvF, F->srf, &side, &side2, &e);
    if (e) {
        if (err)
            *err = e;
        return 3;
    }
    if ((side != 2 && side != -2) || (side2 != 2 && side2 != -2))
        return 4; // equal curvatures across the branch: nothing can be told
    ks_ewf_answer ex, en;
    e = 0;
    ks_e_wrt_f_tan1(b, te0, P0, te1, P1, D, side, side2, gE.N, gF.N, gE.g, gF.g, &ex, &en, &e);
    if (e) {
        if (err)
            *err = e;
        return 5;
    }
    double d[3];
    scaled(D, ex.present < 0 || en.present < 0 ? -1.0 : 1.0, d);
    if (ex.present) {
        const int r = make(d, 1, ex, te0, P0);
        if (r)
            return r;
    }
    if (en.present) {
        const int r = make(d, 0, en, te1, P1);
        if (r)
            return r;
    }
    return 0;
}

// The unit tangent of te at t in its face's loop direction.
bool loop_tangent(ks_tedge *te, double t, double T[3])
{
    ks_face *f = ks_face_of_te(te);
    ks_curve *c = ks_edge_of_te(te);
    if (!f || !c || !std::isfinite(t))
        return false;
    if (ks_edge_dE(against_loop(te, f), t, reinterpret_cast<ks_ob *>(c), T) < 0)
        return false;
    const double n = std::sqrt(dot3(T, T));
    if (!std::isfinite(n) || n == 0.0)
        return false;
    scaled(T, 1.0 / n, T);
    return true;
}

// The edge of one face's corner at a vertex (te0 arriving with its
// crossing P0, te1 leaving with P1) that a curve of tangency through the
// vertex runs along, the curve arriving (arrives) or leaving along s: by
// the loop, the arriving edge for a curve that arrives, the leaving one
// for a curve that leaves.  Where the curve runs not along that edge but
// back along the corner's other one (a line of tangency down a cylinder's
// seam: the corner at the seam vertex is the boundary circle's and the
// seam's, and the curve may leave along the seam that arrives), the other
// edge and its crossing's parameter.
void edge_along(ks_tedge *te0, const ks_tefxdp *P0, ks_tedge *te1, const ks_tefxdp *P1, bool arrives,
                const double s[3], ks_tedge **te, double *t)
{
    *te = arrives ? te0 : te1;
    *t = arrives ? P0->t : P1->t;
    if (te0 == te1)
        return;
    double T0[3], T1[3];
    if (!loop_tangent(te0, P0->t, T0) || !loop_tangent(te1, P1->t, T1))
        return;
    const double c0 = dot3(T0, s), c1 = dot3(T1, s);
    if (arrives && !(c0 >= KS_tol_parall) && c1 <= -KS_tol_parall) {
        *te = te1;
        *t = P1->t;
    } else if (!arrives && !(c1 >= KS_tol_parall) && c0 <= -KS_tol_parall) {
        *te = te0;
        *t = P0->t;
    }
}

} // namespace

extern "C" {

int ks_dir_betw(const double V[3], const double D1[3], const double D2[3], const double N[3])
{
    if (!finite3(V) || !finite3(D1) || !finite3(D2) || !finite3(N))
        return 0;
    double c[3];
    cross3(D1, V, c);
    const double s1 = dot3(N, c);
    if (std::fabs(s1) < KS_tol_machsqrt)
        return dot3(D1, V) > 0.0 ? 1 : 0;
    if (s1 <= 0.0)
        return 0;
    cross3(V, D2, c);
    const double s2 = dot3(N, c);
    if (std::fabs(s2) < KS_tol_machsqrt)
        return dot3(D2, V) > 0.0 ? 1 : 0;
    return s2 > 0.0 ? 1 : 0;
}

int ks_e_wrt_f_tan1(int a, ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1, const double *D,
                    int sideE, int sideF, const double *nE, const double *nF, struct ks_spoint *gridE,
                    struct ks_spoint *gridF, ks_ewf_answer *exit, ks_ewf_answer *entry, int *err)
{
    if (!exit || !entry || !finite3(D))
        return fail(kTan1Routine, 1, err);
    TanContext k;
    const int loc = k.setup(a, te0, P0, te1, P1, nE, nF, gridE, gridF);
    if (loc)
        return fail(kTan1Routine, loc, err);
    const int Ac = arriving_code(te0, k.S0, k.E), Lc = leaving_code(te1, k.S1, k.E);
    if (!code_usable(Ac) || !code_usable(Lc))
        return fail(kTan1Routine, 1, err);
    const int m = sideE < 0 && sideF > 0 ? 1 : (sideE > 0 && sideF < 0 ? -1 : 0);
    const bool p = sideE > 0 && sideF > 0;
    clear(exit);
    clear(entry);
    const int g0 = Ac == 4 ? TanContext::agreement(k.T0, k.S0) : 0;
    const int g1 = Lc == 4 ? TanContext::agreement(k.T1, k.S1) : 0;
    if ((Ac == 4 && g0 == 0) || (Lc == 4 && g1 == 0))
        return fail(kTan1Routine, 4, err);

    // An edge crossing the branch square to it reads as crossing it
    // square: the sign rounding leaves on the product would pick a side.
    auto along_branch = [](const double *T, const double *Dir) {
        const double x = dot3(T, Dir);
        return std::fabs(x) < KS_tol_machsqrt ? 0.0 : x;
    };
    const double T0D = along_branch(k.T0, D), T1D = along_branch(k.T1, D);
    const bool in_before = Ac == 0 || Ac == 3 || Ac == 4;
    const bool in_after = Lc == 0 || Lc == 3 || Lc == 4;
    if (m != 0) {
        if (negative(Ac)) {
            if (negative(Lc)) {
                double s[3];
                cross3(nF, nE, s);
                if (k.turn == -1 || (k.turn == 0 && dot3(k.T0, s) > 0.0)) {
                    set(exit, m, 0, 0);
                    set(entry, m, 0, 0);
                }
            } else if (above(Lc)) {
                set(exit, m, 1, 0);
            } else if (T1D * m > 0.0) {
                set(exit, m, 1, 0);
                if (!(Lc == 4 && g1 != -1) && k.between(1))
                    set(entry, m, 1, 1);
            } else if (g1 == -1 && k.between(1)) {
                set(exit, m, 1, -1);
            }
        } else if (above(Ac)) {
            if (negative(Lc)) {
                set(entry, m, 1, 0);
            } else if (above(Lc)) {
                if (k.turn == -1 || (k.turn == 0 && T0D * m < 0.0)) {
                    set(exit, m, 1, 0);
                    set(entry, m, 1, 0);
                }
            } else if (T1D * m > 0.0) {
                if (!(Lc == 4 && g1 != -1) && k.between(1))
                    set(entry, m, 1, 1);
            } else {
                set(entry, m, 1, 0);
                if (g1 == -1 && k.between(1))
                    set(exit, m, 1, -1);
            }
        } else {
            const int g = Ac == 4 ? g0 : (Lc == 4 ? g1 : 0);
            // The arriving edge gives the sense the branch takes through
            // the corner; one that leaves the branch square to it (a seam
            // standing on a rim the branch runs along) gives none, and the
            // leaving edge, along the branch, reads it as at a point inside
            // one edge.
            const double TD = T0D != 0.0 ? T0D : T1D;
            if (TD * m > 0.0) {
                if (!(Ac == 4 && g != -1) && k.between(0))
                    set(exit, m, 1, 1);
                if (negative(Lc))
                    set(entry, m, 1, 0);
                else if (in_after && !(Lc == 4 && g != -1) && k.between(1))
                    set(entry, m, 1, 1);
            } else {
                if (Ac == 4 && g == -1 && k.between(0))
                    set(entry, m, 1, -1);
                if (above(Lc))
                    set(exit, m, 1, 0);
                else if (Lc == 4 && g == -1 && k.between(1))
                    set(exit, m, 1, -1);
            }
        }
    } else {
        // The surfaces touch along the branch without crossing: only an edge
        // lying in F can carry a record.
        (void)in_before;
        if ((Ac == 3 && p) || (Ac == 4 && g0 == -1)) {
            if (k.between(0))
                set(exit, sign_of(T0D), 1, 1);
        }
        if ((Lc == 3 && p) || (Lc == 4 && g1 == -1)) {
            if (k.between(1))
                set(entry, sign_of(T1D), 1, 1);
        }
    }
    // A smooth edge lying on F (a seam above all) is no crease of E's
    // boundary: F touches the material across it just as it touches it
    // inside E, where the tangency cuts nothing.  A record on it would cut
    // F, or E, along a line the two solids only touch; where F ends or
    // creases along the line, its own edges lie on E and its neighbour
    // meets E, and those crossings give the cuts.  At a vertex where the
    // other edge leaves F to one side, E's boundary only touches F, as an
    // edge through the point would: nothing there either.  An answer of
    // side -1 runs back along the corner's other edge (an entry along the
    // arriving edge, an exit along the leaving one), so where that edge is
    // the smooth one it is a record on it all the same: at the foot of a
    // cylinder's seam touched by a box face along the seam ruling, the
    // corner whose circle leaves F's region (code 0, not off F to one
    // side) read an entry up the seam, against the run the box's edge on
    // the ruling gives, and the run found two starts and no end.
    const bool s0 = on_f(Ac) && k.smooth(0), s1 = on_f(Lc) && k.smooth(1);
    const bool off0 = negative(Ac) || above(Ac), off1 = negative(Lc) || above(Lc);
    if (s0 || (s1 && off0) || (s1 && exit->side == -1))
        clear(exit);
    if (s1 || (s0 && off1) || (s0 && entry->side == -1))
        clear(entry);
    if (k.between_failed)
        return fail(kTan1Routine, 3, err);
    return 0;
}

int ks_e_wrt_f_tan2(int a, ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1, const double *D1,
                    const double *D2, const double *nE, const double *nF, struct ks_spoint *gridE,
                    struct ks_spoint *gridF, ks_ewf_answer2 *exit, ks_ewf_answer2 *entry, int *err)
{
    if (!exit || !entry || !finite3(D1) || !finite3(D2))
        return fail(kTan2Routine, 1, err);
    TanContext k;
    const int loc = k.setup(a, te0, P0, te1, P1, nE, nF, gridE, gridF);
    if (loc)
        return fail(kTan2Routine, loc, err);
    const int Araw = arriving_code(te0, k.S0, k.E), Lraw = leaving_code(te1, k.S1, k.E);
    if (!code_usable(Araw) || !code_usable(Lraw))
        return fail(kTan2Routine, 1, err);
    int Ac = Araw, Lc = Lraw;
    if (Ac == 0)
        Ac = near_curve_end(te0, P0->t) ? 3 : Lraw;
    if (Lc == 0)
        Lc = near_curve_end(te1, P1->t) ? 3 : Araw;
    if (Ac == 0 && Lc == 0 && te0 == te1) {
        // Inside an edge that only touches F at the point (a cylinder's
        // seam tangent to the other cylinder where the two branches cross
        // it) the crossing gets no side codes: the edge stays within the
        // tolerance of F on both sides.  E and F are tangent there, so the
        // edge leaves F to the side E's surface does along the edge: that
        // of their normal curvatures along it (across the direction square
        // to it).
        double across[3];
        cross3(nE, k.T0, across);
        int side = 0, side_other = 0, side_err = 0;
        double uvF[2] = {k.S0->uv[0], k.S0->uv[1]};
        ks_side_srfA_srfB_tan(across, tan_code(te0, k.S0), k.E->flipnorm, uv_own(te0, P0), k.E->srf,
                              k.S0->face->flipnorm, uvF, k.S0->face->srf, &side, &side_other, &side_err);
        if (side_err == 0 && (side == 2 || side == -2))
            Ac = Lc = side;
    }
    for (int s = 0; s < 2; ++s) {
        clear(&exit->slot[s]);
        clear(&entry->slot[s]);
    }
    if (Ac == 0 || Lc == 0)
        return fail(kTan2Routine, 1, err);

    ks_ewf_answer *x1 = &exit->slot[0], *x2 = &exit->slot[1];
    ks_ewf_answer *n1 = &entry->slot[0], *n2 = &entry->slot[1];
    const double *T0 = k.T0, *T1 = k.T1;
    const int t = k.turn;
    const double tol = KS_tol_dist;
    double c0[3];
    cross3(nE, T0, c0);

    if (Ac < 3) {
        // Orient the branches against the arriving edge.
        const double c0D1 = dot3(c0, D1);
        int I;
        if (std::fabs(c0D1) >= tol)
            I = c0D1 < 0.0 ? 1 : -1;
        else {
            const double d = dot3(D1, T0);
            I = (negative(Ac) && d < 0.0) || (above(Ac) && d > 0.0) ? -1 : 1;
        }
        double D1p[3], mD1p[3], D2p[3], w[3];
        scaled(D1, I, D1p);
        scaled(D1p, -1.0, mD1p);
        cross3(nE, D1p, w);
        const double tau = dot3(D2, w);
        int K;
        if (std::fabs(tau) >= tol)
            K = tau >= 0.0 ? 1 : -1;
        else
            K = dot3(D1p, D2) < 0.0 ? 1 : -1;
        scaled(D2, K, D2p);
        const bool c0big = std::fabs(dot3(c0, D1p)) >= tol;

        if (Lc < 3) {
            if (negative(Ac) && negative(Lc)) {
                const bool in = t != 0 && ks_dir_betw(T1, D1p, D2p, nE);
                if (t == 0 || in) {
                    set(x1, I, 0, 0);
                    set(n1, K, 0, 0);
                } else if (t < 0) {
                    set(x1, I, 0, 0);
                    set(n1, K, 0, 0);
                    set(x2, -I, 0, 0);
                    set(n2, -K, 0, 0);
                }
            } else if (negative(Ac)) {
                if (t > 0 || (t == 0 && c0big)) {
                    set(x1, I, 1, 0);
                } else {
                    set(x1, I, 0, 0);
                    set(n1, K, 0, 0);
                    set(x2, -I, 1, 0);
                }
            } else if (negative(Lc)) {
                set(n1, -K, 1, 0);
                if (t < 0 || (t == 0 && c0big)) {
                    set(x2, I, 0, 0);
                    set(n2, K, 0, 0);
                }
            } else {
                if (t != 0 && !ks_dir_betw(T1, D2p, mD1p, nE)) {
                    if (t < 0) {
                        set(x1, -I, 1, 0);
                        set(n1, -K, 1, 0);
                        set(x2, I, 0, 0);
                        set(n2, K, 0, 0);
                    }
                } else {
                    set(n1, -K, 1, 0);
                    set(x2, I, 1, 0);
                }
            }
            return 0;
        }

        // Leaving along F or along one of its boundary edges.
        const int g = Lc == 4 ? TanContext::agreement(T1, k.S1) : 0;
        if (Lc == 4 && g == 0)
            return fail(kTan2Routine, 4, err);
        double c1[3];
        cross3(nE, T1, c1);
        const double N = dot3(c1, D2p);
        const bool Nbig = std::fabs(N) >= tol;
        const bool lies = Lc == 3 || g == -1;
        if (negative(Ac)) {
            if (Nbig && dot3(T1, D1p) >= 0.0) {
                set(x1, I, 0, 0);
                set(n1, K, 0, 0);
                if (g == -1 && k.between(1))
                    set(x2, -I, 1, -1);
            } else if (Nbig) {
                if (g == -1 && k.between(1))
                    set(x1, I, 1, -1);
            } else if (dot3(T1, D2) <= 0.0) {
                set(x1, I, 0, 0);
                set(n1, K, 0, 0);
                set(x2, -I, 1, 0);
                // The entering half that runs on along the leaving edge is
                // one record; its slot takes presence, edge and side together
                // so that the record made from it is complete.
                if (lies && k.between(1))
                    set(n2, -K, 1, 1);
            } else {
                set(x1, I, 1, 0);
                // As above: one complete slot for the entering half.
                if (lies && k.between(1))
                    set(n1, K, 1, 1);
            }
        } else {
            const int tt = t != 0 ? t : (c0big ? -1 : 1);
            if (tt < 1 && Nbig) {
                set(n1, -K, 1, 0);
                set(x2, I, 0, 0);
                set(n2, K, 0, 0);
                if (g == -1 && k.between(1))
                    set(x1, -I, 0, -1);
            } else if (tt < 1) {
                set(n1, -K, 1, 0);
                set(x2, I, 1, 0);
                if (lies && k.between(1)) {
                    set(n2, K, 0, 1);
                    x2->on_edge = 0;
                }
            } else if (Nbig) {
                set(n1, -K, 1, 0);
                if (g == -1 && k.between(1))
                    set(x2, I, 1, -1);
            } else if (lies && k.between(1)) {
                set(n1, -K, 1, 1);
            }
        }
        if (k.between_failed)
            return fail(kTan2Routine, 3, err);
        return 0;
    }

    // Arriving along F or along one of its boundary edges.
    const int g = Ac == 4 ? TanContext::agreement(T0, k.S0) : (Lc == 4 ? TanContext::agreement(T1, k.S1) : 0);
    if ((Ac == 4 || Lc == 4) && g == 0)
        return fail(kTan2Routine, 4, err);
    const double c0D1 = dot3(c0, D1);
    const bool big = std::fabs(c0D1) >= tol;
    int I, K;
    if (big) {
        I = c0D1 <= 0.0 ? 1 : -1;
        K = dot3(T0, D2) >= 0.0 ? 1 : -1;
    } else {
        I = dot3(T0, D1) <= 0.0 ? 1 : -1;
        K = dot3(c0, D2) <= 0.0 ? 1 : -1;
    }
    const bool lies = Lc == 3 || g == -1;
    const bool along = Lc == 4 && g == -1;
    if (big) {
        if (Ac == 4 && g == -1 && k.between(0))
            set(n1, -K, 1, -1);
        if (negative(Lc)) {
            if (t <= 0) {
                x2->present = I;
                n2->present = K;
            }
        } else if (above(Lc)) {
            if (t < 0) {
                x2->present = I;
                n2->present = K;
                x1->present = -I;
            } else {
                x2->present = I;
                x2->on_edge = 1;
            }
        } else if (t == 0) {
            x2->present = I;
            x2->on_edge = 1;
            if (lies && k.between(1))
                set(n2, K, 1, 1);
        } else if (t < 0) {
            x2->present = I;
            n2->present = K;
            if (along && k.between(1))
                set(x2, -I, 1, -1);
        } else if (along && k.between(1)) {
            set(x2, I, 1, -1);
        }
    } else {
        if ((Ac == 3 || (Ac == 4 && g == -1)) && k.between(0))
            set(x1, -I, 1, 1);
        if (negative(Lc)) {
            if (t < 0) {
                x1->present = I;
                n1->present = K;
            } else {
                n1->present = -K;
                n1->on_edge = 1;
            }
        } else if (above(Lc)) {
            if (t <= 0) {
                n1->present = -K;
                n1->on_edge = 1;
                x2->present = I;
                x2->on_edge = 1;
            }
        } else if (t == 0) {
            n1->present = -K;
            n1->on_edge = 1;
            if (along && k.between(1))
                set(x2, I, 1, -1);
        } else if (t < 0) {
            n1->present = -K;
            n1->on_edge = 1;
            x2->present = I;
            x2->on_edge = 1;
            if (lies && k.between(1))
                set(n2, -K, 1, 1);
        } else if (lies && k.between(1)) {
            set(n1, -K, 1, 1);
        }
    }
    if (k.between_failed)
        return fail(kTan2Routine, 3, err);
    return 0;
}

int ks_tef_to_ff_tan_A(ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1, ks_tefxdh *list,
                       int *V_count, ks_ffxdh *ffxdh, int *err)
{
    return tan_single(0, te0, P0, te1, P1, list, V_count, ffxdh, err);
}

int ks_tef_to_ff_tan_B(ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1, ks_tefxdh *list,
                       int *V_count, ks_ffxdh *ffxdh, int *err)
{
    return tan_single(1, te0, P0, te1, P1, list, V_count, ffxdh, err);
}

int ks_tef_to_ff_ovl_V(ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1, ks_tefxdh *list,
                       int *V_count, ks_ffxdh *ffxdh, int *err)
{
    if (!te0 || !P0 || !te1 || !P1 || !V_count || !ffxdh || !P0->tefxd || !P1->tefxd)
        return 1;
    const ks_tefxd *S = P0->tefxd;
    if (tan_code(te0, S) != 2)
        return 1; // opposite normals: the faces cancel, no intersection curve
    ks_face *E = ks_face_of_te(te0), *F = S->face;
    if (!E || !F || ks_face_of_te(te1) != E)
        return 1;
    double *uvE = uv_own(te0, P0);
    double uvF[2] = {S->uv[0], S->uv[1]};
    double PE[3], SuE[3], SvE[3], nE[3], PF[3], SuF[3], SvF[3], nF[3];
    if (!uvE || ks_eval_face_1_n(uvE[0], uvE[1], E, PE, SuE, SvE, nE) < 0 ||
        ks_eval_face_1_n(uvF[0], uvF[1], F, PF, SuF, SvF, nF) < 0 || !finite3(nE) || !finite3(nF))
        return 1;
    int id = 0;
    for (int which = 0; which < 2; ++which) {
        ks_tedge *te = which ? te1 : te0;
        ks_tefxdp *P = which ? P1 : P0;
        ks_curve *crv = ks_edge_of_te(te);
        double d[3] = {0, 0, 0}, T[3];
        if (!crv || !std::isfinite(P->t) || ks_edge_dE(against_loop(te, E), P->t, crv, d) < 0 ||
            !finite3(d) || !ks_V_unit_eps(d, T, 3, KS_tol_mach))
            return 2;
        int e = 0;
        const int in = ks_f_betw_fe_ft_ovl(0, T, nF, F, E, face_across(te), uvF, uvE, uv_across(te, P), &e);
        if (e) {
            if (err)
                *err = e;
            return 5;
        }
        if (!in)
            continue;
        if (!id)
            id = new_vertex_id(te0, P0, te1, P1, list, V_count);
        const int r = file_record(ffxdh, E, F, id, id, P0->P, T, which ? -2 : 2, 2, uvE, uvF, SuE, SvE, SuF,
                                  SvF, E->flipnorm ? 1 : 0, F->flipnorm ? 0 : 1, te, nullptr, P->t, 0.0, 1, 0,
                                  err);
        if (r)
            return r;
    }
    return 0;
}

int ks_tef_to_ff_tan_ee(ks_tedge *teA0, ks_tefxdp *PA0, ks_tedge *teA1, ks_tefxdp *PA1, ks_tefxdh *listA,
                        ks_tedge *teB0, ks_tefxdp *PB0, ks_tedge *teB1, ks_tefxdp *PB1, int *V_count,
                        ks_ffxdh *ffxdh, int *err)
{
    if (!teA0 || !PA0 || !teA1 || !PA1 || !teB0 || !PB0 || !teB1 || !PB1 || !V_count || !ffxdh ||
        !PA0->tefxd || !PB0->tefxd)
        return 1;
    ks_face *FA = ks_face_of_te(teA0), *FB = ks_face_of_te(teB0);
    if (!FA || !FB)
        return 1;
    const int code = tan_code(teA0, PA0->tefxd);
    double *uvA = uv_own(teA0, PA0), *uvB = uv_own(teB0, PB0);
    Grid gA, gB;
    if (!gA.eval(uvA, FA) || !gB.eval(uvB, FB))
        return 1;
    double B1[3], B2[3];
    int e = 0;
    const int k = ks_dir_xsrf_tan(gA.g, gB.g, B1, B2, &e);
    if (e) {
        if (err)
            *err = e;
        return 2;
    }
    const bool same = (FA->flipnorm != 0) == (FB->flipnorm != 0);
    const double *D = same ? B1 : B2, *Dp = same ? B2 : B1;
    double c[3];
    cross3(B1, B2, c);
    const bool two = k == 2 && std::fabs(dot3(gA.N, c)) >= KS_tol_ortho;
    if (k != 1 && k != 2)
        return 0;

    int id = 0;
    const int revA0 = FA->flipnorm ? 1 : 0, revB0 = FB->flipnorm ? 0 : 1;
    // One record: end (arriving A edge, leaving B edge) or start.
    auto make = [&](const double *dir, double sign, int end, int sideA, int sideB) -> int {
        double dV[3];
        scaled(dir, sign < 0 ? -1.0 : 1.0, dV);
        if (!id) {
            id = new_vertex_id(teA0, PA0, teA1, PA1, listA, V_count);
            PB0->code = id;
            PB1->code = id;
        }
        // The curve arrives at A's corner along dV at an end, leaves it at a
        // start; on B it runs the other way.
        ks_tedge *tA = nullptr, *tB = nullptr;
        double pA = 0.0, pB = 0.0, mdV[3];
        scaled(dV, -1.0, mdV);
        edge_along(teA0, PA0, teA1, PA1, end != 0, dV, &tA, &pA);
        edge_along(teB0, PB0, teB1, PB1, end == 0, mdV, &tB, &pB);
        return file_record(ffxdh, FA, FB, id, id, PA0->P, dV, end ? 2 : -2, code, uvA, uvB, gA.Su, gA.Sv, gB.Su,
                           gB.Sv, revA0 != (sideA == -1) ? 1 : 0, revB0 != (sideB == -1) ? 1 : 0, tA, tB, pA, pB,
                           sideA, sideB, err);
    };

    if (two) {
        ks_ewf_answer2 xA, nA, xB, nB;
        e = 0;
        ks_e_wrt_f_tan2(0, teA0, PA0, teA1, PA1, D, Dp, gA.N, gB.N, gA.g, gB.g, &xA, &nA, &e);
        if (e == 0)
            ks_e_wrt_f_tan2(1, teB0, PB0, teB1, PB1, Dp, D, gB.N, gA.N, gB.g, gA.g, &xB, &nB, &e);
        if (e) {
            if (err)
                *err = e;
            return 5;
        }
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                const int s = xA.slot[i].present;
                if (s != 0 && nB.slot[j].present == -s) {
                    const int r = make(D, s, 1, xA.slot[i].side, nB.slot[j].side);
                    if (r)
                        return r;
                }
            }
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                const int s = nA.slot[i].present;
                if (s != 0 && xB.slot[j].present == -s) {
                    const int r = make(Dp, s, 0, nA.slot[i].side, xB.slot[j].side);
                    if (r)
                        return r;
                }
            }
        return 0;
    }

    // One branch: each face seen from the other across it.
    int sA = 0, sA2 = 0, sB = 0, sB2 = 0;
    e = 0;
    ks_side_srfA_srfB_tan(D, code, FB->flipnorm, uvB, FB->srf, FA->flipnorm, uvA, FA->srf, &sA, &sA2, &e);
    if (e == 0)
        ks_side_srfA_srfB_tan(D, code, FA->flipnorm, uvA, FA->srf, FB->flipnorm, uvB, FB->srf, &sB, &sB2, &e);
    if (e) {
        if (err)
            *err = e;
        return 3;
    }
    if ((sA != 2 && sA != -2) || (sB != 2 && sB != -2))
        return 4;
    // The branch is a line through the point whose sense the second-order
    // terms leave open, while the classifications read it against the
    // loops of the edges there: where the sense the terms gave yields no
    // record, the line is read the other way, so that the records do not
    // hang on the frame the solids lie in.  Where an edge runs along the
    // branch (an edge of one shell along an edge of the other, the faces
    // tangent there: a ball's equator on a cylinder's rim), both senses
    // may give records, different ones, and the one tried first would
    // decide by the frame again: the line is first read in the loop
    // direction of A's edge along it, else of B's.
    double Dl[3] = {D[0], D[1], D[2]}, Dpl[3] = {Dp[0], Dp[1], Dp[2]};
    const int alongA = sense_along(teA0, PA0, teA1, PA1, Dl);
    const int alongB = sense_along(teB0, PB0, teB1, PB1, Dpl);
    if (alongA < 0 || (alongA == 0 && alongB < 0)) {
        scaled(Dl, -1.0, Dl);
        scaled(Dpl, -1.0, Dpl);
    }
    for (int turn = 0; turn < 2; ++turn) {
        if (turn == 1) {
            scaled(Dl, -1.0, Dl);
            scaled(Dpl, -1.0, Dpl);
        }
        ks_ewf_answer xA, nA, xB, nB;
        e = 0;
        ks_e_wrt_f_tan1(0, teA0, PA0, teA1, PA1, Dl, sA, sB, gA.N, gB.N, gA.g, gB.g, &xA, &nA, &e);
        if (e == 0)
            ks_e_wrt_f_tan1(1, teB0, PB0, teB1, PB1, Dpl, sB, sA, gB.N, gA.N, gB.g, gA.g, &xB, &nB, &e);
        if (e) {
            if (err)
                *err = e;
            return 5;
        }
        // A's edges said nothing (a smooth edge along F, say): B's answer
        // stands for the pair, read with the line in the loop direction of
        // B's edge where that edge runs along it.
        if (turn == 0 && !xA.present && !nA.present && alongB != 0 &&
            sense_along(teB0, PB0, teB1, PB1, Dpl) < 0)
            continue;
        int endSign = 0, startSign = 0;
        if (xA.present && !(nB.present == 0 && xA.side == 0))
            endSign = xA.present;
        else if (!xA.present && nB.present && nB.side != 0)
            endSign = -nB.present;
        if (nA.present && !(xB.present == 0 && nA.side == 0))
            startSign = nA.present;
        else if (!nA.present && xB.present && xB.side != 0)
            startSign = -xB.present;
        if (!endSign && !startSign)
            continue;
        const double sign = startSign ? startSign : endSign;
        if (endSign) {
            const int r = make(Dl, sign, 1, xA.side, nB.side);
            if (r)
                return r;
        }
        if (startSign) {
            const int r = make(Dl, sign, 0, nA.side, xB.side);
            if (r)
                return r;
        }
        return 0;
    }
    return 0;
}

int ks_tef_to_ff_ovl_ee(ks_tedge *teA0, ks_tefxdp *PA0, ks_tedge *teA1, ks_tefxdp *PA1, ks_tefxdh *listA,
                        ks_tedge *teB0, ks_tefxdp *PB0, ks_tedge *teB1, ks_tefxdp *PB1, int *V_count,
                        ks_ffxdh *ffxdh, int *err)
{
    if (!teA0 || !PA0 || !teA1 || !PA1 || !teB0 || !PB0 || !teB1 || !PB1 || !V_count || !ffxdh ||
        !PA0->tefxd || !PA1->tefxd || !PB0->tefxd || !PB1->tefxd)
        return 1;
    if (tan_code(teA0, PA0->tefxd) != 2)
        return 1; // opposite normals: the faces cancel, no intersection curve
    ks_face *FA = ks_face_of_te(teA0), *FB = ks_face_of_te(teB0);
    if (!FA || !FB || ks_face_of_te(teA1) != FA || ks_face_of_te(teB1) != FB)
        return 1;
    double *uvA = uv_own(teA0, PA0), *uvB = uv_own(teB0, PB0);
    double PA[3], SuA[3], SvA[3], nA[3], PB[3], SuB[3], SvB[3], nB[3];
    if (!uvA || !uvB || ks_eval_face_1_n(uvA[0], uvA[1], FA, PA, SuA, SvA, nA) < 0 ||
        ks_eval_face_1_n(uvB[0], uvB[1], FB, PB, SuB, SvB, nB) < 0 || !finite3(nA) || !finite3(nB))
        return 1;
    ks_curve *cA0 = ks_edge_of_te(teA0), *cA1 = ks_edge_of_te(teA1);
    ks_curve *cB0 = ks_edge_of_te(teB0), *cB1 = ks_edge_of_te(teB1);
    if (!cA0 || !cA1 || !cB0 || !cB1)
        return 1;

    int id = 0;
    for (int which = 0; which < 2; ++which) {
        // which 0: A's arriving edge against B's leaving one (an end);
        // which 1: A's leaving edge against B's arriving one (a start).
        ks_tedge *tA = which ? teA1 : teA0, *tB = which ? teB0 : teB1;
        ks_tefxdp *pA = which ? PA1 : PA0, *pB = which ? PB0 : PB1;
        const int cA = which ? leaving_code(teA1, PA1->tefxd, FA) : arriving_code(teA0, PA0->tefxd, FA);
        const int cB = which ? arriving_code(teB0, PB0->tefxd, FB) : leaving_code(teB1, PB1->tefxd, FB);
        bool counts = false, coinciding = false;
        if (cA == 4) {
            const bool pair = teB0 == teB1 || (pA->tefxd->bte == tB && pB->tefxd->bte == tA);
            counts = coinciding = cB == 4 && pair;
            if (counts) {
                // On faces with like normals, an arriving edge and a leaving
                // edge that share the stretch before the vertex run against
                // each other.  A closed edge met at its own start and end is
                // its loop's arriving and leaving edge at once and passes the
                // test above while it goes on past the vertex the same way as
                // the other face's edge: the faces overlap there, nothing
                // starts or ends.
                double TA[3], TB[3];
                if (!loop_direction(tA, pA, TA) || !loop_direction(tB, pB, TB))
                    return 2;
                counts = coinciding = dot3(TA, TB) < 0.0;
            }
        } else {
            int e = 0;
            const int in = ks_eA_betw_eB0_eB1(which ? 0 : 1, nA, against_loop(tA, FA), pA->t, tA == teA0 ? cA0 : cA1,
                                              against_loop(teB0, FB), PB0->t, cB0, against_loop(teB1, FB), PB1->t,
                                              cB1, nullptr, nullptr, &e);
            if (in < 0) {
                if (err)
                    *err = e ? e : 1;
                return 5;
            }
            counts = in == 1;
        }
        if (!counts)
            continue;
        double TA[3], TB[3];
        if (!loop_direction(tA, pA, TA))
            return 2;
        int e = 0;
        bool ok = ks_f_betw_fe_ft_ovl(0, TA, nB, FB, FA, face_across(tA), uvB, uvA, uv_across(tA, pA), &e) != 0;
        if (ok && !e && coinciding) {
            if (!loop_direction(tB, pB, TB))
                return 2;
            ok = ks_f_betw_fe_ft_ovl(1, TB, nA, FA, FB, face_across(tB), uvA, uvB, uv_across(tB, pB), &e) != 0;
        }
        if (e) {
            if (err)
                *err = e;
            return 5;
        }
        if (!ok)
            continue;
        if (!id) {
            id = new_vertex_id(teA0, PA0, teA1, PA1, listA, V_count);
            PB0->code = id;
            PB1->code = id;
        }
        const int r = file_record(ffxdh, FA, FB, id, id, PA0->P, TA, which ? -2 : 2, 2, uvA, uvB, SuA, SvA, SuB,
                                  SvB, FA->flipnorm ? 1 : 0, FB->flipnorm ? 0 : 1, tA, tB, pA->t, pB->t, 1,
                                  coinciding ? 1 : 0, err);
        if (r)
            return r;
    }
    return 0;
}

} // extern "C"
