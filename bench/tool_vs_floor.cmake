# The tool against the floor of each command (bench/tool_vs_floor.py runs it;
# what it needs beyond the build is in bench/tool_vs_floor.packages).
add_executable(tool_floor ${CMAKE_CURRENT_SOURCE_DIR}/tool_floor.c)
target_compile_options(tool_floor PRIVATE ${TESK_WARNINGS})
