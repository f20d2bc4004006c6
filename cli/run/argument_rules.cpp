/*
 * Turns argument descriptions into CLI11 options that check and store their values. AddArgument
 * gives each option a callback that stores the text in the Invocation and, where its kind has one,
 * a rule from RuleOf that can refuse it. CheckResources has to run after parsing, because its rule
 * depends on the value of CATEGORY. The callbacks and rules hold references into the Invocation,
 * so its values must stay in place while the parser is in use.
 */
#include "run/argument_rules.h"

#include <filesystem>
#include <functional>
#include <optional>

#include "run/arguments.h"

namespace teskcli {

namespace {

// Follows CLI11's convention that an empty string accepts the value and any other is the reason
// for refusal. The lambda copies the check, so a temporary may be passed in.
CLI::Validator Rule(const std::function<std::string(const std::string &)> &check) {
    return {[check](std::string &text) { return check(text); }, ""};
}

// The rules of a type list and of a keyword keep what they parsed.
CLI::Validator TypesRule(GivenValue &value) {
    return Rule([&value](const std::string &text) {
        std::string error;
        value.types = ParseTypeMask(text, error);
        return error;
    });
}

CLI::Validator KeywordRule(std::span<const Keyword> words, GivenValue &value) {
    return Rule([words, &value](const std::string &text) {
        std::string error;
        // An unknown word stores -1 but also fills error, so the parser refuses it. The span is
        // only a view: the keyword table must outlive the rule.
        value.word = ParseKeyword(text, words, error).value_or(-1);
        return error;
    });
}

std::optional<CLI::Validator> RuleOf(const Argument &argument, GivenValue &value) {
    switch (argument.kind) {
    case ArgumentKind::Service:
    case ArgumentKind::MapName:
    case ArgumentKind::Name:
    case ArgumentKind::Reason:
    case ArgumentKind::HeldReason:
    case ArgumentKind::SettingGroup:
    case ArgumentKind::State:
        return Rule(CheckName);
    case ArgumentKind::ListItem:
        return Rule(CheckListItem);
    case ArgumentKind::Types:
        return TypesRule(value);
    case ArgumentKind::Keyword:
        return KeywordRule(argument.words, value);
    case ArgumentKind::Path:
        return Rule(CheckPath);
    case ArgumentKind::File:
        return AbsolutePathRule();
    case ArgumentKind::Resource:  // checked with its category, after parsing
    case ArgumentKind::HeldResource:
    case ArgumentKind::NewResource:
    case ArgumentKind::Flag:
        return std::nullopt;
    }
    return std::nullopt;
}

std::string HelpOf(const Argument &argument) {
    std::string help = argument.help;
    if (argument.kind == ArgumentKind::Types) {
        help += ": " + TypeNamesText();
    } else if (argument.kind == ArgumentKind::Keyword) {
        help += ": " + KeywordsText(argument.words);
    }
    return help;
}

}  // namespace

CLI::Validator AbsolutePathRule() {
    return Rule([](const std::string &text) {
        // Making a path absolute does not resolve '..', so '../out' typed in /home becomes
        // '/home/../out' and CheckPath refuses it. Only the check sees the absolute form; the
        // option keeps the text as typed.
        return text.empty() ? std::string("is empty")
                            : CheckPath(std::filesystem::absolute(text).string());
    });
}

void AddArgument(CLI::App &app, const Argument &argument, Invocation &given) {
    const std::string name = argument.name;
    if (argument.kind == ArgumentKind::Flag) {
        app.add_flag(name, given.FlagSlot(name), argument.help);
        return;
    }
    GivenValue &value = given.Value(name);
    CLI::Option *option =
        argument.many
            ? app.add_option_function<std::vector<std::string>>(
                  name, [&value](const std::vector<std::string> &texts) { value.texts = texts; },
                  HelpOf(argument))
            : app.add_option_function<std::string>(
                  name, [&value](const std::string &text) { value.texts = {text}; },
                  HelpOf(argument));
    if (argument.required) {
        option->required();
    }
    if (*argument.valueName != '\0') {
        option->type_name(argument.valueName);
    }
    if (std::optional<CLI::Validator> rule = RuleOf(argument, value)) {
        // CLI11 runs the check on each text before the callback above, so refused text is never
        // stored in texts.
        option->check(*rule);
    }
}

void CheckResources(const Command &command, const Invocation &given) {
    if (!given.Given("CATEGORY")) {
        return;
    }
    const bool isVolume = given.Word("CATEGORY") == TLIB_SERVICECFG_VOLUME;
    for (const Argument &argument : command.arguments) {
        if (!IsResource(argument.kind)) {
            continue;
        }
        for (const std::string &value : given.All(argument.name)) {
            // With the category volume, '/mnt/VolumeA' passes as a mount path; with share, the
            // same value fails in CheckName because of its '/'. The first bad value ends the check
            // by throwing.
            if (std::string reason = isVolume ? CheckMountPath(value) : CheckName(value);
                !reason.empty()) {
                throw CLI::ValidationError(argument.name, reason);
            }
        }
    }
}

}  // namespace teskcli
