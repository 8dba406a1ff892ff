/*
 * Keeps one process-wide counter for each check rule that can be relaxed. Every setter goes
 * through step and every query returns the raw count, with no locking between them.
 */
#include "object/model/checking.h"

namespace {

int g_srf_kinks = 0;
int g_edge_kinks = 0;
int g_pedge_kinks = 0;
// Starts at 1, so it is in force by default and a single call with flag 0 brings it to 0.
int g_edge_srf_tolerance = 1;
int g_empty_face_boundaries = 0;
int g_bad_normals = 0;
int g_bad_boundary_orientation = 0;
int g_pedge_outside_test = 1;

// The size of the flag does not matter: 5 raises by one just as 1 does. Two raises from 0 give 2
// and need two lowerings to return to 0.
void step(int &counter, int flag) { counter += flag ? 1 : -1; }

} // namespace

extern "C" {

void ks_o_check_allow_srf_kinks(int flag) { step(g_srf_kinks, flag); }
int ks_o_check_srf_kinks_allowed(void) { return g_srf_kinks; }
void ks_o_check_allow_edge_kinks(int flag) { step(g_edge_kinks, flag); }
int ks_o_check_edge_kinks_allowed(void) { return g_edge_kinks; }
void ks_o_check_allow_pedge_kinks(int flag) { step(g_pedge_kinks, flag); }
int ks_o_check_pedge_kinks_allowed(void) { return g_pedge_kinks; }
void ks_o_check_allow_edge_srf_tolerance(int flag) { step(g_edge_srf_tolerance, flag); }
int ks_o_check_edge_srf_tolerance_allowed(void) { return g_edge_srf_tolerance; }
void ks_o_check_allow_empty_face_boundaries(int flag) { step(g_empty_face_boundaries, flag); }
int ks_o_check_empty_face_boundaries_allowed(void) { return g_empty_face_boundaries; }
void ks_o_check_allow_bad_normals(int flag) { step(g_bad_normals, flag); }
int ks_o_check_bad_normals_allowed(void) { return g_bad_normals; }
void ks_o_check_allow_bad_boundary_orientation(int flag) { step(g_bad_boundary_orientation, flag); }
int ks_o_check_bad_boundary_orientation_allowed(void) { return g_bad_boundary_orientation; }
void ks_o_check_allow_pedge_outside_test(int flag) { step(g_pedge_outside_test, flag); }
int ks_o_check_pedge_outside_test(void) { return g_pedge_outside_test; }

} // extern "C"
