// The answers to the engine's permission requests: only the own origin's pages are asked about,
// once per kind, and what the user said decides the later requests.
#include <gtest/gtest.h>

#include "framework/core/permissions.hpp"

namespace {

using fw::PermissionAnswers;
using fw::PermissionKind;
using Decision = PermissionAnswers::Decision;

constexpr const char* kOwnPage = "app://localhost/index.html";

TEST(PermissionAnswers, PagesOfAnotherOriginAreDeniedWithoutAQuestionWhateverTheUserSaid) {
    PermissionAnswers answers;
    answers.remember({PermissionKind::Camera}, true);
    for (const char* url : {"https://erp.zorvatech.vn/", "http://localhost/", "app://localhost:8080/index.html",
                            "app://evil.example/index.html", "app://localhost@evil.example/", "data:text/html,x",
                            "about:blank", ""}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(answers.decide(url, {PermissionKind::Camera}), Decision::Deny);
        EXPECT_EQ(answers.decide(url, {PermissionKind::Notifications}), Decision::Deny);
    }
    EXPECT_EQ(answers.decide(kOwnPage, {PermissionKind::Camera}), Decision::Allow);
    EXPECT_EQ(answers.decide("app://localhost/index.html?view=toast", {PermissionKind::Notifications}), Decision::Ask);
    EXPECT_EQ(answers.decide(kOwnPage, {}), Decision::Deny) << "a request of no known kind";
}

TEST(PermissionAnswers, EachKindIsAskedOnceAndARequestOfSeveralNeedsThemAll) {
    PermissionAnswers answers;
    const std::vector<PermissionKind> both{PermissionKind::Camera, PermissionKind::Microphone};
    EXPECT_EQ(answers.decide(kOwnPage, both), Decision::Ask);
    EXPECT_EQ(answers.unanswered(both), both);
    EXPECT_EQ(fw::permission_question(both), "Trang này muốn dùng máy ảnh và micrô. Cho phép?");

    answers.remember({PermissionKind::Camera}, true);
    EXPECT_EQ(answers.decide(kOwnPage, both), Decision::Ask);
    EXPECT_EQ(answers.unanswered(both), std::vector<PermissionKind>{PermissionKind::Microphone});
    EXPECT_EQ(fw::permission_question({PermissionKind::Microphone}), "Trang này muốn dùng micrô. Cho phép?");

    answers.remember({PermissionKind::Microphone}, false);
    EXPECT_EQ(answers.decide(kOwnPage, both), Decision::Deny);
    EXPECT_EQ(answers.decide(kOwnPage, {PermissionKind::Camera}), Decision::Allow);
    // A later answer does not overturn the first one.
    answers.remember({PermissionKind::Microphone}, true);
    EXPECT_EQ(answers.decide(kOwnPage, {PermissionKind::Microphone}), Decision::Deny);
}

TEST(PermissionAnswers, TheDeviceListFollowsTheCameraOrMicrophoneAndIsNeverAskedAbout) {
    PermissionAnswers answers;
    EXPECT_EQ(answers.decide(kOwnPage, {PermissionKind::DeviceList}), Decision::Deny);
    EXPECT_TRUE(answers.unanswered({PermissionKind::DeviceList}).empty());
    answers.remember({PermissionKind::Camera}, false);
    EXPECT_EQ(answers.decide(kOwnPage, {PermissionKind::DeviceList}), Decision::Deny);
    answers.remember({PermissionKind::Microphone}, true);
    EXPECT_EQ(answers.decide(kOwnPage, {PermissionKind::DeviceList}), Decision::Allow);
    EXPECT_EQ(answers.decide("https://erp.zorvatech.vn/", {PermissionKind::DeviceList}), Decision::Deny);
}

}  // namespace
