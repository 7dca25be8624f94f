#include "desktop/update.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_env.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr std::string_view BAD_NAME = "bad installer name";

// ---- pure rules -------------------------------------------------------------------------

TEST(SanitizeInstallerName, KeepsTheLastComponentsSafeCharacters) {
    const std::string kept128 = std::string(124, 'a') + ".deb";
    const std::pair<std::string, std::string> accepted[] = {
        {"C:\\Users\\x\\Setup 2.0.EXE", "Setup2.0.EXE"},
        {"../../x.deb", "x.deb"},
        {"...tool.appimage...", "tool.appimage"},
        {"a/b\\c/d.msi", "d.msi"},
        {"dir\\sub/Tool_v1-2.AppImage", "Tool_v1-2.AppImage"},
        {"name with spaces & symbols!.deb", "namewithspacessymbols.deb"},
        {"\xC3\xBCn\xC3\xAF.deb", "n.deb"},  // every byte of a non-ASCII letter is dropped
        {std::string("a\0b.deb", 7), "ab.deb"},
        {". .x. .", "x"},  // blanks go first, then the outer dots
        {"x.tar.gz", "x.tar.gz"},
        {kept128, kept128},
        {"." + kept128 + "..", kept128},  // 128 once the outer dots are gone
        {"!!" + kept128 + "??", kept128},
    };
    for (const auto& [input, expected] : accepted) {
        const auto name = sanitize_installer_name(input);
        ASSERT_TRUE(name) << input << ": " << name.error();
        EXPECT_EQ(*name, expected) << input;
    }
}

TEST(SanitizeInstallerName, EmptyOrLongerThan128BytesIsRefused) {
    const std::string refused[] = {
        "",
        "///",
        "\\\\",
        "a.deb/",
        "x.deb\\",
        "...",
        ". . .",
        "\xC3\xBC\xC3\xBC",
        "ok.deb/***",
        std::string(125, 'a') + ".deb",  // 129 kept characters
        std::string(200, 'b'),
    };
    for (const std::string& input : refused) {
        const auto name = sanitize_installer_name(input);
        ASSERT_FALSE(name) << input << " gave " << *name;
        EXPECT_EQ(name.error(), BAD_NAME) << input;
    }
}

TEST(DecodeChunk, ReadsByteByByte) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
        {"QUJD", "ABC"},
        {"QUJD\nREVG", "ABCDEF"},
        {" \tQU\r\nJD ", "ABC"},
        {"QQ==", "A"},
        {"QQ", "A"},  // leftover bits dropped: the closing "=" changes nothing
        {"QQ=", "A"},
        {"QQ=*junk-_\xC3\xA9", "A"},  // everything after the first "=" is ignored
        {"QUJD=QUJD", "ABC"},
        {"=QUJD", ""},
        {"Q", ""},  // one symbol is 6 bits: no byte
        {"QUI", "AB"},
        {"QUJ", "AB"},
        {"AAAA", std::string(3, '\0')},
        {"/+/+", "\xFF\xEF\xFE"},
        {"////", "\xFF\xFF\xFF"},
        {"\n\n\n", ""},
    };
    for (const auto& [input, expected] : cases) {
        const auto bytes = decode_chunk(input);
        ASSERT_TRUE(bytes) << input << ": " << bytes.error();
        EXPECT_EQ(*bytes, expected) << input;
    }
}

TEST(DecodeChunk, AnyOtherByteBeforeTheEndFails) {
    const std::string refused[] = {
        "QU*D",         "QUJD-",    "QUJD_",
        "QUJD\xC3\xA9",  // URL-safe and non-ASCII
        "QU\vJD",       "QU\fJD",   std::string("QU\0JD", 5),
        "QUJD.",        "QUJD\x7F", "\x80",
        "*==",
    };
    for (const std::string& input : refused) {
        const auto bytes = decode_chunk(input);
        ASSERT_FALSE(bytes) << input;
        EXPECT_EQ(bytes.error(), "bad base64") << input;
    }
}

TEST(ProgressPercent, RoundedHalfAwayFromZeroAndCappedAt100) {
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t received, total;
        std::int32_t percent;
    };
    const Case cases[] = {
        {0, 0, -1},      {5, 0, -1},       {MAX, 0, -1}, {0, 3, 0},       {1, 3, 33},
        {2, 3, 67},      {3, 3, 100},      {4, 3, 100},  {MAX, 1, 100},   {1, 8, 13},  // 12.5
        {3, 8, 38},      {1, 2, 50},       {1, 201, 0},  {199, 200, 100}, {1, MAX, 0},
        {MAX, MAX, 100}, {1024, 4096, 25},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(progress_percent(c.received, c.total), c.percent)
            << c.received << " of " << c.total;
    }
}

TEST(UpdateProgressPayload, CompactWithKeysInOrder) {
    const std::pair<UpdateProgress, std::string> cases[] = {
        {{1024, 4096, 25}, R"({"received":1024,"total":4096,"percent":25})"},
        {{7, 0, -1}, R"({"received":7,"total":0,"percent":-1})"},
        {{std::numeric_limits<std::uint64_t>::max(), 1, 100},
         R"({"received":18446744073709551615,"total":1,"percent":100})"},
    };
    for (const auto& [progress, text] : cases) {
        EXPECT_EQ(update_progress_payload(progress).dump(), text);
    }
}

TEST(PathText, IllFormedSequencesBecomeReplacementCharacters) {
    const std::string R = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"/tmp/movri-update/x.deb", "/tmp/movri-update/x.deb"},
        {"/tmp/\xC3\xBC/\xE2\x82\xAC/\xF0\x9F\x98\x80",
         "/tmp/\xC3\xBC/\xE2\x82\xAC/\xF0\x9F\x98\x80"},
        {"/tmp/\xFF/x", "/tmp/" + R + "/x"},
        {"/a\xE2\x82/x", "/a" + R + "/x"},           // truncated sequence: one replacement
        {"/a\xF0\x9F\x98", "/a" + R},                // cut at the end of the text
        {"/\xED\xA0\x80", "/" + R + R + R},          // a surrogate is three ill-formed bytes
        {"/\xC0\xAF", "/" + R + R},                  // overlong
        {"/\xF4\x90\x80\x80", "/" + R + R + R + R},  // above U+10FFFF
        {"/\x80\xBF", "/" + R + R},                  // lone continuation bytes
    };
    for (const auto& [raw, text] : cases) {
        EXPECT_EQ(path_text(fs::path(raw)), text) << raw;
    }
}

TEST(UpdateFolder, TheTemporaryFolderAsItIsOrTmp) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "/tmp/movri-update"},
        {"/var/tmp", "/var/tmp/movri-update"},
        {"/var/tmp/", "/var/tmp/movri-update"},
        {"relative/dir", "relative/dir/movri-update"},
        {"", "movri-update"},  // set but empty: taken as it is
    };
    for (const auto& [tmpdir, folder] : cases) {
        test_support::ScopedEnv env{{"TMPDIR", tmpdir}};
        EXPECT_EQ(update_folder(), fs::path(folder)) << tmpdir.value_or("(unset)");
    }
}

// ---- the file work, in a private TMPDIR -------------------------------------------------

std::string base64(std::string_view bytes) {
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0})
            out += ALPHABET[(v >> shift) & 63];
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? ALPHABET[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

TEST(DecodeChunk, BlanksAndLineBreaksAnywhereChangeNothing) {
    std::string bytes;
    for (int i = 0; i < 70; ++i)
        bytes.push_back(static_cast<char>(i * 37 + 11));
    for (std::size_t length : {0u, 1u, 2u, 3u, 4u, 5u, 57u, 70u}) {
        const std::string plain = base64(bytes.substr(0, length));
        for (std::size_t every : {1u, 2u, 3u, 5u, 7u, 76u}) {
            std::string spaced;
            for (std::size_t i = 0; i < plain.size(); ++i) {
                if (i > 0 && i % every == 0) spaced += "\r\n\t "[i % 4];
                spaced += plain[i];
            }
            const auto decoded = decode_chunk(spaced);
            ASSERT_TRUE(decoded) << spaced;
            EXPECT_EQ(*decoded, bytes.substr(0, length)) << spaced;
        }
    }
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, std::string_view bytes, std::ios::openmode mode = {}) {
    std::ofstream out(path, std::ios::binary | std::ios::out | mode);
    out << bytes;
}

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

Lines read_lines(const fs::path& path) {
    Lines lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The record a stand-in wrote, once it is there (renamed into place, so never half written).
std::optional<Lines> wait_for_record(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(path)) return read_lines(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// A stand-in installer: writes its argument count and arguments into `record`.
std::string recorder(const fs::path& record) {
    return "#!/bin/sh\n"
           "{ echo \"argc=$#\"; for a in \"$@\"; do echo \"arg=$a\"; done; } > '" +
           record.string() + ".part'\nmv '" + record.string() + ".part' '" + record.string() +
           "'\n";
}

class UpdateFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "update-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        tmp_ = root_ / "tmp";
        bin_ = root_ / "bin";
        fs::create_directories(tmp_);
        fs::create_directories(bin_);
        const char* path = std::getenv("PATH");
        env_.set("TMPDIR", tmp_.string());
        env_.set("PATH", bin_.string() + ":" + (path ? path : "/usr/bin:/bin"));
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    fs::path folder() const { return tmp_ / "movri-update"; }

    // A download named `name` whose whole content went in as one chunk.
    fs::path streamed(std::string_view name, std::string_view content, std::uint64_t total = 0) {
        const auto path = begin_download(slot_, name, total);
        EXPECT_TRUE(path) << path.error();
        const auto progress = append_chunk(slot_, base64(content));
        EXPECT_TRUE(progress) << progress.error();
        return path.value_or(fs::path());
    }

    fs::path root_, tmp_, bin_;
    UpdateSlot slot_;
    test_support::ScopedEnv env_{};
};

TEST_F(UpdateFiles, BeginCreatesAPrivateFolderAndAnEmptyFile) {
    const auto path = begin_download(slot_, "C:\\Users\\x\\Setup 2.0.EXE", 4096);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, folder() / "Setup2.0.EXE");
    EXPECT_EQ(mode_of(folder()), 0700u);
    EXPECT_TRUE(fs::is_regular_file(*path));
    EXPECT_EQ(fs::file_size(*path), 0u);
    ASSERT_TRUE(slot_.download);
    EXPECT_EQ(slot_.download->path, *path);
    EXPECT_EQ(slot_.download->total, 4096u);
    EXPECT_EQ(slot_.download->received, 0u);
}

TEST_F(UpdateFiles, InstallerKindByItsEndingInAnyCase) {
    const std::pair<const char*, const char*> cases[] = {
        // name, error (none: accepted)
        {"a.exe", nullptr},
        {"a.MSI", nullptr},
        {"Tool.AppImage", nullptr},
        {"x.DeB", nullptr},
        {"x.deb.exe", nullptr},
        {"x.zip", "unsupported installer kind"},
        {"x.deb.zip", "unsupported installer kind"},
        {"exe", "unsupported installer kind"},
        {"x.appimage2", "unsupported installer kind"},
        {"///", "bad installer name"},
    };
    for (const auto& [name, error] : cases) {
        const auto path = begin_download(slot_, name, 0);
        if (error == nullptr) {
            EXPECT_TRUE(path) << name << ": " << path.error();
        } else {
            ASSERT_FALSE(path) << name;
            EXPECT_EQ(path.error(), error) << name;
        }
    }
    EXPECT_EQ(slot_.download->path, folder() / "x.deb.exe") << "a refused name kept the slot";
}

TEST_F(UpdateFiles, RefusedNamesCreateNothing) {
    EXPECT_FALSE(begin_download(slot_, "x.zip", 0));
    EXPECT_FALSE(begin_download(slot_, "", 0));
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_FALSE(slot_.download);
}

TEST_F(UpdateFiles, MissingParentsOfTheTemporaryFolderAreCreated) {
    env_.set("TMPDIR", (tmp_ / "a" / "b").string());
    const auto path = begin_download(slot_, "x.deb", 0);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, tmp_ / "a" / "b" / "movri-update" / "x.deb");
}

TEST_F(UpdateFiles, AnsweredPathReplacesIllFormedUtf8) {
    const fs::path odd = tmp_ / "caf\xE9";
    env_.set("TMPDIR", odd.string());
    const auto path = begin_download(slot_, "x.deb", 0);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(path_text(*path), (tmp_ / "caf\xEF\xBF\xBD" / "movri-update" / "x.deb").string());
    EXPECT_TRUE(fs::exists(odd / "movri-update" / "x.deb")) << "the file itself has the raw name";
}

TEST_F(UpdateFiles, ChunksAppendAndReportProgress) {
    ASSERT_TRUE(begin_download(slot_, "x.deb", 6));
    struct Step {
        std::string chunk;
        std::uint64_t received;
        std::int32_t percent;
        std::string content;
    };
    const Step steps[] = {
        {"QQ==", 1, 17, "A"},        {"", 1, 17, "A"},  // an empty chunk still counts as one
        {"Qk", 2, 33, "AB"},         {"Q0RF\n", 5, 83, "ABCDE"},
        {"Rkc=", 7, 100, "ABCDEFG"},  // past the announced total
    };
    for (const Step& step : steps) {
        const auto progress = append_chunk(slot_, step.chunk);
        ASSERT_TRUE(progress) << step.chunk << ": " << progress.error();
        EXPECT_EQ(progress->received, step.received) << step.chunk;
        EXPECT_EQ(progress->total, 6u);
        EXPECT_EQ(progress->percent, step.percent) << step.chunk;
        EXPECT_EQ(read_file(folder() / "x.deb"), step.content) << step.chunk;
    }
}

TEST_F(UpdateFiles, UnknownTotalReportsMinusOne) {
    ASSERT_TRUE(begin_download(slot_, "x.deb", 0));
    for (const char* chunk : {"QUJD", "REVG", ""}) {
        const auto progress = append_chunk(slot_, chunk);
        ASSERT_TRUE(progress) << progress.error();
        EXPECT_EQ(progress->percent, -1);
    }
}

TEST_F(UpdateFiles, AFailedChunkChangesNothing) {
    EXPECT_EQ(append_chunk(slot_, "QUJD").error(), "no download in progress");
    EXPECT_EQ(append_chunk(slot_, "QU*D").error(), "bad base64") << "decoded before the slot";
    ASSERT_TRUE(begin_download(slot_, "x.deb", 0));
    ASSERT_TRUE(append_chunk(slot_, "QUJD"));
    EXPECT_EQ(append_chunk(slot_, "REVG*").error(), "bad base64");
    EXPECT_EQ(slot_.download->received, 3u);
    EXPECT_EQ(read_file(folder() / "x.deb"), "ABC");

    // The file is appended to, never created.
    fs::remove(folder() / "x.deb");
    const auto gone = append_chunk(slot_, "REVG");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "No such file or directory");
    EXPECT_FALSE(fs::exists(folder() / "x.deb"));
    EXPECT_EQ(slot_.download->received, 3u);
}

TEST_F(UpdateFiles, AChunkWrittenInPartIsCutBackSoItsRetryContinues) {
    ASSERT_TRUE(begin_download(slot_, "x.deb", 0));
    ASSERT_TRUE(append_chunk(slot_, base64(std::string(5000, 'a'))));
    // A file size limit stands in for a full disk: the write stops part way with an error.
    const auto chunk = base64(std::string(8000, 'b'));
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 8192;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto failed = append_chunk(slot_, chunk);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "File too large");
    EXPECT_EQ(fs::file_size(folder() / "x.deb"), 5000u) << "the part written is cut off";
    EXPECT_EQ(slot_.download->received, 5000u);
    const auto retried = append_chunk(slot_, chunk);
    ASSERT_TRUE(retried) << retried.error();
    EXPECT_EQ(retried->received, 13000u);
    EXPECT_TRUE(read_file(folder() / "x.deb") == std::string(5000, 'a') + std::string(8000, 'b'));
    EXPECT_TRUE(launch_download(slot_).error().starts_with("Failed to start installer"))
        << "complete: only the missing opener stops it";
}

TEST_F(UpdateFiles, AStartedInstallerFinishesTheDownload) {
    write_file(bin_ / "xdg-open", recorder(root_ / "xdg-open.rec"));
    fs::permissions(bin_ / "xdg-open", fs::perms(0755));
    const fs::path path = streamed("x.deb", "ABC");
    ASSERT_TRUE(launch_download(slot_));
    constexpr std::string_view started = "update: the installer has already been started";
    EXPECT_EQ(launch_download(slot_).error(), started);
    EXPECT_EQ(append_chunk(slot_, "REVG").error(), started);
    EXPECT_EQ(read_file(path), "ABC") << "the file the installer reads is not touched";
    EXPECT_TRUE(wait_for_record(root_ / "xdg-open.rec"));
    fs::remove(root_ / "xdg-open.rec");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(root_ / "xdg-open.rec")) << "the installer started twice";

    ASSERT_TRUE(begin_download(slot_, "x.deb", 0)) << "a new begin starts afresh";
    EXPECT_EQ(append_chunk(slot_, "REVG")->received, 3u);
}

TEST_F(UpdateFiles, AFileAnotherSlotHoldsIsRefusedAndLeftAlone) {
    UpdateSlot other;  // as a second instance of the program has it
    streamed("x.deb", "ABC");
    const auto refused = begin_download(other, "x.deb", 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "update: another instance is downloading this file");
    EXPECT_FALSE(other.download);
    EXPECT_EQ(read_file(folder() / "x.deb"), "ABC");
    EXPECT_EQ(append_chunk(slot_, "REVG")->received, 6u) << "the first download goes on";

    ASSERT_TRUE(begin_download(slot_, "x.deb", 0)) << "its own holder may begin it again";
    ASSERT_TRUE(begin_download(slot_, "y.deb", 0));
    EXPECT_TRUE(begin_download(other, "x.deb", 0)) << "released once the holder moved on";
    EXPECT_FALSE(begin_download(slot_, "x.deb", 0));
}

TEST_F(UpdateFiles, ASecondBeginTruncatesAndRestarts) {
    const fs::path first = streamed("x.deb", "0123456789");
    ASSERT_EQ(fs::file_size(first), 10u);
    const fs::path other = streamed("y.deb", "abc");
    EXPECT_EQ(fs::file_size(first), 10u) << "a replaced download stays on disk";
    ASSERT_TRUE(begin_download(slot_, "x.deb", 0));
    EXPECT_EQ(fs::file_size(first), 0u);
    EXPECT_EQ(slot_.download->received, 0u);
    EXPECT_EQ(slot_.download->path, first);
    EXPECT_EQ(read_file(other), "abc");
}

TEST_F(UpdateFiles, InstallChecksTheFileAgainstTheSlot) {
    EXPECT_EQ(launch_download(slot_).error(), "no download in progress");

    ASSERT_TRUE(begin_download(slot_, "x.deb", 0));
    EXPECT_EQ(launch_download(slot_).error(), "incomplete download") << "empty file";

    streamed("x.deb", "ABC", 6);
    EXPECT_EQ(launch_download(slot_).error(), "size mismatch");

    streamed("x.deb", "ABC");
    write_file(folder() / "x.deb", "D", std::ios::app);  // grew behind the slot's back
    EXPECT_EQ(launch_download(slot_).error(), "incomplete download");
    fs::resize_file(folder() / "x.deb", 2);
    EXPECT_EQ(launch_download(slot_).error(), "incomplete download");
    fs::remove(folder() / "x.deb");
    EXPECT_EQ(launch_download(slot_).error(), "incomplete download");

    EXPECT_TRUE(slot_.download) << "nothing empties the slot";
}

TEST_F(UpdateFiles, DebIsOpenedWithTheDesktopsOpener) {
    write_file(bin_ / "xdg-open", recorder(root_ / "xdg-open.rec"));
    fs::permissions(bin_ / "xdg-open", fs::perms(0755));
    const fs::path path = streamed("../../x.deb", "not really a package", 20);
    const auto launched = launch_download(slot_);
    ASSERT_TRUE(launched) << launched.error();
    EXPECT_EQ(*launched, path);
    EXPECT_EQ(wait_for_record(root_ / "xdg-open.rec"), (Lines{"argc=1", "arg=" + path.string()}));
}

TEST_F(UpdateFiles, AppImageIsMadeExecutableAndRunWithoutArguments) {
    const fs::path path = streamed("Tool.AppImage", recorder(root_ / "appimage.rec"));
    EXPECT_EQ(mode_of(path) & 0111, 0u);
    const auto launched = launch_download(slot_);
    ASSERT_TRUE(launched) << launched.error();
    EXPECT_EQ(wait_for_record(root_ / "appimage.rec"), Lines{"argc=0"});
    EXPECT_EQ(mode_of(path), 0755u);
}

TEST_F(UpdateFiles, WindowsInstallersGetTheSilentUpdateSwitches) {
    // Not made executable by the shell: on this system it cannot start until someone does.
    const fs::path path = streamed("Setup.EXE", recorder(root_ / "exe.rec"));
    const auto refused = launch_download(slot_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed to start installer: Permission denied");
    EXPECT_TRUE(slot_.download);

    fs::permissions(path, fs::perms(0700));
    const auto launched = launch_download(slot_);
    ASSERT_TRUE(launched) << launched.error();
    EXPECT_EQ(wait_for_record(root_ / "exe.rec"),
              (Lines{"argc=3", "arg=/S", "arg=/UPDATE", "arg=/R"}));
}

TEST_F(UpdateFiles, MissingOpenerFailsToStart) {
    env_.set("PATH", bin_.string());  // no xdg-open anywhere
    streamed("x.deb", "abc");
    EXPECT_EQ(launch_download(slot_).error(),
              "Failed to start installer: No such file or directory");
}

// ---- the update folder belongs to this user alone ---------------------------------------

TEST_F(UpdateFiles, ALinkOrAFileInPlaceOfTheFolderIsRefused) {
    const fs::path elsewhere = root_ / "elsewhere";
    fs::create_directories(elsewhere);
    const auto refused = [&] {
        const auto path = begin_download(slot_, "x.deb", 0);
        return path ? std::string("accepted ") + path->string() : path.error();
    };
    fs::create_directory_symlink(elsewhere, folder());
    EXPECT_EQ(refused(), "unsafe update folder");
    EXPECT_TRUE(fs::is_empty(elsewhere));
    fs::remove(folder());

    fs::create_symlink(root_ / "nowhere", folder());  // dangling
    EXPECT_EQ(refused(), "unsafe update folder");
    EXPECT_FALSE(fs::exists(root_ / "nowhere"));
    fs::remove(folder());

    write_file(folder(), "");
    EXPECT_EQ(refused(), "unsafe update folder");
    EXPECT_FALSE(slot_.download);
}

TEST_F(UpdateFiles, AFolderOfAnotherUserIsRefused) {
    fs::create_directory(folder());
    if (::chown(folder().c_str(), 4242, 4242) != 0)
        GTEST_SKIP() << "cannot give a folder to another user here (not root)";
    const auto path = begin_download(slot_, "x.deb", 0);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), "unsafe update folder");
    EXPECT_FALSE(fs::exists(folder() / "x.deb"));
}

TEST_F(UpdateFiles, AnOpenFolderOfOursIsClosedUp) {
    fs::create_directory(folder());
    fs::permissions(folder(), fs::perms(0777));
    ASSERT_TRUE(begin_download(slot_, "x.deb", 0));
    EXPECT_EQ(mode_of(folder()), 0700u);
}

TEST_F(UpdateFiles, TheInstallerFileIsNeverFollowedThroughALink) {
    const fs::path target = root_ / "target";
    write_file(target, "keep");

    fs::create_directory(folder());
    fs::create_symlink(target, folder() / "x.deb");
    EXPECT_EQ(begin_download(slot_, "x.deb", 0).error(), "Too many levels of symbolic links");
    fs::remove(folder() / "x.deb");

    // Swapped for a link after begin: neither the append nor the launch goes through it.
    streamed("x.deb", "abc");
    fs::remove(folder() / "x.deb");
    fs::create_symlink(target, folder() / "x.deb");
    EXPECT_EQ(append_chunk(slot_, "QUJD").error(), "Too many levels of symbolic links");
    EXPECT_EQ(launch_download(slot_).error(), "incomplete download");
    EXPECT_EQ(read_file(target), "keep");
    EXPECT_EQ(slot_.download->received, 3u);
}

TEST_F(UpdateFiles, PlantedNonFilesAreRefusedWithoutBlocking) {
    fs::create_directory(folder());
    ASSERT_EQ(::mkfifo((folder() / "x.deb").c_str(), 0600), 0);
    EXPECT_EQ(begin_download(slot_, "x.deb", 0).error(), "No such device or address");
    ASSERT_EQ(::mkfifo((folder() / "y.deb").c_str(), 0600), 0);
    const int reader = ::open((folder() / "y.deb").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(begin_download(slot_, "y.deb", 0).error(), "unsafe update file");
    ::close(reader);
    fs::create_directory(folder() / "z.deb");
    EXPECT_FALSE(begin_download(slot_, "z.deb", 0));
    EXPECT_FALSE(slot_.download);
}

TEST_F(UpdateFiles, AFileOfAnotherUserIsNotTakenOver) {
    fs::create_directory(folder());
    write_file(folder() / "x.deb", "theirs");
    if (::chown((folder() / "x.deb").c_str(), 4242, 4242) != 0)
        GTEST_SKIP() << "cannot give a file to another user here (not root)";
    EXPECT_EQ(begin_download(slot_, "x.deb", 0).error(), "unsafe update file");
    EXPECT_EQ(read_file(folder() / "x.deb"), "theirs");
}

}  // namespace
}  // namespace desktop
