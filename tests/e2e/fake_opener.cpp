/*
 * Stands in for the desktop's opener by writing a shell script named xdg-open and putting its
 * folder first in PATH. Each call of the script leaves files named after its shell's process id,
 * which the readers gather by extension. The mask is written before the record is renamed into
 * place, so a visible record has its mask beside it.
 */
#include "fake_opener.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace e2e {
namespace fs = std::filesystem;

FakeOpener::FakeOpener(const std::string& home) : m_bin(fs::path(home) / "fake-bin"), m_records(fs::path(home) / "opened") {
    fs::create_directories(m_bin);
    fs::create_directories(m_records);
    // The record appears last, whole, so that a reader never sees half of one.
    std::ofstream(m_bin / "xdg-open") << "#!/bin/sh\n"
                                         "out=\"$OPENER_RECORDS/$$\"\n"
                                         "umask > \"$out.mask\"\n"
                                         "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.tmp\"\n"
                                         "mv \"$out.tmp\" \"$out.rec\"\n";
    // A file made by ofstream is not executable, and the PATH search needs that bit.
    fs::permissions(m_bin / "xdg-open", fs::perms::owner_all);
}

void FakeOpener::add_to(std::map<std::string, std::string>& env) const {
    const char* path = std::getenv("PATH");
    env["PATH"] = m_bin.string() + ":" + (path ? path : "/usr/bin:/bin");
    env["OPENER_RECORDS"] = m_records.string();
}

// The result is a set, so two calls with equal content count once. A record still being written
// ends in ".tmp" and is passed over.
std::set<std::string> FakeOpener::read_all(const char* extension) const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(m_records)) {
        if (e.path().extension() != extension) continue;
        std::ifstream in(e.path(), std::ios::binary);
        out.insert(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
    return out;
}

std::set<std::string> FakeOpener::records() const { return read_all(".rec"); }

std::set<std::string> FakeOpener::masks() const {
    std::set<std::string> out;
    for (std::string mask : read_all(".mask")) {
        while (!mask.empty() && (mask.back() == '\n' || mask.back() == ' ')) mask.pop_back();
        out.insert(mask);
    }
    return out;
}

}  // namespace e2e
