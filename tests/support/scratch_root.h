// A scratch stand-in root: a fresh folder with the given subfolders, on a
// memory file system where the machine has one, and TESK_ROOT pointing at it
// from construction until destruction (or until another root's Use()).
//
//     ScratchRoot root("load");
//     root.WriteFile("services/a", "[service]\nstatus = 1\n");
//     EXPECT_EQ(TLIBServicePause("a"), 0);
//
// The folder lies under $TESK_TEST_TMPDIR when that is set, else under
// /dev/shm when it is writable, else under the temporary folder: every
// stand-in write syncs the file and its folder, which costs about a
// millisecond each on a disk. Locks and renames work the same on both.
// There it lies in the process's own "tesk-run-<pid>-XXXXXX", which goes
// when the process ends; one left by a killed process goes when the next
// process makes a root.
#pragma once

#include <sys/stat.h>

#include <initializer_list>
#include <string>
#include <vector>

class ScratchRoot {
public:
    // The folder is named "tesk-<tag>-XXXXXX".
    explicit ScratchRoot(const std::string &tag,
                         std::initializer_list<const char *> folders = {"services"});
    ~ScratchRoot();
    ScratchRoot(const ScratchRoot &) = delete;
    ScratchRoot &operator=(const ScratchRoot &) = delete;

    const std::string &path() const { return path_; }
    std::string Path(const std::string &relative) const { return path_ + "/" + relative; }
    // Points TESK_ROOT at this root again, where several are kept.
    void Use() const;

    void WriteFile(const std::string &relative, const std::string &text) const;
    std::string ReadFile(const std::string &relative) const;
    bool Exists(const std::string &relative) const;
    struct stat Stat(const std::string &relative) const;
    // Names in a folder of the root, sorted, dot files included.
    std::vector<std::string> List(const std::string &relativeFolder) const;

private:
    std::string path_;
};

// The folder of this process's scratch roots, made on first use, for other
// scratch folders of its tests: it goes when the process ends, or when the
// next process makes a root if this one was killed.
const std::string &ScratchFolder();

// A line of a tab-separated file of the root (the journal), split at its tabs.
std::vector<std::string> SplitTabs(const std::string &line);
