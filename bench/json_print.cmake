# The tool's JSON printer beside the JSON library's own, on the trees of list
# and show at 10,000 and 100,000 services.
if(TARGET teskservice_cli_core)
  add_executable(bench_json_print ${CMAKE_CURRENT_SOURCE_DIR}/json_print.cpp)
  target_compile_options(bench_json_print PRIVATE ${TESK_WARNINGS})
  target_link_libraries(bench_json_print PRIVATE teskservice_cli_core benchmark::benchmark)
endif()
