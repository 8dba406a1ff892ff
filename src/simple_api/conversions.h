/* Conversions between object kinds for the simplified interface: whatever
 * object a host holds turned into a new curve, spline, surface, face or
 * shell owned by the caller.  The input is never changed.
 *
 * Common codes: -1 null output pointer (otherwise the output is nulled
 * first), -2 null input, -99 the result fails ks_check while checking is on
 * (the result is then deleted).  A KS_LIST of one member converts like its
 * member; lists nested deeper than 64 levels do not convert. */
#ifndef KS_SIMPLE_API_CONVERSIONS_H
#define KS_SIMPLE_API_CONVERSIONS_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_spline;
struct ks_curve;
struct ks_surface;
struct ks_face;
struct ks_shell;

/* A new KS_CURVE from a spline, curve, one-curve KS_CRVS_LIST, trimming
 * edge (its 3-D curve, reversed when the edge runs against it), boundary
 * (the edges that do not pair with an edge of the same boundary, chained),
 * or a KS_LIST (one member converted; several joined end to end on a
 * working copy first).  The curve's form is recomputed and its splines are
 * split at tangent breaks.  0 also when no curve results (output null: a
 * KS_CRVS_LIST of another count, an edge without 3-D curve, a one-member
 * list whose member does not convert); -3 a class that does not convert or
 * a list whose members do not join into one object; -4 the copy of a curve
 * the input holds could not be made; -5 a boundary edge that does not
 * convert, or a boundary without any edge that counts; -6 a broken edge
 * ring; -9 splines that do not join. */
KS_API int Ks_convert_to_crv(ks_ob *ob, struct ks_curve **crv);

/* One KS_SPLINE: a copy of a spline, else the curve of Ks_convert_to_crv
 * merged into one spline (-3 when that conversion answers non-zero).  With
 * checking on: 1 when the spline's only fault is a tangent break at degree
 * 2 or more (it is handed out), -99 for any other fault, also when the
 * curve conversion makes no curve; with checking off 0.  -4 the spline
 * could not be copied or merged. */
KS_API int Ks_convert_to_bs(ks_ob *ob, struct ks_spline **bs);

/* A new KS_SURFACE, its box computed: a copy of a surface; of an untrimmed
 * face's surface, transposed when the face's normal is flipped (-3 for a
 * trimmed face); of the face of a one-face shell (-4 another face count, -5
 * a member that is not a face); a one-member list converts its member (its
 * code not passed on).  -3 any other class or list; -6 the surface could
 * not be copied.  A one-member list whose member makes no surface fails the
 * check (-99), or answers 0 with no surface while checking is off. */
KS_API int Ks_convert_to_srf(ks_ob *ob, struct ks_surface **srf);

/* A new KS_FACE: an untrimmed face on a copy of a surface (-4 when none is
 * made), a copy of a face that holds every 3-D edge curve itself (-5 when
 * none is made), a copy of the face of a one-face shell (-6 a member that
 * is not a face, -7 no or several faces), a one-member list's member (-8
 * when no face results, also for lists of another count); -3 any other
 * class. */
KS_API int Ks_convert_to_face(ks_ob *ob, struct ks_face **face);

/* A new KS_SHELL: a copy of a shell (-6 when none is made; the copy belongs
 * to no part), or a one-face shell on the face Ks_convert_to_face makes of
 * a surface or face (-4 when that fails, -3 when no shell is made); a
 * one-member list converts its member (its code not passed on but -6); -3
 * any other class or list.  A one-member list whose member makes no shell
 * fails the check (-99), or answers 0 with no shell while checking is off. */
KS_API int Ks_convert_to_sh(ks_ob *ob, struct ks_shell **sh);

KS_END_DECLS

#endif
