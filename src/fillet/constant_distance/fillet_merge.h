/* Joining fillet surfaces along the rail: the surfaces of a fillet
 * header's segments that continue one another across their u ends become
 * one.  Internal to the surface/surface fillet driver. */
#ifndef KS_FILLET_FILLET_MERGE_H
#define KS_FILLET_FILLET_MERGE_H

#include "fillet/constant_distance/fillet_header.h"

/* Passes over every ordered pair (A, B) of distinct segments with
 * surfaces, both loops from the ring head, until a pass joins nothing.  A
 * pair is tried when A's u end is not collapsed (u pole flag 0 or 1) and
 * B's u start is not (0 or 2): B's v domain is mapped onto A's, and when B
 * then continues A across A's u end, B is appended to A (B's slot becomes
 * null) and A's v domain becomes the mean of the two v ranges; otherwise
 * B's v domain is put back. */
void ks_fil_merge_u(ks_fil_header *hdr);

#endif
