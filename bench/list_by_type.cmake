# TESKServiceListByType(SERVICE_TYPE_APP) over 1,000 and 10,000 services, on
# the double and on the stand-in: two programs, since both platforms define
# the same symbols. The stand-in program also measures the floor of its
# registry (every service file read once).

tesk_add_bench(list_by_type_standin STANDIN tesk_scratch_support)

# The double is built with the tests.
if(TARGET tesk_double_core)
  tesk_add_bench(list_by_type_double DOUBLE)
endif()
