// Where the performance log looks for its folder: the candidate list built
// from the Documents folder and the environment, and the POSIX stand-in for
// the Documents folder.
#include "PerformanceLog.h"

#include <Platform.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qel::diag::CandidateFoldersFrom;
using qel::diag::FolderSources;

namespace {

// Each case holds a label, the four folder sources, the separator to join with, and the folders
// expected in order.
struct CandidateCase {
    const char* what;
    FolderSources sources;
    char separator;
    std::vector<std::string> expected;
};

// The first source is used as it is, and each of the other three gets a Documents folder before
// the suffix. Empty sources are skipped, duplicates are kept, every result ends in the separator,
// and bytes are never re-encoded.
TEST(DiagCandidateFolders, OrderAndSuffixFollowTheSources) {
    const CandidateCase cases[] = {
        {"all four, Windows",
         {"C:\\Users\\ana\\Documents", "C:\\Users\\ana\\OneDrive", "C:\\Users\\ana", "C:\\Users\\Public"},
         '\\',
         {"C:\\Users\\ana\\Documents\\QelFX\\", "C:\\Users\\ana\\OneDrive\\Documents\\QelFX\\",
          "C:\\Users\\ana\\Documents\\QelFX\\", "C:\\Users\\Public\\Documents\\QelFX\\"}},
        {"duplicates are kept (shell folder equals the profile's Documents)",
         {"C:\\U\\Documents", "", "C:\\U", ""},
         '\\',
         {"C:\\U\\Documents\\QelFX\\", "C:\\U\\Documents\\QelFX\\"}},
        {"no shell folder: the environment still applies",
         {"", "", "", "C:\\Users\\Public"},
         '\\',
         {"C:\\Users\\Public\\Documents\\QelFX\\"}},
        {"POSIX separator",
         {"/home/ana/Documents", "", "", "/srv/public"},
         '/',
         {"/home/ana/Documents/QelFX/", "/srv/public/Documents/QelFX/"}},
        {"nothing at all", {}, '/', {}},
        {"unicode passes through as bytes",
         {"/home/\xc3\xa9lo\xc3\xafse/Documents", "", "", ""},
         '/',
         {"/home/\xc3\xa9lo\xc3\xafse/Documents/QelFX/"}},
    };
    for (const CandidateCase& c : cases)
        EXPECT_EQ(CandidateFoldersFrom(c.sources, c.separator), c.expected) << c.what;
}

struct DocumentsCase {
    const char* what;
    const char* xdg;
    const char* home;
    bool found;
    const char* expected;
};

// An XDG value is used only when it is absolute. Otherwise the folder is Documents under HOME,
// with no doubled slash. A HOME that is empty, relative or unset gives no folder.
TEST(DiagDocumentsFolder, PosixStandInPrefersXdgThenHome) {
    const DocumentsCase cases[] = {
        {"XDG folder wins", "/data/docs", "/home/ana", true, "/data/docs"},
        {"HOME/Documents without XDG", nullptr, "/home/ana", true, "/home/ana/Documents"},
        {"HOME with trailing slash", nullptr, "/home/ana/", true, "/home/ana/Documents"},
        {"relative XDG is ignored", "docs", "/home/ana", true, "/home/ana/Documents"},
        {"empty XDG is ignored", "", "/home/ana", true, "/home/ana/Documents"},
        {"relative HOME gives none", nullptr, "ana", false, ""},
        {"empty HOME gives none", nullptr, "", false, ""},
        {"nothing set gives none", nullptr, nullptr, false, ""},
    };
    for (const DocumentsCase& c : cases) {
        std::string path;
        EXPECT_EQ(platform::DocumentsFolderFrom(c.xdg, c.home, path), c.found) << c.what;
        // The path is compared only when a folder was found; these cases leave its contents after
        // a false result open.
        if (c.found) {
            EXPECT_EQ(path, c.expected) << c.what;
        }
    }
}

} // namespace
