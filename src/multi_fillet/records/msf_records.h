/* The state of one multi-surface fillet job and the records it hangs: the
 * two side surface lists, the centre rail, the free rails, the tube,
 * rail-wall and profile records, the cross-sections along the rail and the
 * end-alignment record.
 *
 * None of these records is a kernel object: they carry no class id and go
 * through the memory hooks directly.  Lists are circular doubly linked
 * rings whose lone member points to itself.  The header owns everything it
 * points to except side objects added with owned 0; destructors take the
 * address of the caller's pointer and null it. */
#ifndef KS_MULTI_FILLET_MSF_RECORDS_H
#define KS_MULTI_FILLET_MSF_RECORDS_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_spline;
struct ks_curve;
struct ks_srfs_list;
struct ks_cp_list;

/* One side object: a KS_SURFACE or a KS_FACE.  owned 0: the caller's
 * object, never deleted here; 1 owned; 2 a temporary duplicate member of
 * the fit (deleted with the member unless cleared first); -2 marks a member
 * that makes no surface transition with its neighbour.  flip non-zero
 * reverses the offset side. */
typedef struct as_msf_multiSrf_srf {
    struct as_msf_multiSrf_srf *next, *prev;
    ks_ob *srf;
    int owned;
    int flip;
} as_msf_multiSrf_srf;

typedef struct as_msf_multiSrf {
    int count;
    as_msf_multiSrf_srf *head;
} as_msf_multiSrf;

/* A piece of the centre rail: its 3-D curve, its curves in the parameter
 * planes of the side members it runs between (all three owned). */
typedef struct as_msf_cenRail_piece {
    struct as_msf_cenRail_piece *next, *prev;
    struct ks_curve *crv;
    struct ks_curve *pcrv0, *pcrv1;
    as_msf_multiSrf_srf *srf0, *srf1;
} as_msf_cenRail_piece;

typedef struct as_msf_cenRail {
    double u0, u1; /* parameter range of the whole rail */
    double given;  /* 1.0 when the rail came from the caller */
    int count;
    as_msf_cenRail_piece *head;
} as_msf_cenRail;

/* A cross-section: a Bezier of degree deg (at most 7) across the fillet at
 * rail parameter u; ctrl holds its deg + 1 points, the rest zero.  r is -1
 * for a section built without side members. */
typedef struct as_msf_xsection {
    struct as_msf_xsection *next, *prev;
    double u;
    double r;
    int deg;
    as_msf_multiSrf_srf *srf0, *srf1;
    double uv0[2], uv1[2];
    double aux[3];
    double ctrl[24];
} as_msf_xsection;

/* The ring of sections in rail order; first has the smallest u. */
typedef struct as_msf_xsections {
    int count;
    as_msf_xsection *first;
} as_msf_xsections;

/* A free-rail piece: a 2-D curve in the member's (u, v) whose parameter
 * is the rail parameter (owned). */
typedef struct as_msf_freeRail_piece {
    struct as_msf_freeRail_piece *next, *prev;
    as_msf_multiSrf_srf *srf;
    struct ks_curve *pcrv;
} as_msf_freeRail_piece;

typedef struct as_msf_freeRail_data {
    double u0, u1;
    int count0, count1;
    as_msf_freeRail_piece *pieces0;
    int side0;
    as_msf_freeRail_piece *pieces1;
    int side1;
    ks_ob *align_law0, *align_law1;
    int arclen0, arclen1, align;
    int align_req[3];
    int align_kind;
    struct ks_srfs_list *orig_filSrfs;
    ks_ob *orig_rail0, *orig_rail1;
    int lead_side, close_mode, match_ends, end_close_mode;
} as_msf_freeRail_data;

typedef struct as_msf_tube_data {
    double dir[2]; /* each in [-1, 1] */
    double u_axis;
    int arc_deg, arc_spans;
    double ang_start, ang_end; /* degrees */
    int cap_flag[2];
    double cap_value[2];
    double arc_xy[16];
    struct ks_spline *arc; /* owned */
} as_msf_tube_data;

typedef struct as_msf_railWall_data {
    int kind;
    double value;
    struct ks_spline *law; /* owned, or null */
    double dir[3];
    int mode;
} as_msf_railWall_data;

typedef struct as_msf_profile_data {
    int prof_mode;
    ks_ob *profiles; /* owned */
    int end_cond[2];
    double end_angle[2]; /* degrees */
    int closed;
    struct ks_cp_list *stations; /* owned */
    ks_ob *prof_crvs;            /* owned */
    struct ks_spline *blend_law; /* owned */
} as_msf_profile_data;

typedef struct as_msf_align_data {
    double u_range[2];
    int idx[4];
    double u_start[2], u_end[2];
    int flag;
    double val[4];
    ks_ob *obj[5]; /* owned */
} as_msf_align_data;

typedef struct as_msf_header {
    as_msf_multiSrf *multiSrf[2];
    double dist_tol;
    double angle_tol; /* radians */
    int one_rail;
    int ext_ends; /* 0 none, 1 both ends, 2 start, 3 far end */
    int ext_type;
    double ext_dist;
    int r_mode; /* 0 radius and r_law; 1 r_const everywhere */
    double r_const;
    as_msf_cenRail *cenRail;
    int rail_kind; /* 0 fillet, 1 tube, 2 rail wall, 3 profile */
    as_msf_tube_data *tube;
    as_msf_railWall_data *railWall;
    as_msf_profile_data *profile;
    as_msf_freeRail_data *freeRail;
    double radius;          /* -1 when unset */
    struct ks_spline *r_law; /* owned law over [0, 1], or null */
    int xsect_type;
    double xsect_params[2];
    int xsect_variant;
    as_msf_xsections *xsections;
    struct ks_srfs_list *filSrfs; /* owned result */
    ks_ob *filMesh;               /* owned preview mesh */
    int fit_type;
    int fit_mode;
    double fit_tol;
    int fit_n_min; /* fit passes */
    int fit_n_max; /* u span limit of a fitted piece */
    int fit_deg;
    int fit_cont;
    double max_dist_err[2];
    double max_angle_err[2];
    double max_curv_err[2];
} as_msf_header;

/* ------------------------------------------------------------ header */

/* A new header holding the given values: every list, rail, record and
 * result null, every mode 0, r_const and radius -1, fit_tol = dist_tol,
 * fit passes 10, span limit 100, degree 3, seam mode 1, the six deviation
 * maxima -1.  Null when memory is refused. */
KS_API as_msf_header *as_msf_header_bld(int one_rail, double dist_tol, double angle_tol,
                                        int xsect_type, const double xsect_params[2],
                                        int xsect_variant);
/* Frees the header with everything it owns and nulls *hdr; nothing for a
 * null address or header. */
KS_API void as_msf_header_dbl(as_msf_header **hdr);

/* ------------------------------------------------------------ side lists */

/* Appends a member for srf at the end of side's ring (0 or 1), making the
 * side's list on first use.  Answers flip; -1 for a bad side or null
 * header, or when memory is refused (nothing changed). */
KS_API int as_msf_add_srf_to_multiSrf(as_msf_header *hdr, ks_ob *srf, int side, int owned,
                                      int flip);
/* Unlinks the member from list, deletes its object when owned is non-zero,
 * frees it, nulls *member and lowers the count. */
KS_API void as_msf_multiSrf_srf_dbl(as_msf_multiSrf *list, as_msf_multiSrf_srf **member);
/* Removes side's members from the last on, frees the list and nulls the
 * header's pointer. */
KS_API void as_msf_multiSrf_dbl(as_msf_header *hdr, int side);

/* ------------------------------------------------------------ centre rail */

/* Appends a piece taking the three curves over; makes the rail on first
 * use (range 0 .. 1, not given).  0; -1 when memory is refused (the curves
 * stay the caller's). */
KS_API int as_msf_add_cenRail_piece(as_msf_header *hdr, struct ks_curve *crv,
                                    struct ks_curve *pcrv0, struct ks_curve *pcrv1,
                                    as_msf_multiSrf_srf *srf0, as_msf_multiSrf_srf *srf1);
KS_API void as_msf_cenRail_dbl(as_msf_header *hdr);

/* ------------------------------------------------------------ free rails */

/* Makes the free-rail record when there is none, then sets every field
 * (range 0 .. 1, no pieces).  It frees nothing of an existing record.
 * Answers end_close_mode; -1 when memory is refused. */
KS_API int as_msf_freeRail_init(as_msf_header *hdr, int arclen0, int arclen1, int align,
                                const int align_req[3], int lead_side, int close_mode,
                                int match_ends, int end_close_mode);
KS_API void as_msf_freeRail_dbl(as_msf_header *hdr);
/* Which way side's free rail lies from the other one at mid-range: 1 or 2
 * by the sign of (Q - P) . unit(N x T), 0 when nearer than the distance
 * tolerance or a rail is not found. */
KS_API int as_msf_freeRail_side(as_msf_header *hdr, int side);

/* ------------------------------------------------------------ family records */

KS_API void as_msf_tube_data_dbl(as_msf_header *hdr);
KS_API void as_msf_railWall_data_dbl(as_msf_header *hdr);
/* A new profile record stored in hdr->profile (an existing one is not
 * freed); it takes profiles over.  Null when memory is refused. */
KS_API as_msf_profile_data *as_msf_init_profileDat(as_msf_header *hdr, int prof_mode,
                                                   ks_ob *profiles, int end_cond0,
                                                   double end_angle0, int end_cond1,
                                                   double end_angle1);
KS_API void as_msf_profile_data_dbl(as_msf_header *hdr);

/* ------------------------------------------------------------ cross-sections */

/* A one-section ring holding copies of the values; (deg + 1)*3 control
 * values are copied and the rest zeroed.  Null for a degree outside 0 .. 7
 * or when memory is refused; null uv0, uv1, aux or ctrl read as zeros. */
KS_API as_msf_xsection *as_msf_new_xsection(double u, double r, int deg,
                                            as_msf_multiSrf_srf *srf0,
                                            as_msf_multiSrf_srf *srf1, const double uv0[2],
                                            const double uv1[2], const double aux[3],
                                            const double ctrl[]);
/* Links x after `after` (callers insert in rail order); the first section
 * makes the list.  A section appended at the wrap with a u below first's
 * becomes first.  Answers x; null when memory for the list is refused. */
KS_API as_msf_xsection *as_msf_add_xsection(as_msf_header *hdr, as_msf_xsection *x,
                                            as_msf_xsection *after);
KS_API void as_msf_xsections_dbl(as_msf_header *hdr);
/* Frees one section that is in no list. */
KS_API void as_msf_xsection_dbl(as_msf_xsection **x);

/* ------------------------------------------------------------ end alignment */

/* A new record: doubles -1, idx -1, flag 0, objects null (the arguments are
 * not read).  Null when memory is refused. */
KS_API as_msf_align_data *as_msf_bld_align_data(void *a, void *b, void *c);
KS_API void as_msf_dbl_align_data(as_msf_align_data **a);

KS_END_DECLS

#endif
