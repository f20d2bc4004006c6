// Listing by type and the attribute predicates on the stand-in: real service
// files in a temporary root, read afresh at every call.
#include <syslog.h>

#include <filesystem>

#include "standin_root.h"
#include "syslog_capture.h"
#include "teskservice.h"

namespace {

using testing::IsEmpty;

class ListByTypeOnStandinTest : public StandinTest {
protected:
    void SetUp() override {
        teskdouble::ClearCapturedLog();
        Attributes("backup", "is_application = no\nip_sensitive = yes\n");
        Attributes("nfs", "is_file_protocol = yes\nip_sensitive = yes\nis_application = no\n");
        // Without attributes a service counts as an application, and as neither IP sensitive nor a
        // package.
        Attributes("photo", "");
        Attributes("antivirus", "is_package = yes\nip_sensitive = yes\n");
        Attributes("media", "is_application = No\n");
        // Matches the IP-sensitive filter by its attribute but is unsupported, so no expected list
        // holds it.
        root().WriteService("legacy",
                            "[service]\nsupported = no\n[attributes]\nip_sensitive = yes\n");
    }

    // Writes the whole file, so attributes set earlier for the same name are gone unless given
    // again.
    void Attributes(const std::string &name, const std::string &attributes) {
        root().WriteService(name,
                            "[service]\nsupported = yes\nstatus = 1\n[attributes]\n" + attributes);
    }
};

// The result is the length of the whole list, not the number added: "first" plus two applications
// gives 3.
TEST_F(ListByTypeOnStandinTest, ListsApplicationsInTheRegistryOrderAfterTheCallersEntries) {
    ListOwner out(MakeList({"first"}));
    EXPECT_EQ(TESKServiceListByType(SERVICE_TYPE_APP, out.handle()), 3);
    // "media" says "No", which is not "no": still an application.
    EXPECT_EQ(Entries(out.get()), Lines({"first", "media", "photo"}));
}

// "antivirus" is IP sensitive in both calls; without the package bit it is left out, and the count
// goes from 2 to 3 with it.
TEST_F(ListByTypeOnStandinTest, PackagesOnlyWithThePackageBit) {
    ListOwner ipOnly(MakeList({}));
    EXPECT_EQ(TESKServiceListByType(SERVICE_TYPE_IP_SENS, ipOnly.handle()), 2);
    EXPECT_EQ(Entries(ipOnly.get()), Lines({"backup", "nfs"}));

    ListOwner withPackages(MakeList({}));
    EXPECT_EQ(
        TESKServiceListByType(SERVICE_TYPE_IP_SENS | SERVICE_TYPE_PACKAGE, withPackages.handle()),
        3);
    EXPECT_EQ(Entries(withPackages.get()), Lines({"antivirus", "backup", "nfs"}));
}

TEST_F(ListByTypeOnStandinTest, SeesAServiceFileChangedBetweenCalls) {
    EXPECT_EQ(TESKServiceIsFileProtocol("backup"), 0);
    Attributes("backup", "is_application = no\nis_file_protocol = yes\n");
    EXPECT_EQ(TESKServiceIsFileProtocol("backup"), 1);

    ListOwner out(MakeList({}));
    EXPECT_EQ(TESKServiceListByType(SERVICE_TYPE_FILE_PROTOCOL, out.handle()), 2);
    EXPECT_EQ(Entries(out.get()), Lines({"backup", "nfs"}));
}

TEST_F(ListByTypeOnStandinTest, PredicatesReadTheStoredValues) {
    EXPECT_EQ(TESKServiceIsIPSensitive("nfs"), 1);
    EXPECT_EQ(TESKServiceIsApp("nfs"), 0);
    EXPECT_EQ(TESKServiceIsApp("photo"), 1);
    EXPECT_EQ(TESKServiceIsApp("media"), 1);
    EXPECT_EQ(TESKServiceIsPackage("antivirus"), 1);
    // An unknown service gets the attribute's default, which is 1 here and 0 for IP sensitivity,
    // and the lookup logs nothing.
    EXPECT_EQ(TESKServiceIsUserControllable("no-such-service"), 1);
    EXPECT_EQ(TESKServiceIsIPSensitive("no-such-service"), 0);
    EXPECT_THAT(teskdouble::CapturedLog(), IsEmpty());
}

TEST_F(ListByTypeOnStandinTest, ARefusedArgumentIsLoggedAndRecordedInThePlatform) {
    EXPECT_EQ(TESKServiceListByType(SERVICE_TYPE_APP, nullptr), -1);

    const std::vector<teskdouble::LogLine> log = teskdouble::CapturedLog();
    // Must be an assertion that ends the test, since log[0] is read next.
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0].priority, LOG_ERR);
    // The whole text has to match, final newline included; only the source line number may vary.
    EXPECT_THAT(log[0].text,
                testing::MatchesRegex(R"(service_list_by_type\.cpp:[1-9][0-9]* Invaild Argument )"
                                      R"(\(\(\(void \*\)0\) != ppslOutService\)=\[0\])"
                                      "\n"));
    EXPECT_EQ(TLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_STREQ(TLIBCErrorGetFile(), "service_list_by_type.cpp");
    EXPECT_GT(TLIBCErrorGetLine(), 0);
}

// No match is still a success, so the two entries already there give 2, not 0.
TEST(ListByTypeOnStandinRegistryTest, EmptyRegistryKeepsTheCallersCount) {
    StandinRoot root;
    ListOwner out(MakeList({"a", "b"}));
    EXPECT_EQ(TESKServiceListByType(SERVICE_TYPE_APP, out.handle()), 2);
    EXPECT_EQ(Entries(out.get()), Lines({"a", "b"}));
}

// Unlike an empty registry, one that cannot be listed gives -1.
TEST(ListByTypeOnStandinRegistryTest, MissingRegistryFailsAndLeavesTheCallersList) {
    StandinRoot root;
    std::filesystem::remove_all(root.Path("services"));
    ListOwner out(MakeList({"a"}));
    EXPECT_EQ(TESKServiceListByType(SERVICE_TYPE_APP, out.handle()), -1);
    EXPECT_EQ(Entries(out.get()), Lines({"a"}));
}

}  // namespace
