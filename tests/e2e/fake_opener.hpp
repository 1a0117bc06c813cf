// A fake system handler for the program's PATH: an xdg-open that records the arguments of each
// call and the file-mode mask it was started with.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace e2e {

class FakeOpener {
public:
    // Puts the handler into a folder of `home`.
    explicit FakeOpener(const std::string& home);

    // PATH with the handler's folder first, and where it records.
    void add_to(std::map<std::string, std::string>& env) const;
    // Each call's arguments, each one followed by a NUL byte.
    std::set<std::string> records() const;
    // The masks the calls were started with, as umask prints them ("0022").
    std::set<std::string> masks() const;

private:
    std::set<std::string> read_all(const char* extension) const;

    std::filesystem::path m_bin;
    std::filesystem::path m_records;
};

}  // namespace e2e
