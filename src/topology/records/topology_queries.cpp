// Loop, face and shell questions answered by walking the rings.
#include "topology/records/topology_queries.h"

#include <cmath>

#include "curve/records/curve_records.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/curve/curve_record.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "surface/control_net/surface_nodes.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"

namespace {

// Walks guard against rings that never come back to their start.
constexpr long kRingLimit = 1L << 26;

bool finite3(const double *P)
{
    return P && std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]);
}

ks_face *face_of(const ks_tedge *te)
{
    return te && te->owner ? te->owner->owner : nullptr;
}

// A single straight one-span spline (the pedge of a natural boundary side).
bool straight_one_span(const ks_curve *c)
{
    return c && c->nbs == 1 && c->bs0 && c->bs0->m == 1 && c->bs0->n == 1;
}

// The index of the domain corner within KS_tol_dist of P in the L1 measure,
// C3 tried first; -1 when none.
int corner_of(const double *P, const double C[4][3], int dim)
{
    // Where corners coincide the higher index wins: on a surface closed in u, C0 and C1 are one
    // point, and P there answers 1.
    for (int k = 3; k >= 0; --k) {
        double d = 0.0;
        for (int i = 0; i < dim; ++i)
            d += std::fabs(P[i] - C[k][i]);
        // The offsets are summed, not squared: 0.6 of KS_tol_dist in both x and y makes 1.2 and is
        // no match, though the straight distance is about 0.85.
        if (d <= KS_tol_dist)
            return k;
    }
    return -1;
}

// Clears the answers of a point-on-edge query; false (with *err 1) for a
// point that is not finite.
bool start_point_query(const double P[3], ks_te_hit *hit, int *err)
{
    if (err)
        *err = 0;
    if (hit) {
        hit->te = nullptr;
        hit->t = 0.0;
    }
    if (!finite3(P)) {
        if (err)
            *err = 1;
        return false;
    }
    return true;
}

} // namespace

extern "C" {

int ks_q_bnd_has_neigh(ks_boundary *bnd, int *other_bnd)
{
    if (other_bnd)
        *other_bnd = 0;
    if (!bnd || !bnd->te0)
        return 0;
    int n = 0;
    long steps = 0;
    ks_tedge *te = bnd->te0;
    do {
        // A twin in the same loop, such as a seam side, counts in n but leaves other_bnd at 0.
        if (te->twin && te->twin != te) {
            ++n;
            if (te->twin->owner != bnd && other_bnd)
                *other_bnd = 1;
        }
        // A null link ends the walk, and the step limit ends one caught in a cycle that bypasses
        // te0.
        te = te->next;
    } while (te && te != bnd->te0 && ++steps < kRingLimit);
    return n;
}

int ks_q_pt_on_e_of_b(const double P[3], ks_boundary *bnd, ks_te_hit *hit, int *err)
{
    if (!start_point_query(P, hit, err))
        return 0;
    if (!bnd || !bnd->te0)
        return 0;
    long steps = 0;
    ks_tedge *te = bnd->te0;
    do {
        ks_curve *crv = ks_edge_of_te(te);
        if (crv) {
            double t = 0.0;
            int e = 0;
            const int on = ks_q_pt_on_crv(P, crv, KS_tol_dist, &t, &e);
            if (e != 0) {
                if (err)
                    *err = e;
                return 0;
            }
            if (on == 1) {
                // The end test takes t by address, so it must run before t is stored: hit gets the
                // value it leaves.
                const int end = ks_q_t_crv_e(crv, &t);
                if (hit) {
                    hit->te = te;
                    hit->t = t;
                }
                return end == -1 || end == 1 ? 2 : 1;
            }
        }
        te = te->next;
    } while (te && te != bnd->te0 && ++steps < kRingLimit);
    return 0;
}

int ks_q_pt_on_e_of_f(const double P[3], ks_face *face, ks_te_hit *hit, int *err)
{
    // Done here too, since a face without loops returns before the loop query could clear hit and
    // err.
    if (!start_point_query(P, hit, err))
        return 0;
    if (!face || !face->ob)
        return 0;
    long steps = 0;
    ks_boundary *b = face->ob;
    do {
        int e = 0;
        const int r = ks_q_pt_on_e_of_b(P, b, hit, &e);
        if (e != 0) {
            if (err)
                *err = e;
            return 0;
        }
        if (r > 0)
            return r;
        b = b->next;
    } while (b && b != face->ob && ++steps < kRingLimit);
    return 0;
}

int ks_n_face_null_twin(ks_face *face, int first_only)
{
    if (!face || !face->ob)
        return 0;
    int n = 0;
    long bsteps = 0;
    ks_boundary *b = face->ob;
    do {
        // The count from earlier loops is dropped here: three open edges followed by an empty loop
        // give 0, but with first_only set the first of them has already answered 1.
        if (!b->te0)
            return 0;
        long steps = 0;
        ks_tedge *te = b->te0;
        do {
            if (te->edge && !te->twin && ks_q_te_sing(te, 0, nullptr) == 0) {
                if (first_only)
                    return 1;
                ++n;
            }
            te = te->next;
        } while (te && te != b->te0 && ++steps < kRingLimit);
        b = b->next;
    } while (b && b != face->ob && ++bsteps < kRingLimit);
    return n;
}

int ks_n_sh_null_twin(ks_shell *shell, int first_only)
{
    if (!shell || !shell->face0)
        return 0;
    long n = 0;
    long steps = 0;
    ks_face *f = shell->face0;
    do {
        // The face count takes any non-zero first_only as set, so a negative one is turned into 0
        // here and counts in full.
        const int k = ks_n_face_null_twin(f, first_only > 0 ? 1 : 0);
        if (k > 0 && first_only > 0)
            return 1;
        n += k;
        f = f->next;
    } while (f && f != shell->face0 && ++steps < kRingLimit);
    return n > 0x7fffffffL ? 0x7fffffff : static_cast<int>(n);
}

int ks_at_true_end(double t, ks_tedge *te)
{
    ks_face *face = face_of(te);
    if (!face || !std::isfinite(t))
        return 0;
    ks_curve *c = ks_edge_of_te(te);
    if (!c)
        c = te->pedge;
    double dom[2];
    if (!c || ks_dom_def_crv(c, dom) != 0)
        return 0;
    // On the domain [0, 2], t = 1.5 gives 1 and t = 0.5 gives 0; the midpoint is no nearer the
    // end, so it counts as the start.
    const int n = std::fabs(t - dom[1]) < std::fabs(t - dom[0]) ? 1 : 0;
    // A revedge of -1, as on edges built without 3-D curves, equals neither 0 nor 1 and takes the
    // 1 - n branch for both of these flipnorm values.
    return te->revedge == face->flipnorm ? n : 1 - n;
}

int ks_q_bnd_eq_srf(ks_boundary *bnd, ks_surface *srf)
{
    if (!bnd || !bnd->te0 || !srf || srf->dim < 1 || srf->dim > 3)
        return 0;
    double u[2], v[2];
    ks_dom_def_srf(srf, u, v);
    // Going round the domain in this order makes neighbouring corners differ by 1 modulo 4, which
    // the gap test relies on.
    const double uv[4][2] = {{u[0], v[0]}, {u[1], v[0]}, {u[1], v[1]}, {u[0], v[1]}};
    double C[4][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    for (int k = 0; k < 4; ++k)
        if (ks_eval2_0(uv[k][0], uv[k][1], srf, C[k]) < 0)
            return 0;
    // On such surfaces corners can coincide and share one index: with C0 equal to C1, the side
    // between them gives gap 0, so the gap rule is waived.
    const bool free_corners = srf->formu > 0 || srf->formv > 0 || srf->poleu != 0 || srf->polev != 0;
    ks_tedge *te = bnd->te0;
    for (int i = 0; i < 4; ++i) {
        if (!straight_one_span(te->pedge))
            return 0;
        ks_curve *crv = ks_edge_of_te(te);
        if (crv) {
            if (crv->nbs != 1 || !crv->bs0 || crv->bs0->dim != srf->dim)
                return 0;
            double A[3] = {0, 0, 0}, B[3] = {0, 0, 0};
            if (ks_q_crv_soe(crv, 0, A) != 0 || ks_q_crv_soe(crv, 1, B) != 0)
                return 0;
            const int a = corner_of(A, C, srf->dim), b = corner_of(B, C, srf->dim);
            if (a < 0 || b < 0)
                return 0;
            // Adding 4 keeps the remainder non-negative. Corners 0 and 1 give 3, and 1 and 0 give
            // 1, so both directions pass; the opposite corners 0 and 2 give 2.
            const int gap = (a - b + 4) % 4;
            if (!free_corners && gap != 1 && gap != 3)
                return 0;
        }
        te = te->next;
        if (!te)
            return 0;
        // The ring must close within four edges; with a fifth the loop runs out and the answer is
        // 0.
        if (te == bnd->te0)
            return 1;
    }
    return 0;
}

int ks_q_f_bnd_eq_srf(ks_face *face)
{
    // A sole loop is its own next, so a second loop or a null link answers 0.
    if (!face || !face->ob || face->ob->next != face->ob || face->ob->btype != 0)
        return 0;
    return ks_q_bnd_eq_srf(face->ob, face->srf);
}

} // extern "C"
