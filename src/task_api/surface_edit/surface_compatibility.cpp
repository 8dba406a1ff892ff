// Surface compatibility and degree raising at the task level.
#include "task_api/surface_edit/surface_compatibility.h"

#include <cmath>

#include "object/model/generic.h"
#include "object/surface/surface_predicates.h"
#include "surface/knots/surface_array_compat.h"
#include "surface/knots/surface_degree_elevation.h"
#include "surface/editing/surface_extension.h"
#include "surface/editing/surface_orientation.h"
#include "surface/control_net/surface_weights.h"
#include "task_api/knots/knot_nodes.h"
#include "task_api/common/tolerances.h"

namespace {

// Tests, raises and matches the knot structure of surfaces, with each operation written once for a
// direction that a small Dir object selects. The public functions only choose that direction and
// pass their arguments on. Matching builds on raising and then works through weights, domain and
// knots in that order, since each step relies on the ones before it. Raising replaces the surface
// object, so other pointers to the old one become invalid.
double knot_tol()
{
    double t = 0.0;
    KSI_getKnotTolerance(&t);
    return t;
}

// One parameter direction: its structure, and the kernel operations that
// work in it.
struct Dir {
    bool v;
    int m(const ks_surface *s) const { return v ? s->mv : s->mu; }
    int n(const ks_surface *s) const { return v ? s->nv : s->nu; }
    int rat(const ks_surface *s) const { return v ? s->ratv : s->ratu; }
    int form(const ks_surface *s) const { return v ? s->formv : s->formu; }
    double *knot(const ks_snode *n) const { return v ? n->v : n->u; }
    ks_snode *back(const ks_snode *n) const { return v ? n->vprev : n->uprev; }
    int clamped(const ks_surface *s) const { return v ? ks_q_srf_mek_v(s) : ks_q_srf_mek_u(s); }
    int clamp(ks_surface *s) const { return v ? ks_srf_mek(s, -2, 0) : ks_srf_mek(s, 0, -2); }
    ks_surface *raise(ks_surface *s) const { return v ? ks_srf_deg_up_v(s) : ks_srf_deg_up_u(s); }
    int remap(ks_surface *s, double a, double b) const { return v ? ks_srf_chv_lnv(s, a, b) : ks_srf_chv_lnu(s, a, b); }
    int refine(ks_surface *from, ks_surface *to, double tol) const
    {
        return v ? ks_refine_srf_v(from, to, tol) : ks_refine_srf_u(from, to, tol);
    }
};

// Compares the structure of direction d: A walked back from its far corner,
// B from the end of its first line along d.
int same_structure(ks_surface *A, ks_surface *B, const Dir &d)
{
    // Equal degrees and span counts come first, so that the two walks below pair up corresponding
    // knots.
    if (!A || !B || d.m(A) != d.m(B) || d.n(A) != d.n(B) || d.rat(A) != d.rat(B))
        return 0;
    const double tol = knot_tol();
    ks_snode *a = KSI_getLastSurfaceNode(A);
    ks_snode *first = KSI_getFirstSurfaceNode(B);
    ks_snode *b = d.v ? KSI_getLastSurfaceNodeV(first) : KSI_getLastSurfaceNodeU(first);
    for (; a && b; a = d.back(a), b = d.back(b)) {
        const double *ka = d.knot(a), *kb = d.knot(b);
        // Knots are compared by value, not by spacing, so equal spacing shifted by more than the
        // tolerance fails. A NaN difference fails too.
        if (!ka || !kb || !(std::fabs(*ka - *kb) <= tol))
            return 0;
    }
    return 1;
}

int raise_degree(ks_surface **surface, int count, const Dir &d)
{
    if (!surface || !*surface || count < 0)
        return -1;
    // This also happens for a count of 0, and the clamping stays even if a later raise fails.
    if (!d.clamped(*surface) && d.clamp(*surface) != 0)
        return -1;
    for (int i = 0; i < count; ++i) {
        ks_surface *up = d.raise(*surface);
        if (!up)
            return -1;
        // The old surface goes only after the raised one exists, so *surface stays valid when a
        // raise fails.
        ks_ob *old = *surface;
        ks_delete(&old);
        *surface = up;
    }
    return 0;
}

bool has_weights(const ks_surface *s) { return s->ratu || s->ratv; }

int make_compatible(ks_surface **A, ks_surface **B, const Dir &d)
{
    if (!A || !B || !*A || !*B || !(*A)->node0 || !(*B)->node0 || d.form(*A) != d.form(*B))
        return -1;
    // At most one of the two raises runs: with ma 2 and mb 4, A is raised twice and B is left
    // alone.
    const int ma = d.m(*A), mb = d.m(*B);
    if (ma < mb && raise_degree(A, mb - ma, d) != 0)
        return -2;
    if (mb < ma && raise_degree(B, ma - mb, d) != 0)
        return -2;
    // The pointers are fetched only now because a raise may have replaced either surface.
    ks_surface *a = *A, *b = *B;
    if (d.rat(a) != d.rat(b)) {
        ks_surface *plain = d.rat(a) ? b : a;
        // A surface that is rational in the other direction already carries weights, so only its
        // flag for this direction needs setting.
        if (!has_weights(plain)) {
            ks_srf_to_rat(plain);
            // The conversion's success is read from the flags, before the direction's flag is set
            // by hand.
            if (!has_weights(plain))
                return -2;
        }
        (d.v ? plain->ratv : plain->ratu) = 1;
    }
    // Must come before the refinement, which matches knots by their values and needs both surfaces
    // on the same domain.
    d.remap(b, *d.knot(a->node0), *d.knot(a->noden));
    const double tol = knot_tol();
    // The order gives both surfaces the union of the knots. With 0.3 in A and 0.6 in B, B first
    // becomes 0.3, 0.6, and then A receives 0.6.
    if (d.refine(a, b, tol) < 0 || d.refine(b, a, tol) < 0)
        return -2;
    return 0;
}

} // namespace

int KSI_isCompatibleInU(ks_surface *A, ks_surface *B) { return same_structure(A, B, Dir{true}); }

int KSI_isCompatibleInV(ks_surface *A, ks_surface *B) { return same_structure(A, B, Dir{false}); }

int KSI_raiseDegreeInU(ks_surface **surface, int count) { return raise_degree(surface, count, Dir{false}); }

int KSI_raiseDegreeInV(ks_surface **surface, int count) { return raise_degree(surface, count, Dir{true}); }

int KSI_makeCompatibleInU(ks_surface **A, ks_surface **B) { return make_compatible(A, B, Dir{false}); }

int KSI_makeCompatibleInV(ks_surface **A, ks_surface **B) { return make_compatible(A, B, Dir{true}); }
