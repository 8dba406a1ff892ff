/* Forwarding header, kept for one release: this header now lives at
 * <eval/spline_rational.h>; include it there. */
#ifndef PNKS_MOVED_CURVE_FORMS_SPLINE_RATIONAL_H
#define PNKS_MOVED_CURVE_FORMS_SPLINE_RATIONAL_H
#include "../../eval/spline_rational.h"
#endif
