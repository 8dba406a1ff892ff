// Inner double walls left in a boolean result are dropped and their
// neighbours joined across them.
#include "boolean/shell_ops/double_walls_internal.h"

#include <algorithm>
#include <cmath>

#include "topology/classification/shell_containment.h"
#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"

namespace {

struct EdgeProbe {
    double P0[3], Pm[3], P1[3]; // start, middle and end in 3-D
    double N[3];                // the face's unit normal at the middle
};

bool close3(const double *a, const double *b, double tol)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= tol * tol;
}

// The edge probed through its p-curve on the face's surface; false when it
// cannot be evaluated.
bool probe_edge(ks_face *f, ks_tedge *te, EdgeProbe &p)
{
    double dom[4] = {0, 0, 0, 0};
    ks_ob *pc = reinterpret_cast<ks_ob *>(te->pedge);
    if (!f->srf || !pc || ks_domain(pc, dom) != 0)
        return false;
    const double ts[3] = {dom[0], 0.5 * (dom[0] + dom[1]), dom[1]};
    double *Ps[3] = {p.P0, p.Pm, p.P1};
    for (int k = 0; k < 3; ++k) {
        double uv[3] = {0, 0, 0};
        if (ks_eval_crv_0(ts[k], pc, uv) < 0)
            return false;
        double Su[3], Sv[3];
        if (ks_eval_srf_1(uv[0], uv[1], f->srf, Ps[k], Su, Sv) < 0)
            return false;
        if (k != 1)
            continue;
        const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                             Su[0] * Sv[1] - Su[1] * Sv[0]};
        const double l = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
        if (!(l > 0) || !std::isfinite(l))
            return false;
        const double s = (f->flipnorm & 1) ? -1.0 / l : 1.0 / l;
        for (int i = 0; i < 3; ++i)
            p.N[i] = N[i] * s;
    }
    return true;
}

// Calls fn(te) for every trimming edge of every loop of the face, in order,
// until it answers false; false also for a broken ring.
template <class F> bool each_edge(ks_face *f, F fn)
{
    ks_boundary *b = f->ob;
    if (!b)
        return false;
    do {
        ks_tedge *te = b->te0;
        if (!te)
            return false;
        do {
            if (!fn(te))
                return false;
            te = te->next;
        } while (te && te != b->te0);
        if (!te)
            return false;
        b = b->next;
    } while (b && b != f->ob);
    return b != nullptr;
}

long edge_count(ks_face *f)
{
    long n = 0;
    return each_edge(f, [&](ks_tedge *) { return ++n > 0; }) ? n : -1;
}

// How far apart two faces lying on each other may be: each within the
// distance tolerance of a surface between them, or within its edges' own
// tolerances.  A wider gap is a thin solid (or a thin slot), whose walls
// are faces of the result and must stay.
double wall_gap(const ks_tedge *e)
{
    return std::max(2.0 * KS_tol_dist, e->e_tol + e->pe_tol);
}

// The edge of f2 lying on e1 of f1 the other way round, with the opposite
// normal; null when there is none.
ks_tedge *partner(ks_face *f1, ks_tedge *e1, ks_face *f2)
{
    EdgeProbe p1;
    if (!probe_edge(f1, e1, p1))
        return nullptr;
    ks_tedge *found = nullptr;
    each_edge(f2, [&](ks_tedge *e2) {
        const double tol = std::max(wall_gap(e1), wall_gap(e2));
        EdgeProbe p2;
        if (!probe_edge(f2, e2, p2) || !close3(p1.P0, p2.P1, tol) || !close3(p1.P1, p2.P0, tol) ||
            !close3(p1.Pm, p2.Pm, tol))
            return true;
        const double d = p1.N[0] * p2.N[0] + p1.N[1] * p2.N[1] + p1.N[2] * p2.N[2];
        if (d <= -KS_tol_parall) {
            found = e2;
            return false;
        }
        return true;
    });
    return found;
}

// Takes the face out of the shell's ring and deletes it.
void remove_face(ks_shell *shell, ks_face *f)
{
    if (f->next == f) {
        shell->face0 = nullptr;
    } else {
        f->prev->next = f->next;
        f->next->prev = f->prev;
        if (shell->face0 == f)
            shell->face0 = f->next;
    }
    f->next = f->prev = f;
    f->owner = nullptr;
    ks_ob *o = reinterpret_cast<ks_ob *>(f);
    ks_delete(&o);
}

// The neighbour across e keeps the 3-D curve when e held it, so that
// deleting e takes no curve the neighbour needs.
void hand_curve_over(ks_tedge *e)
{
    ks_tedge *t = e->twin;
    if (t && !t->edge && e->edge) {
        t->edge = e->edge;
        e->edge = nullptr;
    }
}

} // namespace

namespace ks {

bool faces_form_double_wall(ks_face *f1, ks_face *f2)
{
    if (!f1 || !f2 || f1 == f2)
        return false;
    const long n1 = edge_count(f1), n2 = edge_count(f2);
    if (n1 <= 0 || n1 != n2)
        return false;
    // Faces lying on each other have boxes that meet: the probes of faces
    // apart are spared.
    const ks_mmbox *b1 = ks_box(reinterpret_cast<ks_ob *>(f1)), *b2 = ks_box(reinterpret_cast<ks_ob *>(f2));
    if (b1 && b2 && b1->min && b2->min && !ks_box_Xover(b1, b2, 10.0 * KS_tol_dist, 3))
        return false;
    return each_edge(f1, [&](ks_tedge *e1) { return partner(f1, e1, f2) != nullptr; });
}

int drop_double_walls(ks_shell *shell)
{
    if (!shell || !shell->face0)
        return 0;
    int dropped = 0;
    for (bool again = true; again && shell->face0;) {
        again = false;
        ks_face *f1 = shell->face0;
        do {
            ks_face *f2 = f1->next;
            while (f2 != shell->face0 && !faces_form_double_wall(f1, f2))
                f2 = f2->next;
            if (f2 != shell->face0) {
                // The neighbours across the two walls become twins.
                each_edge(f1, [&](ks_tedge *e1) {
                    ks_tedge *e2 = partner(f1, e1, f2);
                    if (e1->twin == e2) {
                        e1->twin = e2->twin = nullptr;
                        return true;
                    }
                    hand_curve_over(e1);
                    hand_curve_over(e2);
                    ks_tedge *t1 = e1->twin, *t2 = e2->twin;
                    if (t1 && t2) {
                        t1->twin = t2;
                        t2->twin = t1;
                        t1->gcon = t2->gcon = -1;
                    } else {
                        if (t1)
                            t1->twin = nullptr;
                        if (t2)
                            t2->twin = nullptr;
                    }
                    e1->twin = e2->twin = nullptr;
                    return true;
                });
                remove_face(shell, f1);
                remove_face(shell, f2);
                dropped += 2;
                again = true;
                break;
            }
            f1 = f1->next;
        } while (f1 != shell->face0);
    }
    if (dropped > 0) {
        ks_boxdel(reinterpret_cast<ks_ob *>(shell));
        if (shell->face0)
            ks_sh_set_outer(shell);
    }
    return dropped;
}

} // namespace ks
