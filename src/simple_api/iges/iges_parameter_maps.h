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
// from its start (f0 at k0): a circular arc's own parameter.  An ellipse
// piece (plane not null) runs the file's values as the eccentric angle
// turned from the start of the plane curve `plane`, a copy of the
// converted curve in the entity's own plane whose parameters [pk0, pk1]
// run affinely over [k0, k1], about (ellipse[0], ellipse[1]) with
// semi-axes ellipse[2] along x and ellipse[3] along y; the record of the
// entity that made it owns the copy.
struct IgesCurvePiece {
    double f0 = 0.0, f1 = 1.0;
    double k0 = 0.0, k1 = 1.0;
    bool angle = false;
    ks_spline *plane = nullptr;
    double pk0 = 0.0, pk1 = 1.0;
    double ellipse[4] = {0.0, 0.0, 1.0, 1.0};
    bool owns_plane = false;
};

// One direction of the file's parameter space.  Affine: x' = a + b x.
// Turn: the file's value x is an angle in radians; x' is the parameter at
// which the surface, going round its axis in this direction, has turned by
// b (x - a) from its start edge (b is +1 or -1), whole turns continued
// periodically on a closed direction and along the end slopes on an open
// one.  Curve (curve >= 0, not a turn): x is the parameter of the curve
// entity whose record is entry `curve`'s; its pieces carry x onto that
// curve's parameter k, and x' = a + b k (b > 0).  Values beyond the pieces
// continue the end pieces, or by whole periods when the surface is closed
// in this direction and the pieces cover it.
struct IgesAxisMap {
    bool turn = false;
    double a = 0.0;
    double b = 1.0;
    int curve = -1;
};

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
// Takes over the plane curves the pieces own (freed when not recorded).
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
