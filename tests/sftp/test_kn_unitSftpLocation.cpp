// SFTP locations: the parts of a location, the errors of a bad one, and the shown form, which
// never holds the password.
#include <gtest/gtest.h>

#include "sftp/kn_unitSftpLocation.h"

namespace {

struct ParseCase {
    const char* name;
    const char* text;
    const char* user;
    const char* password;
    bool hasPassword;
    const char* host;
    uint16_t port;
    const char* path;
};

const ParseCase kParseCases[] = {
    {"HostOnly", "sftp://example.org", "", "", false, "example.org", 0, ""},
    {"UserPortPath", "sftp://joe@hostA:2222/srv/www", "joe", "", false, "hostA", 2222, "/srv/www"},
    {"Password", "sftp://joe:pw@hostA/data", "joe", "pw", true, "hostA", 0, "/data"},
    {"PasswordWithColonAndAt", "sftp://joe:a:b@c@hostA/x", "joe", "a:b@c", true, "hostA", 0, "/x"},
    {"EmptyPassword", "sftp://joe:@hostA", "joe", "", true, "hostA", 0, ""},
    {"PercentDecoded", "sftp://j%6Fe:a%40b%3a%2F%zz@hostA/x", "joe", "a@b:/%zz", true, "hostA", 0, "/x"},
    {"Backslashes", "SFTP:\\\\joe@hostA\\srv\\www", "joe", "", false, "hostA", 0, "/srv/www"},
    {"Ipv6", "sftp://joe@[::1]:2200/tmp", "joe", "", false, "::1", 2200, "/tmp"},
    {"Ipv6NoPort", "sftp://[fe80::1]/a", "", "", false, "fe80::1", 0, "/a"},
    {"AtInPath", "sftp://hostA/mail/a@b", "", "", false, "hostA", 0, "/mail/a@b"},
    {"RootPath", "sftp://hostA/", "", "", false, "hostA", 0, "/"},
};

class SftpLocationParse : public testing::TestWithParam<ParseCase> {};

TEST_P(SftpLocationParse, SplitsTheParts)
{
    const ParseCase& c = GetParam();
    kn::TKNSftpLocation l = kn::ParseSftpLocation(c.text);
    EXPECT_EQ(l.User, c.user);
    EXPECT_EQ(l.Password, c.password);
    EXPECT_EQ(l.HasPassword, c.hasPassword);
    EXPECT_EQ(l.Host, c.host);
    EXPECT_EQ(l.Port, c.port);
    EXPECT_EQ(l.Path, c.path);
}

INSTANTIATE_TEST_SUITE_P(Cases, SftpLocationParse, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& row) { return std::string(row.param.name); });

TEST(SftpLocation, BadLocationsFailWithoutShowingThePassword)
{
    const char* bad[] = {"sftp://joe:secret1@host:0/x", "sftp://joe:secret1@host:99999", "sftp://joe:secret1@host:2x",
                         "sftp://joe:secret1@/x",       "sftp://joe:secret1@[::1/x",     "sftp://joe:secret1@[::1]x/y"};
    for (const char* text : bad) {
        try {
            kn::ParseSftpLocation(text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const kn::TKNSftpError& e) {
            EXPECT_EQ(std::string(e.what()).find("secret1"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("sftp://joe@"), std::string::npos) << e.what();
        }
    }
}

TEST(SftpLocation, ShownWithoutPassword)
{
    EXPECT_EQ(kn::SftpDisplayLocation("sftp://joe:pw@host:22/a/b"), "sftp://joe@host:22/a/b");
    EXPECT_EQ(kn::SftpDisplayLocation("sftp://joe:p@w@host/a"), "sftp://joe@host/a");
    EXPECT_EQ(kn::SftpDisplayLocation("sftp:\\\\joe:pw@host\\a"), "sftp://joe@host/a");
    EXPECT_EQ(kn::SftpDisplayLocation("sftp://host/a@b"), "sftp://host/a@b");
    EXPECT_EQ(kn::SftpDisplayLocation("/home/joe:pw@x"), "/home/joe:pw@x");
}

TEST(SftpLocation, SchemeAndHostLabel)
{
    EXPECT_TRUE(kn::IsSftpLocation("SfTp://h"));
    EXPECT_TRUE(kn::IsSftpLocation("sftp:\\\\h"));
    EXPECT_FALSE(kn::IsSftpLocation("ftp://h"));
    EXPECT_FALSE(kn::IsSftpLocation("sftp:/h"));
    EXPECT_EQ(kn::SftpHostLabel(kn::ParseSftpLocation("sftp://h:22")), "h");
    EXPECT_EQ(kn::SftpHostLabel(kn::ParseSftpLocation("sftp://h:2022")), "[h]:2022");
    EXPECT_EQ(kn::SftpHostLabel(kn::ParseSftpLocation("sftp://[::1]:2022")), "[::1]:2022");
}

}  // namespace
