#include <gtest/gtest.h>

#include "ftp/kn_unitFtpLocation.h"

namespace kn {
namespace {

struct LocationCase {
    const char* name;
    const char* location;
    const char* user;
    const char* password;
    const char* host;
    int port;
    const char* path;
};

// Test names in reports show the row name.
void PrintTo(const LocationCase& row, std::ostream* os)
{
    *os << row.name;
}

class FtpLocationTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(FtpLocationTest, SplitsIntoSettingsAndPath)
{
    const LocationCase& c = GetParam();
    TKNFtpLocation parsed = ParseFtpLocation(c.location);
    EXPECT_EQ(parsed.Username, c.user);
    EXPECT_EQ(parsed.Password, c.password);
    EXPECT_EQ(parsed.Host, c.host);
    EXPECT_EQ(parsed.Port, c.port);
    EXPECT_EQ(FtpPathPart(c.location), c.path);
}

const char* const kAnon = kAnonymousPassword;

INSTANTIATE_TEST_SUITE_P(
    Cases, FtpLocationTest,
    ::testing::Values(LocationCase{"Full", "ftp://joe:pw@hostA:2121/pub/docs", "joe", "pw", "hostA", 2121, "/pub/docs"},
                      LocationCase{"UpperScheme", "FTP://HOST", "anonymous", kAnon, "HOST", 21, "/"},
                      LocationCase{"Backslashes", "ftp:\\\\host\\dir", "anonymous", kAnon, "host", 21, "/dir"},
                      LocationCase{"TrailingSlash", "ftp://host/", "anonymous", kAnon, "host", 21, "/"},
                      LocationCase{"UserOnly", "ftp://user@host/x", "user", "", "host", 21, "/x"},
                      LocationCase{"PortNoPath", "ftp://host:2121", "anonymous", kAnon, "host", 2121, "/"},
                      LocationCase{"MixedSeparators", "ftp://h/a\\b/c", "anonymous", kAnon, "h", 21, "/a/b/c"},
                      LocationCase{"PasswordCutAtColon", "ftp://u:p:q@h/x", "u", "p", "h", 21, "/x"},
                      LocationCase{"SecondAtEndsHost", "ftp://u:p@h@rest/x", "u", "p", "h", 21, "/x"},
                      LocationCase{"EmptyPassword", "ftp://u:@h:21/", "u", "", "h", 21, "/"},
                      LocationCase{"Ipv6WithPort", "ftp://u:p@[::1]:2121/pub", "u", "p", "::1", 2121, "/pub"},
                      LocationCase{"Ipv6NoPort", "ftps://[fe80::1]/a", "anonymous", kAnon, "fe80::1", 21, "/a"},
                      LocationCase{"TlsScheme", "FTPS://joe:pw@host:990/x", "joe", "pw", "host", 990, "/x"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(FtpLocation, TlsAndServerKeys)
{
    EXPECT_TRUE(ParseFtpLocation("ftps://h/x").Tls);
    EXPECT_FALSE(ParseFtpLocation("ftp://h/x").Tls);
    EXPECT_EQ(FtpServerKey(ParseFtpLocation("ftps://u:p@host:990/x")), "host:990");
    EXPECT_EQ(FtpServerKey(ParseFtpLocation("ftps://[::1]/x")), "[::1]:21");
}

TEST(FtpLocation, BadPortsFailToParse)
{
    for (const char* location : {"ftp://host:abc/x", "ftp://host:/x", "ftp://host:0", "ftp://host:65536",
                                 "ftp://host/a:b", "ftp://host:-1", "ftp://[::1:21/x", "ftp://[::1]:x/"}) {
        EXPECT_THROW(ParseFtpLocation(location), TKNFtpError) << location;
        TKNIdFTP ftp;
        EXPECT_THROW(OpenFtpLocation(ftp, location), TKNFtpError) << location;
    }
}

TEST(FtpLocation, TextThatIsNotALocationIsLeftAlone)
{
    for (const char* text : {"/home/joe", "ftp:/host/x", "ftp:", ""}) {
        TKNIdFTP ftp;
        OpenFtpLocation(ftp, text);
        EXPECT_FALSE(ftp.Connected()) << text;
        EXPECT_TRUE(ftp.Host.empty()) << text;
        EXPECT_EQ(FtpPathPart(text), "/") << text;
    }
}

struct HiddenCase {
    const char* name;
    const char* text;
    const char* shown;
};

void PrintTo(const HiddenCase& row, std::ostream* os)
{
    *os << row.name;
}

class FtpPasswordHidden : public ::testing::TestWithParam<HiddenCase> {};

TEST_P(FtpPasswordHidden, LeavesOnlyTheUser)
{
    EXPECT_EQ(HideFtpPasswords(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FtpPasswordHidden,
    ::testing::Values(HiddenCase{"Location", "ftp://joe:pw@host:2121/pub", "ftp://joe@host:2121/pub"},
                      HiddenCase{"InAMessage", "Failed to copy file \"/l/a\" to \"FTP://joe:s3cr:et@h/a\".\r\n550 No",
                                 "Failed to copy file \"/l/a\" to \"FTP://joe@h/a\".\r\n550 No"},
                      HiddenCase{"TwoLocations", "copy ftps://a:1@h/x -> ftp:\\\\b:2@k\\y",
                                 "copy ftps://a@h/x -> ftp:\\\\b@k\\y"},
                      HiddenCase{"PasswordWithSlashAndSpace", "ftp://u:p/a ss@h/x", "ftp://u@h/x"},
                      HiddenCase{"SecondAt", "ftp://u:p@h@rest/x", "ftp://u@h@rest/x"},
                      HiddenCase{"NoPassword", "ftp://u@h/x ftp://h:21/a", "ftp://u@h/x ftp://h:21/a"},
                      HiddenCase{"AtOnTheNextLine", "ftp://h:21/a\nmail me@home", "ftp://h:21/a\nmail me@home"},
                      HiddenCase{"LocalPath", "/home/joe:x@y", "/home/joe:x@y"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(FtpLocation, ABadPortMessageHidesThePassword)
{
    try {
        ParseFtpLocation("ftp://joe:topsecret@host:99999/x");
        FAIL();
    } catch (const TKNFtpError& e) {
        EXPECT_EQ(std::string(e.what()).find("topsecret"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("ftp://joe@host:99999/x"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace kn
