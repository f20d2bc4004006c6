// The per-thread error state, and programs run directly with their
// arguments and exit status.
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "standin_root.h"

namespace {

// The other thread sets its error after the main thread has set its own, so a state shared between
// them would show 0x2222 in the last checks. The file name is copied into a std::string inside the
// thread, because the returned pointer may not outlive that thread's state.
TEST(ErrorStateTest, EachThreadKeepsItsOwnError) {
    TLIBCErrSetEx(0x1111, "main.cpp", 11);
    int otherCode = 0;
    std::string otherFile;
    std::thread other([&]() {
        TLIBCErrSetEx(0x2222, "other.cpp", 22);
        otherCode = TLIBCErrGet();
        otherFile = TLIBCErrorGetFile();
    });
    other.join();
    EXPECT_EQ(otherCode, 0x2222);
    EXPECT_EQ(otherFile, "other.cpp");
    EXPECT_EQ(TLIBCErrGet(), 0x1111);
    EXPECT_STREQ(TLIBCErrorGetFile(), "main.cpp");
    EXPECT_EQ(TLIBCErrorGetLine(), 11);
}

TEST(ErrorStateTest, KeepsACopyOfTheFileName) {
    std::string file = "caller.cpp";
    TLIBCErrSetEx(ERR_BAD_PARAMETERS, file.c_str(), 7);
    // Changing the string invalidates the pointer passed before, so the old name can only come
    // from a copy. A null name, set next, reads back as an empty string and must not leave the
    // earlier name in place.
    file.assign("overwritten");
    EXPECT_STREQ(TLIBCErrorGetFile(), "caller.cpp");
    TLIBCErrSetEx(ERR_BAD_PARAMETERS, nullptr, 8);
    EXPECT_STREQ(TLIBCErrorGetFile(), "");
}

TEST(ErrorStateTest, StandinFailuresNameTheirSourceFile) {
    EXPECT_EQ(TLIBCSzListGet(nullptr, 0), nullptr);
    EXPECT_EQ(TLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_STREQ(TLIBCErrorGetFile(), "szlist.cpp");
    // The file name is expected without a folder. The line is only checked to be above zero, so
    // that edits to that source don't break the test.
    EXPECT_GT(TLIBCErrorGetLine(), 0);
}

// The script writes down what it was really given, so the tests compare the arguments at the
// receiving end. Its printf reuses the format for each operand, and the count comes first.
class ExecTest : public StandinTest {
protected:
    void SetUp() override {
        // Prints its argument count, then each argument on a line of its own.
        root().WriteScript("args",
                           "printf '%s\\n' \"$#\" \"$@\" > '" + root().Path("args.out") + "'\n");
    }
    Lines Received() { return SplitLines(root().ReadFile("args.out")); }
    // Keeps empty lines, since an empty argument shows up as one: "2\n\n\n" becomes "2", "" and
    // "".
    static Lines SplitLines(const std::string &text) {
        Lines lines;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }
};

struct ArgumentsCase {
    const char *a1;
    const char *a2;
    const char *a3;
    const char *a4;
    Lines received;  // count, then the arguments
};

// Cases print by name: their padding bytes are never read.
void PrintTo(const ArgumentsCase &c, std::ostream *out) {
    *out << c.received.size() - 1 << " arguments";
}

class ExecArgumentsTest : public ExecTest, public testing::WithParamInterface<ArgumentsCase> {};

TEST_P(ExecArgumentsTest, PassesTheArgumentsUpToTheFirstNullAsTheyAre) {
    const ArgumentsCase &c = GetParam();
    const std::string program = root().Path("args");
    ASSERT_EQ(TLIBCExec(program.c_str(), c.a1, c.a2, c.a3, c.a4), 0);
    EXPECT_EQ(Received(), c.received);
}

// A null ends the list but an empty string does not: "a", null, "c", "d" arrives as one argument,
// while two empty strings arrive as two.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecArgumentsTest,
    testing::Values(
        ArgumentsCase{nullptr, nullptr, nullptr, nullptr, {"0"}},
        ArgumentsCase{"start", nullptr, nullptr, nullptr, {"1", "start"}},
        ArgumentsCase{
            "onoffall", "stop", "Action", "a,b", {"4", "onoffall", "stop", "Action", "a,b"}},
        ArgumentsCase{"a", nullptr, "c", "d", {"1", "a"}},  // nothing after the first null
        // No shell sees the arguments: blanks, quotes and metacharacters arrive as they are.
        ArgumentsCase{"two words",
                      "$(touch x); rm -rf y",
                      "'q' \"d\"",
                      "*",
                      {"4", "two words", "$(touch x); rm -rf y", "'q' \"d\"", "*"}},
        ArgumentsCase{"", "", nullptr, nullptr, {"2", "", ""}}));

struct StatusCase {
    const char *name;
    std::string body;  // script body; empty for no program at all
    bool executable;
    int expected;
};

void PrintTo(const StatusCase &c, std::ostream *out) { *out << c.name; }

class ExecStatusTest : public ExecTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(ExecStatusTest, ReturnsTheExitStatusOrMinusOne) {
    const StatusCase &c = GetParam();
    const std::string program = root().Path("hooks/program");
    // With an empty body nothing is written, so the program's path leads nowhere.
    if (!c.body.empty()) {
        if (c.executable) {
            root().WriteScript("hooks/program", c.body);
        } else {
            // The text is a complete script with its interpreter line, which leaves the lack of
            // execute permission as the reason for the failure.
            root().WriteFile("hooks/program", "#!/bin/sh\n" + c.body);
        }
    }
    EXPECT_EQ(TLIBCExec(program.c_str(), nullptr, nullptr, nullptr, nullptr), c.expected);
    // A program killed by a signal, one that may not be executed and one that is missing all give
    // -1 and this same error code.
    if (c.expected == -1) {
        EXPECT_EQ(TLIBCErrGet(), 0x0D05);
    }
}

// An exit status of 255 must come back as 255. Narrowed to a signed byte it would read as -1 and
// look like a program that never ran or was killed.
INSTANTIATE_TEST_SUITE_P(Cases, ExecStatusTest,
                         testing::Values(StatusCase{"Success", "exit 0\n", true, 0},
                                         StatusCase{"Failure", "exit 3\n", true, 3},
                                         StatusCase{"HighStatus", "exit 255\n", true, 255},
                                         StatusCase{"KilledBySignal", "kill -KILL $$\n", true, -1},
                                         StatusCase{"NotExecutable", "exit 0\n", false, -1},
                                         StatusCase{"Missing", "", false, -1}),
                         [](const testing::TestParamInfo<StatusCase> &param) {
                             return param.param.name;
                         });

// How a caller may have SIGCHLD set up; none of them may hide the exit
// status of a program the platform runs for it.
struct ChildSignalCase {
    const char *name;
    void (*handler)(int);
    int flags;
};

// Takes the exit status of whichever child has ended, so code that waits for its own child
// afterwards finds nothing left. It loops because several ended children can be reported by one
// signal, and WNOHANG keeps it from blocking while others still run. errno is put back because the
// handler can interrupt code that is about to read it.
void ReapEveryChild(int) {
    const int saved = errno;
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    errno = saved;
}

void PrintTo(const ChildSignalCase &c, std::ostream *out) { *out << c.name; }

class ChildSignalTest : public StandinTest, public testing::WithParamInterface<ChildSignalCase> {
protected:
    // The disposition of SIGCHLD belongs to the whole process, so the previous one is kept here
    // and restored in TearDown. Otherwise the tests that follow would run under this case's
    // setting.
    void SetUp() override {
        struct sigaction wanted {};
        wanted.sa_handler = GetParam().handler;
        wanted.sa_flags = GetParam().flags;
        ASSERT_EQ(sigaction(SIGCHLD, &wanted, &saved_), 0);
    }
    void TearDown() override { sigaction(SIGCHLD, &saved_, nullptr); }

private:
    struct sigaction saved_ {};
};

// Goes through each way of running a program: directly, as a hook, as an init job and as part of a
// pause. The pause hook appears twice in the log, first from the direct call with action 5 and
// then from pausing the service, with the job's restart between them. The status of 8 shows that
// the pause itself was completed.
TEST_P(ChildSignalTest, EveryProgramRunReportsItsExitStatus) {
    root().WriteScript("exit3", "exit 3\n");
    root().WriteRecordingScript("hooks/pause", "hook");
    root().WriteRecordingScript("initjobs/job", "job");
    root().WriteService("svc", "[service]\nstatus = 1\n[hooks]\npause = hooks/pause\n");

    EXPECT_EQ(TLIBCExec(root().Path("exit3").c_str(), nullptr, nullptr, nullptr, nullptr), 3);
    EXPECT_EQ(ServiceRunHookByAction("hooks/pause", 5), 0);
    ListOwner jobs(MakeList({"job"}));
    EXPECT_EQ(ServicecfgInitJobRestart(jobs.get(), 0), 0);
    EXPECT_EQ(TLIBServicePause("svc"), 0);
    int status = 0;
    EXPECT_EQ(TLIBServiceStatusGet("svc", &status), 0);
    EXPECT_EQ(status, 8);
    EXPECT_EQ(root().RunLog(), (Lines{"hook pause", "job restart", "hook pause"}));
}

// With SIG_IGN or SA_NOCLDWAIT the kernel keeps no status for ended children, so a plain waitpid
// would fail with ECHILD. With the handler, the status may be gone before the waiting code asks
// for it. SA_RESTART lets restartable system calls interrupted by the handler carry on.
INSTANTIATE_TEST_SUITE_P(
    Dispositions, ChildSignalTest,
    testing::Values(ChildSignalCase{"Default", SIG_DFL, 0}, ChildSignalCase{"Ignored", SIG_IGN, 0},
                    ChildSignalCase{"NoChildWait", SIG_DFL, SA_NOCLDWAIT},
                    ChildSignalCase{"ReapedByAHandler", ReapEveryChild, SA_RESTART}),
    [](const testing::TestParamInfo<ChildSignalCase> &param) {
        return std::string(param.param.name);
    });

// A null or empty program is refused as a bad parameter, which keeps it apart from the 0x0D05 of a
// named program that cannot be run.
TEST(ExecRefusalTest, NullOrEmptyProgramFails) {
    EXPECT_EQ(TLIBCExec(nullptr, "a", nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(TLIBCExec("", nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), ERR_BAD_PARAMETERS);
}

}  // namespace
