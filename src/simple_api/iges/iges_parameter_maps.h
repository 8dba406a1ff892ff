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
#ifndef KS_SIMPLE_API_IGES_PARAMETER_MAPS_H
#define KS_SIMPLE_API_IGES_PARAMETER_MAPS_H

#include "simple_api/iges/iges_directory.h"

struct ks_curve;
struct ks_surface;

namespace ks {

struct IgesState;

// One direction of the file's parameter space.  Affine: x' = a + b x.
// Turn: the file's value x is an angle in radians; x' is the parameter at
// which the surface, going round its axis in this direction, has turned by
// b (x - a) from its start edge (b is +1 or -1), whole turns continued
// periodically on a closed direction and along the end slopes on an open
// one.
struct IgesAxisMap {
    bool turn = false;
    double a = 0.0;
    double b = 1.0;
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
// Frees the recorded maps of a read.
void iges_free_uv_maps(IgesState &s);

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
