// The updater: asks the configured feed for the newest version, downloads a newer version's
// package for this platform, verifies its minisign signature with the configured key, and
// starts it detached in place of this process. Network work runs on worker threads.
//
// Commands (arguments → answer):
//   check {}                           → null when the feed's version is not newer, else
//                                        {id, version, currentVersion, date, notes}
//   download {id, onEvent}             → null once the package is downloaded and verified
//   install {id}                       → does not answer: the process ends with 0
//   download_and_install {id, onEvent} → as download, then install
// onEvent is a Channel that hears {"event": "Started", "data": {"contentLength": n or null}},
// {"event": "Progress", "data": {"chunkLength": n}} for every chunk and {"event": "Finished"}.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "../core/channel.hpp"
#include "../core/invoke.hpp"
#include "../core/semver.hpp"
#include "minisign.hpp"
#include "plugins.hpp"
#include "updater_download.hpp"
#include "updater_feed.hpp"
#include "updater_install.hpp"

namespace fw::plugins {
namespace {

// Largest package that is downloaded; it is held in memory until it has been verified.
constexpr size_t kMaxPackageBytes = size_t{512} << 20;

bool is_https(std::string_view url) { return url.size() > 8 && strncasecmp(url.data(), "https://", 8) == 0; }

struct Settings {
    std::vector<std::string> endpoints;
    minisign::PublicKey key;
};

Result<Settings> read_settings(const nlohmann::json& config) {
    if (!config.is_object()) return make_error("the settings are not an object");
    Settings settings;
    auto endpoints = config.find("endpoints");
    bool valid = endpoints != config.end() && endpoints->is_array() && !endpoints->empty();
    if (valid)
        for (const auto& e : *endpoints) {
            if (!e.is_string() || !is_https(e.get_ref<const std::string&>())) valid = false;
            else settings.endpoints.push_back(e.get<std::string>());
        }
    if (!valid) return make_error("`endpoints` must be a non-empty array of https URLs");
    auto pubkey = config.find("pubkey");
    if (pubkey == config.end() || !pubkey->is_string()) return make_error("`pubkey` is missing");
    auto file = minisign::decode_base64(pubkey->get_ref<const std::string&>());
    if (!file) return make_error("`pubkey` is not Base64");
    auto key = minisign::parse_public_key(*file);
    if (!key) return make_error("`pubkey`: " + key.error().message);
    settings.key = *key;
    return settings;
}

// An update the last check found; its package once downloaded and verified.
struct FoundUpdate {
    std::uint32_t id = 0;
    SemVer version;
    UpdatePackage package;
    std::shared_ptr<const std::string> verified;
};

// What the commands share with their worker threads.
struct State {
    std::optional<Settings> settings;  // none when the configuration has no updater entry
    SemVer current;
    std::string folder_prefix;

    std::mutex lock;
    std::uint32_t next_id = 1;
    std::optional<FoundUpdate> latest;

    std::optional<FoundUpdate> find(std::uint32_t id) {
        std::lock_guard guard(lock);
        if (latest && latest->id == id) return latest;
        return std::nullopt;
    }
};

Result<UpdateFeed> fetch_feed(const Settings& settings) {
    Error last{};
    for (const auto& endpoint : settings.endpoints) {
        // The feed comes from exactly this address: no redirect is followed.
        auto body = https_get(HttpsGet{endpoint, false, kMaxFeedBytes, {}, {}});
        if (!body) {
            last = body.error();
            continue;
        }
        auto feed = parse_update_feed(*body);
        if (feed) return feed;
        last = feed.error();
    }
    return last;
}

void send_event(const Channel& channel, const char* event, const nlohmann::json& data) {
    nlohmann::json message = {{"event", event}};
    if (!data.is_null()) message["data"] = data;
    // A page that went away does not stop the download.
    (void)channel.send(message);
}

// Downloads the package with progress on the channel and gives its bytes once the signature
// holds for the configured key.
Result<std::shared_ptr<const std::string>> download_verified(const Settings& settings, const FoundUpdate& update,
                                                             const Channel& channel) {
    const std::string& url = update.package.url;
    if (!is_https(url)) return make_error("update refused: the package URL must use https: " + url);
    // A broken signature refuses the update before anything is downloaded.
    auto signature_file = minisign::decode_base64(update.package.signature);
    if (!signature_file) return make_error("update refused: invalid signature: not valid Base64");
    auto signature = minisign::parse_signature(*signature_file);
    if (!signature) return make_error("update refused: " + signature.error().message);
    if (auto same_key = minisign::check_key_id(settings.key, *signature); !same_key)
        return make_error("update refused: " + same_key.error().message);

    HttpsGet get{url, true, kMaxPackageBytes, {}, {}};
    get.on_start = [&](std::optional<std::uint64_t> length) {
        send_event(channel, "Started", {{"contentLength", length ? nlohmann::json(*length) : nlohmann::json()}});
    };
    get.on_chunk = [&](size_t length) { send_event(channel, "Progress", {{"chunkLength", length}}); };
    auto bytes = https_get(get);
    if (!bytes) return bytes.error();
    send_event(channel, "Finished", nullptr);

    if (auto verified = minisign::verify(settings.key, *signature, *bytes); !verified)
        return make_error("update refused: " + verified.error().message);
    return std::make_shared<const std::string>(std::move(bytes).value());
}

// Places the verified package, starts it and ends this process at once, without the exit
// event: nothing more is written on the way out. Returns only on failure.
Error install(const State& state, const FoundUpdate& update, const std::string& bytes) {
    if (compare_precedence(update.version, state.current) <= 0)
        return make_error("update refused: " + update.version.to_string() + " is not newer than " +
                          state.current.to_string());
    auto path = write_private_executable(bytes, state.folder_prefix, package_file_name(update.package.url));
    if (!path) return path.error();
    if (auto started = start_detached(*path); !started) return started.error();
    std::fflush(nullptr);
    _exit(0);
}

class Updater final : public Plugin {
public:
    std::string name() const override { return "updater"; }

    Result<void> initialize(const AppHandle& app, const nlohmann::json& config) override {
        m_state->current = app.package_info().version;
        m_state->folder_prefix = app.config().identifier.empty() ? "app" : app.config().identifier;
        if (config.is_null()) return {};
        auto settings = read_settings(config);
        if (!settings) return settings.error();
        m_state->settings = std::move(settings).value();
        init_https();
        return {};
    }

    bool invoke(Invoke& call) override {
        std::string_view command(call.command);
        command.remove_prefix(command.find('|') + 1);
        if (command == "check") check(call);
        else if (command == "download") download(call, false);
        else if (command == "download_and_install") download(call, true);
        else if (command == "install") install_downloaded(call);
        else return false;
        return true;
    }

private:
    bool configured(const Invoke& call) const {
        if (m_state->settings) return true;
        call.reject("the updater has no endpoint and key configured");
        return false;
    }

    void check(const Invoke& call) {
        if (!configured(call)) return;
        std::thread([state = m_state, responder = call.responder] {
            auto feed = fetch_feed(*state->settings);
            if (!feed) return responder->respond(InvokeResponse::err(feed.error().message));
            if (compare_precedence(feed->version, state->current) <= 0)
                return responder->respond(InvokeResponse::json(nullptr));
            auto package = feed->platforms.find(std::string(current_platform()));
            if (package == feed->platforms.end())
                return responder->respond(InvokeResponse::err("the update feed has no package for " +
                                                              std::string(current_platform())));
            FoundUpdate update{0, feed->version, package->second, nullptr};
            {
                std::lock_guard guard(state->lock);
                update.id = state->next_id++;
                state->latest = update;
            }
            responder->respond(InvokeResponse::json({{"id", update.id},
                                                     {"version", feed->version_text},
                                                     {"currentVersion", state->current.to_string()},
                                                     {"date", feed->pub_date ? nlohmann::json(*feed->pub_date) : nullptr},
                                                     {"notes", feed->notes ? nlohmann::json(*feed->notes) : nullptr}}));
        }).detach();
    }

    Result<FoundUpdate> found(const Invoke& call) const {
        auto id = call.arg_u32("id");
        if (!id) return id.error();
        auto update = m_state->find(*id);
        if (!update) return make_error("no update with id " + std::to_string(*id) + ": check for updates again");
        return std::move(update).value();
    }

    void download(const Invoke& call, bool and_install) {
        if (!configured(call)) return;
        auto update = found(call);
        if (!update) return call.reject(update.error().message);
        auto channel = Channel::from_arg(call, "onEvent");
        if (!channel) return call.reject(channel.error().message);
        std::thread([state = m_state, responder = call.responder, update = std::move(update).value(),
                     channel = std::move(channel).value(), and_install] {
            auto bytes = download_verified(*state->settings, update, channel);
            if (!bytes) return responder->respond(InvokeResponse::err(bytes.error().message));
            if (and_install) return responder->respond(InvokeResponse::err(install(*state, update, **bytes).message));
            {
                std::lock_guard guard(state->lock);
                if (state->latest && state->latest->id == update.id) state->latest->verified = *bytes;
            }
            responder->respond(InvokeResponse::json(nullptr));
        }).detach();
    }

    void install_downloaded(const Invoke& call) {
        if (!configured(call)) return;
        auto update = found(call);
        if (!update) return call.reject(update.error().message);
        if (!update->verified)
            return call.reject("update " + update->version.to_string() + " has not been downloaded yet");
        call.reject(install(*m_state, *update, *update->verified).message);
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace

std::unique_ptr<Plugin> updater() { return std::make_unique<Updater>(); }

}  // namespace fw::plugins
