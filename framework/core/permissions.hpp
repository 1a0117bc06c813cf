// The answers to the web engine's permission requests (camera, microphone, notifications,
// location and the like): a page of the application's own origin asks the user once per kind,
// and the answer holds until the program ends; pages of any other origin are refused without a
// question. Free of any platform call: the backend maps its requests to kinds and asks the user.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

enum class PermissionKind {
    Camera,
    Microphone,
    Screen,         // capture of the screen or a window
    Notifications,
    Geolocation,
    Clipboard,      // reading what the user copied
    PointerLock,
    ProtectedMedia, // a media key system for protected content
    DeviceList,     // the names of the cameras and microphones; never asked on its own
};

// The question the user is asked about a request of these kinds (one or more), in Vietnamese:
// "Trang này muốn dùng máy ảnh. Cho phép?".
std::string permission_question(const std::vector<PermissionKind>& kinds);
// The texts of the question's buttons, with their keyboard mnemonics.
inline constexpr const char* kPermissionAllowLabel = "_Cho phép";
inline constexpr const char* kPermissionDenyLabel = "_Từ chối";

class PermissionAnswers {
public:
    enum class Decision { Allow, Deny, Ask };

    // What to do with a request of these kinds from the page at page_url: a page of another
    // origin, a kind the user refused or a kind nobody asks about is denied; a request whose
    // kinds the user all allowed is allowed; anything else is asked about.
    Decision decide(std::string_view page_url, const std::vector<PermissionKind>& kinds) const;
    // The kinds of a request that the user has not answered yet: what the question names.
    std::vector<PermissionKind> unanswered(const std::vector<PermissionKind>& kinds) const;
    void remember(const std::vector<PermissionKind>& kinds, bool allowed);
    // The user's answer about one kind, if any.
    std::optional<bool> answer(PermissionKind kind) const;

private:
    std::map<PermissionKind, bool> m_answers;
};

}  // namespace fw
