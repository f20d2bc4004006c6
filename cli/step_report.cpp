#include "step_report.h"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "command_set.h"
#include "output.h"
#include "step_words.h"
#include "teskcore.h"

namespace teskcli {

namespace {

struct ErrorWords {
    int code;
    const char *words;
};

// The contract's two codes and the stand-in's own (0x0D01 to 0x0D09).
constexpr ErrorWords kErrorWords[] = {
    {ERR_BAD_PARAMETERS, "the platform refused an argument"},
    {ERR_SERVICE_LOOP, "the services depend on each other in a loop"},
    {0x0D01, "the platform ran out of memory"},
    {0x0D02, "the platform knows no such service"},
    {0x0D03, "the platform could not read or write a file"},
    {0x0D04, "the platform found a malformed file"},
    {0x0D05, "a program or hook that the platform ran failed"},
    {0x0D06, "a file or program that the platform needs is missing"},
    {0x0D07, "the file system has no space left"},
    {0x0D08, "a lock was not in the state the platform expected"},
    {0x0D09, "the platform failed inside"},
};

std::string Hex(int code) {
    std::ostringstream text;
    text << "0x" << std::hex << std::uppercase << std::setw(4) << std::setfill('0') << code;
    return text.str();
}

std::vector<const Step *> FailedSteps(const std::vector<Step> &steps) {
    std::vector<const Step *> failed;
    for (const Step &step : steps) {
        if (StepFailed(step)) {
            failed.push_back(&step);
        }
    }
    return failed;
}

std::string JsonStrings(const std::vector<std::string> &texts) {
    std::string json = "[";
    for (const std::string &text : texts) {
        json += (json.size() > 1 ? ", " : "") + JsonString(text);
    }
    return json + "]";
}

std::string StepJson(const Step &step) {
    const std::string service = StepService(step);
    std::string json = "{\"step\": " + JsonString(StepWords(step)) +
                       ", \"call\": " + JsonString(RuleOf(step.call).symbol) +
                       ", \"arguments\": " + JsonStrings(step.arguments) +
                       ", \"service\": " + (service.empty() ? "null" : JsonString(service));
    if (!step.forwarded) {
        return json + "}";
    }
    json += ", \"result\": " + std::to_string(step.result);
    json += std::string(", \"failed\": ") + (StepFailed(step) ? "true" : "false");
    if (StepFailed(step)) {
        json += ", \"error\": {\"code\": " + std::to_string(step.error.code) +
                ", \"file\": " + JsonString(step.error.file) +
                ", \"line\": " + std::to_string(step.error.line) +
                ", \"message\": " + JsonString(PlatformErrorWords(step.error)) + "}";
    }
    return json + "}";
}

std::string StepsJson(const std::vector<const Step *> &steps) {
    std::string json = "[";
    for (const Step *step : steps) {
        json += (json.size() > 1 ? ", " : "") + StepJson(*step);
    }
    return json + "]";
}

std::string CountOf(std::size_t count, const char *one, const char *many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

void PrintPlan(const ChangeReport &report) {
    std::cout << report.command << " would take "
              << CountOf(report.steps.size(), "step", "steps") << " on "
              << CountOf(ServicesOf(report.steps).size(), "service", "services")
              << "; the plan assumes that every step succeeds:\n";
    int number = 0;
    for (const Step &step : report.steps) {
        std::cout << std::setw(4) << ++number << ". " << StepWords(step) << '\n';
    }
}

void PrintOutcome(const ChangeReport &report) {
    if (!report.watched) {
        std::cout << report.command
                  << " done; its steps could not be followed (this build of the tool does not "
                     "see the library's platform calls)\n";
        return;
    }
    if (report.steps.empty()) {
        if (report.result == 0) {
            std::cout << report.command << " changed nothing: the library took no step\n";
        }
        return;
    }
    const std::vector<const Step *> failed = FailedSteps(report.steps);
    std::cout << report.command << " took " << CountOf(report.steps.size(), "step", "steps")
              << " on " << CountOf(ServicesOf(report.steps).size(), "service", "services");
    if (failed.empty()) {
        std::cout << ", all succeeded\n";
    } else {
        std::cout << ", " << failed.size() << " failed:\n";
    }
    for (const Step *step : failed) {
        const std::string service = StepService(*step);
        std::cout << "  " << StepWords(*step) << " failed"
                  << (service.empty() ? "" : " for service " + service) << ": "
                  << PlatformErrorWords(step->error) << '\n';
    }
    if (!report.stopped.empty()) {
        std::cout << "Stopped now:";
        for (const std::string &service : report.stopped) {
            std::cout << ' ' << service;
        }
        std::cout << " (start them with their own controls; permitting a share does not)\n";
    }
}

}  // namespace

std::string PlatformErrorWords(const PlatformError &error) {
    const auto *known = std::find_if(std::begin(kErrorWords), std::end(kErrorWords),
                                     [&error](const ErrorWords &e) { return e.code == error.code; });
    std::string words = known != std::end(kErrorWords)
                            ? known->words
                            : error.code == 0 ? "the platform recorded no error"
                                              : "the platform reported an error";
    if (error.code != 0) {
        words += " (" + Hex(error.code) + " at " + error.file + ":" + std::to_string(error.line) +
                 ")";
    }
    return words;
}

std::vector<std::string> ServicesOf(const std::vector<Step> &steps) {
    std::vector<std::string> services;
    for (const Step &step : steps) {
        const std::string service = StepService(step);
        if (!service.empty() &&
            std::find(services.begin(), services.end(), service) == services.end()) {
            services.push_back(service);
        }
    }
    return services;
}

int ReportStatus(const ChangeReport &report) {
    if (report.result != 0) {
        return ExitStatus(report.command, false, report.result);
    }
    return FailedSteps(report.steps).empty() ? 0 : kStepFailedStatus;
}

void PrintReport(const ChangeReport &report) {
    if (report.planned) {
        PrintPlan(report);
    } else {
        PrintOutcome(report);
    }
}

std::string ReportJsonFields(const ChangeReport &report) {
    std::vector<const Step *> all;
    for (const Step &step : report.steps) {
        all.push_back(&step);
    }
    std::string json = "\"result\": " + std::to_string(report.result) +
                       ", \"dry_run\": " + (report.planned ? "true" : "false") +
                       ", \"steps_followed\": " + (report.watched ? "true" : "false") +
                       ", \"steps\": " + StepsJson(all);
    if (!report.planned) {
        json += ", \"failed\": " + StepsJson(FailedSteps(report.steps)) +
                ", \"stopped\": " + JsonStrings(report.stopped);
    }
    return json;
}

}  // namespace teskcli
