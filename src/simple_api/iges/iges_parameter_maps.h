// The parameter spaces IGES gives its surface types, and the loops a file
// writes in them carried onto the surfaces the reader builds.
//
// A file writes the parameter-space curves of a trimmed surface in the
// parametrisation its standard gives the surface's type: a tabulated
// cylinder runs u over [0, 1], a surface of revolution runs u over the
// generatrix's own range and v over the angle in radians, an offset surface
// uses its base's.  The reader builds those surfaces with parametrisations
// of its own (the directrix's domain, a line's length, rational circles),
// so each such surface entity records how the file's (u, v) map onto its
// object's, and the loops are mapped before they trim it.
//
// A surface of revolution's u is its generatrix entity's own parameter,
// which need not be the converted curve's: a line runs over [0, 1], an arc
// over its angles, a composite curve over its members' ranges laid end to
// end.  So the curve entities record, when they are converted, how the
// file's parameter runs over their curve's, and the revolution refers to
// its generatrix's record.
#ifndef KS_SIMPLE_API_IGES_PARAMETER_MAPS_H
#define KS_SIMPLE_API_IGES_PARAMETER_MAPS_H

#include "simple_api/iges/iges_directory.h"

struct ks_curve;
struct ks_spline;
struct ks_surface;

namespace ks {

struct IgesState;

// One piece of a curve entity's parameter: the file's values [f0, f1] run
// over the converted curve's parameters [k0, k1], affinely, or, for an
// angle piece, as the angle in radians turned about the piece's centre
// from its start (f0 at k0): a circular arc's own parameter.
//
// A conic piece (plane not null) runs the file's values as the conic's own
// parameter along the plane curve `plane`, a copy of the converted curve
// in the entity's own plane whose parameters [pk0, pk1] run affinely over
// [k0, k1].  With X and Y a point's coordinates from `centre` along the
// unit axes axis1 and axis2, divided by scale[0] and scale[1], that
// parameter is: for an ellipse the eccentric angle atan2(Y, X), continued
// counter-clockwise from the start; for a hyperbola (axis1 transverse)
// atan(Y) on the branch X > 0 and pi + atan(Y) on the other (X = sec t,
// Y = tan t); for a parabola (centre its vertex, axis2 its vertex tangent,
// scale 1) Y.  Reversed: the file's value falls along the curve (f1 at
// k0).
//
// A polyline piece (steps not null) runs the file's values through the
// nsteps breakpoints steps[2 i] (file value, rising) at which the curve's
// parameter is steps[2 i + 1] (not falling), linearly between them: steps
// [steps[0], steps[2 nsteps - 2]] of the file run over [pk0, pk1] of the
// curve's parameters, which in turn run affinely over [k0, k1].
//
// The record of the entity that made a piece owns its plane curve and its
// breakpoints (owns); copies in other records (a composite's) do not.
struct IgesCurvePiece {
    enum Conic { kNone = 0, kEllipse = 1, kHyperbola = 2, kParabola = 3 };
    double f0 = 0.0, f1 = 1.0;
    double k0 = 0.0, k1 = 1.0;
    bool angle = false;
    ks_spline *plane = nullptr;
    double pk0 = 0.0, pk1 = 1.0;
    int conic = kNone;
    bool reversed = false;
    double centre[2] = {0.0, 0.0};
    double axis1[2] = {1.0, 0.0}, axis2[2] = {0.0, 1.0};
    double scale[2] = {1.0, 1.0};
    double *steps = nullptr;
    int nsteps = 0;
    bool owns = false;
};

// The frame and file parameter of the 104 conic arc a x^2 + b x y + c y^2
// + d x + e y + f = 0 from P0 to P1 (coefficients in coef) for a piece
// over the converted plane curve's domain dom: kind, centre, axes, scales,
// f0, f1, k0, k1, pk0, pk1 and reversed set; plane and the ownership left
// to the caller.  The parameter is the one the conic has in standard
// position (centre or vertex at the origin, axes along x and y), carried
// with the conic when it is turned or moved: the first axis is the
// principal axis nearest to x for an ellipse, the transverse axis for a
// hyperbola; an axis points to positive x, or to positive y when it is
// upright; an ellipse's second axis is its first turned a quarter
// counter-clockwise.  False when the conic is none of the three or its
// ends give no range.
bool iges_conic_piece(const double *coef, const double *P0, const double *P1, const double *dom,
                      IgesCurvePiece *piece);

// One direction of the file's parameter space.  Affine: x' = a + b x.
// Turn: the file's value x is an angle in radians; x' is the parameter at
// which the surface, going round its axis in this direction, has turned by
// b (x - a) from its start edge (b is +1 or -1), whole turns continued
// periodically on a closed direction and along the end slopes on an open
// one.  Curve (curve >= 0, not a turn): fa + fb x is the parameter of the
// curve entity whose record is entry `curve`'s; its pieces carry that onto
// the curve's parameter k, and x' = a + b k (b > 0).  Values beyond the
// pieces continue the end pieces, or by whole periods when the surface is
// closed in this direction and the pieces cover it.
struct IgesAxisMap {
    bool turn = false;
    double a = 0.0;
    double b = 1.0;
    int curve = -1;
    double fa = 0.0, fb = 1.0;
};

// The curve entity's parameter at the start and at the end of its curve,
// from the pieces it recorded for the entry; false when it recorded none.
bool iges_curve_ends(const ks_iges_de *de, double *start, double *end);

struct IgesUvMap {
    IgesAxisMap d[2];
    bool identity() const;
};

// Records the map for the entity being converted (the one whose parameters
// are being read).  An identity map needs no record.  False when memory
// runs out.
bool iges_set_uv_map(const IgesUvMap &map);
// The map recorded for the entry; the identity when none was.
IgesUvMap iges_uv_map(const ks_iges_de *de);
// Frees the recorded maps of a read, the curves' records included.
void iges_free_uv_maps(IgesState &s);

// A curve entity's record of its parameter, kept per entry.
struct IgesCurveMap {
    int n = 0;
    IgesCurvePiece one;
    IgesCurvePiece *many = nullptr; // n > 1: n pieces, from the hooks
};

// Records the pieces (n >= 1, in the order of the file's parameter) for
// the curve entity being converted (nothing outside a read's directory).
// Takes over what the pieces own (freed when not recorded).
// False when memory runs out.
bool iges_set_curve_map(const IgesCurvePiece *pieces, int n);
// The pieces the entry's curve recorded and their number; 0 when none.
int iges_curve_map(const ks_iges_de *de, const IgesCurvePiece **pieces);
// The entry index iges_curve_map's records are kept under (for
// IgesAxisMap::curve); -1 for none.
int iges_curve_map_index(const ks_iges_de *de);

// The map of an offset surface: its base's map (base_map, for the base
// surface base) followed by the affine map of the base's domain onto the
// offset's (off).  A turn stays a turn, measured on the offset itself.
IgesUvMap iges_offset_uv_map(const IgesUvMap &base_map, const ks_surface *base, const ks_surface *off);

// The loop *loop (parameter-space curve of dimension 2 or more; only the
// first two coordinates are read) mapped by map onto srf's parameters:
// moved in place when the map is affine, else replaced by a fit of its
// image within a tenth of the object tolerance on srf.  False, with the
// loop as it was, when a turn cannot be measured on srf or the fit fails.
bool iges_map_loop(ks_surface *srf, const IgesUvMap &map, ks_curve **loop);

} // namespace ks

#endif
