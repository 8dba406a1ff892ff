/* Slicing a shell by horizontal planes z = const, one height per call.  A
 * slice answers the section as planar curves at its height: closed loops
 * grouped by material region (an outer loop with the loops of its holes)
 * and, apart from them, the open curves.  A context made once per shell
 * repairs the shell for slicing, orders its faces by their z ranges so that
 * a slice visits only the faces reaching its height, and keeps the planar
 * cutting face that each slice moves to its height.
 *
 * Slices share the context's cutting face and the kernel's static work
 * areas: calls must not run concurrently. */
#ifndef KS_BOOLEAN_SHELL_SLICING_H
#define KS_BOOLEAN_SHELL_SLICING_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_list;
struct ks_crvs_list;

/* The slicing context of one shell. */
typedef struct al_shz_ctx {
    int count;          /* faces of the shell */
    ks_face **faces;    /* the shell's faces in ring order (not owned) */
    int *bnd_is_domain; /* ks_q_f_bnd_eq_srf of each face */
    ks_face *plane;     /* the planar cutting face, owned */
    double *zmin;       /* lowest z of each face's box */
    double *zmax;       /* highest z of each face's box */
    int *by_zmin;       /* face indices in ascending zmin */
    int *by_zmax;       /* face indices in descending zmax */
} al_shz_ctx;

/* Prepares sh for slicing, in place, and makes its context in *ctx.  Every
 * surface direction that is periodic with clamped end knots becomes open
 * and the forms are recomputed; a surface periodic in neither direction is
 * cut down to the parameter box of its face's outer loop.  Every trimming
 * edge whose 3-D curve is not within tol/2 of its surface curve (or runs
 * against it) is separated from its twin and, when still wrong, gets a 3-D
 * curve fitted from its parameter-space curve; face and shell boxes are
 * dropped.  A tol below 2 KS_tol_dist counts as 2 KS_tol_dist.  The cutting face is the square about the middle of the shell's
 * box, half-width the box diagonal, at z = 0, with parameters (x, y).
 * Answers 0; -1 (with *ctx null) for a null shell or ctx, a shell without
 * faces or with a broken face ring, a face without box, a non-finite tol,
 * and when memory is refused (the repairs made until then stay).  The
 * context must be freed with al_shz_cleanup before the shell. */
KS_API int al_shz_init(ks_shell *sh, double tol, al_shz_ctx **ctx);

/* The section of sh at height z, with sh's context ctx.  Outputs: *n_loops
 * the closed section curves, *n_regions the material regions, *regions a
 * list owning one curve list per region (its boundary loops, outer first
 * as found), *n_open the open curves and *open a list of them; curves are
 * 3-D and lie at height z.  Faces are intersected with the cutting face
 * within tol; pieces fitted worse than tol2 are dropped.  simplify
 * non-zero replaces every curve by a degree-1 polyline whose spans are
 * flat within tol and within flat_ratio times their chord.
 *
 * Mode 1 redoes a split that leaves slot edges with tol2 and drops open
 * curves that split no face.  With mode 1 and a non-zero step a slice with
 * open curves is retried at z + step/4, then at z - step/4.
 *
 * Answers 0 when the slice at z was taken, 1 when a retry height gave a
 * slice without open curves; -1 for null arguments or a non-finite z,
 * tol, tol2, flat_ratio or step, when the section or its regions could not
 * be made (memory), or when in mode 1 with a step every height keeps open
 * curves or fails.  On -1 every output is zero or null. */
KS_API int al_shz(double z, ks_shell *sh, al_shz_ctx *ctx, int mode, int simplify,
                  double flat_ratio, double tol, double tol2, double step, int *n_loops,
                  int *n_regions, struct ks_list **regions, int *n_open,
                  struct ks_crvs_list **open);

/* Frees the context's arrays, its cutting face and the context, and nulls
 * *ctx; nothing for a null address or an empty slot. */
KS_API void al_shz_cleanup(al_shz_ctx **ctx);

KS_END_DECLS

#endif
