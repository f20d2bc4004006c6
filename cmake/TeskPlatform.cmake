# tesk_use_platform(<target> DOUBLE|STANDIN [CAPTURE_LOG])
#
# Links a test or benchmark program to the platform it runs on: the recording
# double or the stand-in, both built as libteskcore.so.6 and libtesksdk.so.6.
# CAPTURE_LOG adds the syslog capture (the double always has it).
#
# Why the link options: two folders of the build hold libraries of the same
# sonames, and the library's own DT_NEEDED entries name them too. So
#  - the program is linked with --no-as-needed: the platform libraries and
#    the syslog capture stay DT_NEEDED of the program even where it calls
#    none of their functions itself, so the loader takes them by soname
#    before the library's own entries are searched for, and the capture's
#    syslog comes before the C library's;
#  - the search path is not left to CMake, which would list every folder the
#    links reach (the other platform's among them): the program gets exactly
#    the folders of its own platform, of the library and of the syslog
#    capture, in that order, as RUNPATH.
function(tesk_use_platform target platform)
  cmake_parse_arguments(PARSE_ARGV 2 arg "CAPTURE_LOG" "" "")
  if(platform STREQUAL "DOUBLE")
    set(libraries tesk_double_core tesk_double_sdk tesk_syslog_capture)
    set(folders $<TARGET_FILE_DIR:tesk_double_core> $<TARGET_FILE_DIR:teskservice>
                ${CMAKE_BINARY_DIR}/testsupport)
  elseif(platform STREQUAL "STANDIN")
    set(libraries tesk_standin_core tesk_standin_sdk)
    set(folders $<TARGET_FILE_DIR:teskservice> $<TARGET_FILE_DIR:tesk_standin_core>)
    if(arg_CAPTURE_LOG)
      list(APPEND libraries tesk_syslog_capture)
      list(APPEND folders ${CMAKE_BINARY_DIR}/testsupport)
    endif()
  else()
    message(FATAL_ERROR "tesk_use_platform(${target} ${platform}): DOUBLE or STANDIN")
  endif()
  list(JOIN folders ":" path)
  target_link_libraries(${target} PRIVATE ${libraries})
  set_target_properties(${target} PROPERTIES SKIP_BUILD_RPATH ON)
  target_link_options(${target} PRIVATE
    "LINKER:--no-as-needed" "LINKER:-rpath,${path}" "LINKER:--enable-new-dtags")
endfunction()
