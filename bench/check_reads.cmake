# The platform reads of `teskservice check` per service on the stand-in, one
# kind at a time and all of them on one and four threads, beside the floor of
# one service's file.

tesk_add_bench(check_reads STANDIN tesk_scratch_support)
