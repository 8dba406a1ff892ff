// Face/face crossing records along trimming edges that run on a face of the
// other side.
#include "boolean/face_face/edges_on_other_face.h"

#include <cmath>

#include "boolean/records/crossing_record_helpers.h"
#include "boolean/records/edge_face_data.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_predicates.h"
#include "query/derivatives/surface_directions.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"

namespace {

// One end of a stretch: everything its record needs.
struct StretchEnd {
    ks_tefxdp *P;
    ks_tefxd *S;
    double dV[3];
    double dpA[2]; // tangent of the edge's pcurve
    double dpB[2]; // direction on the face run on
};

bool finite2(const double *a) { return std::isfinite(a[0]) && std::isfinite(a[1]); }

// The face hit of P on face whose side code before the point is side.
ks_tefxd *hit_on(ks_tefxdp *P, ks_face *face, int side)
{
    ks_tefxd *h = P->tefxd;
    if (!h)
        return nullptr;
    do {
        if (h->face == face && h->side_in == side)
            return h;
        h = h->next;
    } while (h && h != P->tefxd);
    return nullptr;
}

// Tangents and uv directions at one end of the stretch.  at_start: the
// stretch leaves the point (right-hand limits along the 3-D curve).
// 1 done; 0 something could not be evaluated (the stretch is skipped); -1
// ks_set_ssx_pdir failed (*err set by it).
int end_data(ks_tedge *E0, ks_curve *K0, ks_face *F, bool at_start, StretchEnd &e, int *err)
{
    if (!std::isfinite(e.P->t) || !std::isfinite(e.P->s))
        return 0;
    const int along = at_start ? ks_eval1_t(e.P->t, K0, e.dV) : ks_evalb1_t(e.P->t, K0, e.dV);
    if (along < 0 || !std::isfinite(e.dV[0]) || !std::isfinite(e.dV[1]) || !std::isfinite(e.dV[2]))
        return 0;
    // The pcurve runs against the 3-D curve when the edge is reversed, so
    // the limit that looks into the stretch changes side with revedge.
    double Tp[2];
    const bool right = at_start != (E0->revedge != 0);
    if (!E0->pedge || (right ? ks_eval1_t(e.P->s, E0->pedge, Tp) : ks_evalb1_t(e.P->s, E0->pedge, Tp)) < 0 ||
        !finite2(Tp))
        return 0;
    e.dpA[0] = Tp[0];
    e.dpA[1] = Tp[1];
    double X[3], Su[3], Sv[3];
    if (!F->srf || !finite2(e.S->uv) || ks_eval2_1(e.S->uv[0], e.S->uv[1], F->srf, X, Su, Sv) < 0)
        return 0;
    int e2 = 0;
    ks_set_ssx_pdir(e.dV, Su, Sv, e.dpB, &e2);
    if (e2) {
        *err = e2;
        return -1;
    }
    if (!F->flipnorm) {
        e.dpB[0] = -e.dpB[0];
        e.dpB[1] = -e.dpB[1];
    }
    return 1;
}

// The vertex id of P: its own, else a new one spread over both lists.
int vertex_id(ks_tefxdp *P, ks_tefxdh *X, ks_tefxdh *Y, int *V_count)
{
    if (P->code != 0)
        return P->code;
    const int id = ++*V_count;
    ks_tefxdh_set_V_id(X, id, P->P);
    ks_tefxdh_set_V_id(Y, id, P->P);
    P->code = id; // also when its point is not finite
    return id;
}

// Builds and files the record of one end.  0, or 1 when memory is refused
// (nothing left over).
int file_record(const StretchEnd &e, int id, int s_e_i, int tan, int sideB, ks_tedge *E0, ks_face *faceE,
                ks_face *F, int flag, ks_ffxdh *ffxdh)
{
    ks_ffxd *x = ks_bld_ffxd(nullptr, id, id, e.P->P, e.dV, s_e_i, tan, e.P->uv, e.S->uv, e.dpA, e.dpB,
                             E0->revedge, !F->flipnorm, E0, e.S->bte, e.P->t, e.S->bt, 1, sideB);
    if (!x)
        return 1;
    ks_face *fa = faceE, *fb = F;
    if (flag) {
        if (tan < 0 || (tan == 0 && E0->revedge))
            x->dir0 = -x->dir0;
        ks_xff_rev_ffxd(x, !faceE->flipnorm);
        fa = F;
        fb = faceE;
    }
    if (ks_ffxd_add(fa, fb, x, ffxdh) != 0) {
        ks_db_ffxdl(&x);
        return 1;
    }
    return 0;
}

// The stretches of one edge.  false when the routine must end (*err set).
bool edge_stretches(ks_tefxde *node, ks_tefxdh *X, ks_tefxdh *Y, int *V_count, ks_ffxdh *ffxdh, int flag,
                    int *err)
{
    ks_tedge *E0 = node->te;
    ks_curve *K0 = E0 ? ks_edge_of_te(E0) : nullptr;
    ks_face *faceE = (E0 && E0->owner) ? E0->owner->owner : nullptr;
    if (!K0 || !faceE || !node->tefxdp)
        return true;
    ks_tefxdp *P = node->tefxdp;
    do {
        ks_tefxdp *Pn = P->next;
        const bool has_next = Pn && Pn != node->tefxdp;
        ks_tefxd *S = P->tefxd;
        if (S && has_next) {
            do {
                ks_tefxd *Sn = S->next;
                ks_face *F = S->face;
                const int after = S->side_out;
                const bool on = after == 3 || (flag == 0 && after == 4 && S->bte && S->bte->edge);
                const bool pole = faceE->srf && finite2(P->uv) && ks_q_srf_at_pole(faceE->srf, P->uv[0], P->uv[1]) != 0;
                ks_tefxd *S1 = (on && !pole && F) ? hit_on(Pn, F, after) : nullptr;
                if (S1) {
                    StretchEnd a{P, S, {0, 0, 0}, {0, 0}, {0, 0}};
                    StretchEnd b{Pn, S1, {0, 0, 0}, {0, 0}, {0, 0}};
                    const int ra = end_data(E0, K0, F, true, a, err);
                    if (ra < 0)
                        return false;
                    const int rb = ra ? end_data(E0, K0, F, false, b, err) : 0;
                    if (rb < 0)
                        return false;
                    if (ra && rb) {
                        const int along = E0->revedge == faceE->flipnorm ? 1 : -1;
                        const int sideB = after == 4 ? 1 : 0;
                        const int id0 = vertex_id(P, X, Y, V_count);
                        if (file_record(a, id0, -2 * along, S->tan, sideB, E0, faceE, F, flag, ffxdh)) {
                            *err = 1;
                            return false;
                        }
                        const int id1 = vertex_id(Pn, X, Y, V_count);
                        if (file_record(b, id1, 2 * along, S->tan, sideB, E0, faceE, F, flag, ffxdh)) {
                            *err = 1;
                            return false;
                        }
                    }
                }
                S = Sn;
            } while (S && S != P->tefxd);
        }
        P = Pn;
    } while (P && P != node->tefxdp);
    return true;
}

} // namespace

extern "C" {

void ks_tefxdh_set_V_id(ks_tefxdh *list, int id, const double *point)
{
    if (!list || !point || !list->tefxde)
        return;
    ks_tefxde *e = list->tefxde;
    do {
        ks_tefxdp *p = e->tefxdp;
        if (p) {
            do {
                if (p->code == 0 && ks_q_dist(p->P, point, KS_tol_dist, 3))
                    p->code = id;
                p = p->next;
            } while (p && p != e->tefxdp);
        }
        e = e->next;
    } while (e && e != list->tefxde);
}

void ks_tef_to_ff_eof(ks_tefxdh *X, ks_tefxdh *Y, int *V_count, ks_ffxdh *ffxdh, int flag, int *err)
{
    if (!X || !V_count || !ffxdh || !err || *err || !X->tefxde)
        return;
    ks_tefxde *e = X->tefxde;
    do {
        ks_tefxde *en = e->next;
        if (!edge_stretches(e, X, Y, V_count, ffxdh, flag, err))
            return;
        e = en;
    } while (e && e != X->tefxde);
}

} // extern "C"
