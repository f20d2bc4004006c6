# TESKServiceListByType(SERVICE_TYPE_APP) over 1,000 and 10,000 services, on
# the double and on the stand-in: two programs, since both platforms define
# the same symbols. The stand-in program also measures the floor of its
# registry (every service file read once).
#
# Both folders of the build that hold a libteskcore.so.6 would reach a
# program's search path through its links, so each gets exactly its own.

add_executable(bench_list_by_type_standin ${CMAKE_CURRENT_LIST_DIR}/list_by_type_standin.cpp)
target_compile_options(bench_list_by_type_standin PRIVATE ${TESK_WARNINGS})
target_link_libraries(bench_list_by_type_standin PRIVATE
  teskservice tesk_platform_headers
  -Wl,--push-state,--no-as-needed tesk_standin_core tesk_standin_sdk -Wl,--pop-state
  benchmark::benchmark)
set_target_properties(bench_list_by_type_standin PROPERTIES SKIP_BUILD_RPATH ON)
target_link_options(bench_list_by_type_standin PRIVATE
  "LINKER:-rpath,$<TARGET_FILE_DIR:teskservice>:$<TARGET_FILE_DIR:tesk_standin_core>"
  "LINKER:--enable-new-dtags")

# The double is built with the tests.
if(TARGET tesk_double_core)
  add_executable(bench_list_by_type_double ${CMAKE_CURRENT_LIST_DIR}/list_by_type_double.cpp)
  target_compile_options(bench_list_by_type_double PRIVATE ${TESK_WARNINGS})
  target_link_libraries(bench_list_by_type_double PRIVATE
    teskservice tesk_platform_headers
    -Wl,--push-state,--no-as-needed tesk_double_core tesk_double_sdk -Wl,--pop-state
    benchmark::benchmark)
  set_target_properties(bench_list_by_type_double PROPERTIES SKIP_BUILD_RPATH ON)
  target_link_options(bench_list_by_type_double PRIVATE
    "LINKER:-rpath,$<TARGET_FILE_DIR:tesk_double_core>:$<TARGET_FILE_DIR:teskservice>:${CMAKE_BINARY_DIR}/testsupport"
    "LINKER:--enable-new-dtags")
endif()
