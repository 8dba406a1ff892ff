// Sweeping rib splines along rails: the host's splines are wrapped in
// temporary curves for the kernel's rib-and-rail shell construction, and the
// shell is taken apart into a list of faces.
#include "task_api/surface_build/rib_sweeps.h"

#include <cstddef>

#include "core/hooks.h"
#include "object/model/generic.h"
#include "surface_construction/rib_rail_sweep.h"
#include "task_api/intersections/curve_intersections.h"
#include "task_api/faces/face_extraction.h"
#include "task_api/faces/face_rings.h"
#include "task_api/common/result_lists.h"
#include "object/topology/topology_records.h"

namespace {

// A curve around the caller's spline, not owning a copy: taken apart with
// KSI_deleteCurveNotBs.  Null for a null spline or when memory runs out.
ks_curve *wrap(ks_spline *bs)
{
    ks_curve *c = nullptr;
    if (KSI_convertToCurve(bs, &c) != 0)
        return nullptr;
    return c;
}

} // namespace

extern "C" int KSI_sweepShapesAlongRails(ks_spline *rail1, ks_spline *rail2, int n, ks_spline **ribs,
                                         ks_list **faces)
{
    if (faces)
        *faces = nullptr;
    if (!faces)
        return -5;
    ks_curve *r1 = wrap(rail1);
    ks_curve *r2 = wrap(rail2);
    ks_curve **rc = nullptr;
    int count = 0;
    if (n > 0 && ribs)
        rc = static_cast<ks_curve **>(ks_al_mem(static_cast<size_t>(n) * sizeof(ks_curve *)));
    if (rc)
        for (int i = 0; i < n; ++i)
            if (ks_curve *c = wrap(ribs[i]))
                rc[count++] = c;
    ks_shell *sh = nullptr;
    int err = 0;
    // A rail 2 that was given but could not be wrapped would turn the sweep
    // into a one-rail sweep: refuse instead.
    if (count > 0 && r1 && (r2 || !rail2))
        sh = ks_sh_ribs_2rail(r1, r2, count, rc, &err);
    KSI_deleteCurveNotBs(&r1);
    KSI_deleteCurveNotBs(&r2);
    for (int i = 0; i < count; ++i)
        KSI_deleteCurveNotBs(&rc[i]);
    if (rc)
        ks_dal_mem(reinterpret_cast<void **>(&rc), static_cast<size_t>(n) * sizeof(ks_curve *));
    if (err || !sh) {
        if (sh) {
            ks_ob *o = sh;
            ks_delete(&o);
        }
        return -5;
    }
    ks_list *list = static_cast<ks_list *>(ks_create(KS_LIST_ID));
    // The faces move into the list and the emptied shell goes; on a failure
    // the shell keeps the faces not yet moved.
    if (!list || KSI_extractFacesFromShell(sh, &list) != 0) {
        ks_ob *o = sh;
        ks_delete(&o);
        KSI_deleteListAndObjects(&list);
        return -6;
    }
    *faces = list;
    return 0;
}
