# TESKServiceSortStartList over 1,000, 10,000 and 100,000 services with three
# random dependencies each, in memory on the double and through the
# stand-in's registry: two programs, since both platforms define the same
# symbols. Each program also times the system's tsort on the same graph; the
# stand-in's also sorts the first service alone.
# bench/run_sort_bench.sh runs both and compares.

add_executable(bench_sort_start_list_standin ${CMAKE_CURRENT_LIST_DIR}/sort_start_list_standin.cpp)
target_compile_options(bench_sort_start_list_standin PRIVATE ${TESK_WARNINGS})
target_link_libraries(bench_sort_start_list_standin PRIVATE
  teskservice tesk_platform_headers
  -Wl,--push-state,--no-as-needed tesk_standin_core tesk_standin_sdk -Wl,--pop-state
  benchmark::benchmark)
set_target_properties(bench_sort_start_list_standin PROPERTIES SKIP_BUILD_RPATH ON)
target_link_options(bench_sort_start_list_standin PRIVATE
  "LINKER:-rpath,$<TARGET_FILE_DIR:teskservice>:$<TARGET_FILE_DIR:tesk_standin_core>"
  "LINKER:--enable-new-dtags")

if(TARGET tesk_double_core)
  add_executable(bench_sort_start_list_double ${CMAKE_CURRENT_LIST_DIR}/sort_start_list_double.cpp)
  target_compile_options(bench_sort_start_list_double PRIVATE ${TESK_WARNINGS})
  target_link_libraries(bench_sort_start_list_double PRIVATE
    teskservice tesk_platform_headers
    -Wl,--push-state,--no-as-needed tesk_double_core tesk_double_sdk -Wl,--pop-state
    benchmark::benchmark)
  set_target_properties(bench_sort_start_list_double PROPERTIES SKIP_BUILD_RPATH ON)
  target_link_options(bench_sort_start_list_double PRIVATE
    "LINKER:-rpath,$<TARGET_FILE_DIR:tesk_double_core>:$<TARGET_FILE_DIR:teskservice>:${CMAKE_BINARY_DIR}/testsupport"
    "LINKER:--enable-new-dtags")
endif()

# The stand-in's lists with the dependency reads answered from memory by the
# program itself (it defines TLIBServicecfgInfoGet, which the library then
# binds to): the in-memory figure at every size.
add_executable(bench_sort_start_list_memory ${CMAKE_CURRENT_LIST_DIR}/sort_start_list_memory.cpp)
target_compile_options(bench_sort_start_list_memory PRIVATE ${TESK_WARNINGS})
target_link_libraries(bench_sort_start_list_memory PRIVATE
  teskservice tesk_platform_headers
  -Wl,--push-state,--no-as-needed tesk_standin_core -Wl,--pop-state
  benchmark::benchmark)
set_target_properties(bench_sort_start_list_memory PROPERTIES SKIP_BUILD_RPATH ON)
target_link_options(bench_sort_start_list_memory PRIVATE
  "LINKER:-rpath,$<TARGET_FILE_DIR:teskservice>:$<TARGET_FILE_DIR:tesk_standin_core>"
  "LINKER:--enable-new-dtags")
