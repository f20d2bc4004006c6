# TESKServiceSortStartList over 1,000, 10,000 and 100,000 services with three
# random dependencies each, in memory on the double and through the
# stand-in's registry: two programs, since both platforms define the same
# symbols. Each program also times the system's tsort on the same graph; the
# stand-in's also sorts the first service alone.
# bench/run_sort_bench.sh runs both and compares.

tesk_add_bench(sort_start_list_standin STANDIN tesk_scratch_support)

if(TARGET tesk_double_core)
  tesk_add_bench(sort_start_list_double DOUBLE)
endif()

# The stand-in's lists with the dependency reads answered from memory by the
# program itself (it defines TLIBServicecfgInfoGet, which the library then
# binds to): the in-memory figure at every size.
tesk_add_bench(sort_start_list_memory STANDIN)
