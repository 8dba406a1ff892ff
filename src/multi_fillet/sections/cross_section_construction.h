/* Construction of cross-sections along the rail of a multi-surface fillet
 * (the ring, the section at a rail parameter and its shape) and the tube
 * and extension services built on them. */
#ifndef KS_MULTI_FILLET_CROSS_SECTION_CONSTRUCTION_H
#define KS_MULTI_FILLET_CROSS_SECTION_CONSTRUCTION_H

#include "multi_fillet/sections/cross_section_ring.h"
#include "multi_fillet/ends/fillet_end_extension.h"
#include "multi_fillet/sections/section_at_rail.h"
#include "multi_fillet/sections/section_shapes.h"
#include "multi_fillet/tubes/tube_angle_range.h"
#include "multi_fillet/tubes/tube_end_trims.h"

#endif
