#include "fit/boundary_engine/engine_context_internal.h"

int ks_ffb_tables(ks_ffb *) { return 1; }

int ks_ffb_tables_free(ks_ffb *) { return 0; }

int ks_ffb_span_find(ks_ffb *, int, double) { return -1; }
