// The steps of the four-sided point-set surface, open to the tests.
#ifndef KS_FIT_POINT_SETS_POINT_SET_FOUR_SIDED_INTERNAL_H
#define KS_FIT_POINT_SETS_POINT_SET_FOUR_SIDED_INTERNAL_H

#include "fit/point_sets/point_set_four_sided.h"
#include "object/spline/spline_record.h"

// The cloud points projected onto a patch: n kept points, each a pointer
// into the cloud, its foot (3 doubles) and the foot's (u, v); the arrays
// have room for cap entries and grow by 100.
struct pset_projected {
    int n = 0, cap = 0;
    double **pts = nullptr;
    double *feet = nullptr;
    double *uv = nullptr;
};

// Frees the arrays (each with its allocated size) and empties the record.
void pset_projected_free(pset_projected *pp);

// Projects the points of pset taken by mode and region onto patch in chain
// order; points whose projection is not accepted are skipped.  0 with the
// kept points in *pp (empty on entry); 3 (nothing kept) for a null or empty
// cloud, a region test error, or memory refused.
int pset_project_cloud(ks_cp_list *pset, int mode, const pset_region *region, ks_surface *patch,
                       pset_projected *pp);

// Drops, in place and keeping the order, every point that another point
// hides: Q hides P (foot S, d = P - S != 0) when |(Q - S).d| < |d|^2 and
// -(Q - P).d > 0.96 |Q - P| |d|.  Answers the number kept; -1 (nothing
// changed) when memory is refused.
int pset_drop_hidden(pset_projected *pp);

// The steps after the compatible fits: the Coons patch of bsu (v start,
// v end, both in u) and bsv (u start, u end, both in v), the projection of
// the cloud, the removal of hidden points and the fit.  The splines are not
// taken over; tol already defaulted.  Codes 2, 3, 4 of pset_srf_from_4crvs.
int pset_srf_from_side_pairs(ks_cp_list *pset, int mode, const pset_region *region, ks_spline **bsu,
                             ks_spline **bsv, double tol, double fraction, double smoothing, ks_surface **srf);

#endif
