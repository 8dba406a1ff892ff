// Closed solids built as a host builds them, through the public
// constructors only (boxes, cylinders, frustums, spheres, tori, prisms,
// free-form blocks), with an independent volume by Green's theorem.  The
// builders are C, shared with the host programs; each test uses a few, so
// the rest are left unused here.
#ifndef KS_TESTS_BOOLEAN_HOST_SOLIDS_H
#define KS_TESTS_BOOLEAN_HOST_SOLIDS_H

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include "host_solids/ks_solids3.h"
#pragma GCC diagnostic pop

#endif
