// The secret commands' steps over a credential store in memory.
#include <gtest/gtest.h>

#include <string>

#include "memory_credential_store.hpp"
#include "src/lib/secret_store.hpp"

namespace {

using zorva::CredentialError;

constexpr std::string_view kId = "vn.zorvatech.erp";
// The key, a dot and the application identifier, in that order. The tests use it to reach a record
// in the store directly, past the commands.
constexpr const char* kTarget = "api-token.vn.zorvatech.erp";

// Counts copies of the text, not bytes: repeat("😀", 640) is 2,560 bytes of UTF-8, while
// repeat("a", 640) is 640.
std::string repeat(std::string_view text, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += text;
    return s;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

TEST(CredentialEntry, IsMadeOnlyForApiToken) {
    auto entry = zorva::credential_entry(kId, "api-token");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->user_name, "api-token");
    EXPECT_EQ(entry->service, "vn.zorvatech.erp");
    EXPECT_EQ(entry->target_name, kTarget);
    // Pins the length of the message, so a change to its wording that alters the length shows up
    // here.
    EXPECT_EQ(zorva::kInvalidSecretKeyError.size(), 33u);
}

// The key must match byte for byte: other case, surrounding blanks, an underscore, a trailing dot,
// the full target name and the empty string are all refused before any store call.
TEST(SecretCommands, RefuseEveryOtherKeyWithoutTouchingTheStore) {
    // The length 10 keeps the trailing NUL after the nine characters of "api-token". Without it
    // the constructor would stop at the NUL and give the valid key.
    const std::string keys[] = {"API-TOKEN",  "Api-token", "api-token ", " api-token", "api_token",
                                "api-token.", "",          std::string("api-token\0", 10),
                                "api-token.vn.zorvatech.erp", "session"};
    for (const auto& key : keys) {
        test::MemoryCredentialStore store;
        // Put straight into the map, so it adds nothing to calls(), and a delete that got through
        // would show as a changed record count. The blob is "a" as one little-endian UTF-16 unit.
        store.records[kTarget] = {kTarget, "api-token", "vn.zorvatech.erp", "", {0x61, 0x00}};
        auto get = zorva::secret_get(store, kId, key);
        // The value is not looked at, so an oversized or malformed one gives the key error too.
        auto set = zorva::secret_set(store, kId, key, repeat("a", 2000) + "\xFF");
        auto del = zorva::secret_delete(store, kId, key);
        ASSERT_FALSE(get || set || del) << key;
        EXPECT_EQ(get.error().message, zorva::kInvalidSecretKeyError) << key;
        EXPECT_EQ(set.error().message, zorva::kInvalidSecretKeyError) << key;
        EXPECT_EQ(del.error().message, zorva::kInvalidSecretKeyError) << key;
        EXPECT_EQ(store.calls(), 0) << key;
        EXPECT_EQ(store.records.size(), 1u) << key;
    }
}

TEST(SecretCommands, StoreTheValueAsTheCredentialRecordAndReadItBack) {
    // The last two values sit exactly on the limit of 2,560 bytes once stored as UTF-16: 1,280
    // copies of a one-unit character at 2 bytes each, and 640 surrogate pairs at 4 bytes each. In
    // UTF-8 the first of them would be 3,840 bytes, so the limit applies to the blob and not to
    // the text passed in. The value with the NUL shows that the length is kept, not cut at the
    // first zero.
    const std::string values[] = {
        R"({"server":"https://erp.zorvatech.vn","token":"eyJhbGciOi.x.y"})",
        "Nguyễn Văn A – phiên",
        "𝄞 and 😀",
        std::string("nul\0inside", 10),
        repeat("ệ", 1280),
        repeat("😀", 640),
    };
    for (const auto& value : values) {
        test::MemoryCredentialStore store;
        ASSERT_TRUE(zorva::secret_set(store, kId, "api-token", value));
        // Has to come before the lookup below, because operator[] would insert a blank record for
        // an absent key.
        ASSERT_EQ(store.records.count(kTarget), 1u);
        const auto& record = store.records[kTarget];
        EXPECT_EQ(record.user_name, "api-token");
        EXPECT_EQ(record.service, "vn.zorvatech.erp");
        EXPECT_FALSE(record.comment.empty());
        EXPECT_LE(record.comment.size(), 256u);
        EXPECT_EQ(record.blob, zorva::encode_secret_blob(value).value());

        auto got = zorva::secret_get(store, kId, "api-token");
        ASSERT_TRUE(got) << got.error().message;
        // The result has two layers: the outer one tells success from failure, the inner one a
        // stored value from nothing stored. Both must be checked before the double dereference.
        ASSERT_TRUE(got->has_value());
        EXPECT_EQ(**got, value);
    }
}

TEST(SecretCommands, AnEmptyValueIsAnEmptyBlobAndReadsBackAsEmptyText) {
    test::MemoryCredentialStore store;
    ASSERT_TRUE(zorva::secret_set(store, kId, "api-token", ""));
    EXPECT_TRUE(store.records[kTarget].blob.empty());
    auto got = zorva::secret_get(store, kId, "api-token");
    ASSERT_TRUE(got);
    // An empty value must stay distinct from no credential at all, which would give an empty
    // optional here.
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ(**got, "");
}

TEST(SecretCommands, ATooLongValueNeverReachesTheStoreAndTheEarlierValueStays) {
    // Each value is one UTF-16 unit over the limit, 2,562 bytes as a blob: 1,281 units, or 640
    // pairs plus one unit. The first is only 1,281 bytes in UTF-8, so a check on the length of the
    // input text would let it pass.
    for (const std::string& value : {repeat("a", 1281), repeat("😀", 640) + "a", repeat("ệ", 1281)}) {
        test::MemoryCredentialStore store;
        ASSERT_TRUE(zorva::secret_set(store, kId, "api-token", "earlier"));
        auto set = zorva::secret_set(store, kId, "api-token", value);
        ASSERT_FALSE(set);
        EXPECT_TRUE(contains(set.error().message, "too long")) << set.error().message;
        EXPECT_TRUE(contains(set.error().message, "2,560 bytes")) << set.error().message;
        // The single write is the one for "earlier"; the refused value is stopped before the
        // store.
        EXPECT_EQ(store.writes, 1);
        EXPECT_EQ(**zorva::secret_get(store, kId, "api-token"), "earlier");
    }
}

TEST(SecretCommands, NothingStoredIsNullAndDeletingIsFineTwice) {
    test::MemoryCredentialStore store;
    auto got = zorva::secret_get(store, kId, "api-token");
    // Nothing stored counts as success with an empty optional, not as an error.
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->has_value());
    EXPECT_TRUE(zorva::secret_delete(store, kId, "api-token"));

    ASSERT_TRUE(zorva::secret_set(store, kId, "api-token", "v"));
    EXPECT_TRUE(zorva::secret_delete(store, kId, "api-token"));
    EXPECT_TRUE(store.records.empty());
    EXPECT_TRUE(zorva::secret_delete(store, kId, "api-token"));
    EXPECT_FALSE(zorva::secret_get(store, kId, "api-token")->has_value());
    // Counts the two deletions that found nothing as well as the one that removed a record: all
    // three went to the store.
    EXPECT_EQ(store.removes, 3);
}

TEST(SecretCommands, ADamagedBlobIsABadEncodingErrorAndStaysStored) {
    // Read as little-endian UTF-16: one byte and three bytes leave half a unit, 3d d8 is the high
    // surrogate D83D with nothing after it, and 00 de is the low surrogate DE00 with no high one
    // before it.
    const zorva::SecretBlob blobs[] = {{0x61}, {0x61, 0x00, 0x62}, {0x3d, 0xd8}, {0x00, 0xde, 0x61, 0x00}};
    for (const auto& blob : blobs) {
        test::MemoryCredentialStore store;
        store.records[kTarget] = {kTarget, "api-token", "vn.zorvatech.erp", "", blob};
        auto got = zorva::secret_get(store, kId, "api-token");
        ASSERT_FALSE(got);
        EXPECT_TRUE(contains(got.error().message, "bad encoding")) << got.error().message;
        EXPECT_EQ(store.records[kTarget].blob, blob);
        // The record was placed in the map directly, so any write or removal counted here would
        // come from the read trying to repair or drop it.
        EXPECT_EQ(store.writes + store.removes, 0);
    }
}

TEST(SecretCommands, EveryCommandGoesToTheStore) {
    test::MemoryCredentialStore store;
    ASSERT_TRUE(zorva::secret_set(store, kId, "api-token", "first"));
    EXPECT_EQ(**zorva::secret_get(store, kId, "api-token"), "first");
    // Another process replaces the credential; the next read sees it.
    store.records[kTarget].blob = zorva::encode_secret_blob("second").value();
    EXPECT_EQ(**zorva::secret_get(store, kId, "api-token"), "second");
    store.records.clear();
    EXPECT_FALSE(zorva::secret_get(store, kId, "api-token")->has_value());
    // One read for each of the three secret_get calls, so no answer came from a cached value, and
    // secret_set does not read first.
    EXPECT_EQ(store.reads, 3);
}

TEST(SecretCommands, AnswerStoreFailuresByKindWithTheStoresText) {
    using Kind = CredentialError::Kind;
    struct Case {
        CredentialError failure;
        const char* kind_text;
    };
    const Case cases[] = {
        {{Kind::NoAccess, "no session bus: Cannot autolaunch D-Bus"}, "no access"},
        {{Kind::PlatformFailure, "Timeout was reached (g-io-error-quark 24)"}, "platform failure"},
    };
    for (const Case& c : cases) {
        test::MemoryCredentialStore store;
        ASSERT_TRUE(zorva::secret_set(store, kId, "api-token", "kept-Q7w"));
        // Set only after the first secret_set, which has to succeed so that there is a stored
        // value to keep.
        store.failure = c.failure;
        std::vector<std::string> errors;
        auto get = zorva::secret_get(store, kId, "api-token");
        auto set = zorva::secret_set(store, kId, "api-token", "new-Z3x");
        auto del = zorva::secret_delete(store, kId, "api-token");
        ASSERT_FALSE(get || set || del) << c.kind_text;
        for (const auto& message : {get.error().message, set.error().message, del.error().message}) {
            EXPECT_TRUE(contains(message, c.kind_text)) << message;
            EXPECT_TRUE(contains(message, c.failure.detail)) << message;
            // Error text may be shown or logged, so neither the stored value nor the one being
            // written may appear in it. The unusual endings keep a chance match with ordinary
            // wording out.
            EXPECT_FALSE(contains(message, "kept-Q7w") || contains(message, "new-Z3x")) << message;
        }
        store.failure.reset();
        // With the failure lifted, the first value is still there: neither the failed set nor the
        // failed delete changed it.
        EXPECT_EQ(**zorva::secret_get(store, kId, "api-token"), "kept-Q7w");
    }
}

}  // namespace
