// Dropping the cached stages of a multi-surface fillet header, shared by
// the initialisers and the entry points.
#ifndef KS_MULTI_FILLET_MSF_INIT_INTERNAL_H
#define KS_MULTI_FILLET_MSF_INIT_INTERNAL_H

#include "multi_fillet/records/msf_records.h"

namespace msf {

// Deletes the fitted surfaces and the preview mesh.
void drop_results(as_msf_header *h);
// Frees the cross-sections and drops the results.
void drop_sections(as_msf_header *h);
// Stores the fit settings in the header.
void store_fit(as_msf_header *h, int fit_type, int fit_mode, double fit_tol, int fit_n_min,
               int fit_n_max, int fit_deg, int fit_cont);

} // namespace msf

#endif
