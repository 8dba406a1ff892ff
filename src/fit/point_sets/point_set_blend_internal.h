// The steps of the blend between two trimming edges, open to the tests.
#ifndef KS_FIT_POINT_SETS_POINT_SET_BLEND_INTERNAL_H
#define KS_FIT_POINT_SETS_POINT_SET_BLEND_INTERNAL_H

#include "fit/point_sets/point_set_blend.h"
#include "object/spline/spline_record.h"

// The data an edge lends the fit: n samples (pts, with pointer array ptr)
// with the face normals there (nml, nptr), and noff = n * rows offset
// points marched into the face (off, offptr).  Each array is allocated
// with its exact size.
struct pset_edge_data {
    int n = 0;
    double *pts = nullptr, **ptr = nullptr;
    double *nml = nullptr, **nptr = nullptr;
    int rows = 0, noff = 0;
    double *off = nullptr, **offptr = nullptr;
};

void pset_edge_data_free(pset_edge_data *ed);

// Offset rows for n samples: 4 below 500, 3 below 1000, 2 below 2000, else 1.
int pset_blend_offset_rows(int n);

// The edge data of E with the sample density: samples at the span
// positions of E's 3-D curve short of both ends, their face normals, and,
// when l[0] or l[1] is at least KS_tol_dist, offset rows of lengths
// growing from l[0] to l[1] along the curve and angles from g[0] to g[1].
// 0 with *ed filled (empty on entry); 1 (nothing kept) on failure.
int pset_blend_edge_data(ks_tedge *E, double density, const double g[2], const double l[2],
                         pset_edge_data *ed);

// The end data of edge E (is_A: 1 for edge A) at the start (end 0) or end
// (end 1) of its fitted spline s with the angle a: the point P of s there
// and the unit direction D leaving the face.  0, or 1 when it cannot be
// formed.
int pset_blend_end_dir(ks_tedge *E, ks_spline *s, int end, double a, int is_A, double P[3],
                       double D[3]);

// The steps after the compatible fit: sA and sB (not taken over) are the
// fitted splines of tes[0] and tes[1].  Codes as pset_srf_blend_betw_te_pair;
// tol, fraction and angles already defaulted (angles not null).
int pset_blend_from_splines(ks_cp_list *pset, int mode, const pset_region *region, ks_tedge **tes,
                            ks_spline *sA, ks_spline *sB, const double *angles, double tol,
                            double fraction, double smoothing, ks_surface **srf);

#endif
