cmake_minimum_required(VERSION 3.25)
# The shared library exports the kernel's API and hides internal functions.
execute_process(COMMAND ${PNKS_NM} -D --defined-only ${PNKS_LIBRARY}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${PNKS_LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(exported)
foreach(line ${lines})
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND exported ${name})
endforeach()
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
# The progress run and the file, print and progress hook variables stay
# inside the library: hosts reach them only through the installers.
foreach(name ks_tick_start ks_tick_step ks_tick_end ks_tick_func ks_fread_func ks_fwrite_func
             ks_prstr_func)
  if(name IN_LIST exported)
    message(FATAL_ERROR "${name} must not be exported")
  endif()
endforeach()
# Hosts call C names only: a C++-mangled export is an internal or test-only
# function that lost its hidden visibility or its C linkage.
foreach(name ${exported})
  if(name MATCHES "^_Z")
    message(FATAL_ERROR "${name} is exported under a C++-mangled name")
  endif()
endforeach()
# The shell booleans and the plane sections of shells.
foreach(name ks_sh_union_t ks_sh_intsect_t ks_sh_diff_t ks_sh_union ks_sh_intsect ks_sh_diff
        ks_x_shsh ks_crvs_csec_sh ks_crvs_csec_obj)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "${name} is not exported")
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
