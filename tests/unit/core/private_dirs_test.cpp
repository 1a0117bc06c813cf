// The folders that hold the user's cookies and storage: private when made, and closed when an
// earlier start left them open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "framework/core/paths.hpp"

namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class PrivateDirs : public testing::Test {
protected:
    void SetUp() override {
        std::string templ = testing::TempDir() + "private-dirs-XXXXXX";
        m_dir = mkdtemp(templ.data());
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_F(PrivateDirs, MissingFoldersAreMadePrivateAndTheUsersRootIsLeftAlone) {
    const fs::path root = m_dir / "share";
    // A missing root and its missing parents are created private, as the base-directory rules ask.
    ASSERT_TRUE(fw::make_private_dirs((m_dir / "home/.local/share").string(), "id/webview/cache").ok());
    for (const char* part : {"home", "home/.local", "home/.local/share", "home/.local/share/id",
                             "home/.local/share/id/webview", "home/.local/share/id/webview/cache"})
        EXPECT_EQ(mode_of(m_dir / part), 0700u) << part;

    // An existing root is the user's: only what lies below it is ours.
    fs::create_directories(root);
    fs::permissions(root, fs::perms(0755), fs::perm_options::replace);
    ASSERT_TRUE(fw::make_private_dirs(root.string(), "id//webview/").ok());
    EXPECT_EQ(mode_of(root), 0755u);
    EXPECT_EQ(mode_of(root / "id"), 0700u);
    EXPECT_EQ(mode_of(root / "id/webview"), 0700u);
}

TEST_F(PrivateDirs, FoldersAnEarlierStartLeftOpenAreClosed) {
    const fs::path webview = m_dir / "id/webview";
    fs::create_directories(webview / "cache");
    for (const fs::path& p : {m_dir / "id", webview, webview / "cache"})
        fs::permissions(p, fs::perms(0755), fs::perm_options::replace);
    std::ofstream(webview / "cookies.sqlite") << "x";
    ASSERT_TRUE(fw::make_private_dirs(m_dir.string(), "id/webview/cache").ok());
    EXPECT_EQ(mode_of(m_dir / "id"), 0700u);
    EXPECT_EQ(mode_of(webview), 0700u);
    EXPECT_EQ(mode_of(webview / "cache"), 0700u);
    EXPECT_TRUE(fs::exists(webview / "cookies.sqlite"));
}

TEST_F(PrivateDirs, WhatIsNoFolderOfOursIsAnError) {
    std::ofstream(m_dir / "file") << "x";
    auto made = fw::make_private_dirs(m_dir.string(), "file/webview");
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().message, (m_dir / "file").string() + " is not a folder");

    if (geteuid() == 0) {  // only the superuser can hand a folder to another user
        fs::create_directories(m_dir / "theirs");
        ASSERT_EQ(chown((m_dir / "theirs").c_str(), 4242, 4242), 0);
        fs::permissions(m_dir / "theirs", fs::perms(0755), fs::perm_options::replace);
        made = fw::make_private_dirs(m_dir.string(), "theirs/webview");
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().message, "the folder " + (m_dir / "theirs").string() + " belongs to another user");
        EXPECT_EQ(mode_of(m_dir / "theirs"), 0755u);
        EXPECT_FALSE(fs::exists(m_dir / "theirs/webview"));
    }
}

}  // namespace
