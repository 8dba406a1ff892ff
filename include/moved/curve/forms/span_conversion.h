/* Forwarding header, kept for one release: this header now lives at
 * <eval/span_conversion.h>; include it there. */
#ifndef PNKS_MOVED_CURVE_FORMS_SPAN_CONVERSION_H
#define PNKS_MOVED_CURVE_FORMS_SPAN_CONVERSION_H
#include "../../eval/span_conversion.h"
#endif
