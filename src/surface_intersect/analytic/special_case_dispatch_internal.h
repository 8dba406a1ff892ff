// The closed-form routines the dispatch calls, held in one table so that
// tests can watch which routine a pair goes to.  C++ only, not exported.
#ifndef KS_SURFACE_INTERSECT_SPECIAL_CASE_DISPATCH_INTERNAL_H
#define KS_SURFACE_INTERSECT_SPECIAL_CASE_DISPATCH_INTERNAL_H

#include "surface_intersect/analytic/special_case_dispatch.h"

namespace ks {

struct XssSpecRoutines {
    int (*pl_pl)(KS_XSS_3D_HEADER *hdr);
    int (*cyl_pln)(KS_XSS_3D_HEADER *hdr, int swap, int *err);
    int (*cne_pln)(KS_XSS_3D_HEADER *hdr, int swap, int *err);
    int (*sph_pln)(KS_XSS_3D_HEADER *hdr, int swap, int *err);
    int (*cyl_cyl)(KS_XSS_3D_HEADER *hdr, int *err);
    int (*cyl_cne)(KS_XSS_3D_HEADER *hdr, int swap, int *err);
    int (*sph_cyl)(KS_XSS_3D_HEADER *hdr, int swap, int *err);
    int (*cne_cne)(KS_XSS_3D_HEADER *hdr, int *err);
    int (*sph_cne)(KS_XSS_3D_HEADER *hdr, int swap, int *err);
    int (*sph_sph)(KS_XSS_3D_HEADER *hdr, int *err);
    int (*ovl_cvs)(KS_XSS_3D_HEADER *hdr, double tol, int *err);
};

// The table in use; starts with the kernel's routines.
extern XssSpecRoutines xss_spec_routines;

// The kernel's routines.
XssSpecRoutines xss_spec_default_routines();

} // namespace ks

#endif
