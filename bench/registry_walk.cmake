# A type's dry-run walk through the stand-in (listing, then whether each
# service is supported, a package, IP sensitive), first and cached, beside the
# floor of reading every file once.

tesk_add_bench(registry_walk STANDIN tesk_scratch_support)
