// The closed-form builders of the analytic face pairs by surface types,
// each behind the driver's one call shape.
#include "boolean/face_face/closed_form_builders_internal.h"

#include "boolean/closed_forms/cone_pairs.h"
#include "boolean/closed_forms/cylinder_cylinder.h"
#include "boolean/closed_forms/plane_plane.h"
#include "boolean/closed_forms/plane_sections.h"
#include "boolean/closed_forms/sphere_cone_pair.h"
#include "boolean/closed_forms/sphere_pairs.h"
#include "object/surface/surface_record.h"

namespace {

// Adapts closed-form builders to one signature and picks the one for a pair of surface types. The
// caller gets a table entry holding the wrapper and two flags, and must itself exchange the faces
// when swapped is set, since no wrapper does so. Wrappers that return a constant 1 are the ones
// whose entries set always, so the two must change together.
int pln_pln(int *, ks_fAfBxd *p, double tol, KS_TEDL **a, KS_TEDL **b, int *)
{
    ks_te_pln_pln(p, tol, a, b);
    return 1;
}
int cyl_pln(int *, ks_fAfBxd *p, double tol, KS_TEDL **a, KS_TEDL **b, int *err)
{
    ks_te_cyl_pln(p, tol, a, b, err);
    return 1;
}
int cne_pln(int *, ks_fAfBxd *p, double tol, KS_TEDL **a, KS_TEDL **b, int *err)
{
    ks_te_cne_pln(p, tol, a, b, err);
    return 1;
}
int sph_pln(int *vid, ks_fAfBxd *p, double tol, KS_TEDL **a, KS_TEDL **b, int *err)
{
    ks_te_sph_pln(vid, p, tol, a, b, err);
    return 1;
}
// The tolerance is dropped because the builder called here takes none; its own result is passed
// back, so the driver can tell whether it handled the pair.
int cyl_cyl(int *, ks_fAfBxd *p, double, KS_TEDL **a, KS_TEDL **b, int *err) { return ks_te_cyl_cyl(p, a, b, err); }
int cyl_cne(int *, ks_fAfBxd *p, double, KS_TEDL **a, KS_TEDL **b, int *err) { return ks_te_cyl_cne(p, a, b, err); }
int cne_cne(int *, ks_fAfBxd *p, double, KS_TEDL **a, KS_TEDL **b, int *err) { return ks_te_cne_cne(p, a, b, err); }
int sph_cyl(int *, ks_fAfBxd *p, double tol, KS_TEDL **a, KS_TEDL **b, int *err)
{
    return ks_te_sph_cyl(p, tol, a, b, err);
}
int sph_cne(int *vid, ks_fAfBxd *p, double tol, KS_TEDL **a, KS_TEDL **b, int *err)
{
    return ks_te_sph_cne(vid, p, tol, a, b, err);
}
int sph_sph(int *vid, ks_fAfBxd *p, double tol, KS_TEDL **a, KS_TEDL **b, int *err)
{
    ks_te_sph_sph(vid, p, tol, a, b, err);
    return 1;
}

// Maps a surface type to its row or column in the table below, so the order here must match the
// table's; -1 marks a type without closed forms.
int index_of(int t)
{
    switch (t) {
    case KS_PLANE:
        return 0;
    case KS_CYLINDER:
        return 1;
    case KS_CONE:
        return 2;
    case KS_SPHERE:
        return 3;
    default:
        return -1;
    }
}

} // namespace

// Builders exist for one order of types, and the mirrored entry sets swapped. Cylinder and plane
// give a = 1, b = 0 and cyl_pln unswapped; plane and cylinder give a = 0, b = 1 and cyl_pln
// swapped.
ks_xff_builder ks_xff_builder_for(int tA, int tB)
{
    // Rows face A's type, columns face B's: plane, cylinder, cone, sphere.
    static const ks_xff_builder table[4][4] = {
        {{pln_pln, false, true}, {cyl_pln, true, true}, {cne_pln, true, true}, {sph_pln, true, true}},
        {{cyl_pln, false, true}, {cyl_cyl, false, false}, {cyl_cne, false, false}, {sph_cyl, true, false}},
        {{cne_pln, false, true}, {cyl_cne, true, false}, {cne_cne, false, false}, {sph_cne, true, false}},
        {{sph_pln, false, true}, {sph_cyl, false, false}, {sph_cne, false, false}, {sph_sph, false, true}},
    };
    const int a = index_of(tA), b = index_of(tB);
    // Tested before indexing, as -1 would read outside the table.
    if (a < 0 || b < 0)
        return ks_xff_builder{nullptr, false, false};
    return table[a][b];
}
