# The library sources whose code depends on the 32-bit edition: they test
# PNKS_EDITION_32 themselves or include a header that does.  Only these are
# compiled with the edition's definition (and, in the edition pass, a second
# time); every other source is compiled once and shared by both editions.
#
# The shared sources are compiled with edition_neutral.h forced in, which
# poisons the name: a shared source that starts to depend on the edition
# (directly or through a header) stops the build and belongs here.
set(PNKS_EDITION_SOURCES
  src/boolean/records/orientation_edits.cpp
  src/eval/compact/compact_eval.cpp
  src/eval/compact/compact_eval_context.cpp
  src/eval/compact/compact_eval_kernels.cpp
  src/eval/compact/compact_eval_pool.cpp
  src/eval/compact/compact_surface.cpp
  src/eval/compact/compact_surface_eval.cpp
  src/eval/compact/compact_surface_poles.cpp
  src/core/hooks.cpp
  src/object/model/generic.cpp
  src/object/model/startup.cpp
  src/object_layer/compact/compact_edits.cpp
  src/object_layer/compact_spline/compact_spline.cpp
  src/object_layer/compact_spline/compact_spline_class.cpp
  src/object_layer/compact_spline/compact_spline_eval.cpp
  src/object_layer/compact_spline/compact_spline_eval_context.cpp
  src/object_layer/compact_spline/compact_spline_eval_pool.cpp
  src/object_layer/compact_spline/compact_spline_utilities.cpp
  src/object_layer/compact_surface/compact_surface_class.cpp
  src/object_layer/compact_surface/compact_surface_to_kernel.cpp
  src/object_layer/compact_surface/compact_surface_utilities.cpp
  src/object_layer/handles/shared_handles.cpp
  src/object_layer/handles/shared_object_handles.cpp
  src/object_layer/packets/compact_packets.cpp
  src/object_layer/packets/kernel_packets_reader.cpp
  src/object_layer/packets/kernel_packets_writer.cpp
  src/object_layer/packets/shared_object_packets.cpp
  src/object_layer/projection/surface_point_projector.cpp
  src/object_layer/projection/surface_point_projector_span.cpp
  src/object_layer/projection/surface_projection_iterations.cpp
  src/object_layer/values/value_evaluation.cpp
  src/object_layer/values/value_shape_queries.cpp
  src/surface_intersect/zero_sets/zero_set_fitting.cpp
  src/surface_intersect/zero_sets/zero_set_uv_fitting.cpp)
