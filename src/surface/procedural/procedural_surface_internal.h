// Shared bookkeeping of procedural surface records and their copies.
#pragma once

#include "surface/procedural/procedural_surface.h"

// A zeroed record with a zeroed table; null when memory runs out.
ks_prc_srf *ks_prc_srf_new();
// Frees a record and its table without touching the shared data.
void ks_prc_srf_free_record(ks_prc_srf *rec);
// Makes rec one more holder of src's data.  A source that holds its data
// alone gets a shared count first (*made tells the caller, to undo it).
// false when memory runs out (nothing changed).
bool ks_prc_srf_join(ks_prc_srf *src, ks_prc_srf *rec, bool *made);
// Undoes ks_prc_srf_join when the new holder could not be kept.
void ks_prc_srf_leave(ks_prc_srf *src, ks_prc_srf *rec, bool made);
