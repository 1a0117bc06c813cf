// Channels from the native side: messages evaluated in the page or kept for its fetch, in one
// numbered order, fetched once and only by the window that owns the channel.
#include <gtest/gtest.h>

#include "framework/core/channel.hpp"
#include "framework/core/invoke.hpp"
#include "framework/core/ipc_script.hpp"
#include "unit/shell/test_app.hpp"

namespace {

// Fetches a channel's data as the page's channelFetch does.
test::Answer fetch(fw::headless::HeadlessBackend& ctl, const std::string& label, const std::string& id,
                   const std::string& index) {
    fw::IpcRequest request;
    request.command = std::string(fw::kChannelDataCommand);
    request.origin = "app://localhost";
    request.page_url = "app://localhost/index.html";
    request.headers = {{"Content-Type", "application/json"}, {"X-Ipc-Key", test::key()}};
    // An empty id or index leaves its header out, which is how the no_id and no_index cases ask.
    if (!id.empty()) request.headers.push_back({"X-Channel-Id", id});
    if (!index.empty()) request.headers.push_back({"x-channel-index", index});
    request.body = "{}";
    test::Answer answer;
    // The callback fills a local by reference, so the answer has to come before ipc() returns. The
    // content type goes into value and the body stays unparsed in raw, because a channel's data
    // need not be JSON.
    ctl.handlers().ipc(label, std::move(request), [&](fw::HttpResponse r) {
        answer.answered = true;
        answer.status = r.status;
        answer.raw = r.body;
        answer.value = nlohmann::json(r.content_type);
    });
    return answer;
}

TEST(Channel, MessagesGoInOneNumberedOrderByEvaluationOrFetch) {
    test::with_app([](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
        auto window = app.get_webview_window("main");
        ASSERT_TRUE(window);
        auto& scripts = ctl.window("main")->scripts;
        fw::Channel channel(*window, 7);
        // The text alone is as long as the limit, and the JSON around it, `{"text":"` and `"}`,
        // adds 11 characters, so the message is over the limit and has to be fetched.
        const nlohmann::json large = {{"text", std::string(fw::Channel::kMaxEvaluatedMessage, 'x')}};

        scripts.clear();
        ASSERT_TRUE(channel.send({{"event", "Started"}, {"data", {{"contentLength", 10}}}}));
        ASSERT_TRUE(channel.send(large));
        // The length is given because the first byte is zero and would end a plain literal at
        // once. Raw bytes wait for a fetch even when there are just three of them.
        ASSERT_TRUE(channel.send_raw(std::string("\0\x01\xff", 3)));
        ASSERT_TRUE(channel.send({{"event", "Finished"}, {"note", "Đã xong\u2028"}}));
        ASSERT_EQ(scripts.size(), 4u);
        // nlohmann::json keeps object keys sorted, so `data` is written before `event` although it
        // was given second. The last argument is the message's index, counted from 0.
        EXPECT_EQ(scripts[0],
                  R"(window.__SHELL_IPC__&&window.__SHELL_IPC__.channel(7,{"data":{"contentLength":10},"event":"Started"},0))");
        // The two fetched messages take indexes 1 and 2 from the same count as the evaluated ones,
        // 0 and 3, so the page can put them all back in order.
        EXPECT_EQ(scripts[1], "window.__SHELL_IPC__&&window.__SHELL_IPC__.channelFetch(7,1)");
        EXPECT_EQ(scripts[2], "window.__SHELL_IPC__&&window.__SHELL_IPC__.channelFetch(7,2)");
        // Non-ASCII text is escaped, U+2028 with it, so the message is a JavaScript expression.
        EXPECT_EQ(scripts[3],
                  R"(window.__SHELL_IPC__&&window.__SHELL_IPC__.channel(7,{"event":"Finished","note":"\u0110\u00e3 xong\u2028"},3))");

        auto json = fetch(ctl, "main", "7", "1");
        EXPECT_EQ(json.status, 200);
        EXPECT_EQ(json.value, "application/json");
        EXPECT_EQ(nlohmann::json::parse(json.raw), large);
        auto raw = fetch(ctl, "main", "7", "2");
        EXPECT_EQ(raw.status, 200);
        EXPECT_EQ(raw.value, "application/octet-stream");
        EXPECT_EQ(raw.raw, std::string("\0\x01\xff", 3));
        // Each message is handed over once.
        EXPECT_EQ(fetch(ctl, "main", "7", "1").status, 404);

        // Another channel of the same window counts on its own.
        scripts.clear();
        // Channel 7 has used indexes 0 to 3 by now, and channel 8 still starts at 0.
        ASSERT_TRUE(fw::Channel(*window, 8).send(nullptr));
        EXPECT_EQ(scripts.back(), "window.__SHELL_IPC__&&window.__SHELL_IPC__.channel(8,null,0)");
    });
}

TEST(Channel, OnlyTheOwningWindowFetchesAndOnlyWhatExists) {
    test::with_app([](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
        fw::Channel channel(*app.get_webview_window("main"), 3);
        ASSERT_TRUE(channel.send_raw("secret bytes"));
        struct Case {
            const char* name;
            const char* label;
            const char* id;
            const char* index;
        };
        // Each row differs from the good request (main, 3, 0) in one thing. Some would pass a
        // careless number parser: `3x` reads as 3 if the rest is ignored, `-0` equals 0, and
        // 4294967299 is 2^32 + 3, which becomes 3 when cut to 32 bits. All get 404, so the answer
        // does not tell what was wrong.
        const Case refused[] = {
            {"other_window", "toast", "3", "0"}, {"other_channel", "main", "4", "0"},
            {"other_index", "main", "3", "1"},   {"no_id", "main", "", "0"},
            {"no_index", "main", "3", ""},       {"id_not_a_number", "main", "3x", "0"},
            {"negative_index", "main", "3", "-0"}, {"id_too_large", "main", "4294967299", "0"},
            {"unknown_window", "nowhere", "3", "0"},
        };
        for (const Case& c : refused) EXPECT_EQ(fetch(ctl, c.label, c.id, c.index).status, 404) << c.name;
        // The same message is still there: a refused fetch must not use up the single handover.
        auto answer = fetch(ctl, "main", "3", "0");
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.raw, "secret bytes");
    });
}

TEST(Channel, TheFetchNeedsTheInvokeKey) {
    test::with_app([](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
        fw::Channel channel(*app.get_webview_window("main"), 3);
        ASSERT_TRUE(channel.send_raw("bytes"));
        std::string key = test::key();
        test::key() = "00000000000000000000";
        // EXPECT rather than ASSERT, so that a failure still reaches the line that puts the shared
        // key back. The key is checked before the data is handed over; otherwise the second fetch
        // would find nothing.
        EXPECT_EQ(fetch(ctl, "main", "3", "0").status, 403);
        test::key() = key;
        EXPECT_EQ(fetch(ctl, "main", "3", "0").status, 200);
    });
}

TEST(Channel, UnfetchedDataIsBounded) {
    test::with_app([](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
        auto& scripts = ctl.window("main")->scripts;
        fw::Channel channel(*app.get_webview_window("main"), 1);
        // Four chunks of a quarter each fill the allowance exactly, so the fourth is still
        // accepted and a single byte more is refused.
        const std::string chunk(fw::detail::ChannelData::kMaxPendingBytes / 4, 'c');
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(channel.send_raw(chunk)) << i;
        auto refused = channel.send_raw("x");
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().message.find("has not fetched"), std::string::npos);
        // The refused message took no index: the next one follows the last delivered.
        ASSERT_EQ(fetch(ctl, "main", "1", "0").status, 200);
        scripts.clear();
        // Fetching chunk 0 made room again. The chunks took indexes 0 to 3, so this message gets
        // 4; a gap in the count would leave the page waiting for an index that never comes.
        ASSERT_TRUE(channel.send_raw("x"));
        EXPECT_EQ(scripts.back(), "window.__SHELL_IPC__&&window.__SHELL_IPC__.channelFetch(1,4)");
    });
}

TEST(Channel, ReadFromACommandArgument) {
    test::with_app([](fw::AppHandle app, fw::headless::HeadlessBackend&) {
        auto window = *app.get_webview_window("main");
        auto responder = std::make_shared<fw::Responder>([](fw::InvokeResponse) {});
        struct Case {
            const char* name;
            nlohmann::json value;
            std::optional<std::uint32_t> id;
        };
        // An id is plain decimal digits that fit 32 bits, with one spelling for each number.
        // 4294967295 is 2^32 - 1, the largest; one more would wrap to 0. A leading zero, a sign or
        // a trailing space is refused although the number could be read.
        const Case cases[] = {
            {"channel", "__CHANNEL__:5", 5},
            {"largest", "__CHANNEL__:4294967295", 4294967295u},
            {"too_large", "__CHANNEL__:4294967296", std::nullopt},
            {"no_id", "__CHANNEL__:", std::nullopt},
            {"leading_zero", "__CHANNEL__:05", std::nullopt},
            {"sign", "__CHANNEL__:+5", std::nullopt},
            {"trailing", "__CHANNEL__:5 ", std::nullopt},
            {"other_text", "5", std::nullopt},
            {"number", 5, std::nullopt},
            {"object", {{"id", 5}}, std::nullopt},
        };
        for (const Case& c : cases) {
            // The fields are filled by position, so a change to the order of Invoke's members has
            // to be followed here.
            fw::Invoke call{"plugin:updater|download", {{"onEvent", c.value}}, {}, false, window, app, responder, {}, {},
                            nullptr};
            auto channel = fw::Channel::from_arg(call, "onEvent");
            if (c.id) {
                ASSERT_TRUE(channel) << c.name << ": " << channel.error().message;
                EXPECT_EQ(channel->id(), *c.id) << c.name;
            } else {
                ASSERT_FALSE(channel) << c.name;
                // Every bad form gives the same error, which names the argument and the command
                // but not the value.
                EXPECT_EQ(channel.error().message,
                          "invalid args `onEvent` for command `plugin:updater|download`: expected a Channel")
                    << c.name;
            }
        }
    });
}

}  // namespace
