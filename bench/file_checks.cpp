// What each way of proving that a service file is unchanged costs on this
// machine, against the floor of any system call: the stat of the file
// through a held folder (what each stand-in read makes), an fstat of the
// file held open, the pending count of an inotify instance with a watch on
// the folder and nothing queued, and a watch added on the file and removed
// again (the price of watching each file rather than its folder). The
// folder holds as many files as tool_vs_floor.py's middle registry, so that
// a lookup of a name costs what it costs there.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "scratch_root.h"

namespace {

constexpr int kFiles = 10000;

class CheckedFolder : public ScratchRoot {
public:
    CheckedFolder() : ScratchRoot("bench-file-checks", {"services"}) {
        for (int i = 0; i < kFiles; ++i) {
            names_.push_back("svc" + std::to_string(i));
            WriteFile("services/" + names_.back(), "[service]\nstatus = 1\n");
        }
        folder_ = open(Path("services").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~CheckedFolder() { close(folder_); }
    CheckedFolder(const CheckedFolder &) = delete;
    CheckedFolder &operator=(const CheckedFolder &) = delete;

    int folder() const { return folder_; }
    const std::string &Name(std::size_t index) const { return names_[index % names_.size()]; }

private:
    std::vector<std::string> names_;
    int folder_ = -1;
};

const CheckedFolder &Folder() {
    static const CheckedFolder folder;
    return folder;
}

void BM_SystemCallFloor(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(getppid());
    }
}

void BM_StatThroughHeldFolder(benchmark::State &state) {
    struct stat status {};
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fstatat(Folder().folder(), Folder().Name(next++).c_str(), &status,
                                         AT_SYMLINK_NOFOLLOW));
    }
}

void BM_FstatOfOpenFile(benchmark::State &state) {
    const int file = openat(Folder().folder(), Folder().Name(0).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(fstat(file, &status));
    }
    close(file);
}

void BM_PendingOfFolderWatch(benchmark::State &state) {
    const int instance = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const std::string folder = "/proc/self/fd/" + std::to_string(Folder().folder());
    if (instance < 0 || inotify_add_watch(instance, folder.c_str(), IN_MODIFY | IN_ATTRIB) < 0) {
        state.SkipWithError("no inotify watch on the folder");
    }
    int pending = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ioctl(instance, FIONREAD, &pending));
    }
    close(instance);
}

void BM_WatchAddedAndRemovedOnFile(benchmark::State &state) {
    const int instance = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const int file = openat(Folder().folder(), Folder().Name(0).c_str(), O_RDONLY | O_CLOEXEC);
    const std::string path = "/proc/self/fd/" + std::to_string(file);
    for (auto _ : state) {
        const int watch = inotify_add_watch(instance, path.c_str(), IN_MODIFY | IN_ATTRIB);
        if (watch < 0) {
            state.SkipWithError("no inotify watch on the file");
            break;
        }
        inotify_rm_watch(instance, watch);
    }
    close(file);
    close(instance);
}

BENCHMARK(BM_SystemCallFloor);
BENCHMARK(BM_StatThroughHeldFolder);
BENCHMARK(BM_FstatOfOpenFile);
BENCHMARK(BM_PendingOfFolderWatch);
BENCHMARK(BM_WatchAddedAndRemovedOnFile);

}  // namespace

BENCHMARK_MAIN();
