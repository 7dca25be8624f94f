// The built application context: configuration, identity, version texts, the embedded front
// end and its asset table, the default window icon and the icon files.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "context/app_context.h"
#include "context/config.h"
#include "context/semver.h"
#include "desktop/dispatch.h"
#include "shell/page_api_script.h"

namespace {

// Reads the bytes unchanged, because callers compare exact sizes and pixels. A file that cannot be
// opened records a non-fatal failure and yields an empty string, so the calling test runs on and
// its own checks then fail too.
std::string read_source_file(const std::string& relative) {
    std::ifstream in(std::string(MV_SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in.good()) << relative;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The context is built on the first call and then shared by all tests that ask for it. It is
// handed out as const, so no test can change what a later one sees.
const shell::AppContext& app() {
    static const shell::AppContext ctx =
        context::build_app_context(context::embedded_asset_table(), desktop::own_command_names());
    return ctx;
}

TEST(AppContext, Configuration) {
    const shell::AppConfig& c = app().config;
    EXPECT_EQ(c.identifier, "io.movri.desktop.field-inventory");
    EXPECT_EQ(c.identifier.size(), 32u);
    EXPECT_EQ(c.product_name, "Movri-field-inventory");
    EXPECT_EQ(c.product_name.size(), 21u);
    EXPECT_EQ(c.version, "1.0.0");
    EXPECT_EQ(c.frontend_dist, "../dist-stub");
    EXPECT_TRUE(c.global_api);
    EXPECT_FALSE(c.gtk_app_id_from_identifier);
    EXPECT_FALSE(c.freeze_prototype);
}

TEST(AppContext, Names) {
    const shell::Names& n = app().names;
    EXPECT_EQ(n.scheme, "mvapp");
    EXPECT_EQ(n.frontend_address, "mvapp://localhost/");
    EXPECT_EQ(n.page_global, "__MV_SHELL__");
    EXPECT_EQ(n.message_handler, "__mvShellIpc");
    EXPECT_EQ(n.event_dispatcher, "__MV_SHELL_EVENT__");
    EXPECT_EQ(n.document_receiver, "__MV_SHELL_DOCUMENT__");
}

TEST(AppContext, Packaging) {
    const context::Packaging c = context::make_packaging();
    // The vectors are compared element by element, so the order of the icons counts as well as
    // their names.
    EXPECT_EQ(c.bundle_icons,
              (std::vector<std::string>{"desktop-icons/32x32.png", "desktop-icons/128x128.png",
                                        "desktop-icons/128x128@2x.png", "desktop-icons/icon.png",
                                        "desktop-icons/icon.ico"}));
    EXPECT_EQ(c.rpm_release, "1");
    EXPECT_EQ(c.macos_minimum_system_version, "10.13");
    EXPECT_EQ(c.ios_minimum_system_version, "14.0");
    EXPECT_EQ(c.android_min_sdk, 24u);
    ASSERT_TRUE(c.macos_disk_image.has_value());
    const auto& dmg = *c.macos_disk_image;
    // Gathering the six numbers in one vector lets a mismatch print them together instead of
    // stopping at one field.
    EXPECT_EQ(std::vector<std::int64_t>({dmg.width, dmg.height, dmg.app_x, dmg.app_y,
                                         dmg.applications_link_x, dmg.applications_link_y}),
              std::vector<std::int64_t>({660, 400, 180, 170, 480, 170}));
}

TEST(AppContext, Identity) {
    const shell::AppIdentity& id = app().identity;
    EXPECT_EQ(id.name, "Movri-field-inventory");
    EXPECT_EQ(id.version.major, 1u);
    EXPECT_EQ(id.version.minor, 0u);
    EXPECT_EQ(id.version.patch, 0u);
    EXPECT_EQ(id.version.pre_release, "");
    EXPECT_EQ(id.version.build, "");
    EXPECT_EQ(id.version.text(), "1.0.0");
    EXPECT_EQ(id.authors, "Movri");
    EXPECT_EQ(id.description, "Movri desktop standalone \xe2\x80\x94 field-inventory");
    // Counted in bytes: the dash takes three in UTF-8, so 42 characters make 44.
    EXPECT_EQ(id.description.size(), 44u);
    EXPECT_EQ(id.package_identifier, "movri_field_inventory");
}

TEST(AppContext, RecordParts) {
    EXPECT_EQ(app().access.groups.size(), 11u);
    EXPECT_EQ(app().access.allowed.size(), 112u);
    EXPECT_TRUE(app().access.denied.empty());
    EXPECT_TRUE(app().access.own_permissions);
    ASSERT_NE(app().assets, nullptr);
    EXPECT_EQ(app().assets->list().size(), 1u);
    ASSERT_TRUE(app().global_api_scripts.has_value());
    // Fatal on purpose: front() below must not be called on an empty list.
    ASSERT_EQ(app().global_api_scripts->size(), 1u);
    // The context refers to the built-in script, it does not copy it.
    EXPECT_EQ(app().global_api_scripts->front().data(), shell::PAGE_API_SCRIPT.data());
    EXPECT_EQ(app().global_api_scripts->front().size(), shell::PAGE_API_SCRIPT.size());
}

// Takes each valid text through parsing and back to text, then checks that malformed texts give no
// value.
TEST(SemVer, ParseAndText) {
    struct Row {
        const char* text;
        std::uint64_t major, minor, patch;
        const char* pre;
        const char* build;
    };
    // The last row is the largest 64-bit number. The invalid list holds the same number plus one,
    // so an overflow must be refused, not wrapped to 0.
    const Row valid[] = {
        {"1.0.0", 1, 0, 0, "", ""},
        {"0.0.0", 0, 0, 0, "", ""},
        {"10.20.30", 10, 20, 30, "", ""},
        {"1.2.3-alpha.1", 1, 2, 3, "alpha.1", ""},
        {"1.2.3-0.3.7", 1, 2, 3, "0.3.7", ""},
        {"1.2.3-x-y-z.--", 1, 2, 3, "x-y-z.--", ""},
        {"1.2.3+build.007", 1, 2, 3, "", "build.007"},
        {"1.2.3-rc.1+build-5", 1, 2, 3, "rc.1", "build-5"},
        {"18446744073709551615.0.0", 18446744073709551615ull, 0, 0, "", ""},
    };
    for (const Row& row : valid) {
        const auto v = context::parse_semver(row.text);
        // The streamed part is evaluated only when the assertion fails, so error() is not called
        // on a successful result.
        ASSERT_TRUE(v.has_value()) << row.text << ": " << v.error();
        EXPECT_EQ(v->major, row.major) << row.text;
        EXPECT_EQ(v->minor, row.minor) << row.text;
        EXPECT_EQ(v->patch, row.patch) << row.text;
        EXPECT_EQ(v->pre_release, row.pre) << row.text;
        EXPECT_EQ(v->build, row.build) << row.text;
        // The whole input must come back, which means that text() restores the '-' and '+' that
        // separate the optional parts.
        EXPECT_EQ(v->text(), row.text);
    }
    // Leading zeros are refused in the three numbers and in a numeric pre-release part such as
    // "-01", while the build part above may be "build.007".
    const char* invalid[] = {
        "",          "1",          "1.0",
        "1.0.0.0",   "v1.0.0",     " 1.0.0",
        "1.0.0 ",    "01.0.0",     "1.00.0",
        "1.0.00",    "1.0.0-",     "1.0.0+",
        "1.0.0-01",  "1.0.0-a..b", "1.0.0-a_b",
        "1.0.0+a+b", "1..0",       "1.0.-1",
        "-1.0.0",    "1.0.0-é",    "18446744073709551616.0.0",
    };
    for (const char* text : invalid) {
        EXPECT_FALSE(context::parse_semver(text).has_value()) << text;
    }
}

TEST(FrontEnd, PlaceholderPage) {
    const std::string page = read_source_file("dist-stub/index.html");
    EXPECT_EQ(page.size(), 472u);
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>")) << page;
    EXPECT_EQ(page.find("<!--"), page.rfind("<!--"));  // one comment
    EXPECT_NE(page.find("<body></body>"), std::string::npos);
    EXPECT_NE(page.find("placeholder"), std::string::npos);
}

// Lookup is by exact bytes: "/" does not fall back to the index page, and case, a query or a
// doubled slash are not normalised away.
TEST(FrontEnd, AssetTableMatchesExactly) {
    const shell::AssetTable& assets = *app().assets;
    const auto page = assets.get("/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->size(), 472u);
    // get() hands out the decompressed page, so it must equal the source file byte for byte. A
    // page edited without renewing the embedded copy fails here.
    EXPECT_EQ(*page, read_source_file("dist-stub/index.html"));
    for (const char* path : {"/", "", "index.html", "/index.htm", "/INDEX.HTML", "/index.html/",
                             "//index.html", "/index.html?x", "/./index.html"}) {
        EXPECT_FALSE(assets.get(path).has_value()) << path;
    }
    ASSERT_EQ(assets.list().size(), 1u);
    EXPECT_EQ(assets.list()[0].path, "/index.html");
    // list() shows the entries as stored, so this size is that of the compressed stream and has to
    // be below the page's 472 bytes.
    EXPECT_LT(assets.list()[0].compressed.size(), 472u);
    EXPECT_TRUE(assets.policy_hashes("/index.html").empty());
    EXPECT_TRUE(assets.policy_hashes("/").empty());
}

// Compresses a text in one call. The buffer starts at the encoder's upper bound; size carries the
// capacity in and the number of bytes written out, and the final resize cuts off the unused rest.
// An empty text still gives a stream that is not empty.
std::vector<unsigned char> brotli(const std::string& text) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                      out.data()));
    out.resize(size);
    return out;
}

// Streams larger than the decoder's buffers on both sides, and streams that are damaged.
TEST(AssetTable, DecodesWholeStreamsOnly) {
    // The fixed seed gives the same text in each run. Random letters carry about 4.7 bits each, so
    // 200000 of them stay above 100 KB when packed; a repeated letter would shrink to a few bytes
    // and miss the size needed below.
    std::mt19937 rng(7);
    std::string big;
    for (int i = 0; i < 200000; ++i)
        big += static_cast<char>('a' + rng() % 26);
    const auto packed_big = brotli(big);
    ASSERT_GT(packed_big.size(), 3 * 4096u);
    const auto packed_empty = brotli("");
    auto truncated = packed_big;
    truncated.resize(truncated.size() / 2);
    auto trailing = brotli("hello");
    // The stream for "hello" is complete before this byte, so what is tested is that leftover
    // input after the end makes the whole entry unreadable.
    trailing.push_back(0x00);
    const std::vector<unsigned char> garbage = {0xff, 0xff, 0xff, 0xff};

    const shell::AssetTable t({{"/big.txt", packed_big},
                               {"/empty", packed_empty},
                               {"/truncated", truncated},
                               {"/trailing", trailing},
                               {"/garbage", garbage}});
    EXPECT_EQ(t.get("/big.txt"), big);
    // An empty file is a present value, an empty string, and differs from the missing value that a
    // damaged stream gives.
    EXPECT_EQ(t.get("/empty"), std::string());
    EXPECT_FALSE(t.get("/truncated").has_value());
    EXPECT_FALSE(t.get("/trailing").has_value());
    EXPECT_FALSE(t.get("/garbage").has_value());
    // Damaged entries stay in the list; only get() refuses them.
    EXPECT_EQ(t.list().size(), 5u);
    EXPECT_EQ(t.list()[2].path, "/truncated");  // table order
}

// The hash lists work without any assets. The global hashes come first, then those of the page,
// and a page without its own entry gets just the global ones.
TEST(AssetTable, PolicyHashesGlobalThenThePage) {
    const shell::AssetTable t({}, {"'sha256-g1'", "'sha256-g2'"},
                              {{"/a.html", {"'sha256-a'"}}, {"/b.html", {"'sha256-b'"}}});
    EXPECT_EQ(t.policy_hashes("/a.html"),
              (std::vector<std::string>{"'sha256-g1'", "'sha256-g2'", "'sha256-a'"}));
    EXPECT_EQ(t.policy_hashes("/c.html"), (std::vector<std::string>{"'sha256-g1'", "'sha256-g2'"}));
}

struct Rgb {
    int r, g, b;
};

// Four bytes a pixel, rows from the top without padding: (5, 1) in a 32-pixel icon starts at (1 *
// 32 + 5) * 4 = 148. The position is not checked, so x and y must lie inside the icon.
Rgb pixel(const shell::Icon& icon, int x, int y) {
    const auto* p = &icon.rgba[(static_cast<std::size_t>(y) * icon.width + x) * 4];
    return {p[0], p[1], p[2]};
}

// The fourth byte of the pixel. For (31, 31) that is 1023 * 4 + 3 = 4095, the last byte of a
// 32-pixel icon.
int alpha(const shell::Icon& icon, int x, int y) {
    return icon.rgba[(static_cast<std::size_t>(y) * icon.width + x) * 4 + 3];
}

TEST(WindowIcon, ShapeAndColours) {
    ASSERT_TRUE(app().default_window_icon.has_value());
    const shell::Icon& icon = *app().default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // 32 * 32 * 4 bytes. This has to stop the test, since the helpers index the buffer without
    // checking.
    ASSERT_EQ(icon.rgba.size(), 4096u);

    int clear = 0, partial = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const int a = alpha(icon, x, y);
            // A comparison adds 0 or 1, so these two lines count pixels without branches.
            clear += a == 0;
            partial += a > 0 && a < 255;
            // Only the rounded corners are see-through.
            const bool corner = (x < 8 || x >= 24) && (y < 8 || y >= 24);
            if (!corner) {
                EXPECT_EQ(a, 255) << x << "," << y;
            }
        }
    }
    // Together 72 of the 256 pixels in the four 8 x 8 corner blocks are not opaque. Neither count
    // divides by four, so the corners are not all alike.
    EXPECT_EQ(clear, 18);
    EXPECT_EQ(partial, 54);
    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) {
        EXPECT_EQ(alpha(icon, x, y), 0) << x << "," << y;
    }

    const Rgb top = pixel(icon, 5, 1), bottom_side = pixel(icon, 3, 29);
    // The tolerance is per channel: red may lie from 58 to 82.
    EXPECT_NEAR(top.r, 70, 12);
    EXPECT_NEAR(top.g, 175, 12);
    EXPECT_NEAR(top.b, 175, 12);
    EXPECT_LT(bottom_side.g, 60);  // darker teal below, at the sides
    EXPECT_LT(bottom_side.r, 20);
    const Rgb shaft = pixel(icon, 16, 18), light_middle = pixel(icon, 12, 26);
    EXPECT_NEAR(shaft.r, 176, 10);
    EXPECT_NEAR(shaft.g, 216, 10);
    EXPECT_NEAR(shaft.b, 216, 10);
    // The light part narrows downwards towards the middle: lighter in the middle than aside.
    EXPECT_GT(light_middle.g, bottom_side.g + 40);
}

// Decodes an image held in memory and returns null if any step fails. A successful result carries
// a reference that the caller must release with g_object_unref.
GdkPixbuf* load_image(const guchar* data, std::size_t size) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GdkPixbuf* pb = nullptr;
    if (gdk_pixbuf_loader_write(loader, data, size, nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        pb = gdk_pixbuf_loader_get_pixbuf(loader);
        // The loader owns the pixbuf and drops its reference when it is released below, so without
        // this one the returned pointer would dangle.
        if (pb) g_object_ref(pb);
    }
    g_object_unref(loader);
    return pb;
}

// Expects a 32-pixel-high image with alpha, which is four bytes a pixel. A failed ASSERT leaves
// only this helper, not the test that called it.
void expect_same_pixels(GdkPixbuf* pb, const shell::Icon& icon) {
    ASSERT_EQ(gdk_pixbuf_get_width(pb), 32);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pb));
    const int stride = gdk_pixbuf_get_rowstride(pb);
    const guchar* px = gdk_pixbuf_read_pixels(pb);
    for (int y = 0; y < 32; ++y) {
        // Rows are 32 * 4 = 128 bytes of pixels but may be padded to a longer stride, so they are
        // compared one at a time and the padding is left out.
        const std::vector<unsigned char> file_row(px + y * stride, px + y * stride + 128);
        const std::vector<unsigned char> icon_row(icon.rgba.begin() + y * 128,
                                                  icon.rgba.begin() + (y + 1) * 128);
        EXPECT_EQ(file_row, icon_row) << "row " << y;
    }
}

// The committed icon files are drawn from the same design as the window icon.
TEST(WindowIcon, PngFilesFromTheSameDesign) {
    struct Row {
        const char* file;
        int size;
    };
    // Only the 32-pixel file is compared pixel by pixel; the larger ones are checked for size and
    // alpha. The "@2x" file is twice its nominal 128.
    const Row rows[] = {
        {"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}, {"icon.png", 512}};
    for (const Row& row : rows) {
        // Adds the file name to failures raised in this pass, including those inside
        // expect_same_pixels.
        SCOPED_TRACE(row.file);
        const std::string bytes = read_source_file(std::string("desktop-icons/") + row.file);
        GdkPixbuf* pb = load_image(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
        ASSERT_NE(pb, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(pb), row.size);
        EXPECT_EQ(gdk_pixbuf_get_height(pb), row.size);
        EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pb));
        if (row.size == 32) expect_same_pixels(pb, *app().default_window_icon);
        g_object_unref(pb);
    }
}

// Reads a little-endian number of up to four bytes, last byte first: 2C 01 gives 0x01, then 0x012C
// = 300. The cast keeps bytes from 0x80 up from being sign-extended over the higher bits. The
// caller makes sure the bytes exist.
std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

// icon.ico: bitmap entries up to 64 pixels, a compressed 256-pixel entry; its 32-pixel bitmap
// (bottom-up BGRA) holds the window icon's pixels.
TEST(WindowIcon, IcoFileFromTheSameDesign) {
    const std::string ico = read_source_file("desktop-icons/icon.ico");
    ASSERT_GE(ico.size(), 6u);
    ASSERT_EQ(le(ico, 0, 2), 0u);
    ASSERT_EQ(le(ico, 2, 2), 1u);
    const std::uint32_t count = le(ico, 4, 2);
    // A 6-byte header is followed by 16 bytes for each entry, so six entries need 102 bytes.
    // Checked before the loop reads them.
    ASSERT_GE(ico.size(), 6 + 16 * count);
    std::vector<int> sizes;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        // The width is a single byte, which cannot hold 256; the format writes 0 for it.
        const int size = ico[entry] == 0 ? 256 : static_cast<unsigned char>(ico[entry]);
        const std::uint32_t length = le(ico, entry + 8, 4), offset = le(ico, entry + 12, 4);
        // Added in 64 bits, because two large 32-bit values could wrap round to a small sum and
        // pass.
        ASSERT_LE(std::uint64_t{offset} + length, ico.size());
        sizes.push_back(size);
        const auto* data = reinterpret_cast<const guchar*>(ico.data() + offset);
        if (size == 256) {
            GdkPixbuf* pb = load_image(data, length);
            ASSERT_NE(pb, nullptr);
            EXPECT_EQ(gdk_pixbuf_get_width(pb), 256);
            g_object_unref(pb);
        }
        // The other bitmap sizes are checked only for their place in the file and in the list of
        // sizes.
        if (size != 32) continue;
        ASSERT_EQ(le(ico, offset, 4), 40u);       // BITMAPINFOHEADER
        ASSERT_EQ(le(ico, offset + 14, 2), 32u);  // bits per pixel
        const shell::Icon& icon = *app().default_window_icon;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                // Pixels follow the 40-byte header with the bottom row first, so the icon's row 0
                // is the file's row 31, starting 31 * 32 * 4 = 3968 bytes after the header.
                const std::size_t at = offset + 40 + ((31 - y) * 32 + x) * 4;
                const std::size_t want = (y * 32 + x) * 4;
                const unsigned char bgra[4] = {icon.rgba[want + 2], icon.rgba[want + 1],
                                               icon.rgba[want], icon.rgba[want + 3]};
                ASSERT_EQ(ico.compare(at, 4, reinterpret_cast<const char*>(bgra), 4), 0)
                    << x << "," << y;
            }
        }
    }
    // The sizes must also appear in this order in the file's directory.
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

}  // namespace
