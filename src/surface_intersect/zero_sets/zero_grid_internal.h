/* Shared state of one zero-set run (gathering, resolution, fitting): the
 * process-wide grid and root workspace, the table of derived-patch ids, the
 * failure mark of the derived-patch functions, and the steps gathering
 * lends to resolution. */
#ifndef KS_SURFACE_INTERSECT_ZERO_GRID_INTERNAL_H
#define KS_SURFACE_INTERSECT_ZERO_GRID_INTERNAL_H

#include "surface_intersect/zero_sets/root_gathering.h"

KS_BEGIN_DECLS

/* The grid and the workspace of the process. */
ks_zero_grid *ks_zero_grid_get(void);
ks_zero_workspace *ks_zero_workspace_get(void);

/* Frees the root workspace (its capacity becomes 0); registered with
 * ks_cleanup when the workspace first grows. */
void ks_zero_workspace_release(void);

/* The id of a derived patch, registered on first use in the run's own
 * table (cleared by ks_zero_ungather); 0 when memory is refused. */
int ks_zero_patch_id(ks_surface *patch);
/* The patch registered under id in the current run, or null. */
ks_surface *ks_zero_patch_of_id(int id);

/* 1 when a derived-patch function failed (refused memory, a degree sum
 * beyond the binomial table) since the last call, else 0; clears the mark. */
int ks_bez_take_failure(void);

/* Registers the root pair whose exit record is X with the cell (by the
 * pair's position and direction against the cell box).  0 done, 1 when
 * memory is refused (nothing registered). */
int ks_zero_cell_add(ks_zero_cell *cell, ks_xssd *X);
/* Registers one root record with the cell by its own code: an exit (code
 * 1) unless the curve enters the cell there, an entry (code -1) unless it
 * leaves; other codes and points off the cell are not registered.  0 done,
 * 1 when memory is refused. */
int ks_zero_cell_add_record(ks_zero_cell *cell, ks_xssd *x);
/* Frees the cell's root nodes (not the records). */
void ks_zero_cell_release(ks_zero_cell *cell);

/* Edge roots on the line between cell A (below or left, may be null) and
 * cell B (above or right, may be null); dir 0 for a constant-u line, 1 for
 * a constant-v line.  P is the bispan patch (pole flags and the surface
 * point).  1 when the line lies in the zero set (not a pole edge) and its
 * cross derivative changes sign, 0 otherwise, -1 when memory is refused
 * (*err set).  Does nothing (0) when *err is already set. */
int ks_zero_edge_roots(int dir, ks_zero_cell *A, ks_zero_cell *B, ks_surface *P,
                       KS_XSS_HEADER *header, int *err);

/* The choice for a cell at the given depth of resolution, with D0 the
 * bispan's derived patch: 0 nothing more to do (a single entry and exit, or
 * two of each separated without a sign change, are linked here), 1 or 5
 * split in u at *us, 2 or 6 in v at *vs, 7 in both; -1 when memory was
 * refused.  At most 10 unlinked entries and 10 unlinked exits, the first in
 * the cell's list order, take part. */
int ks_zero_choose(int depth, ks_zero_cell *cell, ks_surface *D0, KS_XSS_HEADER *header,
                   double *us, double *vs);

KS_END_DECLS

#endif
