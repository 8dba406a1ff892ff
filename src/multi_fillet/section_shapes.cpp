// Section shapes.
//
// TODO: the end frames and the shapes of every section type come later.
// Until then no shape can be set: a section keeps the points it holds.
#include "multi_fillet/section_shapes.h"

extern "C" int as_msf_xse_Bez_coeffs(as_msf_header *, as_msf_xsection *) { return 0; }

extern "C" int as_msf_xse_Bez_coeffs_all(as_msf_header *) { return 0; }
