// Image resources through the pages' IPC road: made from RGBA, PNG or ICO bytes and files,
// read back, closed, and kept apart per page. PNGs are written by libpng's own encoder; the
// icons are the program's real icon resource and entries cut from it.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "config/icon.hpp"
#include "framework/core/ico.hpp"
#include "unit/shell/test_app.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Encodes tightly packed 8-bit pixels in the given libpng format. It calls the writer twice: once
// without a buffer to learn the size, then again to fill a buffer of that size.
Bytes png_of(const Bytes& pixels, std::uint32_t width, std::uint32_t height, png_uint_32 format) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    png_alloc_size_t size = 0;
    // The zero row stride tells libpng that rows follow each other without padding, so pixels must
    // hold width * height * channels bytes.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) << image.message;
    Bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) << image.message;
    // The second call sets size to the bytes really written, so anything beyond them is dropped.
    out.resize(size);
    return out;
}

// The CRC-32 that PNG chunks carry, worked out bit by bit from the low end: the register starts as
// all ones and is inverted at the end. For n = 0 the loop is skipped and the result is 0.
std::uint32_t crc32(const std::uint8_t* p, size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

// Writes the highest byte first, as PNG stores its numbers: the shifts are 24, 16, 8 and 0, so
// 8193 (0x2001) becomes 00 00 20 01.
void put_be32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A valid PNG whose header claims another size, its checksum fixed so only the size is wrong.
Bytes png_claiming(std::uint32_t width, std::uint32_t height) {
    Bytes png = png_of(Bytes(4, 0x80), 1, 1, PNG_FORMAT_RGBA);
    // A PNG starts with 8 signature bytes, then the header chunk: length at 8, type at 12, width
    // at 16, height at 20, five single-byte fields at 24 and the checksum at 29.
    put_be32(&png[16], width);
    put_be32(&png[20], height);
    // The checksum covers the 4 type bytes and 13 data bytes, 17 from offset 12, so it must be
    // computed after both sizes are written. With a stale one the decoder would complain about the
    // checksum and the size limit would go untested.
    put_be32(&png[29], crc32(&png[12], 17));
    return png;
}

Bytes real_icon() {
    auto ico = zorva::config::icon_resource();
    return Bytes(ico.begin(), ico.end());
}

// The real icon's bitmap entries only (16, 48 and 32 pixels, in this order).
Bytes bitmap_icon() {
    Bytes ico = real_icon();
    auto dir = fw::icon_directory(ico);
    EXPECT_TRUE(dir);
    std::vector<fw::IconEntry> keep;
    // The outer loop runs over the sizes, so the order of this list and not that of the icon
    // decides the order of the entries. With 48 in the middle, taking the first or the last entry
    // instead of the largest gives a wrong image.
    for (std::uint32_t size : {16u, 48u, 32u})
        for (const auto& e : *dir)
            if (e.width == size) keep.push_back(e);
    // The icon header is three little-endian 16-bit numbers: 0, the type 1 for an icon, and the
    // number of entries.
    Bytes out = {0, 0, 1, 0, static_cast<std::uint8_t>(keep.size()), 0};
    // Image data begins after the 6-byte header and one 16-byte record per entry, at 6 + 16 * 3 =
    // 54 for three entries.
    size_t offset = 6 + 16 * keep.size();
    Bytes data;
    for (const auto& e : keep) {
        // One byte each for width, height, colour count and a reserved zero, then 1 plane and 32
        // bits per pixel as 16-bit numbers. The sizes kept here all fit a single byte.
        Bytes entry = {static_cast<std::uint8_t>(e.width), static_cast<std::uint8_t>(e.height), 0, 0, 1, 0, 32, 0};
        // Length and position of the image, low byte first. The position uses data.size() before
        // this entry's bytes are appended, so the first is 54 and the second is 54 plus the first
        // one's length; appending earlier would point each record past its own image.
        for (size_t v : {e.data.size(), offset + data.size()})
            for (int i = 0; i < 4; ++i) entry.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        out.insert(out.end(), entry.begin(), entry.end());
        data.insert(data.end(), e.data.begin(), e.data.end());
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

struct Reply {
    int status = 0;
    std::string type;
    std::string body;
    // Parsing does not throw: a body that is not JSON, such as raw pixels, gives a discarded value
    // that fails the comparison it is used in.
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// Sends a body as a page would, JSON or raw bytes, and keeps the answer's content type.
Reply send(fw::headless::HeadlessBackend& ctl, const std::string& label, const std::string& command,
           std::string body, const char* content_type = "application/json") {
    fw::IpcRequest request;
    request.command = "plugin:image|" + command;
    request.origin = "app://localhost";
    request.page_url = "app://localhost/index.html";
    request.headers = {{"Content-Type", content_type}, {"X-Ipc-Key", test::key()}};
    request.body = std::move(body);
    Reply reply;
    // The callback writes to a local by reference, so the answer has to arrive before ipc()
    // returns.
    ctl.handlers().ipc(label, std::move(request), [&](fw::HttpResponse r) {
        reply.status = r.status;
        reply.type = r.content_type;
        reply.body = r.body;
    });
    return reply;
}

Reply call(fw::headless::HeadlessBackend& ctl, const std::string& label, const std::string& command,
           const nlohmann::json& args) {
    return send(ctl, label, command, args.dump());
}

std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A request body and its content type.
struct Body {
    std::string text;
    const char* type;
};
Body json_body(const nlohmann::json& args) { return {args.dump(), "application/json"}; }
Body raw_body(const Bytes& bytes) { return {as_text(bytes), "application/octet-stream"}; }

// The id of a new image, after checking that it was made.
std::uint32_t made(const Reply& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    // Returns 0 when the answer is no unsigned number. Ids start at 1, so callers can take 0 as
    // failure.
    return r.json().is_number_unsigned() ? r.json().get<std::uint32_t>() : 0;
}

TEST(ImageCommands, ImagesFromEachSourceReadBackExactly) {
    // Six pixels, 24 bytes, which make a 3x2 image as well as a 2x3 one. Several are partly
    // transparent, so colours multiplied by alpha on the way would not read back the same.
    const Bytes rgba = {255, 0, 0,  255, 0,  255, 0,  128, 0,  0,   255, 0,
                        10,  20, 30, 40,  50, 60,  70, 80,  90, 100, 110, 120};
    // Formats without alpha must come back as RGBA with alpha 255, and a grey value is repeated in
    // red, green and blue.
    const Bytes grey_as_rgba = {0, 0, 0, 255, 255, 255, 255, 255};
    const Bytes rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    const Bytes rgb_as_rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
    const Bytes icon = real_icon();
    const Bytes icon48 = bitmap_icon();
    // The expected pixels come from asking the icon code directly for 48x48, so the case below
    // checks that the command picks this entry by itself.
    auto expected48 = fw::icon_rgba(*fw::load_icon(icon48, 48, 48));
    ASSERT_TRUE(expected48);
    // The process id in the name keeps test programs running at the same time from sharing the
    // file.
    const std::string file = testing::TempDir() + "image-" + std::to_string(getpid()) + ".png";
    {
        Bytes png = png_of(rgba, 3, 2, PNG_FORMAT_RGBA);
        std::ofstream(file, std::ios::binary) << as_text(png);
    }
    nlohmann::json as_object = nlohmann::json::object();
    // JSON.stringify turns a typed array into an object with index keys. nlohmann sorts these as
    // text, "0", "1", "10", ..., "2", so the command has to place each byte by its key; taking
    // them in the order sent would mix up the pixels.
    for (size_t i = 0; i < rgba.size(); ++i) as_object[std::to_string(i)] = rgba[i];

    struct Case {
        const char* what;
        const char* command;
        Body body;
        std::uint32_t width;
        std::uint32_t height;
        std::optional<Bytes> pixels;  // unset: only the size is checked
    };
    const Case cases[] = {
        {"RGBA as an array", "new", json_body({{"rgba", rgba}, {"width", 3}, {"height", 2}}), 3, 2, rgba},
        {"RGBA as a typed array", "new", json_body({{"rgba", as_object}, {"width", 2}, {"height", 3}}), 2, 3, rgba},
        {"PNG in JSON", "from_bytes", json_body({{"bytes", png_of(rgba, 3, 2, PNG_FORMAT_RGBA)}}), 3, 2, rgba},
        {"PNG without alpha, raw", "from_bytes", raw_body(png_of(rgb, 2, 2, PNG_FORMAT_RGB)), 2, 2, rgb_as_rgba},
        {"grey PNG, raw", "from_bytes", raw_body(png_of({0, 255}, 2, 1, PNG_FORMAT_GRAY)), 2, 1, grey_as_rgba},
        {"ICO whose largest entry is a PNG", "from_bytes", raw_body(icon), 256, 256, std::nullopt},
        {"ICO of bitmaps, the largest in the middle", "from_bytes", raw_body(icon48), 48, 48, expected48->rgba},
        {"PNG file", "from_path", json_body({{"path", file}}), 3, 2, rgba},
    };
    test::with_app([&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
        for (const Case& c : cases) {
            std::uint32_t id = made(send(ctl, "main", c.command, c.body.text, c.body.type));
            ASSERT_NE(id, 0u) << c.what;
            auto size = call(ctl, "main", "size", {{"rid", id}});
            EXPECT_EQ(size.json(), nlohmann::json({{"width", c.width}, {"height", c.height}})) << c.what;
            auto pixels = call(ctl, "main", "rgba", {{"rid", id}});
            EXPECT_EQ(pixels.status, 200) << c.what;
            EXPECT_EQ(pixels.type, "application/octet-stream") << c.what;
            // Checked for the case without expected pixels too: the 256x256 icon must give 262144
            // bytes.
            EXPECT_EQ(pixels.body.size(), size_t{c.width} * c.height * 4) << c.what;
            if (c.pixels) {
                EXPECT_EQ(pixels.body, as_text(*c.pixels)) << c.what;
            }
        }
    });
    // A failed ASSERT in the lambda leaves only the lambda, so the file is still removed.
    std::filesystem::remove(file);
}

TEST(ImageCommands, BadInputIsAnErrorAndMakesNothing) {
    const Bytes png = png_of(Bytes(16 * 16 * 4, 7), 16, 16, PNG_FORMAT_RGBA);
    const Bytes icon = real_icon();
    const std::string folder = testing::TempDir();
    // Either limit is enough to refuse an image: 8193x1 has few pixels but too long a side, while
    // 8192x4096 has allowed sides but 33554432 pixels, twice the maximum.
    const std::string too_large = " pixels is too large (at most 8192 a side and 16777216 pixels)";
    struct Case {
        const char* command;
        std::string body;
        const char* type;
        std::string error;
        bool prefix = false;  // the error begins with the text (the rest is libpng's)
    };
    auto bytes = [](const Bytes& b) { return nlohmann::json({{"bytes", b}}).dump(); };
    auto raw = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
    auto file = [](const std::string& path) { return nlohmann::json({{"path", path}}).dump(); };
    const char* json = "application/json";
    const char* octets = "application/octet-stream";
    const std::string not_bytes =
        "invalid args `bytes` for command `plugin:image|from_bytes`: expected an array of bytes (integers 0 to 255)";
    const std::string neither = "unsupported image: the bytes are neither PNG nor ICO";
    const std::string no_height =
        "invalid args `height` for command `plugin:image|new`: command plugin:image|new missing required key height";
    // Takes the first n bytes; n must not exceed the size of b.
    auto cut = [](const Bytes& b, size_t n) { return std::string(b.begin(), b.begin() + static_cast<long>(n)); };
    // The cuts end at chosen places: 30 bytes of the PNG stop inside the header's checksum, and 30
    // bytes of the icon stop in its second directory record (6 + 16 + 8). 65536x65536 is 2^32
    // pixels, which would wrap to 0 in 32 bits and then agree with the empty pixel array. The
    // object with keys 0 and 2 has a gap at 1, so it is no byte array.
    const Case cases[] = {
        {"from_bytes", raw({}), octets, neither},
        {"from_bytes", raw({'G', 'I', 'F', '8', '9', 'a', 0, 0}), octets, neither},
        {"from_bytes", cut(png, png.size() / 2), octets, "invalid PNG image: ", true},
        {"from_bytes", cut(png, 30), octets, "invalid PNG image: ", true},
        {"from_bytes", raw(png_claiming(100000, 100000)), octets, "image of 100000x100000" + too_large},
        {"from_bytes", raw(png_claiming(8192, 4096)), octets, "image of 8192x4096" + too_large},
        {"from_bytes", raw(png_claiming(8193, 1)), octets, "image of 8193x1" + too_large},
        {"from_bytes", cut(icon, 30), octets, "invalid ICO image: icon directory is cut short"},
        {"from_bytes", cut(icon, 16000), octets, "invalid ICO image: icon entry out of bounds"},
        {"from_bytes", raw({0, 0, 1, 0, 0, 0}), octets, "invalid ICO image: the icon has no entries"},
        {"from_bytes", bytes({1, 2}) + " ", json, neither},
        {"from_bytes", R"({"bytes":[137,80,256]})", json, not_bytes},
        {"from_bytes", R"({"bytes":[-1]})", json, not_bytes},
        {"from_bytes", R"({"bytes":{"0":137,"2":80}})", json, not_bytes},
        {"from_bytes", R"({"bytes":"iVBORw0KGgo="})", json, not_bytes},
        {"new", R"({"rgba":[1,2,3,4,5,6,7],"width":2,"height":1})", json,
         "RGBA data of 7 bytes does not make a 2x1 image (8 bytes)"},
        {"new", R"({"rgba":[],"width":0,"height":1})", json, "image has no pixels"},
        {"new", R"({"rgba":[],"width":9000,"height":1})", json, "image of 9000x1" + too_large},
        {"new", R"({"rgba":[],"width":65536,"height":65536})", json, "image of 65536x65536" + too_large},
        {"new", R"({"rgba":[1,2,3,4],"width":1})", json, no_height},
        {"from_path", file("/nonexistent/a.png"), json,
         "failed to read the image: failed to open /nonexistent/a.png: No such file or directory"},
        {"from_path", file(folder), json, "failed to read the image: not a regular file: " + folder},
        {"from_path", file("/proc/self/status"), json, neither},
    };
    test::with_app([&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
        for (const Case& c : cases) {
            auto r = send(ctl, "main", c.command, c.body, c.type);
            EXPECT_EQ(r.status, 400) << c.command << " " << c.error;
            ASSERT_TRUE(r.json().is_string()) << r.body;
            if (c.prefix) {
                // libpng words the rest of the message itself, so only the part before it is
                // compared.
                EXPECT_TRUE(r.json().get<std::string>().starts_with(c.error)) << r.body;
            } else {
                EXPECT_EQ(r.json(), c.error);
            }
        }
        // Nothing was kept: the first image made now has the first id.
        EXPECT_EQ(made(send(ctl, "main", "from_bytes", std::string(png.begin(), png.end()), octets)), 1u);
    });
}

TEST(ImageCommands, EachPageReachesOnlyItsOwnImagesAndClosesThemById) {
    // A single pixel whose four bytes are all v, so the bytes read back tell which image an id led
    // to.
    auto image = [](std::uint8_t v) {
        return nlohmann::json({{"rgba", Bytes{v, v, v, v}}, {"width", 1}, {"height", 1}});
    };
    // Closing goes through the resources module and not the image module, so the id alone must
    // find the image, within the calling page.
    auto close = [](fw::headless::HeadlessBackend& ctl, const std::string& label, std::uint32_t id) {
        return test::ipc(ctl, label, "plugin:resources|close", {{"rid", id}});
    };
    test::with_app([&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
        const std::uint32_t main1 = made(call(ctl, "main", "new", image(1)));
        const std::uint32_t main2 = made(call(ctl, "main", "new", image(2)));
        const std::uint32_t toast1 = made(call(ctl, "toast", "new", image(9)));
        EXPECT_NE(main1, main2);
        // The toast's id may equal one of main's; each page reads its own image under it.
        EXPECT_EQ(call(ctl, "toast", "rgba", {{"rid", toast1}}).body, std::string(4, '\x09'));
        EXPECT_EQ(call(ctl, "main", "rgba", {{"rid", main1}}).body, std::string(4, '\x01'));
        auto foreign = call(ctl, "toast", "size", {{"rid", main2}});
        EXPECT_EQ(foreign.status, 400);
        // The toast is told the same as for an id that was never given out, so the answer does not
        // show that main has such an image.
        EXPECT_EQ(foreign.json(), "resource id " + std::to_string(main2) + " not found");
        auto foreign_close = close(ctl, "toast", main2);
        EXPECT_EQ(foreign_close.status, 400);
        EXPECT_EQ(foreign_close.value, "resource id " + std::to_string(main2) + " not found");
        EXPECT_EQ(call(ctl, "main", "rgba", {{"rid", main2}}).body, std::string(4, '\x02')) << "closed by the toast";

        auto closed = close(ctl, "main", main1);
        EXPECT_EQ(closed.status, 200) << closed.raw;
        EXPECT_TRUE(closed.value.is_null());
        for (const char* command : {"rgba", "size"}) {
            auto gone = call(ctl, "main", command, {{"rid", main1}});
            EXPECT_EQ(gone.status, 400);
            EXPECT_EQ(gone.json(), "resource id " + std::to_string(main1) + " not found");
        }
        // Closing twice is an error the second time, not a silent success.
        EXPECT_EQ(close(ctl, "main", main1).value, "resource id " + std::to_string(main1) + " not found");
        // Main's closed id may be the same number as the toast's, yet the toast's image has to
        // stay.
        EXPECT_EQ(call(ctl, "toast", "rgba", {{"rid", toast1}}).body, std::string(4, '\x09'));
        // Ids are not reused: a new image never takes a closed one's id.
        EXPECT_GT(made(call(ctl, "main", "new", image(3))), main2);

        // 0 is a well-formed id that no image has, so the lookup refuses it; the text "1" below is
        // refused earlier, when the argument is read.
        auto no_id = close(ctl, "main", 0);
        EXPECT_EQ(no_id.value, "resource id 0 not found");
        auto bad = test::ipc(ctl, "main", "plugin:resources|close", {{"rid", "1"}});
        EXPECT_EQ(bad.value,
                  "invalid args `rid` for command `plugin:resources|close`: expected an unsigned integer, found a string");
    });
}

}  // namespace
