# What each way of proving a service file unchanged costs: a stat through the
# held folder, an fstat of the open file, an inotify queue's pending count, a
# watch on one file added and removed; beside the floor of a system call.

tesk_add_bench(file_checks STANDIN tesk_scratch_support)
