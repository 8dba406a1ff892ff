#include "fit/point_set_surfaces.h"

#include "object/curve/curve_record.h"
#include "topology/records/topology_records.h"

// The fitting engine is not part of this build.  The argument checks are
// answered for real; where a fit would have to run the answer is the
// engine's failure and nothing is written but the documented flags.

extern "C" int ks_srf_cub_from_pt_set(int, double **, double, double, double, ks_surface *,
                                      ks_surface **)
{
    return 1;
}

extern "C" int ks_face_from_bndry_shape(int nbnd, int *bcounts, ks_ob ***bcurves, int *, double *,
                                        double *, double *, double *, int nsets, int *counts,
                                        double ***, double ***, double *, double *, double *,
                                        double *, double, ks_surface *, ks_surface *, int *,
                                        int *converged, ks_face **)
{
    if (converged)
        *converged = 0;
    if (nbnd > 0) {
        if (!bcounts || !bcurves)
            return 1;
        for (int i = 0; i < nbnd; ++i) {
            if (bcounts[i] > 0 && !bcurves[i])
                return 1;
            for (int k = 0; k < bcounts[i]; ++k) {
                const ks_ob *o = bcurves[i][k];
                const ks_class_id id = o ? *static_cast<const ks_class_id *>(o) : 0;
                if (id != KS_CURVE_ID && id != KS_TEDGE_ID)
                    return 1;
            }
        }
    }
    if (nsets > 0 && !counts)
        return 1;
    return 3;
}

extern "C" int ks_srf_from_psets_and_uv(int nsets, int *counts, double ***, double ***,
                                        double ***, double *, double *, double *, double,
                                        ks_surface *, ks_surface *, int *, int *,
                                        double *deviation, int *converged, ks_surface **)
{
    if (deviation)
        deviation[0] = -1.0;
    if (converged)
        *converged = 0;
    if (nsets > 0 && !counts)
        return 1;
    return 1;
}
