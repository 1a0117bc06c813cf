// The IPC initialisation script injected into every page.
#pragma once

#include <string>
#include <string_view>

namespace fw {

// Placeholders of the script template, each replaced by a JavaScript string literal.
inline constexpr std::string_view kIpcTransportPlaceholder = "__TEMPLATE_process_ipc_message_fn__";
inline constexpr std::string_view kOsNamePlaceholder = "__TEMPLATE_os_name__";
inline constexpr std::string_view kChannelCommandPlaceholder = "__TEMPLATE_fetch_channel_data_command__";
inline constexpr std::string_view kInvokeKeyPlaceholder = "__TEMPLATE_invoke_key__";

// The outgoing-message routine of the script, the OS name pages see, and the command by which
// a page fetches a channel's raw data (exempt from the access check).
inline constexpr std::string_view kIpcTransport = "fetch-post";
inline constexpr std::string_view kOsName = "windows";
inline constexpr std::string_view kChannelDataCommand = "plugin:__CHANNEL__|fetch";

// The template as built into the framework.
std::string_view ipc_script_template();

struct IpcScriptValues {
    std::string transport;
    std::string os_name;
    std::string channel_command;
    std::string invoke_key;
};

std::string render_ipc_script(std::string_view tmpl, const IpcScriptValues& values);

// 16 bytes from the system's random source written as 20 Z85 characters.
std::string generate_invoke_key();

}  // namespace fw
