// The preview mesh of a fillet surface, shared by the fillet fit and the
// tube fit.
#ifndef KS_MULTI_FILLET_MSF_PREVIEW_INTERNAL_H
#define KS_MULTI_FILLET_MSF_PREVIEW_INTERNAL_H

#include "multi_fillet/records/msf_records.h"
#include "object/surface/surface_record.h"

namespace msf {

// Tessellates srf into triangles on the isoparametric grid of one iso per
// u span and 2 d' + 1 isos across (d' the section degree, plus one for each
// cap of a capped tube) and stores the mesh in hdr->filMesh.  False when no
// mesh results.
bool preview_mesh(as_msf_header *hdr, ks_surface *srf);

} // namespace msf

#endif
