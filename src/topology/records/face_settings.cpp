/*
 * Walks a face's loops and each loop's trimming edges to measure the gaps between edges, set their
 * tolerances or prepare their pedges. The walks share two ring walkers whose visitors answer false
 * to stop early. That answer ends only the ring being walked, so a failure inside a loop is
 * carried out to the face walk by a flag or by *err.
 */
#include "object/parametric/curve_domain_internal.h"
#include "topology/records/face_settings.h"

#include "numerics/vector.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "topology/boundary/boundary_preparation.h"
#include "object/topology/ring_walk_internal.h"

namespace {

// Calls visit on each trimming edge of the loop, each once even in a broken
// ring; the walk stops when visit answers false.
template <typename Visit> void each_te(ks_boundary *bnd, Visit visit)
{
    ks_tedge *te = bnd->te0;
    const long long n = ks_topo::members_along(te, &ks_tedge::next);
    for (long long i = 0; i < n && te; ++i) {
        // Read before the visit, so the walk goes on along the old link even if visit changes
        // te->next.
        ks_tedge *next = te->next;
        if (!visit(te))
            return;
        te = next;
    }
}

// Unlike each_te, this reads bnd->next after the visit, so visit must leave the loop alive and
// linked.
template <typename Visit> void each_bnd(ks_face *face, Visit visit)
{
    ks_boundary *bnd = face->ob;
    const long long n = ks_topo::members_along(bnd, &ks_boundary::next);
    for (long long i = 0; i < n && bnd; ++i, bnd = bnd->next)
        if (!visit(bnd))
            return;
}

// The 3-D points at the start and the end of the edge's pedge range; false
// when it has no pedge or cannot be evaluated.
bool te_ends(ks_tedge *te, double *S, double *E, int dim)
{
    double dom[2];
    if (!te->pedge || ks_dim(te) != dim || ks::curve_domain(te->pedge, dom) != 0)
        return false;
    return ks_eval1_0(dom[0], te, S) >= 0 && ks_evalb1_0(dom[1], te, E) >= 0;
}

// Size of the point buffers on the stack; a larger dimension has to be turned away before anything
// is evaluated into them.
constexpr int kMaxDim = 16;

} // namespace

extern "C" double ks_face_calc_tolerance(ks_face *face, double tol)
{
    if (!face)
        return tol;
    bool stop = false;
    each_bnd(face, [&](ks_boundary *bnd) {
        double first[kMaxDim], last[kMaxDim], S[kMaxDim], E[kMaxDim];
        bool any = false;
        int dim = 0;
        // With tol 0.01, a gap of 0.03 gives 0.06; a later gap of 0.05 then changes nothing. The
        // raised value carries over to the following loops, so the result depends on the order of
        // the gaps.
        auto widen = [&](const double *A, const double *B) {
            const double d = ks_v_dist(A, B, dim);
            if (d > tol)
                tol = 2.0 * d;
        };
        each_te(bnd, [&](ks_tedge *te) {
            if (!any) {
                // The loop's first edge sets the dimension; te_ends fails a later edge that
                // differs.
                dim = ks_dim(te);
                if (dim < 1 || dim > kMaxDim) {
                    stop = true;
                    return false;
                }
            }
            if (!te_ends(te, S, E, dim)) {
                stop = true;
                return false;
            }
            if (any) {
                widen(last, S);
            } else {
                for (int k = 0; k < dim; ++k)
                    first[k] = S[k];
                any = true;
            }
            for (int k = 0; k < dim; ++k)
                last[k] = E[k];
            return true;
        });
        if (stop)
            return false;
        // Closes the loop; with a single edge this compares its own end with its start.
        if (any)
            widen(last, first);
        return true;
    });
    return tol;
}

extern "C" void ks_set_face_tol(ks_face *face, double e_tol, double pe_tol)
{
    if (!face)
        return;
    each_bnd(face, [&](ks_boundary *bnd) {
        each_te(bnd, [&](ks_tedge *te) {
            te->e_tol = e_tol;
            te->pe_tol = pe_tol;
            return true;
        });
        return true;
    });
}

extern "C" int ks_set_bnd_mono(ks_boundary *bnd, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!bnd)
        return 0;
    struct ks_surface *srf = bnd->owner ? bnd->owner->srf : nullptr;
    int prepared = 0;
    each_te(bnd, [&](ks_tedge *te) {
        if (te->mono != 0)
            return true;
        ks_tes_pre_bnd(te, te, srf, err);
        if (*err != 0)
            return false;
        ++prepared;
        return true;
    });
    // Divided splines may have moved the loop's cached box off its pedges.
    if (prepared > 0)
        ks_boxdel(bnd);
    return *err != 0 ? 0 : prepared;
}

extern "C" int ks_set_face_mono(ks_face *face, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!face)
        return 0;
    long long sum = 0;
    each_bnd(face, [&](ks_boundary *bnd) {
        sum += ks_set_bnd_mono(bnd, err);
        // The next call would reset *err to 0, so the walk must stop here or the failure would be
        // lost.
        return *err == 0;
    });
    if (*err != 0)
        return 0;
    return sum > 0x7fffffff ? 0x7fffffff : static_cast<int>(sum);
}
