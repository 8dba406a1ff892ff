// The conversion of a compact surface back to a kernel surface: the grid's
// knots become shared node values again, through the task-level knot
// utilities that join equal neighbours and thin runs beyond the degree.

#include "eval/compact/compact_surface.h"

#include <cstring>

#include "core/hooks.h"
#include "object/surface/surface_record.h"
#include "task_api/knots/knot_nodes.h"

namespace zmKS {

ks_surface *ksCompactSurface::toKS() const
{
    if (!block)
        return nullptr;
    ks_surface *s = ks_bld_srf(dim, 0, mu, mv, nu, nv, inputRat ? 1 : 0, inputRat ? 1 : 0, formu,
                               formv);
    if (!s)
        return nullptr;
    determineSingularities();
    s->poleu = poleu;
    s->polev = polev;

    // One value per grid column (row), shared by all its nodes.
    ks_snode *first = KSI_getFirstSurfaceNode(s);
    ks_snode *col = first;
    for (int i = 1 - mu; i <= nu + mu - 1; ++i, col = col->unext) {
        double *k = ks_al_dbl(1);
        if (!k) {
            ks_db_srf(&s);
            return nullptr;
        }
        *k = uknots[i];
        for (ks_snode *c = col; c; c = c->vnext)
            c->u = k;
    }
    ks_snode *row = first;
    for (int j = 1 - mv; j <= nv + mv - 1; ++j, row = row->vnext) {
        double *k = ks_al_dbl(1);
        if (!k) {
            ks_db_srf(&s);
            return nullptr;
        }
        *k = vknots[j];
        for (ks_snode *r = row; r; r = r->unext)
            r->v = k;
    }
    ks_snode *column = s->node0;
    for (int i = 0; i < ucvs; ++i, column = column->unext) {
        ks_snode *c = column;
        for (int j = 0; j < vcvs; ++j, c = c->vnext)
            std::memcpy(c->Pw, CV(i, j), static_cast<std::size_t>(dimh) * sizeof(double));
    }
    // Equal neighbouring knots share one value; runs beyond the degree are
    // thinned.
    KSI_joinKnotPointersInU(s);
    KSI_joinKnotPointersInV(s);
    KSI_removeOverMultipleKnotsInU(s);
    KSI_removeOverMultipleKnotsInV(s);
    return s;
}

} // namespace zmKS
