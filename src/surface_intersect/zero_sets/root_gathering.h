/* Zero-set root gathering: where the zero curves of a scalar function
 * f(u, v) of a surface, given bispan by bispan as derived patches, cross
 * the bispan boundaries.
 *
 * The work runs on one process-wide grid of cells, one per non-empty
 * bispan, made by ks_zero_gather and released by ks_zero_ungather (only one
 * zero-set computation may run at a time in the process).  Every root on a
 * grid vertex or edge becomes a pair of ks_xssd records at one point (an
 * exit, code > 0, followed by an entry, code < 0) in a new point segment at
 * the head of the header's pseg0 ring, and is registered with the cells it
 * bounds.
 *
 * Zero-set header: a KS_XSS_HEADER used as a plain record; srfA holds the
 * ks_zero_deriv record, srfB the surface (homogeneous rational), eps and
 * ftol the fit tolerance.  Each root record's spAspB points to the
 * ks_xss_ptseg holding it.  Side A of a root: node = the derived patch's
 * node cursor, pV = (u, v), dpV = the unit uv tangent (fv, -fu), so f > 0
 * lies to its left; V the surface point and dV the unit 3-D tangent. */
#ifndef KS_SURFACE_INTERSECT_ROOT_GATHERING_H
#define KS_SURFACE_INTERSECT_ROOT_GATHERING_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/zero_sets/derived_patches.h"

KS_BEGIN_DECLS

/* The derivation record: the callback and its data. */
typedef struct ks_zero_deriv {
    ks_zero_deriv_fn fn;
    double *data;
} ks_zero_deriv;

/* A root registered with a cell; pushed at the head of the cell's list. */
typedef struct ks_zero_root {
    struct ks_zero_root *next;
    int flag;     /* always 0 */
    double pos;   /* perimeter coordinate (four-root step of resolution) */
    ks_xssd *xssd; /* the record it stands for */
} ks_zero_root;

/* A cell: one bispan, or a piece of one made by splitting. */
typedef struct ks_zero_cell {
    double umin, vmin, umax, vmax;
    ks_surface *patch;  /* derived patch (a copy owned by a split cell) */
    ks_zero_root *root0; /* registered roots */
} ks_zero_cell;

/* The process-wide grid: nU x nV cells, index iu * nV + iv. */
typedef struct ks_zero_grid {
    int nU, nV;
    ks_zero_cell **cells;   /* the cells */
    ks_surface **derived;   /* the cells' derived patches, for sampling */
    ks_surface **bispans;   /* bi-Bezier patches of the surface's bispans */
} ks_zero_grid;

/* The process-wide root workspace: Bezier coefficients of an edge curve
 * and their roots, capacity cap doubles each.  It survives between calls,
 * grows when too small and is released by ks_cleanup. */
typedef struct ks_zero_workspace {
    int cap;
    double *coef;
    double *roots;
} ks_zero_workspace;

/* Builds the grid and every boundary root of the header's surface for its
 * derivation record.  0 done; 1 when memory was refused or a derivation
 * failed (the grid then holds what was made and must still be released
 * with ks_zero_ungather; the root pairs made so far stay in the header). */
KS_API int ks_zero_gather(KS_XSS_HEADER *header);

/* The work of one bispan: node starts the span (iu, iv) of the surface.
 * 0 done, 1 refused memory or a failed derivation. */
KS_API int ks_zero_gather_bisp(ks_snode *node, int iu, int iv, KS_XSS_HEADER *header);

/* Roots at the corner of grid vertex (ci, cj) of the bispan whose derived
 * patch is D and bi-Bezier patch P, at the patch's u end (uend 1) or start
 * (0) and v end or start; registered with the up to four cells around the
 * vertex.  A corner that yields no direction is no error (*err cleared);
 * refused memory leaves *err set. */
KS_API void ks_zero_corner_root(int ci, int cj, int uend, int vend, ks_surface *D,
                                ks_surface *P, KS_XSS_HEADER *header, int *err);

/* The root pairs at (u, v) of the derived patch D on the bispan patch P,
 * each with its point segment at the head of the header's ring: their
 * number (0 .. 4), the exit record of each written to out.  An ordinary
 * point gives one pair (codes 1, -1); a critical point of f up to four
 * (codes (1, -2) along +-d1, (2, -1) along +-d2); a direction that cannot
 * be normalised: 0 with *err = 1.  -1 with *err = 1 and nothing built when
 * memory is refused. */
KS_API int ks_zero_ssxd_pair(double u, double v, ks_surface *D, ks_surface *P, ks_xssd **out,
                             KS_XSS_HEADER *header, int *err);

/* A root record: V the point, dV the 3-D tangent, uv and duv on side A,
 * node side A's node, code its s_e_i; unlinked, in no ring.  Null when
 * memory is refused. */
KS_API ks_xssd *ks_zero_bld_ssxd(ks_snode *node, double *V, double *dV, double *uv, double *duv,
                                 int code);

/* The cross-derivative curve along the first (end 0) or last (end 1)
 * constant-u edge of a bi-Bezier patch: a one-span Bezier spline in v whose
 * control points are the differences of the two columns at that edge (the
 * second minus the first, or the last minus the one before), over the
 * dimension plus one when the patch is rational in v; knots the patch's v
 * range; written into bs (which must have the shape) or into a pooled
 * spline (ks_Bez_get); its box dropped.  Null for a null patch or a given
 * spline of another shape, or when memory is refused. */
KS_API ks_spline *ks_bs_Bez_uxdir(int end, ks_surface *patch, ks_spline *bs);
/* The same along a constant-v edge, running in u. */
KS_API ks_spline *ks_bs_Bez_vxdir(int end, ks_surface *patch, ks_spline *bs);

/* Releases the grid: every cell's root nodes and derived patch, the cells,
 * the bispan patches and the arrays, and clears the table of patch ids.
 * The root workspace stays. */
KS_API void ks_zero_ungather(void);

KS_END_DECLS

#endif
