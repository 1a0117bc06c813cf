#include "permissions.hpp"

#include <algorithm>

#include "navigation.hpp"

namespace fw {
namespace {

bool has(const std::vector<PermissionKind>& kinds, PermissionKind kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// What the page wants to do, as the end of "Trang này muốn …".
const char* wish(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::Camera: return "dùng máy ảnh";
        case PermissionKind::Microphone: return "dùng micrô";
        case PermissionKind::Screen: return "chia sẻ màn hình";
        case PermissionKind::Notifications: return "hiện thông báo";
        case PermissionKind::Geolocation: return "biết vị trí của bạn";
        case PermissionKind::Clipboard: return "đọc bảng nhớ tạm";
        case PermissionKind::PointerLock: return "khóa con trỏ chuột";
        case PermissionKind::ProtectedMedia: return "phát nội dung được bảo vệ";
        case PermissionKind::DeviceList: return "biết tên máy ảnh và micrô";
    }
    return "";
}

}  // namespace

std::string permission_question(const std::vector<PermissionKind>& kinds) {
    std::string text = "Trang này muốn ";
    bool first = true;
    auto add = [&](std::string_view part) {
        if (!first) text += " và ";
        text += part;
        first = false;
    };
    const bool camera_and_microphone = has(kinds, PermissionKind::Camera) && has(kinds, PermissionKind::Microphone);
    for (PermissionKind kind : kinds) {
        if (camera_and_microphone && kind == PermissionKind::Microphone) continue;
        add(camera_and_microphone && kind == PermissionKind::Camera ? "dùng máy ảnh và micrô" : wish(kind));
    }
    return text + ". Cho phép?";
}

PermissionAnswers::Decision PermissionAnswers::decide(std::string_view page_url,
                                                      const std::vector<PermissionKind>& kinds) const {
    if (kinds.empty() || !is_own_origin_url(page_url)) return Decision::Deny;
    bool ask = false;
    for (PermissionKind kind : kinds) {
        if (kind == PermissionKind::DeviceList) {
            // The device names go with the use of a device: never a question of their own.
            if (!answer(PermissionKind::Camera).value_or(false) && !answer(PermissionKind::Microphone).value_or(false))
                return Decision::Deny;
            continue;
        }
        auto given = answer(kind);
        if (!given) ask = true;
        else if (!*given) return Decision::Deny;
    }
    return ask ? Decision::Ask : Decision::Allow;
}

std::vector<PermissionKind> PermissionAnswers::unanswered(const std::vector<PermissionKind>& kinds) const {
    std::vector<PermissionKind> out;
    for (PermissionKind kind : kinds)
        if (kind != PermissionKind::DeviceList && !m_answers.contains(kind) && !has(out, kind)) out.push_back(kind);
    return out;
}

void PermissionAnswers::remember(const std::vector<PermissionKind>& kinds, bool allowed) {
    for (PermissionKind kind : kinds)
        if (kind != PermissionKind::DeviceList) m_answers.emplace(kind, allowed);
}

std::optional<bool> PermissionAnswers::answer(PermissionKind kind) const {
    auto it = m_answers.find(kind);
    if (it == m_answers.end()) return std::nullopt;
    return it->second;
}

}  // namespace fw
