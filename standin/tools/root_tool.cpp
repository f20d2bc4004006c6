#include "root_tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <tuple>
#include <variant>

#include "parsers.h"
#include "standin_internal.h"

namespace tesk::standin::tool {
namespace fs = std::filesystem;

namespace {

// A file with more faults than this is cut short: the rest is noise.
constexpr int kMaxProblemsPerFile = 20;

constexpr std::string_view kSystemService =
    "# The platform itself: pause-all and resume-all leave it out.\n"
    "[service]\n"
    "status = 1\n"
    "\n"
    "[attributes]\n"
    "is_application = no\n";

constexpr std::string_view kSettingsTemplate =
    "# Setting groups, e.g. the services that pause-all leaves running:\n"
    "# [maintenance]\n"
    "# skip-action-service = webadmin\n"
    "[platform]\n"
    "ormix = no\n";

constexpr std::string_view kVolumesTemplate = "# mount path = file-system UUID\n";
constexpr std::string_view kSharesTemplate = "# share name = share path\n";

// The stand-in's helpers read the root from TESK_ROOT: it names ROOT while
// the tool works on it, and is put back afterwards.
class RootScope {
public:
    explicit RootScope(const fs::path &root) {
        // The old value is copied into a string because the pointer from getenv need not stay
        // valid once setenv has run.
        if (const char *before = std::getenv("TESK_ROOT")) {
            before_ = before;
        }
        // NOLINTNEXTLINE(concurrency-mt-unsafe): the tool's one thread
        setenv("TESK_ROOT", fs::absolute(root).c_str(), 1);
    }
    ~RootScope() {
        // An unset variable and an empty one are kept apart: only a variable that was set before
        // is written back, otherwise it is removed again.
        if (before_) {
            // NOLINTNEXTLINE(concurrency-mt-unsafe): the tool's one thread
            setenv("TESK_ROOT", before_->c_str(), 1);
        } else {
            // NOLINTNEXTLINE(concurrency-mt-unsafe): the tool's one thread
            unsetenv("TESK_ROOT");
        }
    }
    // A copy would put the variable back a second time, possibly while another scope still relies
    // on it.
    RootScope(const RootScope &) = delete;
    RootScope &operator=(const RootScope &) = delete;

private:
    std::optional<std::string> before_;
};

// Why the stand-in refused or could not use a name of the folder, from the
// error it recorded: what the file is, or its size against the limit.
std::string RefusalWords(const Folder &folder, std::string_view name, off_t limit) {
    struct stat status {};
    // The file is looked at anew, after the refusal, and may be gone by now. The branches below
    // then fall back to "not a regular file" or a size of 0 and leave the unfilled status alone.
    const bool there = StatInFolder(folder, name, status);
    switch (TLIBCErrGet()) {
    case kErrNotRegularFile:
        return std::string("it is ") +
               (there ? FileKindWords(status.st_mode) : "not a regular file") +
               ", which the stand-in refuses: every call that reads it fails";
    case kErrFileTooLarge:
        return std::to_string(there ? status.st_size : 0) +
               " bytes is more than the stand-in's limit of " + std::to_string(limit) +
               " bytes for this file: every call that reads it fails";
    default:
        return "cannot be read";
    }
}

// Reads a file of the root as the stand-in reads it: no link followed, no
// FIFO waited on, nothing over the limit; a refusal is a problem.
std::optional<std::string> ReadAsTheStandin(const std::string &file, off_t limit,
                                            std::vector<Problem> &problems) {
    FileText text = ReadRootFile(file, limit);
    if (text.outcome == ReadOutcome::kRead) {
        return std::move(text.text);
    }
    // An outcome other than kRead and kFailed adds no problem; the caller just gets no text to
    // check.
    if (text.outcome == ReadOutcome::kFailed) {
        // For "services/web" the folder is "services" and the name "web". For "settings.conf"
        // there is no slash: the folder part is empty, meaning the root itself, and slash + 1
        // wraps from npos to 0, so that substr yields the whole name.
        const std::size_t slash = file.rfind('/');
        const std::string folderPart = slash == std::string::npos ? "" : file.substr(0, slash);
        const std::optional<Folder> folder = Folder::OfRoot(folderPart);
        problems.push_back({file, 0,
                            folder ? RefusalWords(*folder, file.substr(slash + 1), limit)
                                   : "its folder cannot be opened"});
    }
    return std::nullopt;
}

// Writes a new file of a folder of the root as the stand-in writes its files:
// under the file's write lock, through a temporary file of a fixed-length
// name, synced and renamed into place, with no link followed.
std::string WriteNewFile(std::string_view folderName, const std::string &name,
                         std::string_view text, off_t limit) {
    const std::string shown = folderName.empty() ? name : std::string(folderName) + "/" + name;
    const std::optional<Folder> folder = Folder::OfRoot(folderName);
    if (!folder) {
        return "cannot open the folder of " + shown + " without following a link";
    }
    // Taken before the test for an existing file and held until the function returns, so that
    // another writer that honours the lock cannot create the name between the test and the
    // replacement.
    const std::optional<FileLock> lock = FileLock::Acquire(*folder, name);
    if (!lock) {
        return "cannot take the write lock of " + folder->PathOf(name);
    }
    struct stat status {};
    // ENOENT is the one answer that proves the name free. After any other stat error the file may
    // exist, so the write is refused. errno has to be read straight after the call, before
    // something else changes it.
    if (StatInFolder(*folder, name, status) || errno != ENOENT) {
        return folder->PathOf(name) + " exists already or cannot be made";
    }
    if (!ReplaceFileAtomically(*folder, name, text, limit)) {
        return "cannot write " + folder->PathOf(name) + ": " + RefusalWords(*folder, name, limit);
    }
    return "";
}

// Element i is line i + 1 of the file, which FaultsOf relies on to find a faulty line. A newline
// at the very end adds no empty element.
std::vector<std::string> SplitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Cleared lines are written as blank lines, so the line numbers of later faults still match the
// original file. The result ends in a newline even when the original did not.
std::string JoinLines(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

// Looks only for '[' as the first character after blanks, with no test for the closing bracket,
// because DropLine must also recognise a header that is malformed.
bool IsSectionHeader(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    return first != std::string_view::npos && line[first] == '[';
}

// Takes a faulty line out of the text; a faulty section header takes its
// body with it, so that its entries are not reported again under the
// section before.
void DropLine(std::vector<std::string> &lines, std::size_t index) {
    const bool header = IsSectionHeader(lines[index]);
    lines[index].clear();
    for (std::size_t next = index + 1; header && next < lines.size(); ++next) {
        if (IsSectionHeader(lines[next])) {
            break;
        }
        lines[next].clear();
    }
}

using Checker = std::function<std::optional<ParseError>(std::string_view)>;

// Wraps a parser whose result is a variant with ParseError as one alternative, and throws the
// parsed value away. Parsers with different result types thereby share one type and fit into the
// one table of ValidateRoot.
template <typename Parse>
Checker CheckerOf(Parse parse) {
    return [parse](std::string_view text) -> std::optional<ParseError> {
        auto parsed = parse(text);
        if (const ParseError *error = std::get_if<ParseError>(&parsed)) {
            return *error;
        }
        return std::nullopt;
    };
}

// The faults of one file in line order (the parsers find some only after
// the whole file, an unknown section say).
std::vector<Problem> FaultsOf(const std::string &file, const std::string &text,
                              const Checker &check) {
    std::vector<Problem> faults;
    std::vector<std::string> lines = SplitLines(text);
    std::string current = text;
    for (int round = 0; round < kMaxProblemsPerFile; ++round) {
        std::optional<ParseError> error = check(current);
        if (!error) {
            break;
        }
        faults.push_back({file, error->line, error->message});
        const auto index = static_cast<std::size_t>(error->line - 1);
        if (error->line < 1 || index >= lines.size() || lines[index].empty()) {
            break;
        }
        DropLine(lines, index);
        current = JoinLines(lines);
        // Reached when the twentieth fault has been recorded. Whether another follows is not
        // tested, hence "may".
        if (round + 1 == kMaxProblemsPerFile) {
            faults.push_back({file, 0, "more faults may follow; mend these first"});
        }
    }
    std::stable_sort(faults.begin(), faults.end(),
                     [](const Problem &a, const Problem &b) { return a.line < b.line; });
    return faults;
}

void CheckText(const std::string &file, const std::string &text, const Checker &check,
               std::vector<Problem> &problems) {
    std::vector<Problem> faults = FaultsOf(file, text, check);
    problems.insert(problems.end(), faults.begin(), faults.end());
}

void CheckFile(const std::string &file, off_t limit, const Checker &check,
               std::vector<Problem> &problems) {
    if (const std::optional<std::string> text = ReadAsTheStandin(file, limit, problems)) {
        CheckText(file, *text, check, problems);
    }
}

// The entries of a folder, sorted, without the stand-in's own dot files.
std::vector<std::string> FolderNames(const fs::path &folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error argument a folder that cannot be opened gives an empty range instead of an
    // exception, so the caller sees no names.
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (name.front() != '.') {
            names.push_back(std::move(name));
        }
    }
    // Directory order is unspecified; sorting makes the report the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

void CheckServices(const fs::path &root, std::vector<Problem> &problems) {
    // Resolved through TESK_ROOT, so the caller must hold a RootScope for the same root as the
    // path passed in. The message below depends on the errno this call leaves, so nothing may come
    // between them.
    const std::optional<Folder> services = Folder::OfRoot("services");
    if (!services) {
        problems.push_back({"services/", 0,
                            errno == ENOENT
                                ? "missing: every call of the stand-in needs the folder"
                                : "not a folder the stand-in opens (a link, or not a folder): "
                                  "every call of the stand-in fails"});
        return;
    }
    for (const std::string &name : FolderNames(root / "services")) {
        const std::string file = "services/" + name;
        struct stat status {};
        // The name is tested first, so that a refused one is reported once and not opened. If the
        // stat fails, the file goes on to CheckFile, whose read decides what is reported.
        if (!IsSafeName(name)) {
            problems.push_back({file, 0, "a service name the stand-in refuses"});
        } else if (StatInFolder(*services, name, status) && !S_ISREG(status.st_mode)) {
            problems.push_back({file, 0,
                                std::string("it is ") + FileKindWords(status.st_mode) +
                                    ", not a regular file: listings leave it out and every call "
                                    "naming it fails"});
        } else {
            CheckFile(file, kServiceFileLimit, CheckerOf(ParseServiceFile), problems);
        }
    }
}

void CheckInitJobs(const fs::path &root, std::vector<Problem> &problems) {
    std::error_code error;
    // A root without this folder is no fault; it simply has no jobs to check.
    if (!fs::is_directory(root / "initjobs", error)) {
        return;
    }
    for (const std::string &name : FolderNames(root / "initjobs")) {
        // Unlike a service file, a job is not parsed. It must be a regular file, and
        // is_regular_file follows links, so a link to a program passes. access then asks whether
        // the user running the tool may execute it.
        const std::string file = "initjobs/" + name;
        if (!IsSafeName(name)) {
            problems.push_back({file, 0, "a job name the stand-in refuses"});
        } else if (!fs::is_regular_file(root / file, error) ||
                   access((root / file).c_str(), X_OK) != 0) {
            problems.push_back({file, 0, "not an executable file: the job cannot run"});
        }
    }
}

// Empty when every entry reads back as itself, otherwise the first that
// does not.
std::string AddList(std::string &text, const char *section,
                    const std::vector<std::string> &entries) {
    // An empty list leaves out the section header too, so the file holds only sections with
    // entries. AddPairs does the same.
    if (entries.empty()) {
        return "";
    }
    text += std::string("\n[") + section + "]\n";
    for (const std::string &entry : entries) {
        // On a refusal the text already holds the header and the earlier entries, so the caller
        // must discard it.
        if (!IsStorableListEntry(entry)) {
            return "the [" + std::string(section) + "] entry '" + Printable(entry) +
                   "' would not read back as itself (empty, blank at an end, control " +
                   "character, or beginning with '#' or '[')";
        }
        text += entry + "\n";
    }
    return "";
}

bool HoldsControlCharacter(std::string_view text) {
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would be
    // negative there and count as control characters.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; });
}

bool HasBlankAtAnEnd(std::string_view text) {
    return !text.empty() && (std::string_view(" \t").find(text.front()) != std::string_view::npos ||
                             std::string_view(" \t").find(text.back()) != std::string_view::npos);
}

// "key=value" as the file's "key = value"; empty on success, otherwise why.
std::string AddPairs(std::string &text, const char *section,
                     const std::vector<std::string> &pairs) {
    if (pairs.empty()) {
        return "";
    }
    text += std::string("\n[") + section + "]\n";
    for (const std::string &pair : pairs) {
        // Only the first '=' separates, so a value may hold more of them: "a=b=c" is written as "a
        // = b=c".
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos) {
            return "'" + pair + "' in [" + section + "] is not given as name=value";
        }
        const std::string key = pair.substr(0, equals);
        const std::string value = pair.substr(equals + 1);
        if (HoldsControlCharacter(pair)) {
            return "'" + Printable(pair) + "' in [" + section +
                   "] holds a newline or another control character, which would break its "
                   "line of the file (or add lines of its own)";
        }
        // Blanks next to the '=' count as well: "a = b" splits into "a " and " b" and is refused,
        // while "a=b c" passes. An empty name is not caught here; AddService leaves that to its
        // parse of the finished text.
        if (HasBlankAtAnEnd(key) || HasBlankAtAnEnd(value)) {
            return "'" + pair + "' in [" + section +
                   "] would not read back as given: blanks at either end of a name or " +
                   "value are dropped";
        }
        text.append(key).append(" = ").append(value).append("\n");
    }
    return "";
}

}  // namespace

std::string Describe(const Problem &problem) {
    return problem.file + ":" + std::to_string(problem.line) + ": " + problem.message;
}

std::string InitRoot(const fs::path &root) {
    std::error_code error;
    // When is_empty itself fails it returns false, so a folder that cannot be looked into is
    // refused like a full one.
    if (fs::exists(root, error) && !fs::is_empty(root, error)) {
        return root.string() + " is not empty; a new root is made only in an empty folder";
    }
    fs::create_directories(root, error);
    if (error) {
        return "cannot make " + root.string() + ": " + error.message();
    }
    const RootScope scope(root);
    // Needs both steps before it: the folder must exist to be opened, and TESK_ROOT must name it.
    // The subfolders are then made relative to this open folder and not by path.
    const std::optional<Folder> made = Folder::OfRoot("");
    for (const char *folder : {"services", "initjobs", "hooks"}) {
        if (!made || mkdirat(made->fd(), folder, 0755) != 0) {
            return "cannot make " + (root / folder).string() + ": " +
                   std::error_code(errno, std::generic_category()).message();
        }
    }
    // Written after the folders, since the "system" file goes into services/. An empty folder name
    // stands for the root itself.
    const std::tuple<const char *, const char *, std::string_view> files[] = {
        {"services", "system", kSystemService},
        {"", "settings.conf", kSettingsTemplate},
        {"", "volumes.conf", kVolumesTemplate},
        {"", "shares.conf", kSharesTemplate},
    };
    for (const auto &[folder, name, text] : files) {
        if (std::string failure = WriteNewFile(folder, name, text, kTableFileLimit);
            !failure.empty()) {
            return failure;
        }
    }
    return "";
}

std::string AddService(const fs::path &root, const ServiceSpec &service) {
    // Comes first because the name becomes part of a path: one with a '/' could lead out of
    // services/.
    if (!IsSafeName(service.name)) {
        return "'" + service.name + "' cannot be a service name (1 to 255 bytes, no '/', no " +
               "control character, not beginning with '.')";
    }
    std::error_code error;
    if (!fs::is_directory(root / "services", error)) {
        return (root / "services").string() + " is missing; make the root with init first";
    }
    const RootScope scope(root);
    std::string text = "[service]\n";
    text += std::string("supported = ") + (service.supported ? "yes" : "no") + "\n";
    text += "status = " + std::to_string(service.status) + "\n";
    // All six calls run, left to right, before the first result is looked at. The sections thus
    // land in the text in this order, and when several lists are bad the first one is reported.
    // For status 3 and the attribute a=b the text is "[service]", "supported = yes", "status = 3",
    // a blank line, "[attributes]", "a = b".
    for (const std::string &failure :
         {AddPairs(text, "attributes", service.attributes), AddPairs(text, "hooks", service.hooks),
          AddList(text, "upstart_job", service.jobs), AddList(text, "share", service.shares),
          AddList(text, "volume", service.volumes), AddList(text, "depend", service.depends)}) {
        if (!failure.empty()) {
            return failure + "; nothing was written";
        }
    }

    // Catches what the tests of single entries cannot see, such as a name the parser does not
    // accept in its section. The line in the message counts within the composed text, as no file
    // exists yet.
    std::vector<Problem> problems;
    CheckText("services/" + service.name, text, CheckerOf(ParseServiceFile), problems);
    if (!problems.empty()) {
        return "the service file would not read back (" + Describe(problems.front()) +
               "); nothing was written";
    }
    return WriteNewFile("services", service.name, text, kServiceFileLimit);
}

std::vector<Problem> ValidateRoot(const fs::path &root) {
    // Must come before the checks and outlive them, as they open folders and files through
    // TESK_ROOT.
    const RootScope scope(root);
    std::vector<Problem> problems;
    CheckServices(root, problems);
    const std::pair<const char *, Checker> tables[] = {
        {"settings.conf", CheckerOf(ParseSettings)},
        {"volumes.conf", CheckerOf(ParseVolumes)},
        {"shares.conf", CheckerOf(ParseShares)},
        {"fixed-paths/usr/tesk/etc/service_volume.map", CheckerOf(ParseKeyValue)},
        {"fixed-paths/usr/tesk/etc/package_volume.map", CheckerOf(ParseKeyValue)},
    };
    // A file that is refused or faulty does not end the run; its problems are added and the next
    // one is checked.
    for (const auto &[file, check] : tables) {
        CheckFile(file, kTableFileLimit, check, problems);
    }
    CheckInitJobs(root, problems);
    return problems;
}

}  // namespace tesk::standin::tool
