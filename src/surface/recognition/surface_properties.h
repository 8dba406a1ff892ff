/* Property records of surfaces recognised as planes, cylinders, cones,
 * spheres, tori and surfaces of revolution.
 *
 * A record is derived data: built from the control net on first request,
 * hung on the surface's derived-data list and owned by the surface, and
 * dropped whenever the surface is edited, so the next request rebuilds it. */
#ifndef KS_SURFACE_SURFACE_PROPERTIES_H
#define KS_SURFACE_SURFACE_PROPERTIES_H

#include "core/api.h"
#include "object/point/box.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "curve/conics/conic_span.h"

KS_BEGIN_DECLS

/* A spline viewing one row (direction u) or column (direction v) of a
 * surface's control net.  Its knot nodes own nothing: node i points at the
 * control point and knot value of the i-th surface node of the row.  The
 * header is a spline of special form 3 and dimension 3 without ring links
 * or derived data; its box lives inside the view. */
typedef struct ks_row_bs {
    ks_spline bs;
    ks_cnode *nodes; /* the knot-node array */
    int count;       /* nodes in the array */
    ks_mmbox box;    /* bs.box points here; corners below */
    double bmin[3], bmax[3];
} ks_row_bs;

/* Plane (type 1) and planar quadrilateral patch (type 21). */
typedef struct ks_pro_pln {
    ks_surface *srf;
    int kind; /* 1 */
    int prll; /* 1 for a parallelogram */
    double P0[3], U[3], V[3], N[3];
    double UU, VV, UV, det;
} ks_pro_pln;

/* Circular cylinder. */
typedef struct ks_pro_cyl {
    ks_surface *srf;
    int dir;    /* 1 axis along u, 2 axis along v */
    int orient; /* +1 normal away from the axis, -1 toward it */
    int nsp;
    double centre[3], centre1[3], axis[3];
    double radius, len;
    ks_conic_span sp[5];
} ks_pro_cyl;

/* Circular cone. */
typedef struct ks_pro_cne {
    ks_surface *srf;
    int kind; /* 1, 3 axis along u; 0, 2 axis along v */
    int orient;
    int nsp;
    double centre0[3], centre1[3], axis[3];
    double r0, r1, len;
    ks_conic_span sp[5];
} ks_pro_cne;

/* Sphere. */
typedef struct ks_pro_sph {
    ks_surface *srf;
    int kind; /* 1 u runs around the axis, 2 v does */
    int orient;
    int nspu, nspv;
    double centre[3], axis[3], xdir[3], cu[3], cv[3];
    double radius, ru, rv;
    ks_conic_span spu[5], spv[5];
} ks_pro_sph;

/* Torus. */
typedef struct ks_pro_tor {
    ks_surface *srf;
    int kind;
    int orient;
    int nspu, nspv;
    double centre[3], axis[3];
    double R, r;
    double xdir[3], cu[3], cv[3];
    double ru, rv;
    ks_conic_span spu[5], spv[5];
} ks_pro_tor;

/* Surface of revolution.  bsu and bsv own their knot-node arrays. */
typedef struct ks_pro_srv {
    ks_surface *srf;
    int kind;
    int nsp;
    double centre[3], axis[3], xdir[3];
    double radius;
    ks_row_bs bsu, bsv;
    ks_conic_span sp[5];
} ks_pro_srv;

/* Room for any property record after its type code, as ks_pro_srf fills. */
typedef struct ks_pro_rec {
    int type;
    union {
        ks_pro_pln pln;
        ks_pro_cyl cyl;
        ks_pro_cne cne;
        ks_pro_sph sph;
        ks_pro_tor tor;
        ks_pro_srv srv;
    } pro;
} ks_pro_rec;

/* The analytic type of the surface: 0 for a procedural surface and for a
 * surface of type 1-6 or 21 whose record cannot be built; other stored
 * codes unchanged.  Builds and attaches the record on first request. */
KS_API int ks_get_srf_type(ks_surface *srf);
/* The property record of the stored type (owned by the surface), or null;
 * *err is set to 0. */
KS_API void *ks_get_srf_pro(ks_surface *srf, int *err);
/* Fills the caller's record (not cached): the stored code, then the record
 * of that code.  The setter's answer; 0 for null arguments or other codes.
 * For a surface of revolution the caller owns the two knot-node arrays. */
KS_API int ks_pro_srf(ks_surface *srf, ks_pro_rec *out);

/* Fill the record for a surface of the matching stored code: 1 on success,
 * 0 for a null argument, another code or a failed test (contents then
 * undefined; a failed revolution record holds no arrays). */
KS_API int ks_set_pro_pln(ks_surface *srf, ks_pro_pln *pro);
KS_API int ks_set_pro_cyl(ks_surface *srf, ks_pro_cyl *pro);
KS_API int ks_set_pro_cne(ks_surface *srf, ks_pro_cne *pro);
KS_API int ks_set_pro_sph(ks_surface *srf, ks_pro_sph *pro);
KS_API int ks_set_pro_tor(ks_surface *srf, ks_pro_tor *pro);
KS_API int ks_set_pro_srv(ks_surface *srf, ks_pro_srv *pro);

/* Releases a revolution record held as derived data: both knot-node arrays,
 * then the record of size bytes. */
KS_API void ks_db_pro_srv(void *record, int size);

KS_END_DECLS

#endif
