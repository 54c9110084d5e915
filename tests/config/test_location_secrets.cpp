// Server passwords apart from their locations: splitting a location, its store key, putting the
// password back, and a configuration whose every save leaves no password in the file.
#include <gtest/gtest.h>

#include "config/kn_unitConfig.h"
#include "config/kn_unitLocationSecrets.h"
#include "framework/vex_unitText.h"
#include "tests/common/temp_tree.h"

namespace {

TEST(LocationSecrets, SplitKeyAndJoinAgreeForEveryKindOfSide)
{
    struct Case {
        const char* typed;
        const char* bare;
        const char* password;
        const char* key;
        const char* who;  // whom a password is asked for, once it is out of the location
    };
    const Case cases[] = {
        {"ftp://kn:pw@host/x", "ftp://kn@host/x", "pw", "ftp://kn@host", "kn@host"},
        {"FTPS://kn:pw@host:2121/x/y;tz=+0100", "FTPS://kn@host:2121/x/y;tz=+0100", "pw", "ftps://kn@host:2121",
         "kn@host:2121"},
        {"ftp:\\\\kn:pw@host\\x", "ftp:\\\\kn@host\\x", "pw", "ftp://kn@host", "kn@host"},
        {"ftp://kn@[::1]:21", "ftp://kn@[::1]:21", "", "ftp://kn@[::1]:21", "kn@[::1]:21"},
        {"sftp://joe:p@ss:w@srv:2222/srv/www", "sftp://joe@srv:2222/srv/www", "p@ss:w", "sftp://joe@srv:2222",
         "joe@srv:2222"},
        {"ftp://host/pub", "ftp://host/pub", "", "", ""},
        {"/home/me/a:b@c", "/home/me/a:b@c", "", "", ""},
    };
    vex::TvexMemorySecretStore store;
    for (const Case& c : cases) {
        const kn::TKNLocationPassword split = kn::SplitLocationPassword(c.typed);
        EXPECT_EQ(split.Location, c.bare) << c.typed;
        EXPECT_EQ(split.Password, c.password) << c.typed;
        EXPECT_EQ(kn::SecretKeyOf(c.typed), c.key) << c.typed;
        EXPECT_EQ(kn::UserLackingPassword(split.Location), c.who) << c.typed;
        EXPECT_EQ(kn::UserLackingPassword(c.typed), *c.password ? "" : c.who) << c.typed;
        if (*c.password) {
            EXPECT_EQ(kn::WithPassword(split.Location, split.Password), c.typed) << c.typed;
        }

        kn::TKNOptionsRec options{};
        vex::SetField(options.LeftFolder, c.typed);
        EXPECT_EQ(kn::MoveFolderPasswords(options, store), *c.password != 0) << c.typed;
        EXPECT_EQ(vex::GetField(options.LeftFolder), c.bare) << c.typed;
        EXPECT_EQ(vex::GetField(kn::WithStoredPasswords(options, store).LeftFolder), *c.password ? c.typed : c.bare)
            << c.typed;
    }
}

// A file written before passwords moved out: the next save of any kind leaves none in it.
TEST(LocationSecrets, TheNextSaveMovesEveryPasswordOutOfTheFile)
{
    testutil::TempDir home;
    const std::string file = home / "Kestrune.bin";
    {
        kn::TKNConfig old(file, kn::TKNWorkArea{0, 0, 800, 600});
        vex::SetField(old.Header.CurrentOptions.LeftFolder, "ftp://kn:Hdr-S3cret@host/x");
        kn::TKNOptionsRec preset{};
        vex::SetField(preset.Name, "Site");
        vex::SetField(preset.RightFolder, "sftp://joe:Pre@S3cret@srv/www");
        ASSERT_GE(old.Presets.Add(preset), 0);
        ASSERT_TRUE(old.SavePresets());
        ASSERT_TRUE(old.WriteHeader(true));
    }
    ASSERT_NE(testutil::ReadFile(file).find("Pre@S3cret"), std::string::npos) << "the old layout, as a start";

    vex::TvexMemorySecretStore store;
    kn::TKNConfig config(file, kn::TKNWorkArea{0, 0, 800, 600});
    config.Secrets = &store;
    ASSERT_TRUE(config.SaveBatches());
    const std::string bytes = testutil::ReadFile(file);
    EXPECT_EQ(bytes.find("S3cret"), std::string::npos);
    EXPECT_NE(bytes.find("ftp://kn@host/x"), std::string::npos);
    EXPECT_NE(bytes.find("sftp://joe@srv/www"), std::string::npos);
    EXPECT_EQ(store.Read("ftp://kn@host"), "Hdr-S3cret");
    EXPECT_EQ(store.Read("sftp://joe@srv"), "Pre@S3cret");
}

}  // namespace
