// plugin:image|…: images a page makes (from RGBA, from PNG or ICO bytes, from a file) and
// holds as resources of its own web view.
#include <string>
#include <vector>

#include "app_state.hpp"
#include "core_modules.hpp"
#include "files.hpp"
#include "image_decode.hpp"
#include "resources.hpp"

namespace fw {
namespace {

// No image within the pixel limits needs a larger file.
constexpr std::size_t kMaxImageFile = 128u << 20;

// Shared by the failures of bytes_arg, so a wrong container, a missing index and a bad element
// read the same to the page.
Error bytes_error(const Invoke& call, const char* name) {
    return make_error("invalid args `" + std::string(name) + "` for command `" + call.command +
                      "`: expected an array of bytes (integers 0 to 255)");
}

// Parsed JSON keeps non-negative integers as unsigned, so -1 and 1.0 are both refused. The range
// is tested on 64 bits, before the narrowing could turn 256 into 0.
std::optional<std::uint8_t> byte_of(const nlohmann::json& v) {
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 255) return std::nullopt;
    return static_cast<std::uint8_t>(v.get<std::uint64_t>());
}

// Bytes as a page sends them in JSON: an array of numbers, or the object that JSON.stringify
// makes of a typed array ({"0": …, "1": …}).
Result<std::vector<std::uint8_t>> bytes_arg(const Invoke& call, const char* name) {
    auto value = call.arg_json(name);
    if (!value) return value.error();
    // Refers to the JSON inside the call's arguments, not to a copy, so a large array is not
    // duplicated before it is converted.
    const nlohmann::json& j = **value;
    std::vector<std::uint8_t> out;
    if (j.is_array()) {
        out.reserve(j.size());
        for (const auto& v : j) {
            auto b = byte_of(v);
            if (!b) return bytes_error(call, name);
            out.push_back(*b);
        }
        return out;
    }
    if (!j.is_object()) return bytes_error(call, name);
    // The number of keys is taken as the length, then each index below it must be present. {"0":
    // 7, "2": 9} has two keys, so "1" is looked up and the call fails; an empty object gives no
    // bytes.
    out.resize(j.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto it = j.find(std::to_string(i));
        if (it == j.end()) return bytes_error(call, name);
        auto b = byte_of(*it);
        if (!b) return bytes_error(call, name);
        out[i] = *b;
    }
    return out;
}

// Keeps the image in the calling page's table and answers its id.
void answer_new_image(detail::AppState& state, Invoke& call, Result<Image> image) {
    // Takes the Result itself, so handlers can pass a decoder's outcome straight in and a failed
    // decode becomes the rejection here. Nothing is stored in that case.
    if (!image) return call.reject(image.error().message);
    auto table = page_resources(state, call);
    if (!table) return call.reject(table.error().message);
    detail::answer(call, (*table)->add(std::make_shared<ImageResource>(std::move(image).value())));
}

// The calling page's image of the call's `rid`.
Result<std::shared_ptr<ImageResource>> image_arg(detail::AppState& state, const Invoke& call) {
    // Yields a shared pointer, so the image stays alive while a handler reads it even if the table
    // lets go of it meanwhile.
    auto id = call.arg_u32("rid");
    if (!id) return id.error();
    auto table = page_resources(state, call);
    if (!table) return table.error();
    auto image = (*table)->get<ImageResource>(*id);
    if (!image) return resource_not_found(*id);
    return image;
}

}  // namespace

namespace detail {

const CoreCommandTable& image_commands() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const CoreCommandTable commands = {
        {"new",
         [](AppState& state, Invoke& call) {
             auto rgba = bytes_arg(call, "rgba");
             // Arguments are read in turn and the first bad one rejects the call. The returns
             // matter: going on would use an empty Result and answer the call a second time.
             if (!rgba) return call.reject(rgba.error().message);
             auto width = call.arg_u32("width");
             if (!width) return call.reject(width.error().message);
             auto height = call.arg_u32("height");
             if (!height) return call.reject(height.error().message);
             // Whether the length fits the width and height is checked in image_from_rgba, not
             // here.
             answer_new_image(state, call, image_from_rgba(std::move(rgba).value(), *width, *height));
         }},
        {"from_bytes",
         [](AppState& state, Invoke& call) {
             // Raw bytes come as the body itself.
             std::vector<std::uint8_t> bytes;
             if (call.raw) {
                 bytes.assign(call.raw_body.begin(), call.raw_body.end());
             } else {
                 auto arg = bytes_arg(call, "bytes");
                 if (!arg) return call.reject(arg.error().message);
                 bytes = std::move(arg).value();
             }
             answer_new_image(state, call, decode_image(bytes));
         }},
        {"from_path",
         [](AppState& state, Invoke& call) {
             auto path = call.arg_string("path");
             if (!path) return call.reject(path.error().message);
             // The limit is enforced while reading, so an oversized file is refused without being
             // held in memory whole.
             auto contents = read_small_file(*path, kMaxImageFile);
             if (!contents) return call.reject("failed to read the image: " + contents.error().message);
             // Views the string's bytes without copying them; contents has to outlive the
             // decode_image call below.
             const auto* data = reinterpret_cast<const std::uint8_t*>(contents->data());
             answer_new_image(state, call, decode_image({data, contents->size()}));
         }},
        {"rgba",
         [](AppState& state, Invoke& call) {
             auto image = image_arg(state, call);
             if (!image) return call.reject(image.error().message);
             const auto& rgba = (*image)->image.rgba;
             // Copies the pixels into a raw answer instead of a JSON array of numbers; the stored
             // image is left unchanged for later calls.
             call.responder->respond(InvokeResponse::raw(std::string(rgba.begin(), rgba.end())));
         }},
        {"size",
         [](AppState& state, Invoke& call) {
             auto image = image_arg(state, call);
             if (!image) return call.reject(image.error().message);
             call.resolve({{"width", (*image)->image.width}, {"height", (*image)->image.height}});
         }},
    };
    return commands;
}

}  // namespace detail
}  // namespace fw
