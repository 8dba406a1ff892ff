// Walking a surface's node grid in either direction.  Not exported; C++
// only (the surface services are written once for u and once for v through
// the member pointers of an Axis).
#ifndef KS_SURFACE_SURFACE_GRID_INTERNAL_H
#define KS_SURFACE_SURFACE_GRID_INTERNAL_H

#include "object/surface/surface_record.h"

// One parameter direction of the grid: "along" moves from column to column
// for u (row to row for v), "across" through the nodes of one column (row).
struct ks_grid_axis {
    ks_snode *ks_snode::*next;
    ks_snode *ks_snode::*prev;
    ks_snode *ks_snode::*up;   // across, forwards
    ks_snode *ks_snode::*down; // across, backwards
    double *ks_snode::*knot;
    double *ks_snode::*cross_knot;
    int ks_surface::*degree;
    int ks_surface::*spans;
    int ks_surface::*rat;
    int ks_surface::*cross_rat;
    int ks_surface::*form;
    int ks_surface::*cross_degree;
    int ks_surface::*cross_spans;
};

extern const ks_grid_axis ks_grid_u;
extern const ks_grid_axis ks_grid_v;

// count steps along link (fewer when the grid ends first).
ks_snode *ks_grid_steps(ks_snode *n, ks_snode *ks_snode::*link, int count);
// The node of the given column (row) index counted from node0 along the
// axis, in node0's row (column); negative indices go backwards.
ks_snode *ks_grid_line(const ks_surface *srf, const ks_grid_axis &axis, int index);
// The first node of the line through n across the axis (its bottom node for
// u, its leftmost for v).
ks_snode *ks_grid_line_start(ks_snode *n, const ks_grid_axis &axis);

// out = (1 - alpha) A + alpha B over the dimh doubles of a control point; out
// may be A or B.  Points stored as Euclidean coordinates and weight combine
// their weights first and their coordinates with alpha wB / W.
void ks_grid_combine(double *out, const double *A, const double *B, double alpha, int dim,
                     int dimh, bool euclidean);
// True when the surface keeps Euclidean coordinates followed by a weight
// (neither flag -1, one of them 1).
bool ks_grid_euclidean(const ks_surface *srf);

#endif
