// The names offered for a mistyped service: each kind of slip finds the
// name meant, a name too far away finds none, and names equally near are
// all offered in the message and in the JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_run.h"

namespace {

// Runs the tool's show command on names that are not registered and compares the whole error line.
// The fixture first registers five names, some of them close to each other, so that one typed word
// can have several equally good answers. Each case then gives TypoTest the word to type and the
// words expected after it. A further test asks for the same in JSON, where the offered names also
// stand in a list of their own.
struct TypoCase {
    const char *label;
    const char *typed;
    // Starts with the semicolon that follows the quoted name and brings its own end mark, '?' or
    // '.', since the test adds only " Nothing was done." after it.
    std::string offered;  // the message's words after the unknown name
};

void PrintTo(const TypoCase &given, std::ostream *out) { *out << given.label; }

class SuggestionTest : public clitest::DemoRootTest {
protected:
    void SetUp() override {
        DemoRootTest::SetUp();
        std::vector<std::pair<std::string, std::string>> services;
        for (const char *name : {"netshare", "photoalbum", "alpha1", "alpha2", "alphabet"}) {
            services.emplace_back(name, clitest::ServiceText("1", {}));
        }
        UseServices(services);
    }
};

class TypoTest : public SuggestionTest, public testing::WithParamInterface<TypoCase> {};

TEST_P(TypoTest, TheMessageOffersTheNearNames) {
    const clitest::ToolResult result = Run({"show", GetParam().typed});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "teskservice: show: the registry has no service '" +
                              std::string(GetParam().typed) + "'" + GetParam().offered +
                              " Nothing was done.\n");
}

const std::string kNone = "; run 'teskservice list' to see the registered services.";

// 'photo' is five letters short of 'photoalbum' and still finds it, while 'netxxxre', with three
// letters replaced, finds nothing: the start of a name counts as near. So 'alpha' is offered
// 'alphabet' too, but 'alpha9' only the two names that differ from it in one letter.
INSTANTIATE_TEST_SUITE_P(
    Typos, TypoTest,
    testing::Values(TypoCase{"letter_added", "netsharre", "; did you mean 'netshare'?"},
                    TypoCase{"letter_left_out", "netshre", "; did you mean 'netshare'?"},
                    TypoCase{"letter_replaced", "netshaze", "; did you mean 'netshare'?"},
                    TypoCase{"letters_swapped", "netshrae", "; did you mean 'netshare'?"},
                    TypoCase{"three_letters_off", "netxxxre", kNone},
                    TypoCase{"nothing_alike", "beta1", kNone},
                    TypoCase{"start_of_a_longer_name", "photo", "; did you mean 'photoalbum'?"},
                    TypoCase{"two_equally_near", "alpha9", "; did you mean 'alpha1' or 'alpha2'?"},
                    TypoCase{"three_equally_near", "alpha",
                             "; did you mean 'alpha1', 'alpha2' or 'alphabet'?"}),
    [](const testing::TestParamInfo<TypoCase> &param) { return param.param.label; });

TEST_F(SuggestionTest, TheJsonErrorListsWhatTheMessageOffers) {
    EXPECT_EQ(Run({"--json", "show", "alpha9"}).out,
              R"({"format_version": 1, "ok": false, "command": "show", "status": 1, )"
              R"("result": null, "warnings": [], )"
              R"("error": {"kind": "unknown-service", "message": "show: the registry has no )"
              R"(service 'alpha9'; did you mean 'alpha1' or 'alpha2'? Nothing was done.", )"
              R"("code": null, "location": null, "suggestions": ["alpha1", "alpha2"]}})"
              "\n");
    // The two closing braces end the error and the whole object, so the match shows a list that is
    // present but empty.
    EXPECT_NE(Run({"--json", "show", "beta1"}).out.find(R"("suggestions": []}})"),
              std::string::npos);
}

}  // namespace
