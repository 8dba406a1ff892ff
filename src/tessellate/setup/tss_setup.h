/* The tessellation setup: every parameter of one tessellation, with its
 * setters.
 *
 * A setup is fetched with defaults, adjusted through the setters below (or
 * read from a setup file, tss_setup_file.h), handed to the tessellation
 * entry points and returned.  The setters are the only place where values
 * are transformed on the way in: an angle is kept as its cosine, the largest
 * edge length as its square and a smoothing value x as
 * 0.5 (1 - x) + 0.01 x; every reader of the record sees the stored forms.
 *
 * The record owns its two forced-iso arrays only; grid_eval,
 * trans_ws_to_screen and the host slots are borrowed. */
#ifndef KS_TESSELLATE_SETUP_TSS_SETUP_H
#define KS_TESSELLATE_SETUP_TSS_SETUP_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_surface;

typedef struct ks_tss_setup {
    int output_type;    /* 0: refine to triangles; else keep the polygons */
    int imesh_type;     /* 1 isoparametric initial grid, 0 equilateral triangles */
    int num_equi_tri;   /* equilateral initial mesh: count (stored only) */
    double len_equi_edge; /* and edge length (stored only) */
    int utype;          /* u isos: 0 by distance, 1 uniform in arc length, 2 uniform in parameter, 3 per span */
    int unum;           /* count for utype 1, 2, 3 */
    double udist;       /* spacing for utype 0 */
    int vtype;
    int vnum;
    double vdist;
    int use_ftol;
    double ftol;        /* largest distance between the mesh and the surface */
    int use_chord_height_ratio;
    double chord_height_ratio;
    int use_min_edge_length;
    double min_edge_length;
    int use_max_edge_length;
    double max_edge_length; /* the SQUARE of the largest edge length */
    int use_max_num_poly;
    int max_num_poly;
    int use_max_subd_level;
    int max_subd_level;
    int use_min_screen_size;
    double dx, dy;
    void *trans_ws_to_screen; /* host's world-to-screen transform (borrowed) */
    int use_max_uv_size;
    double max_u_size, max_v_size;
    int use_min_uv_size;
    double min_u_size, min_v_size;
    int use_norm_dev;
    double norm_dev;    /* the COSINE of the largest angle between normals */
    int use_triangle_edge_swapping;
    int use_grid_evaluator;
    /* borrowed: writes the surface point at (u[i], v[j]) into P[i][j];
     * 0 when every point was written, -1 when it declines or fails */
    int (*grid_eval)(int nu, double *u, int nv, double *v, struct ks_surface *srf, double ***P);
    int use_fsrf_edge_as_crv;
    int ttype, tnum;
    double tdist;
    int use_fsrf_edge_ftol;
    double fsrf_edge_ftol;
    int use_trim_edge_smooth;
    double trim_edge_smooth;  /* stored remapped */
    int use_nurbs_edge_smooth;
    double nurbs_edge_smooth; /* stored remapped */
    int use_kspp;
    int num_forced_u_isos;
    double *u_isos;     /* owned */
    int num_forced_v_isos;
    double *v_isos;     /* owned */
    void *screen_check;   /* host slots, never used by the library */
    void *vertexCallBack;
    void *pInst;
} ks_tss_setup;

/* A new setup with the defaults; null when memory runs out. */
KS_API ks_tss_setup *ks_tss_fetch_setup(void);
/* Frees the forced isos and the record and nulls *setup; nothing for a null
 * address or setup. */
KS_API void ks_tss_return_setup(ks_tss_setup **setup);

KS_API void ks_tss_setup_output_type(ks_tss_setup *setup, int output_type);
/* Equilateral initial mesh (imesh_type 0) with both values stored. */
KS_API void ks_tss_setup_ini_mesh_equil(ks_tss_setup *setup, int num_equi_tri, double len_equi_edge);
/* Isoparametric initial grid (imesh_type 1): stores utype, then unum when
 * utype is not 0, else udist (the other keeps its value); the same for v. */
KS_API void ks_tss_setup_ini_mesh_isoparam(ks_tss_setup *setup, int utype, int unum, double udist, int vtype,
                                           int vnum, double vdist);

/* Forced iso-parameters.  Nothing for a count below 1 or a setup that is not
 * isoparametric.  The first call of a direction copies the values as given;
 * later calls add every new value not within KS_tol_knot of an existing one
 * and sort the whole list ascending.  0 when done (or ignored), -1 when
 * memory runs out or a value is not finite (the setup is then unchanged). */
KS_API int ks_tss_setup_forced_u_isos(ks_tss_setup *setup, int count, double values[]);
KS_API int ks_tss_setup_forced_v_isos(ks_tss_setup *setup, int count, double values[]);

/* Grid evaluators: each stores its function and sets use_grid_evaluator. */
KS_API void ks_tss_setup_subd_crit_grid_eval_iso(ks_tss_setup *setup);
KS_API void ks_tss_setup_subd_crit_grid_eval_iso_u(ks_tss_setup *setup);
KS_API void ks_tss_setup_subd_crit_grid_eval_iso_v(ks_tss_setup *setup);
KS_API void ks_tss_setup_subd_crit_grid_eval_fdiff(ks_tss_setup *setup);
KS_API void ks_tss_setup_subd_crit_grid_eval(ks_tss_setup *setup,
                                             int (*grid_eval)(int nu, double *u, int nv, double *v,
                                                              struct ks_surface *srf, double ***P));

KS_API void ks_tss_setup_subd_crit_use_kspp(ks_tss_setup *setup, int use_kspp);

/* Value setters; each also switches its criterion on. */
KS_API void ks_tss_setup_subd_crit_ftol(ks_tss_setup *setup, double ftol);
KS_API void ks_tss_setup_subd_crit_chord_height_ratio(ks_tss_setup *setup, double ratio);
KS_API void ks_tss_setup_subd_crit_min_edge_length(ks_tss_setup *setup, double length);
/* Stores the square of the length. */
KS_API void ks_tss_setup_subd_crit_max_edge_length(ks_tss_setup *setup, double length);
KS_API void ks_tss_setup_subd_crit_max_num_poly(ks_tss_setup *setup, int max_num_poly);
KS_API void ks_tss_setup_subd_crit_max_subd_level(ks_tss_setup *setup, int max_subd_level);
KS_API void ks_tss_setup_subd_crit_min_screen_size(ks_tss_setup *setup, double dx, double dy,
                                                   void *trans_ws_to_screen);
KS_API void ks_tss_setup_subd_crit_max_uv_size(ks_tss_setup *setup, double max_u_size, double max_v_size);
KS_API void ks_tss_setup_subd_crit_min_uv_size(ks_tss_setup *setup, double min_u_size, double min_v_size);
/* Stores the cosine of the angle (radians) and answers it. */
KS_API double ks_tss_setup_subd_crit_norm_dev(ks_tss_setup *setup, double angle);
KS_API void ks_tss_setup_triangle_edge_swapping(ks_tss_setup *setup);

/* Smoothing: x clamped to [0, 1], stored and answered as
 * 0.5 (1 - x) + 0.01 x. */
KS_API double ks_tss_setup_subd_crit_nurbs_edge_smooth(ks_tss_setup *setup, double x);
KS_API double ks_tss_setup_subd_crit_trim_edge_smooth(ks_tss_setup *setup, double x);

/* Face edges treated as curves: stores tdist, ttype, tnum and the ftol
 * switch (the ftol value only when that switch is on); a non-zero smoothing
 * switch calls both smoothing setters with the smoothing value, zero clears
 * both smoothing switches. */
KS_API void ks_tss_setup_subd_crit_fsrf_edge_as_crv(ks_tss_setup *setup, int ttype, int tnum, double tdist,
                                                    int use_fsrf_edge_ftol, double fsrf_edge_ftol,
                                                    int use_smoothing, double smoothing);

/* ftol from a tolerance x relative to the object's size:
 * min(1, d / L) x d, with d the diagonal of the object's box and L the
 * larger average control-polygon row length of its surface, raised to
 * KS_tol_dist when smaller; answers the value before that raise.  Nothing
 * changes when d is below KS_tol_dist (d is answered). */
KS_API double ks_tss_setup_subd_crit_rtol(ks_tss_setup *setup, ks_ob *object, double x);

/* Clears the switches of edge swapping, the cell sizes, the screen size,
 * the subdivision level, the polygon budget, both edge lengths, the chord
 * height ratio and ftol, and nulls screen_check and vertexCallBack. */
KS_API int ks_tss_setup_zero_flags(ks_tss_setup *setup);

KS_END_DECLS

#endif
