/*
 * Writes a finished Report in one of two forms. The plain form sends the raw text and the lines to
 * standard output, then the warnings and the problem to standard error. The JSON form writes those
 * words first and then a single object. Both go through PrintWords, so standard error is worded
 * alike in either form. The report is used up by printing, so callers must take what they still
 * need beforehand.
 */
#include "run/report_print.h"

#include <iostream>
#include <utility>

#include "output/log_copy.h"
#include "output/platform_words.h"
#include "output/streamed_output.h"

namespace teskcli {

namespace {

// The JSON's shape: raised when a member changes meaning or goes away.
constexpr int kFormatVersion = 1;

// These words become the JSON's error kind, so changing one changes what its readers have to
// match. The switch has no default, which lets a compiler warn about a kind without a word; the
// last return serves values outside the enum.
const char *KindWord(ProblemKind kind) {
    switch (kind) {
    case ProblemKind::Usage:
        return "usage";
    case ProblemKind::UnknownService:
        return "unknown-service";
    case ProblemKind::UnknownName:
        return "unknown-name";
    case ProblemKind::Registry:
        return "registry";
    case ProblemKind::Library:
        return "library";
    case ProblemKind::Findings:
        return "findings";
    case ProblemKind::Unavailable:
        return "unavailable";
    case ProblemKind::Steps:
        return "steps";
    case ProblemKind::Unreadable:
        return "unreadable";
    case ProblemKind::Interrupted:
        return "interrupted";
    case ProblemKind::OptionAsValue:
        return "option-as-value";
    case ProblemKind::LockHeld:
        return "lock-held";
    }
    return "library";
}

// The tool's own words on standard error, after what it printed: on a
// terminal the closing line (check's summary, a failure) is the last one.
void PrintWords(const Report &report, const GlobalOptions &globals) {
    std::cout.flush();
    FlushLogCopy();
    for (const Warning &warning : report.warnings) {
        std::cerr << "teskservice: warning: " << warning.message << '\n';
    }
    if (report.problem) {
        std::cerr << "teskservice: " << report.problem->message;
        // Needs both --verbose and a recorded platform error; the location means nothing without
        // the error.
        if (globals.verbose && report.platformError) {
            std::cerr << " [platform error " << HexCode(*report.platformError) << " at "
                      << report.location << "]";
        }
        std::cerr << '\n';
    }
}

}  // namespace

void Print(Report &&report, const GlobalOptions &globals) {
    if (!globals.json) {
        StreamedOutput text;
        // The raw text is written as it is, with no newline added, while every line gets its own.
        text += report.raw;
        for (const std::string &line : report.lines) {
            text += line;
            text += '\n';
        }
        // Finished before PrintWords, so that the closing words come after the text.
        text.Finish();
        PrintWords(report, globals);
        return;
    }
    PrintWords(report, globals);
    // Stays null when there is no problem, so the "error" member is present either way.
    Json error;
    if (report.problem) {
        // Code and location are null together when no platform error was recorded.
        error = Json::Object()
                    .Set("kind", KindWord(report.problem->kind))
                    .Set("message", report.problem->message)
                    .Set("code", report.platformError ? Json(*report.platformError) : Json())
                    .Set("location", report.platformError ? Json(report.location) : Json());
        // For these two kinds the member is there even when the list is empty.
        if (report.problem->kind == ProblemKind::UnknownService ||
            report.problem->kind == ProblemKind::UnknownName) {
            error.Set("suggestions", Json(report.suggestions));
        }
    }
    // Starts as an empty array, so a run without warnings prints an array and not null.
    Json warnings = Json(Json::Array{});
    for (const Warning &warning : report.warnings) {
        warnings.Push(Json::Object().Set("code", warning.code).Set("message", warning.message));
    }
    StreamedOutput document;
    // "ok" follows the status, not the presence of a problem: a dry run that ends with 5 is not
    // ok.
    document += Json::Object()
                    .Set("format_version", kFormatVersion)
                    .Set("ok", report.status == kExitDone)
                    .Set("command", report.command.empty() ? Json() : Json(report.command))
                    .Set("status", report.status)
                    .Set("result", std::move(report.result))
                    .Set("warnings", warnings)
                    .Set("error", error)
                    .Dump();
    document += '\n';
    document.Finish();
}

}  // namespace teskcli
