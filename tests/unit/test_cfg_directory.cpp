// Which folder holds the program's files, and the user's folder on the first
// start of an installed program.

#include "core/CfgDirectory.h"
#include "core/CfgFirstStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kestrel;

namespace {

// Returns "<missing>" when the file cannot be opened, so an absent file compares unequal to any
// expected contents.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Fails on a short write as well as on a failed open, so the callers' ASSERTs stop the test.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Checks the lookup order. A set environment value wins, then a cfg folder beside the program,
// then kestrel-utility under the config home, and beside the program again when there is no home.
// "portable/cfg" is a folder, "usr/bin" has none, and "plain/cfg" is a file.
TEST(CfgDirectory, FirstOfEnvironmentCfgBesideTheProgramAndTheUserFolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath(QStringLiteral("portable/cfg")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("usr/bin")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("plain")));
    // A file named cfg must not count as a folder beside the program.
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("plain/cfg")), "a file, not a folder"));
    // The home folder is never created, yet the installed cases expect paths inside it, so the
    // resolver returns that path without needing it on disk.
    const QString home = dir.filePath(QStringLiteral("home/.config"));

    // The environment case passes "mine/" with a trailing slash and expects "mine", so the result
    // is cleaned.
    const struct {
        const char* what;
        QString environment;
        QString program_dir;
        QString config_home;
        QString path;
        CfgSource source;
    } cases[] = {
        {"environment first, even beside a cfg folder", dir.filePath(QStringLiteral("mine/")),
         dir.filePath(QStringLiteral("portable")), home, dir.filePath(QStringLiteral("mine")),
         CfgSource::Environment},
        {"portable copy", QString(), dir.filePath(QStringLiteral("portable")), home,
         dir.filePath(QStringLiteral("portable/cfg")), CfgSource::BesideProgram},
        {"installed", QString(), dir.filePath(QStringLiteral("usr/bin")), home,
         home + QStringLiteral("/kestrel-utility"), CfgSource::UserFolder},
        {"a file named cfg is no folder", QString(), dir.filePath(QStringLiteral("plain")), home,
         home + QStringLiteral("/kestrel-utility"), CfgSource::UserFolder},
        {"no home: beside the program", QString(), dir.filePath(QStringLiteral("usr/bin")),
         QString(), dir.filePath(QStringLiteral("usr/bin/cfg")), CfgSource::BesideProgram},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // ResolveCfgDirectory takes its inputs as arguments, so each case runs without touching
        // the process's own environment.
        const CfgLocation got = ResolveCfgDirectory({.environment = c.environment,
                                                     .program_dir = c.program_dir,
                                                     .config_home = c.config_home});
        EXPECT_EQ(got.path, c.path);
        EXPECT_EQ(got.source, c.source);
    }
}

// Drives the real process. KESTREL_CFG_DIR gives the directory in cleaned form, and once it is
// unset the source falls back to beside the program.
TEST(CfgDirectory, ThisProcessFollowsKestrelCfgDir) {
    QTemporaryDir cfg;
    ASSERT_TRUE(cfg.isValid());
    qputenv("KESTREL_CFG_DIR", cfg.path().toLocal8Bit());
    EXPECT_EQ(GetCfgDirectory(), QDir::cleanPath(cfg.path()));
    // Unset before the fallback checks, and so that later tests in the process do not see it.
    qunsetenv("KESTREL_CFG_DIR");
    // The tests sit in the build tree's bin, beside the shipped cfg.
    EXPECT_EQ(CurrentCfgLocation().source, CfgSource::BesideProgram);
    EXPECT_EQ(GetCfgDirectory(),
              QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/cfg")));
}

// Lays out an installed program under a temporary root: usr/bin, and usr/share/kestrel-utility
// holding a marker define.ecf.
class FirstStart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("usr/bin")));
        ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("usr/share/kestrel-utility")));
        // The marker text lets a copy be told apart from the user's own file.
        ASSERT_TRUE(WriteFile(shipped(), "shipped settings"));
    }
    // Only joins the path under the root; nothing is created.
    QString path(const char* relative) const {
        return QDir(root_.path()).filePath(QString::fromUtf8(relative));
    }
    QString shipped() const { return path("usr/share/kestrel-utility/define.ecf"); }
    QTemporaryDir root_;
};

TEST_F(FirstStart, FindsTheShippedFileUnderTheProgramsPrefix) {
    // From usr/bin the shipped file is found under the prefix's share folder, and the result is
    // cleaned.
    EXPECT_EQ(FindShippedDefineEcf(path("usr/bin")), QDir::cleanPath(shipped()));
}

TEST_F(FirstStart, MakesTheFolderAndCopiesTheShippedFile) {
    // Nothing under home exists yet, so every missing parent folder must be made.
    const QString folder = path("home/.config/kestrel-utility");
    EXPECT_TRUE(PrepareUserCfgFolder(folder, shipped()).ok());
    EXPECT_EQ(ReadFile(folder + QStringLiteral("/define.ecf")), "shipped settings");
    // No temporary is left beside it.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("define.ecf")});
}

// An existing define.ecf is left as it is, and the call still succeeds.
TEST_F(FirstStart, KeepsTheUsersOwnFile) {
    const QString folder = path("home/.config/kestrel-utility");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(WriteFile(folder + QStringLiteral("/define.ecf"), "the user's settings"));
    EXPECT_TRUE(PrepareUserCfgFolder(folder, shipped()).ok());
    EXPECT_EQ(ReadFile(folder + QStringLiteral("/define.ecf")), "the user's settings");
}

TEST_F(FirstStart, SaysWhyWhenItCannot) {
    // A regular file named home makes the folder impossible to create, which the first case needs.
    ASSERT_TRUE(WriteFile(path("home"), "a file where the folder should be"));
    const struct {
        const char* what;
        QString folder;
        QString shipped;
        const char* says;
    } cases[] = {
        {"folder cannot be made", path("home/.config/kestrel-utility"), shipped(),
         "Cannot create the folder"},
        {"nothing shipped", path("other/kestrel-utility"), QString(),
         "No define.ecf was installed"},
        {"shipped file unreadable", path("third/kestrel-utility"), path("usr/share/none.ecf"),
         "Cannot read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString problem = CfgFolderProblemText(PrepareUserCfgFolder(c.folder, c.shipped));
        // The full text is printed on a mismatch, since only its start is compared.
        EXPECT_TRUE(problem.startsWith(QString::fromUtf8(c.says))) << problem.toStdString();
        // No define.ecf, not even an empty or partial one, is left after any failure.
        EXPECT_FALSE(QFile::exists(c.folder + QStringLiteral("/define.ecf")));
    }
}

} // namespace
