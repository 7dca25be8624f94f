/*
 * Checks on disk, without a keyring, how the signed-out marker is written and read back. A write
 * has to create missing folders, move the value forward until the largest number is reached, and
 * report failure without losing the old value. A read has to answer 0 for a folder or marker that
 * it must not believe. Tests that could hang or that change mounts run through in_child, which
 * hands the parent an exit status to check.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shared_signin/marker.h"
#include "shared_signin/runtime_folder.h"
#include "shared_signin/signout.h"
#include "temp_folder.h"

namespace shared_signin {
namespace {

// Reads the raw bytes past the checks of read_signed_out_at, so a test can see what is stored even
// where that function answers 0. A file that cannot be opened gives an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

TEST(WriteSignedOutAt, MissingMarkerBecomesNow) {
    TempFolder temp;
    // Neither level exists yet, so the write has to create both.
    std::filesystem::path folder = temp.path() / "new" / "folder";
    std::int64_t before = now_millis();
    EXPECT_TRUE(write_signed_out_at(folder));
    std::int64_t after = now_millis();
    std::string content = read_file(folder / "signed-out-at");
    ASSERT_FALSE(content.empty());
    EXPECT_EQ(content.back(), '\n');
    // Parsed from the raw text, stopping at the newline, so the writer is checked apart from the
    // reader; the last expectation then ties the two together.
    std::int64_t value = std::stoll(content);
    EXPECT_GE(value, before);
    EXPECT_LE(value, after);
    EXPECT_EQ(read_signed_out_at(folder), value);
}

// The text of an existing marker and what a write over it must leave behind.
struct OldMarker {
    const char* name;
    std::string content;
    bool expect_now;  // otherwise `expected` exactly
    std::int64_t expected = 0;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const OldMarker& c, std::ostream* out) {
    *out << c.name;
}

class WriteSignedOutAtOver : public testing::TestWithParam<OldMarker> {};

TEST_P(WriteSignedOutAtOver, GrowsStrictly) {
    TempFolder temp;
    std::ofstream(temp.path() / "signed-out-at") << GetParam().content;
    std::int64_t before = now_millis();
    write_signed_out_at(temp.path());
    std::int64_t value = read_signed_out_at(temp.path());
    if (GetParam().expect_now) {
        EXPECT_GE(value, before);
        EXPECT_LE(value, now_millis());
    } else {
        EXPECT_EQ(value, GetParam().expected);
    }
}

// 1000 is in the past, so the current time wins; 99999999999999 is ahead of it and grows by one.
// 9223372036854775807 is the largest 64-bit value, where adding one would overflow, so it stays.
// The negative and unreadable markers do not hold the new value back.
INSTANTIATE_TEST_SUITE_P(
    Markers, WriteSignedOutAtOver,
    testing::Values(OldMarker{"in_the_past", "1000\n", true},
                    OldMarker{"in_the_future", "99999999999999\n", false, 100000000000000},
                    OldMarker{"negative", "-5\n", true}, OldMarker{"garbage", "soon", true},
                    OldMarker{"largest_stays", "9223372036854775807\n", false,
                              std::numeric_limits<std::int64_t>::max()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteSignedOutAt, SuccessiveWritesGrow) {
    TempFolder temp;
    std::int64_t last = 0;
    // Several of these writes can fall into one millisecond, where the clock alone would repeat
    // itself: two writes at 1000 must give 1000 and 1001.
    for (int i = 0; i < 5; ++i) {
        write_signed_out_at(temp.path());
        std::int64_t value = read_signed_out_at(temp.path());
        EXPECT_GT(value, last);
        last = value;
    }
}

// Another user's folder (or a link to one) is neither believed nor written.
TEST(SignOutMarker, IgnoresAFolderThatIsNotThisUsersDirectory) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder owned by another user";
    TempFolder temp;
    std::filesystem::path foreign = temp.path() / "foreign";
    std::filesystem::create_directory(foreign);
    // A valid marker, so that only the folder's owner can explain the 0 read below.
    std::ofstream(foreign / "signed-out-at") << "5\n";
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_EQ(read_signed_out_at(foreign), 0);
    EXPECT_FALSE(write_signed_out_at(foreign));
    EXPECT_EQ(read_file(foreign / "signed-out-at"), "5\n");
}

TEST(SignOutMarker, IgnoresAFolderThatIsALink) {
    TempFolder temp;
    std::filesystem::path own = temp.path() / "own";
    std::filesystem::create_directory(own);
    std::ofstream(own / "signed-out-at") << "5\n";
    std::filesystem::path link = temp.path() / "link";
    std::filesystem::create_directory_symlink(own, link);
    EXPECT_EQ(read_signed_out_at(link), 0);
    EXPECT_FALSE(write_signed_out_at(link));
    EXPECT_EQ(read_file(own / "signed-out-at"), "5\n");
    // The same file read by its real path gives 5, so the link alone caused the 0 above.
    EXPECT_EQ(read_signed_out_at(own), 5);
}

// Runs `body` in a child process that SIGALRM ends after 5 s: its exit status, or -1 when it
// did not exit by itself (it hung, or crashed).
template <class Body>
int in_child(Body body) {
    // The child works on a copy of the parent's memory, so only its exit status and its changes on
    // disk come back. It leaves through _exit, which skips destructors; TempFolder's must not run
    // there while the parent still uses the folder.
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(5);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    // Death by the alarm is not a normal exit and gives -1, which differs from every status the
    // tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Something other than a regular file under the marker's name is never waited on: a FIFO
// reads as no marker, and a sign-out replaces it with the marker.
TEST(SignOutMarker, AFifoInItsPlaceNeitherBlocksNorCounts) {
    TempFolder temp;
    const std::filesystem::path marker = temp.path() / "signed-out-at";
    ASSERT_EQ(::mkfifo(marker.c_str(), 0600), 0);
    // Opening a FIFO that has no writer can block for good, so a hang costs the child its 5 s
    // instead of stopping the suite. The read goes first because the write replaces the FIFO.
    EXPECT_EQ(in_child([&] { return read_signed_out_at(temp.path()) == 0 ? 0 : 1; }), 0);
    EXPECT_EQ(in_child([&] { return write_signed_out_at(temp.path()) ? 0 : 1; }), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(marker));
    EXPECT_GT(read_signed_out_at(temp.path()), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1)
        << "a temporary file was left";
}

// On a full disk the write fails and says so; the old value stays readable, never an empty
// file. A small tmpfs, mounted in a mount namespace of the child's own.
TEST(SignOutMarker, AFullDiskKeepsTheOldValueAndFails) {
    TempFolder temp;
    const std::filesystem::path folder = temp.path();
    const int status = in_child([&] {
        // The order matters: the child first gets its own mount table, then cuts its mounts off
        // from the parent's, and only then mounts the tmpfs, which therefore stays invisible
        // outside.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k,mode=0700") != 0) {
            // Lies outside the check results 0 to 4, so a system that refuses the mount is skipped
            // rather than failed.
            return 77;
        }
        std::ofstream(folder / "signed-out-at") << "5\n";
        {
            // At 16k the disk has room for at most four of these 4096-byte blocks, so the loop
            // soon ends on a failed write. The scope closes the file before the marker is written.
            std::ofstream filler(folder / "filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), block.size())) {
            }
        }
        if (write_signed_out_at(folder)) return 1;
        if (read_file(folder / "signed-out-at") != "5\n") return 2;
        // The two entries are the marker and the filler; a third would be a leftover of the failed
        // write.
        if (std::distance(std::filesystem::directory_iterator(folder), {}) != 2) return 3;
        std::filesystem::remove(folder / "filler");
        // The alarm ends the child after 5 s, so a marker written in this run lies within that
        // margin, while the old value 5 does not.
        if (!write_signed_out_at(folder) || read_signed_out_at(folder) < now_millis() - 5000)
            return 4;
        return 0;
    });
    if (status == 77) GTEST_SKIP() << "no mount namespace with a tmpfs here";
    EXPECT_EQ(status, 0)
        << "1: reported written, 2: old value lost, 3: a file left, 4: no write after";
}

}  // namespace
}  // namespace shared_signin
