// TODO: the improvement itself comes with the curve-mapping subsystem; until
// then a spline is handed back as it came, which every caller accepts.
#include "mapping/spline_improve.h"

extern "C" void rma_improve_bs(ks_spline *, int, int, int, double) {}
