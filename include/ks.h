/* pnKS kernel: the low-level ks_ function layer, its tolerances and hooks.
 * Include this one header; it compiles as C99 and as C++. */
#ifndef PNKS_KS_H
#define PNKS_KS_H

#include "object/api.h"
#include "object/box.h"
#include "object/class_registry.h"
#include "object/file_io.h"
#include "object/hooks.h"
#include "object/messages.h"
#include "object/parametric.h"
#include "object/point.h"
#include "object/point_grid.h"
#include "object/point_list.h"
#include "object/progress.h"
#include "object/startup.h"
#include "object/tolerance.h"
#include "object/tolerance_predicates.h"
#include "numerics/distance.h"
#include "numerics/matrix.h"
#include "numerics/scalar.h"
#include "numerics/transform.h"
#include "numerics/vector.h"

#endif
