// A credential store in memory that counts its calls and fails on request.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "src/lib/credential_store.hpp"

namespace test {

// Its state is public so that a test can preset records or a failure and read the counters
// afterwards.
class MemoryCredentialStore final : public zorva::CredentialStore {
public:
    zorva::StoreResult<void> write(const zorva::CredentialRecord& record) override {
        // Counted before the failure check, so failed calls are included; read and remove do the
        // same.
        ++writes;
        if (failure) return *failure;
        // Replaces an earlier record with the same target name.
        records[record.target_name] = record;
        return {};
    }
    zorva::StoreResult<zorva::CredentialRecord> read(std::string_view target_name) override {
        ++reads;
        if (failure) return *failure;
        auto it = records.find(std::string(target_name));
        if (it == records.end()) return not_found();
        return it->second;
    }
    zorva::StoreResult<void> remove(std::string_view target_name) override {
        ++removes;
        if (failure) return *failure;
        // erase returns how many entries it removed, so removing an unknown name reports NotFound
        // instead of succeeding.
        if (records.erase(std::string(target_name)) == 0) return not_found();
        return {};
    }

    int calls() const { return reads + writes + removes; }

    std::map<std::string, zorva::CredentialRecord> records;  // by target name
    std::optional<zorva::CredentialError> failure;           // every call fails with it while set
    int reads = 0;
    int writes = 0;
    int removes = 0;

private:
    static zorva::CredentialError not_found() { return {zorva::CredentialError::Kind::NotFound, "no such credential"}; }
};

}  // namespace test
