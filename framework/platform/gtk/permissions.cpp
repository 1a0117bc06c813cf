#include "permissions.hpp"

#include <gtk/gtk.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../core/backend.hpp"
#include "../../core/permissions.hpp"
#include "activation.hpp"
#include "gobject_ptr.hpp"

namespace fw::gtk {
namespace {

constexpr const char* kBrokerKey = "fw-permission-broker";

// The kinds a request is about; none for a request that is never granted (storage access for
// another site's frames, installing media plug-ins, anything newer than this code).
std::vector<PermissionKind> kinds_of(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        std::vector<PermissionKind> kinds;
        if (webkit_user_media_permission_is_for_video_device(media)) kinds.push_back(PermissionKind::Camera);
        if (webkit_user_media_permission_is_for_audio_device(media)) kinds.push_back(PermissionKind::Microphone);
        if (webkit_user_media_permission_is_for_display_device(media)) kinds.push_back(PermissionKind::Screen);
        return kinds;
    }
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {PermissionKind::Notifications};
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {PermissionKind::Geolocation};
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {PermissionKind::Clipboard};
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return {PermissionKind::PointerLock};
    if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return {PermissionKind::ProtectedMedia};
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return {PermissionKind::DeviceList};
    return {};
}

struct Waiting {
    GObjectPtr<WebKitPermissionRequest> request;
    GObjectPtr<WebKitWebView> view;
    std::string page_url;
    std::vector<PermissionKind> kinds;
};

// One per web context: the user's answers and the requests that wait for them. One question
// is open at a time; requests that come while it is open wait behind it, so that a page that
// asks twice gets one question.
class Broker : public std::enable_shared_from_this<Broker> {
public:
    explicit Broker(WebKitWebContext* context) : m_context(context) {
        g_object_add_weak_pointer(G_OBJECT(context), reinterpret_cast<gpointer*>(&m_context));
    }
    ~Broker() {
        for (auto& w : m_waiting) webkit_permission_request_deny(w.request.get());
        if (m_context) g_object_remove_weak_pointer(G_OBJECT(m_context), reinterpret_cast<gpointer*>(&m_context));
    }
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    // Tells the engine the user's answer about notifications, so that the pages'
    // Notification.permission shows it and the engine answers their later requests itself.
    void share_notifications_answer() {
        auto allowed = m_answers.answer(PermissionKind::Notifications);
        if (!allowed || !m_context) return;
        WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri((std::string(kOwnOrigin) + "/").c_str());
        GList* origins = g_list_append(nullptr, origin);
        webkit_web_context_initialize_notification_permissions(m_context, *allowed ? origins : nullptr,
                                                               *allowed ? nullptr : origins);
        g_list_free(origins);
        webkit_security_origin_unref(origin);
    }

    void take(WebKitWebView* view, WebKitPermissionRequest* request) {
        const char* uri = webkit_web_view_get_uri(view);
        m_waiting.push_back({GObjectPtr<WebKitPermissionRequest>::ref(request), GObjectPtr<WebKitWebView>::ref(view),
                             uri ? uri : "", kinds_of(request)});
        settle();
    }

private:
    // Answers every waiting request that the answers so far decide, then asks about the first
    // one left, unless a question is open.
    void settle() {
        for (auto it = m_waiting.begin(); it != m_waiting.end();) {
            auto decision = m_answers.decide(it->page_url, it->kinds);
            if (decision == PermissionAnswers::Decision::Ask) {
                ++it;
                continue;
            }
            if (decision == PermissionAnswers::Decision::Allow) webkit_permission_request_allow(it->request.get());
            else webkit_permission_request_deny(it->request.get());
            it = m_waiting.erase(it);
        }
        if (!m_dialog && !m_waiting.empty()) ask(m_waiting.front());
    }

    void ask(const Waiting& waiting) {
        m_asked = m_answers.unanswered(waiting.kinds);
        GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(waiting.view.get()));
        GtkWindow* parent =
            GTK_IS_WINDOW(toplevel) && gtk_widget_get_visible(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
        std::string question = permission_question(m_asked);
        auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
        m_dialog =
            gtk_message_dialog_new(parent, flags, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.c_str());
        GtkWindow* dialog = GTK_WINDOW(m_dialog);
        // The title is the page's window's own, so the user sees which program asks.
        const char* title = parent ? gtk_window_get_title(parent) : nullptr;
        if (title) gtk_window_set_title(dialog, title);
        if (!parent) gtk_window_set_position(dialog, GTK_WIN_POS_CENTER);
        gtk_dialog_add_button(GTK_DIALOG(m_dialog), kPermissionDenyLabel, GTK_RESPONSE_REJECT);
        gtk_dialog_add_button(GTK_DIALOG(m_dialog), kPermissionAllowLabel, GTK_RESPONSE_ACCEPT);
        gtk_dialog_set_default_response(GTK_DIALOG(m_dialog), GTK_RESPONSE_REJECT);
        auto release = [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<Broker>*>(p); };
        g_signal_connect_data(m_dialog, "response", G_CALLBACK(&Broker::on_response),
                              new std::shared_ptr<Broker>(shared_from_this()), release, GConnectFlags{});
        g_signal_connect_data(m_dialog, "destroy", G_CALLBACK(&Broker::on_destroy),
                              new std::shared_ptr<Broker>(shared_from_this()), release, GConnectFlags{});
        gtk_widget_realize(m_dialog);
        gtk_window_present_with_time(dialog, activation_time(m_dialog));
    }

    // Closing the dialog, or Escape, refuses like the deny button.
    static void on_response(GtkDialog*, gint response, gpointer self) noexcept {
        std::shared_ptr<Broker> broker = *static_cast<std::shared_ptr<Broker>*>(self);  // outlives the dialog
        broker->m_answers.remember(broker->m_asked, response == GTK_RESPONSE_ACCEPT);
        broker->share_notifications_answer();
        gtk_widget_destroy(std::exchange(broker->m_dialog, nullptr));
        broker->settle();
    }

    // Destroyed with its window before an answer: the waiting requests are refused, nothing is
    // remembered.
    static void on_destroy(GtkWidget*, gpointer self) noexcept {
        auto& broker = **static_cast<std::shared_ptr<Broker>*>(self);
        if (!broker.m_dialog) return;
        broker.m_dialog = nullptr;
        for (auto& w : broker.m_waiting) webkit_permission_request_deny(w.request.get());
        broker.m_waiting.clear();
    }

    WebKitWebContext* m_context;  // weak: the context owns this object
    PermissionAnswers m_answers;
    std::deque<Waiting> m_waiting;
    std::vector<PermissionKind> m_asked;  // the kinds the open question names
    GtkWidget* m_dialog = nullptr;
};

Broker& broker_of(WebKitWebContext* context) {
    auto* broker = static_cast<std::shared_ptr<Broker>*>(g_object_get_data(G_OBJECT(context), kBrokerKey));
    if (!broker) {
        broker = new std::shared_ptr<Broker>(std::make_shared<Broker>(context));
        g_object_set_data_full(G_OBJECT(context), kBrokerKey, broker,
                               [](gpointer p) { delete static_cast<std::shared_ptr<Broker>*>(p); });
        // A new web process asks for the notification answers known so far.
        auto on_initialize = +[](WebKitWebContext* c, gpointer) noexcept { broker_of(c).share_notifications_answer(); };
        g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(on_initialize), nullptr);
    }
    return **broker;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) noexcept {
    try {
        broker_of(webkit_web_view_get_context(view)).take(view, request);
    } catch (const std::exception&) {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

}  // namespace

void answer_permission_requests(WebKitWebView* view) {
    g_signal_connect(view, "permission-request", G_CALLBACK(&on_permission_request), nullptr);
}

}  // namespace fw::gtk
