cmake_minimum_required(VERSION 3.25)
# The shared library exports the kernel's API and hides internal functions.
include(${CMAKE_CURRENT_LIST_DIR}/exported_symbols.cmake)
pnks_exported(${PNKS_LIBRARY} exported)
foreach(name ks_init ks_cleanup ks_init_glob ks_ws_log ks_mem_init_func ks_error_init_func
             ks_lock_init_func ks_register_tick_function ks_check_abort ks_get_class_record ks_id
             ks_v_dist ks_V_unit1 ks_V_AxB_ok ks_v_mod ks_binom ks_d2_linlin KS_tol_dist KS_binom
             ks_al_mem ks_dal_mem ks_error ks_lock ks_unlock ks_check_abort_func ks_alloca
             ks_alloca_end ks_init_fread ks_init_fwrite ks_init_prstr ks_fread_ints
             ks_fwrite_ints ks_read ks_write ks_size)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# The loop pool and the nesting trees of loops.
foreach(name ks_bnd_get ks_bnd_put ks_bnd_ret ks_bnd_del ks_q_bnd_ins_bnd ks_bld_bndn ks_bndn_add
             ks_bndn_addin ks_bndn_last_bnd ks_bndn_last_rem ks_face_bndn_t)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# The boolean stages that join chains at vertices and trim faces along them.
foreach(name ks_te_segs_comb ks_sh_trim_t ks_sh_new_te_t)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# The face-from-boundary engine's context, point sets, parameter surface and
# hard data; its internal operations stay inside the library.
foreach(name ks_ffb_create ks_ffb_init ks_ffb_shape_sets_init ks_ffb_cleanup ks_bld_pnt_set
             ks_add_pnt_set ks_ffb_psrf_srf_init ks_ffb_project_for_uv ks_ffb_log_hard_data)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
foreach(name ks_ffb_bnd_init ks_ffb_bnd_sample ks_ffb_tables ks_ffb_tables_free ks_ffb_span_find
             ks_ffb_pt_uv ks_ffb_pnt_sets_free)
  if(name IN_LIST exported)
    message(FATAL_ERROR "${name} must not be exported")
  endif()
endforeach()
# The engine's fitting iterations and the point-set surface and face
# drivers; the retro fit, the hard capacity and the face split stay inside.
foreach(name ks_ffb_refine_point_sample ks_ffb_fit_srf ks_ffb_check_fit ks_ffb_srf_refine
             ks_srf_from_psets_and_uv ks_srf_from_psets_and_uv_retro ks_srf_from_psets_uv
             ks_face_from_bndry_shape ks_srf_cub_from_pt_set ks_srf_from_pts_and_psrf)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
foreach(name ks_ffb_fit_retro ks_ffb_hard_capacity ks_ffb_face_split)
  if(name IN_LIST exported)
    message(FATAL_ERROR "${name} must not be exported")
  endif()
endforeach()
# Point samples on surfaces, the refit on simple knots and the separable
# least-squares refits with their knot utilities.
foreach(name ks_generatePointsOnSurface ks_generate_pnts_on_corners ks_bld_pt
             ks_srf_lsq_refit_to_srf_skn ks_reset_knots ks_srf_lsq_fit_to_srf
             ks_srf_fit_pts_norm_lsq ks_srf_off_lsq ks_kn_srf_to_ary ks_mlt_kn_srf)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# The progress run and the file, print and progress hook variables stay
# inside the library: hosts reach them only through the installers.
foreach(name ks_tick_start ks_tick_step ks_tick_end ks_tick_func ks_fread_func ks_fwrite_func
             ks_prstr_func)
  if(name IN_LIST exported)
    message(FATAL_ERROR "${name} must not be exported")
  endif()
endforeach()
# The samplers, set boundary, side conditions, corners, point sets and span
# grids of the fit to a set of surfaces stay inside the library.
foreach(name ks_bs_span_samples ks_crv_span_samples ks_srf_side_samples ks_crv_on_srf_samples
             ks_srf_set_bnd_crvs ks_srf_set_corner_spans ks_srf_side_bs ks_srf_set_side_data_alloc
             ks_srf_set_side_data_clear ks_srf_set_side_data_free ks_srf_set_level
             ks_srf_set_pt_on_bs ks_srf_set_pt_on_crv ks_srf_set_pt_on_srf ks_srf_side_match
             ks_srf_set_next_start ks_srf_set_jct_fix ks_srf_set_nml_average ks_srf_set_sides
             ks_srf_set_sides_refit ks_srf_set_corners ks_srf_set_side_merge
             ks_srf_set_side_merge_free ks_srf_set_psets ks_srf_set_psets_refit
             ks_srf_set_psets_free ks_srf_set_jct_uv ks_srf_set_sample ks_srf_set_sample_all
             ks_srf_set_sample_all_free ks_srf_set_tols_default)
  if(name IN_LIST exported)
    message(FATAL_ERROR "${name} must not be exported")
  endif()
endforeach()
# Hosts call C names, and C++ names only in the object layer's namespace
# zmKS (its classes' members, type information and tables): any other
# C++-mangled export is an internal or test-only function that lost its
# hidden visibility or its C linkage.  The debug-drawing functions are
# reached by their C entry points.
foreach(name ${exported})
  if(name MATCHES "^_Z" AND NOT name MATCHES "^_Z(T[ISV])?NK?4zmKS")
    message(FATAL_ERROR "${name} is exported under a C++-mangled name")
  endif()
endforeach()
foreach(name zmDebugDraw_drawSpline zmDebugDraw_drawAddSpline zmDebugDraw_drawAddSplinePtr
        zmDebugDraw_drawSurface zmDebugDraw_drawAddSurface zmDebugDraw_drawAddSurfacePtr
        zmDebugDraw_drawFace zmDebugDraw_drawAddFace zmDebugDraw_drawAddFacePtr
        zmDebugDraw_drawShell zmDebugDraw_drawAddShell zmDebugDraw_drawAddShellPtr)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# The shell booleans and the plane sections of shells.
foreach(name ks_sh_union_t ks_sh_intsect_t ks_sh_diff_t ks_sh_union ks_sh_intsect ks_sh_diff
        ks_x_shsh ks_crvs_csec_sh ks_crvs_csec_obj)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Shell slicing by horizontal planes; the steps of one slice stay inside.
foreach(name al_shz_init al_shz al_shz_cleanup)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
foreach(name al_shz_once al_shz_candidates al_shz_find_last al_shz_plane_at al_shz_face_section
             al_shz_snap_end al_shz_crv_at_z al_shz_q_te_at_z al_shz_q_dup ks_crv_poly_len
             al_shz_chains ks_bs_end_to_pt al_shz_open_curves al_shz_regions al_shz_peel
             al_shz_region_curves al_shz_loop_curve al_shz_leftmost_face al_shz_q_island
             al_shz_polyline al_shz_q_span_flat al_shz_q_te_ok ks_tedl_pop ks_tedl_push)
  if(name IN_LIST exported)
    message(FATAL_ERROR "${name} must not be exported")
  endif()
endforeach()
# The least-squares refits of surfaces and point rows.
foreach(name ks_srf_lsq_fit_to_surface ks_srf_lsq_fit_to_srf_pair ks_srf_lsq_fit_to_srf_list
             ks_srf_lsq_fit_opsets ks_srf_lsq_refit_to_surface_skn ks_srf_lsq_offset_to_srf)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# The smooth face over a boundary loop; its steps stay inside the library
# (C++ names, which the check above keeps out of the exports).
foreach(name smooth_face_from_bndry)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# The fit of one surface to a set of surfaces and the refit of a surface to
# its neighbours; their boundary splines and shared steps stay inside.
foreach(name ks_srf_lsq_fit_to_srf_set_spans ks_srf_lsq_fit_to_srf_set ks_srf_lsq_refit_to_srfs)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
foreach(name ks_srf_set_bs_fit ks_srf_set_bnd_fit ks_srf_set_bnd_fit_refit ks_srf_set_side_copy
             ks_srf_set_psrf_xtd)
  if(name IN_LIST exported)
    message(FATAL_ERROR "${name} must not be exported")
  endif()
endforeach()
# Sphere shells, polynomial trimming curves and tangent-continuous face
# splitting.
foreach(name ks_sh_sph ks_sh_sph_wop ks_f_te_nr ks_make_face_G1 ks_shell_srf ks_te_split_at
        ks_pe_domain_side)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# The polygon kit.
foreach(name aa_pgn_bld aa_db_pgon aa_pgn_from_varray aa_pgn_copy aa_pgn_set_fields
        aa_pgn_set_centroid aa_pgn_set_normal aa_pgn_radius aa_pgn_max_dist aa_pgn_make_planar
        aa_q_disk_over aa_pgn_q_disks_over aa_bld_sAxpB aa_db_sAxpB aa_pgn_mrg_sAxpB aa_pt_on_seg
        aa_sd_pt_ln_in_pln aa_pln_basis_rep aa_q_V_in_tri aa_x_seg_seg aa_x_seg_seg_cross
        aa_x_seg_seg_parallel aa_pgn_planar_classify_pt aa_pgn_q_pt_on_bnd aa_pgn_q_pt_on
        aa_pgn_q_seg_x_disk aa_pgn_tri_x_seg_thru aa_pgn_planar_x_seg_thru aa_pgn_x_seg_thru
        aa_pgn_x_seg_thru_prj aa_pgn_bnd_x_seg aa_pgn_bnd_x_pgn_thru aa_pgn_x_pgn_thru
        aa_pgn_x_pgn_extreme aa_pgn_sAxpB aa_pgn_x_pgn)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# The IGES reader: the entry, the parameter scanner, the directory lookup,
# the object check and the reader's messages.
foreach(name Ks_read_iges ks_iges_int ks_iges_real ks_iges_string ks_iges_find_de ks_iges_check
        ks_iges_log ks_iges_type_name ks_iges_set_log ks_iges_set_progress ks_iges_set_log_detail)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Conversions, joins and booleans of the simplified interface, and the
# task-level object files.
foreach(name Ks_convert_to_crv Ks_convert_to_bs Ks_convert_to_srf Ks_convert_to_face Ks_convert_to_sh
        Ks_join_crv_crv Ks_join_srf_srf Ks_join_face_sh Ks_join_sh_sh Ks_join Ks_join_list
        Ks_bool_union Ks_bool_intersection Ks_bool_difference
        KSI_writeToKsFile KSI_writeObjectsToKsFile KSI_readKsFile)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Surface constructors and object directions of the simplified interface.
foreach(name Ks_constr_srf_4pt Ks_constr_srf_tabcyl Ks_constr_srf_ruled
        Ks_flip_direction Ks_crvs_have_same_dir)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Curve queries and edits of the simplified interface.
foreach(name Ks_trim_crv_pt Ks_trim_crv_2pt Ks_trim_crv_face_bnd Ks_get_start_pt Ks_get_end_pt
        Ks_get_crv_length_to_pt Ks_isect_crv_srf_t Ks_project_obj_onto_plane)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Rolling-ball fillets, their sections and strips, the fillets list and the
# surface from point sets.
foreach(name as_pfi_bld_h as_pfi_bld_srf as_pfi_bld_xse as_pfi_db_xse as_pfi_db_srf as_pfi_db_h
        as_pfi_initial as_pfi_eval_xse as_pfi_srf_densify as_rbf_srf_srf as_rbf_srf_srf_bias
        as_fillets_list_add_fillet as_fillets_list_merge as_db_fillets_list as_buildPointSet
        as_addPointSet as_srf_from_psets_uv)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Constant-distance surface/surface fillets and their steps.
foreach(name ks_rbf_srf_srf ks_nrf_srf_srf ks_flt_srf_srf ks_fil_srf_srf ks_fil_fit ks_fil_blend
        ks_rbf_srf_srf_chk ks_fil_fit_rails)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Round preparation: its records with their builders, ring extraction and
# destructors, the visual edges of a shell and the profiles along them.
foreach(name al_rnd_bld_rnd_h al_rnd_bld_vis_ed al_rnd_bld_ori_te al_rnd_bld_vise_f al_rnd_bld_bl_def
        al_rnd_bld_profil al_rnd_vis_ed_extract_from_loop al_rnd_corner_extract_from_loop
        al_rnd_ori_te_extract_from_loop al_rnd_vise_f_extract_from_loop al_rnd_profil_extract_from_loop
        al_rnd_dbl_rnd_h al_rnd_dbl_vis_ed al_rnd_dbl_ori_te al_rnd_dbl_vise_f al_rnd_dbl_bl_def
        al_rnd_dbl_profil al_rnd_dbl_corner al_rnd_dbl_bl_ftd al_rnd_dbl_vis_ed_loop al_rnd_dbl_ori_te_loop
        al_rnd_dbl_vise_f_loop al_rnd_dbl_profil_loop al_rnd_dbl_corner_loop al_rnd_vis_ed_init
        al_rnd_vis_ed_set_profile_types al_rnd_add_profile al_rnd_compute_profil al_rnd_compute_rad_profil
        al_rnd_compute_dst_profil al_rnd_vis_ed_set_varyingProfile)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Fill surfaces fitted to an evaluator, collars and four-sided faces, and
# micro-row removal from surfaces and faces.
foreach(name as_fit_black_box_srf as_bbf_fit_side as_bbf_lsq_bs as_collar_srf as_4sided_face_to_srf
             as_srf_rm_micro_rows as_face_rm_srf_micro_rows as_face_fix_pedges)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Task-level knot, weight and closedness queries, degenerate pieces and knot
# removal, face rings on one surface, Bezier spans, spline comparison and
# copies.
foreach(name KSI_knotMultiplicity KSI_cvMultiplicity KSI_numNonZeroSpans KSI_isReallyRational
        KSI_areRationalTheSame KSI_isCurveReallyClosed KSI_areKnotsUniform
        KSI_removeDegenerateSplines KSI_removeDegenerateCurves KSI_removeDegenerateSpans
        KSI_removeKnot KSI_removeMultCnode KSI_removeMultSnodeU KSI_removeMultSnodeV
        KSI_getNumberFacesinList KSI_shareSameSurface KSI_copyEachSurface KSI_replaceSurface
        KSI_rebuildTrimmedSurface KSI_shrinkFaces KSI_mergeFacesOnSurface KSI_findEdgeAlongSeam
        KSI_findCommonEdges KSI_deleteFaceLoopKeepSurface KSI_deleteFaceLoop KSI_deleteCurveNotBs
        KSI_copySurface KSI_bSplineSurfaceBispanAsBezier KSI_cubicSpanToBezierPoints
        KSI_areSplinesTheSame KSI_canBePeriodic)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Task-level arcs, curve fillets and the offset intersection.
foreach(name KSI_setArcPlacement KSI_setArcPrecisionByNumSpans KSI_setArcPrecisionByTolerance
        KSI_numSpansNeededForArc KSI_createArc KSI_createArc2d KSI_createArc3d
        KSI_isectSplineOffsets KSI_createCircularCurveFillet KSI_createFreeformCurveFillet
        KSI_createKsFreeformCurveFillet KSI_findFilletPlane KSI_trimCurveToFillet)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Task-level trims of curves at objects, face splits along curves, curve
# splits at parameters, self-intersections and seams, intersections and
# joins.
foreach(name KSI_trimCurveToObject KSI_splitSurface KSI_trimSurface
        KSI_splitCurveTol KSI_splitCurve KSI_splitSelfIntersectingCurve KSI_adjustPCurveToSeam
        KSI_splitPCurveAcrossSeam KSI_convertToCurve KSI_intersectKsCurvesToTolerance
        KSI_intersectKsCurves KSI_intersectKsCurvesForOverlap KSI_intersectCurves
        KSI_intersectCurveSurface KSI_intersectCurveSurfaceCleanup KSI_extractPartOfCurve
        KSI_intersectSurfaces KSI_intersectTrimmedSurfaces KSI_intersectSurfaceWithSurface
        KSI_doSurfacesIntersect KSI_makeDegreeCompatible KSI_joinOrderedCurves KSI_joinCurves
        KSI_joinCurveList)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Task-level knot-node and control-point utilities.
foreach(name KSI_getFirstNode KSI_getLastNode KSI_findNode KSI_getPrevCV KSI_getNextCV
        KSI_getLargestKnot KSI_knotPointersSeparate KSI_knotPointersJoinTol KSI_knotPointersJoin
        KSI_knotValuesSeparate KSI_knotsScale KSI_scaleSplineKnots KSI_appendNodes
        KSI_appendNodes_undo KSI_cleanMultipleCVs KSI_ensurePeriodicOverlap KSI_areCVsEqual
        KSI_getNthDerivative KSI_isCurvePlanar KSI_getAverageNormal KSI_curveSubCopy
        KSI_orientSplines KSI_reverseListOfCurves KSI_convertCurveToCurveList)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Task-level boundaries and trimmed faces from closed loops.
foreach(name KSI_makeBoundary KSI_makeTrimmedSurface KSI_reverseBoundary)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Task-level curve and surface queries.
foreach(name KSI_getPointAtParameterValue KSI_getNormalAtPoint KSI_getTangentAtPoint
        KSI_isParameterValueActive KSI_isPointOnSurface KSI_getSurfaceArea KSI_getClosestPoint
        KSI_getClosestEdge KSI_getCurveFromPCurve KSI_getBoundaries KSI_getDisplayLines
        KSI_findEdgeOfSurface)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Task-level surface skeletons and refits.
foreach(name KSI_buildSplineWithSimpleKnots KSI_buildUniformSurface KSI_buildNonRationalSurface
        KSI_buildSurfaceToMatch KSI_forceUniformSurface KSI_refitSurfaceReduce KSI_refitSurfaceNoMults
        KSI_refitSurfaceToTolerance KSI_refitSurfaceMatch KSI_refitSurfaceNonRational
        KSI_refitSurfaceUniform)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Variable-radius fillets: records, support queries, sections, end sections,
# surface fit, rails and trimming, the driver, the corner true-up and the
# input files.
foreach(name as_vfi_ve_bld as_vfi_db_ve as_vfi_db_ve_loop as_vfi_rail_bld as_vfi_db_rail
        as_vfi_db_rail_loop as_vfi_bld_xse as_vfi_bld_xse_from_xse as_vfi_db_xse
        as_vfi_db_xse_loop as_vfi_obj_get_fsrf as_vfi_get_r as_vfi_get_ve_range as_vfi_find_ve_u
        as_vfi_f_uv_act as_srf_nrm_eval as_obj_nrm_eval as_vfi_xse_calc_u as_vfi_set_duv_dV
        as_vfi_xse_set_derivs as_vfi_xse_densify as_vfi_end_xse as_vfi_xse_near_bnd as_vfi_end_ve
        as_vfi_fit_srf as_vfi_rail as_vfi_trim as_vfi as_vfi_srf_srf as_vfi_sh_ve
        as_vfi_true_up as_vfi_write_input_to_file as_vfi_read_input_from_file
        as_vfi_true_up_write_input as_vfi_true_up_read_input as_vfi_crv_from_xses)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Task-level 3-D curves of face boundaries.
foreach(name KSI_extract2dBoundaries KSI_deleteAll3dBoundaries KSI_update3dBoundaries
        KSI_updateNull3dBoundaries)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Task-level face extraction from shells and in-place surface edits.
foreach(name KSI_extractFacesFromShell KSI_extractFacesFromShell2 KSI_fixWeights
        KSI_fixCurveWeights KSI_flipSurface KSI_reverseFaceInU KSI_forcePoles
        KSI_isSurfacePeriodicU KSI_isSurfacePeriodicV KSI_forceSurfaceFormU
        KSI_forceSurfaceFormV)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Task-level round preparation and visual edges.
foreach(name KSI_setRoundDebugDirectory KSI_buildRound KSI_debuildRound KSI_buildVisualEdges
        KSI_getVisualSplines KSI_findVisualEdge KSI_getProfiles KSI_findProfile KSI_removeProfile
        KSI_mapToVisualEdge KSI_roundShell KSI_getSurfaces)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Task-level surface compatibility and degree raising.
foreach(name KSI_isCompatibleInU KSI_isCompatibleInV KSI_raiseDegreeInU KSI_raiseDegreeInV
        KSI_makeCompatibleInU KSI_makeCompatibleInV)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Simplified evaluation and cubic curve extension; extension of curves and
# surfaces, extrusion, and projection of curves onto surfaces and faces.
foreach(name Ks_evaluate_crv_pt Ks_evaluate_crv_tangent Ks_evaluate_crv_curvature Ks_evaluate_crv
             Ks_evaluate_srf_pt Ks_evaluate_srf_tangent Ks_evaluate_srf_normal Ks_evaluate_srf
             Ks_extend_crv_cubic KSI_extendCurveToPoint KSI_extendCurveLinear KSI_extendCurveCircular
             KSI_extendCurveExtrapolate KSI_extendCurveByDistance KSI_extendCurveToObject KSI_extendCoSToBoundary
             KSI_extendSurfaceLinear KSI_extendSurfaceExtrapolate KSI_extendSurfaceByDistance
             KSI_extendSurfaceToObject KSI_extrudeCurve KSI_projectCurveNormal
             KSI_projectCurveVector)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Task-level equality of surfaces and face rings, sweeps of ribs along
# rails, boundary surfaces, planar faces, spherical triangles, revolutions,
# and the simplified dragged surface.
foreach(name KSI_areSurfacesTheSame KSI_sweepShapesAlongRails KSI_createBoundarySurface KSI_reverse4Splines
        Ks_constr_srf_drag KSI_createSurfaceRevolution KSI_triangleSphere KSI_createPlanarTrimSurface)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Task-level circular fillets between two surfaces.
foreach(name KSI_createCircularSurfaceFillet KSI_computeTrimCurves KSI_determineSurfaceOrientation)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Task-level surface deformation through iso-line curves.
foreach(name KSI_InitSurfaceToInterpolateIsoLines KSI_UpdateSurfaceToInterpolateIsoLines KSI_DeleteModifier)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# The check hooks, the check-information collector with the lenient checks
# that report into it, and the object layer's conveniences on the base
# library's value types (C++ names, looked up demangled).
if(NOT "ks_check_set_callbacks" IN_LIST exported)
  message(FATAL_ERROR "ks_check_set_callbacks is not exported")
endif()
execute_process(COMMAND ${PNKS_NM} -D --defined-only -C ${PNKS_LIBRARY}
  RESULT_VARIABLE rc OUTPUT_VARIABLE demangled)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm -C failed on ${PNKS_LIBRARY}")
endif()
foreach(sig
    "zmKS::ksCheckInfo::ksCheckInfo(zmKS::ksCheckInfo const&)"
    "zmKS::ksCheckInfo::operator=(zmKS::ksCheckInfo const&)"
    "zmKS::ksCheckInfo::~ksCheckInfo()"
    "zmKS::ksCheckInfo::preCheck(void*)"
    "zmKS::ksCheckInfo::postCheck(void*, int)"
    "zmKS::ksCheckInfo::print() const"
    "zmKS::ks_check(ks_spline*, zmKS::ksCheckInfo*)"
    "zmKS::ks_check(ks_curve*, zmKS::ksCheckInfo*)"
    "zmKS::ks_check(ks_surface*, zmKS::ksCheckInfo*)"
    "zmKS::ks_check(ks_tedge*, zmKS::ksCheckInfo*)"
    "zmKS::ks_check(ks_boundary*, zmKS::ksCheckInfo*)"
    "zmKS::ks_check(ks_face*, zmKS::ksCheckInfo*)"
    "zmKS::ks_check(ks_shell*, zmKS::ksCheckInfo*)"
    "zmKS::closestPoint(ks_spline*, zmLinear::Point const&, double&)"
    "zmKS::closestPoint(ks_spline*, zmLinear::Point2 const&, double&)"
    "zmKS::closestPoint(ks_curve*, zmLinear::Point2 const&, double&)"
    "zmKS::closestPoint(ks_surface*, zmLinear::Point const&, zmLinear::Point2&)"
    "zmKS::closestPoint(ks_face*, zmLinear::Point const&, zmLinear::Point2&)"
    "zmKS::closestPointNearUV(ks_surface*, zmLinear::Point&, zmLinear::Point2&, double)"
    "zmKS::closestPointNearUV(ks_face*, zmLinear::Point&, zmLinear::Point2&, double)"
    "zmKS::domain(ks_spline*, zmLinear::Range1d&)"
    "zmKS::domain(zmKS::ksCompactSpline const&, zmLinear::Range1d&)"
    "zmKS::domain(ks_surface*, zmLinear::Range1d&, zmLinear::Range1d&)"
    "zmKS::domain(zmKS::ksCompactSurface const&, zmLinear::Range1d&, zmLinear::Range1d&)"
    "zmKS::box(ks_spline*, zmLinear::Range3d&)"
    "zmKS::box(ks_face*, zmLinear::Range3d&)"
    "zmKS::box(zmKS::ksCompactSpline const&, zmLinear::Range3d&)"
    "zmKS::box(zmKS::ksCompactSurface const&, zmLinear::Range3d&)"
    "zmKS::isPlanar(ks_spline*, zmLinear::Plane&, double)"
    "zmKS::isPlanar(ks_curve*, zmLinear::Plane&, double)"
    "zmKS::isPlanar(ks_surface*, zmLinear::Plane&, double)"
    "zmKS::isStraight(ks_spline*, zmLinear::ParamLine&)"
    "zmKS::isStraight(zmKS::ksCompactSpline const&, zmLinear::ParamLine&)")
  string(FIND "${demangled}" " ${sig}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${sig} is not exported")
  endif()
endforeach()
# Every evaluate overload: kernel and compact curves (12 each), surfaces and
# faces (12 each), compact surfaces (6) and curves on surfaces (6).
string(REGEX MATCHALL " zmKS::evaluate\\([^\n]*\n" evaluates "${demangled}")
list(LENGTH evaluates n)
if(NOT n EQUAL 60)
  message(FATAL_ERROR "${n} zmKS::evaluate overloads exported, 60 expected")
endif()
# Multi-surface fillets: header and records, laws and counts, surface
# access, rail evaluation, normal curvatures and the section construction.
foreach(name as_msf_header_bld as_msf_header_dbl as_msf_add_srf_to_multiSrf as_msf_multiSrf_srf_dbl
        as_msf_multiSrf_dbl as_msf_add_cenRail_piece as_msf_cenRail_dbl as_msf_freeRail_init
        as_msf_freeRail_dbl as_msf_freeRail_side as_msf_tube_data_dbl as_msf_railWall_data_dbl
        as_msf_init_profileDat as_msf_profile_data_dbl as_msf_new_xsection as_msf_add_xsection
        as_msf_xsections_dbl as_msf_xsection_dbl as_msf_bld_align_data as_msf_dbl_align_data
        as_msf_check_abort as_msf_check_abort_set_false as_msf_bld_bs_fun as_msf_get_r
        as_msf_cubic_deriv_coeffs as_msf_cubic_deriv_estimate as_msf_set_Bez_P2
        as_msf_bs_1span_full_circ as_msf_reparam_crvs_01 as_msf_get_srf_len
        as_msf_get_max_filSrf_nu_count as_msf_deg_from_xsectType as_msf_q_G2_on_this_side
        as_msf_get_fsrf as_msf_get_srfobj_fsrf as_msf_set_srf_flip as_msf_f_uv_act
        as_msf_pt_to_multiSrf as_msf_crv_srf_it as_msf_flip_array_1rail as_msf_find_srfRail_u
        as_msf_eval_freeRail as_msf_get_filSrf_rail as_msf_clspt_to_filSrf_rail as_msf_q_closed
        as_msf_d_u0_u1_filSrf as_msf_find_xse as_msf_bs_from_xse as_msf_xse_eval_with_bs
        as_msf_eval_normal_k as_msf_srf_kN_ortho_rail as_msf_eval_bs_as_srf
        as_msf_bs_as_srf_kN_ortho_rail as_msf_obj_nrm_eval as_msf_set_duv_dV as_msf_extend_eval
        as_msf_curva_srf_dir as_msf_xse_calc_u as_msf_xse_Bez_coeffs_all as_msf_non_tan_tube_pt_LR
        as_msf_xse_closest_span as_msf_xse_deviation as_msf_span_deviation as_msf_fit_xse_spline
        as_msf_join_pieces as_msf_insert_transition_xses as_msf_select_breaks
        as_msf_remove_inserted_xses as_msf_find_transition as_msf_assign_tube_contacts
        as_msf_split_shared_pieces as_msf_merge_shared_pieces)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Added kernel queries and evaluators, curves on surfaces, parallel ruled
# surfaces and closed single spans.
foreach(name ks_signed_area_crv ks_signed_area_crv_mid ks_q_box_valid ks_box_swap_uv
             ks_srf_clamp_uv_open ks_q_te_nat ks_eval2_3 ks_srf_dV_map_duv_not_unitized
             ks_V_rotate_3d ks_crv_derivs_to_srf ks_srf_avoid_closed_single_span
             ks_srf_parallel_ruled_srf ks_map_uv_crv_to_sh_bnd)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Multi-surface fillets: contact points of a section, the centre rail and
# the surface-set utilities.
foreach(name as_msf_x_sspl_off_it as_msf_osrf_osrf_pl as_msf_cenRail_bld
             as_msf_validate_multisrf as_msf_guess_multisrfs_side as_msf_find_radius)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Multi-surface fillets: the fitting driver of the fillet surfaces, tube
# surfaces with caps and the trim curves on the side members.
foreach(name as_msf_fit_srf as_msf_srf_from_xse_spline as_msf_linear_xse_srf as_msf_fit_tube
        as_msf_mean_v_speed as_msf_tube_cap_srf as_msf_fit_trim_crvs as_msf_edge_strip_srf)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Free rails, their synchronisation, tube and rail-wall data and the edge
# flow queries of the multi-surface fillets.
foreach(name as_msf_add_freeRail_piece as_msf_pcrv_arclen_3d as_msf_freeRail_close_pt
             as_msf_freeRail_collinear as_msf_find_railpiece_u as_msf_freeRail_sync
             as_msf_freeRail_sync_to_uPairs as_msf_freeRail_sync_to_profiles
             as_msf_update_tube_data as_msf_update_railWall_data
             as_msf_railWall_rail_flow as_msf_tan_tube_rail_flow as_msf_pcrv_on_srfobj_edge)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Multi-surface fillets: the entry points, their initialisers, the section
# settings check and the stages they call that are not built in full yet.
foreach(name as_msf as_msf_round_edge as_msf_tube as_msf_railWall as_msf_tube_end_angle
             as_msf_init as_msf_init_round_edge as_msf_init_1rail as_msf_xsectType_compat
             as_msf_construct_all_xses as_msf_extend_and_refit as_msf_tube_bump_groove)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Multi-surface fillets: the free-rail fillet and its initialiser.
foreach(name as_msf_ff as_msf_init_ff)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Multi-surface fillets: the end sections of the cross-section ring and the
# densification between them.
foreach(name as_msf_xse_add_end_xsect as_msf_xse_densify)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Multi-surface fillets: the control points of a cross-section.
foreach(name as_msf_xse_Bez_coeffs as_msf_xse_Bez_coeffs_all)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Multi-surface fillets: the profile fillet, its initialiser, the profile
# at a rail parameter and the rail frame.
foreach(name as_msf_profile as_msf_init_profile as_msf_calc_profile_at_u as_msf_get_rail_frame)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Multi-surface fillets: end alignment, its temporary header, and the
# alignment directions, angle laws and rail pairing it builds on.
foreach(name as_msf_eAlign as_msf_init_eAlign as_msf_align_frame as_msf_align_chord_angle
             as_msf_align_pair_measure as_msf_align_partner as_msf_align_record
             as_msf_align_points as_msf_align_law as_msf_align_pair_rails
             as_msf_align_final_laws)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Multi-surface fillets: the debug files, side members by position and the
# curve joining the cross-sections.
foreach(name as_msf_write_header_data as_msf_read_header_data as_msf_write_xses_to_file
             as_msf_write_cenRail_to_file as_msf_srf_to_index as_msf_index_to_srf
             as_msf_crv_from_xses)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Multi-surface fillets: finished fillets continued by an arc, and fillet
# surfaces trimmed to parameter-space curves and refitted.
foreach(name as_msf_xtd_fil_rail_by_arc as_msf_tube_trim_to_pcrvs)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Multi-surface fillets: tube bump and groove angle ranges, the tube
# section parameter at an angle.
foreach(name as_msf_tube_bump_groove as_msf_tube_v_at_angle)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Multi-surface fillets: quick display sections of tubes and rail walls.
foreach(name as_msf_fast_tube_xse as_msf_fast_rWall_fil_xse)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Multi-surface fillets: side-0 surface points covered by a tube.
foreach(name as_msf_tube_trim_pts)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Multi-surface fillets: points of constant section angle and the curves
# through them, rail pieces per member, and the trimming of tube ends that
# run off their surfaces.
foreach(name as_msf_v_at_angle as_msf_pcrvs_at_angle as_msf_trim_rail3d_to_obj
             as_msf_non_tan_tube_end_trim)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
# Multi-surface fillets: extension of the fillet surfaces past the rail ends.
foreach(name as_msf_extend_and_refit as_msf_xtd_filSrf)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
  endif()
endforeach()
