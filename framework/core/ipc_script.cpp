#include "ipc_script.hpp"

#include <array>
#include <cstdint>

#include "js.hpp"
#include "random.hpp"
#include "z85.hpp"

namespace fw::js {
extern const std::string_view ipc_js;
}

namespace fw {

std::string_view ipc_script_template() { return js::ipc_js; }

std::string render_ipc_script(std::string_view tmpl, const IpcScriptValues& values) {
    return render_js_template(tmpl, {
                                        {std::string(kIpcTransportPlaceholder), values.transport},
                                        {std::string(kOsNamePlaceholder), values.os_name},
                                        {std::string(kChannelCommandPlaceholder), values.channel_command},
                                        {std::string(kInvokeKeyPlaceholder), values.invoke_key},
                                    });
}

std::string generate_invoke_key() {
    std::array<std::uint8_t, 16> bytes{};
    random_bytes(bytes.data(), bytes.size());
    return *z85_encode(bytes);
}

}  // namespace fw
