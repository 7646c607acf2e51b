// Links in folders that others can write: the kernel's protected-links rule,
// kept by the program itself. Each opener (an output, a replaced image, an
// image read) follows a link there only when it belongs to this user or to
// the folder's owner; the target of a refused link is left byte for byte.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/output_file.h"
#include "support/temp_folder.h"

namespace vorna {
namespace {

using test::TempFolder;
using Bytes = std::vector<unsigned char>;

constexpr uid_t otherUser = 65534;  // nobody

struct LinkCase {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
    bool followed;
};

// The follower is this process (root): the link's owner and the folder's
// decide, as in the kernel's rule.
const LinkCase linkCases[] = {
    {"another user's link in a sticky folder others write", 01777, 0, otherUser, false},
    {"own link in a sticky folder others write", 01777, 0, 0, true},
    {"the folder owner's link in his sticky folder", 01777, otherUser, otherUser, true},
    {"another user's link in a folder others write, not sticky", 0777, 0, otherUser, true},
    {"another user's link in a sticky folder only the group writes", 01770, 0, otherUser, true},
};

enum class Opener { Output, Replacing, Reading };

class SharedFolderLinks : public ::testing::TestWithParam<std::tuple<LinkCase, Opener>> {};

TEST_P(SharedFolderLinks, FollowsOnlyWhereTheRuleAllows) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the link and the folder another owner (lchown)";
    const auto& [c, opener] = GetParam();
    TempFolder place;
    const std::filesystem::path shared = place.path() / "shared";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
    const Bytes victim = {'v', 'i', 'c', 't', 'i', 'm'};
    place.write("victim", victim);
    const std::string link = (shared / "out").string();
    std::filesystem::create_symlink(place.file("victim"), link);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);

    bool opened = false;
    std::string error;
    switch (opener) {
        case Opener::Output: {
            OutputFile out;
            error = out.open(link);
            opened = error.empty() && out.write("new") && out.commit(error);
            break;
        }
        case Opener::Replacing: {
            ReplacingFile out(link);
            opened = out.isOpen() && out.write("new", 3) && out.commit();
            break;
        }
        case Opener::Reading: {
            bool missing = true;
            const FileHandle in = openRegularFile(link, missing, error);
            opened = in.isOpen();
            EXPECT_FALSE(missing) << "a refused link is there, not missing";
            break;
        }
    }
    EXPECT_EQ(opened, c.followed) << error;
    if (!c.followed) {
        if (opener != Opener::Replacing) {
            EXPECT_NE(error.find("link of another user"), std::string::npos) << error;
        }
        EXPECT_EQ(place.read("victim"), victim);
    } else if (opener != Opener::Reading) {
        EXPECT_EQ(place.read("victim"), (Bytes{'n', 'e', 'w'}));
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link itself stays";
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedFolderLinks,
                         ::testing::Combine(::testing::ValuesIn(linkCases),
                                            ::testing::Values(Opener::Output, Opener::Replacing, Opener::Reading)),
                         [](const auto& info) {
                             std::string name;
                             for (const char ch : std::string(std::get<0>(info.param).name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             const Opener o = std::get<1>(info.param);
                             return name + (o == Opener::Output      ? "_output"
                                            : o == Opener::Replacing ? "_image"
                                                                     : "_read");
                         });

// A link whose file is missing (a card on a stick not mounted) is not a
// missing file: it is named, and the caller leaves it alone.
TEST(DanglingLink, IsNamedAndNotMissing) {
    TempFolder folder;
    std::filesystem::create_symlink(folder.file("stick/card.ram"), folder.file("s1.ram"));
    bool missing = true;
    std::string reason;
    EXPECT_FALSE(openRegularFile(folder.file("s1.ram"), missing, reason).isOpen());
    EXPECT_FALSE(missing);
    EXPECT_NE(reason.find("stick/card.ram is missing"), std::string::npos) << reason;
    EXPECT_FALSE(openRegularFile(folder.file("none"), missing, reason).isOpen());
    EXPECT_TRUE(missing);
}

}  // namespace
}  // namespace vorna
