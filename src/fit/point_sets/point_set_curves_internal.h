// The steps of the point-set curve fits before the least-squares fit: the
// guide interpolated through a point list, the parameters of the given
// points on it, and the samples moved onto the cloud with their chord
// parameters and the fitted spline's knots.
#ifndef KS_FIT_POINT_SETS_POINT_SET_CURVES_INTERNAL_H
#define KS_FIT_POINT_SETS_POINT_SET_CURVES_INTERNAL_H

#include "object/curve/curve_record.h"
#include "object/point/point_list.h"

// How the samples are moved onto the cloud.
enum ks_pset_sample_mode {
    KS_PSET_ON_CLOUD = 0, // one cloud: point and normal at the point
    KS_PSET_ON_EDGE = 1,  // two clouds: point and direction of their crossing
    KS_PSET_IN_PLANE = 2  // one cloud cut by a plane
};

struct ks_pset_sampler {
    int mode = KS_PSET_ON_CLOUD;
    ks_cp_list *pset = nullptr;    // one-cloud and plane modes
    ks_cp_list **psets = nullptr;  // edge mode
    const double *Q = nullptr;     // plane mode
    const double *Nq = nullptr;
    double radius = 0.0, tol = 0.0, fraction = 0.0;
    const double *radii = nullptr, *tols = nullptr, *fractions = nullptr;
};

// Samples and the spline that will be fitted to them.  Every array comes
// from ks_al_mem with its recorded capacity.
struct ks_pset_samples {
    int cap = 0;            // capacity in samples
    int n = 0;              // samples made
    double *block = nullptr; // 3 cap doubles
    double **pts = nullptr;  // cap pointers into block
    double *chord = nullptr; // cap chord parameters
    int m = 0;               // given points
    double *gpar = nullptr;  // their chord parameters (m doubles, at least 1)
    ks_spline *fit = nullptr; // cubic with chord-parameter knots
    int first_ok = 0;        // the first sample reached the cloud
};

void ks_pset_samples_free(ks_pset_samples *s);

// Samples the one-spline 3-D guide at density 0.5 / sqrt(tol) (tol as
// given, already defaulted) with the m given points pts at params (already
// checked: ascending, inside the domain, not null), and builds the spline
// to be fitted (its knots the chord parameters; periodic continuation for
// a periodic result).  0 done; 2 in plane mode fewer than 2 samples reached
// the cloud; 3 memory refused or the chord parameters do not increase.
// On failure s holds nothing.
int ks_pset_sample_guide(const ks_pset_sampler *how, ks_curve *guide, int m, double **pts,
                         const double *params, ks_pset_samples *s);

// The cubic guide through the 3-D point list: periodic when closed is
// non-zero and the ends lie within KS_tol_dist, else open with the
// four-point end condition at both ends.  0 with the new curve in *guide;
// 2 the periodic interpolation failed; 3 the open one failed.
int ks_pset_guide_from_cpl(ks_cp_list *cpl, int closed, ks_curve **guide);

// The guide's knot at each given point, walking the list and the knots from
// the first together.  0; 1 a null given point met, or a given point that
// matches no list point.
int ks_pset_given_params(ks_curve *guide, ks_cp_list *cpl, int m, double **pts, double *params);

#endif
