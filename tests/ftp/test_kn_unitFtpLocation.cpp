#include <gtest/gtest.h>

#include <cstdlib>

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
                      LocationCase{"PasswordWithColon", "ftp://u:p:q@h/x", "u", "p:q", "h", 21, "/x"},
                      LocationCase{"LastAtEndsCredentials", "ftp://joe:Tr0ub@dorXYZ@h:2121/x", "joe", "Tr0ub@dorXYZ",
                                   "h", 2121, "/x"},
                      LocationCase{"AtAndPortInPassword", "ftps://joe:Tr0ub@127.0.0.1:Q@h/x", "joe",
                                   "Tr0ub@127.0.0.1:Q", "h", 21, "/x"},
                      LocationCase{"PercentDecoded", "ftp://j%6Fe:a%40b%3a%2F%zz@h/x", "joe", "a@b:/%zz", "h", 21,
                                   "/x"},
                      LocationCase{"AtInThePath", "ftp://u:p@h/a@b.txt", "u", "p", "h", 21, "/a@b.txt"},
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

struct ZoneCase {
    const char* name;
    const char* location;
    int seconds;       // east of UTC
    const char* path;  // the server path, without the option
    const char* host;
};

void PrintTo(const ZoneCase& row, std::ostream* os)
{
    *os << row.name;
}

class FtpListZone : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(FtpListZone, IsReadAndKeptOutOfThePath)
{
    const ZoneCase& c = GetParam();
    TKNFtpLocation parsed = ParseFtpLocation(c.location);
    EXPECT_TRUE(parsed.HasListZone);
    EXPECT_EQ(parsed.ListZone, c.seconds);
    EXPECT_EQ(parsed.Host, c.host);
    EXPECT_EQ(FtpPathPart(c.location), c.path);
    const std::string folder = FtpLocationWithoutOptions(c.location);
    EXPECT_EQ(folder.find(";tz"), std::string::npos) << folder;
    EXPECT_FALSE(ParseFtpLocation(folder).HasListZone) << folder;
}

INSTANTIATE_TEST_SUITE_P(Cases, FtpListZone,
                         ::testing::Values(ZoneCase{"HoursAndMinutes", "ftp://u:p@h/pub;tz=+0100", 3600, "/pub", "h"},
                                           ZoneCase{"West", "ftp://h/pub;tz=-0530", -19800, "/pub", "h"},
                                           ZoneCase{"HoursOnly", "ftp://h/pub;tz=+01", 3600, "/pub", "h"},
                                           ZoneCase{"WithColon", "ftp://h/pub;tz=+05:45", 20700, "/pub", "h"},
                                           ZoneCase{"Utc", "ftp://h/pub;TZ=Z", 0, "/pub", "h"},
                                           ZoneCase{"UpperCaseName", "ftps://h:990/a/b;TZ=-12", -43200, "/a/b", "h"},
                                           ZoneCase{"Farthest", "ftp://h/;tz=+1400", 50400, "/", "h"},
                                           ZoneCase{"NoPath", "ftp://h:2121;tz=+0200", 7200, "/", "h"},
                                           ZoneCase{"Backslashes", "ftp:\\\\h\\pub;tz=+0100", 3600, "/pub", "h"},
                                           ZoneCase{"SemicolonInThePath", "ftp://h/a;b/c;tz=+0100", 3600, "/a;b/c",
                                                    "h"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(FtpLocation, BadTimeZonesFailWithTheirValue)
{
    for (const char* value : {"", "0100", "+1", "+010", "+2500", "+1401", "-1201", "+0160", "+01:6", "+01:60", "CET",
                              "+0100x", "++0100", "+01 00"}) {
        const std::string location = std::string("ftp://joe:secret@h/pub;tz=") + value;
        try {
            ParseFtpLocation(location);
            ADD_FAILURE() << "accepted " << location;
        } catch (const TKNFtpError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("Invalid time zone \"" + std::string(value) + "\""), std::string::npos) << message;
            EXPECT_NE(message.find("ftp://joe@h/pub;tz="), std::string::npos) << message;
            EXPECT_EQ(message.find("secret"), std::string::npos) << message;
        }
        TKNIdFTP ftp;
        EXPECT_THROW(OpenFtpLocation(ftp, location), TKNFtpError) << location;
    }
}

TEST(FtpLocation, ATextThatOnlyLooksLikeAnOptionStaysInThePath)
{
    for (const char* location : {"ftp://h/a;tz=+0100/b", "ftp://h/a;size=1", "ftp://u:p;tz=+01@h/x"}) {
        EXPECT_FALSE(ParseFtpLocation(location).HasListZone) << location;
        EXPECT_EQ(FtpLocationWithoutOptions(location), location);
    }
    EXPECT_EQ(FtpPathPart("ftp://h/a;tz=+0100/b"), "/a;tz=+0100/b");
    EXPECT_EQ(FtpLocationWithoutOptions("/home/a;tz=+0100"), "/home/a;tz=+0100") << "not an FTP location";
}

TEST(FtpLocation, TheZoneIsShownWithTheLocation)
{
    EXPECT_EQ(HideFtpPasswords("ftp://joe:pw@h/pub;tz=-0530"), "ftp://joe@h/pub;tz=-0530");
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
                      HiddenCase{"LastAtBeforePath", "ftp://u:Tr0ub@dor@h:21/a@b", "ftp://u@h:21/a@b"},
                      HiddenCase{"AtInThePathOnly", "ftp://h:21/a@b.txt", "ftp://h:21/a@b.txt"},
                      HiddenCase{"NoPassword", "ftp://u@h/x ftp://h:21/a", "ftp://u@h/x ftp://h:21/a"},
                      HiddenCase{"AtOnTheNextLine", "ftp://h:21/a\nmail me@home", "ftp://h:21/a\nmail me@home"},
                      HiddenCase{"LocalPath", "/home/joe:x@y", "/home/joe:x@y"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(FtpLocation, AUserWithoutPasswordTakesItFromTheEnvironment)
{
    ::setenv(kPasswordVariable, "from-env", 1);
    EXPECT_EQ(ParseFtpLocation("ftp://joe@h/x").Password, "from-env");
    EXPECT_EQ(ParseFtpLocation("ftp://joe:given@h/x").Password, "given");
    EXPECT_EQ(ParseFtpLocation("ftp://joe:@h/x").Password, "");
    EXPECT_EQ(ParseFtpLocation("ftp://h/x").Password, kAnonymousPassword);
    ::unsetenv(kPasswordVariable);
    EXPECT_EQ(ParseFtpLocation("ftp://joe@h/x").Password, "");
}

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
