#include "plugins.hpp"

namespace fw::plugins {
namespace {

class Process final : public Plugin {
public:
    std::string name() const override { return "process"; }
};

}  // namespace

std::unique_ptr<Plugin> process() { return std::make_unique<Process>(); }

}  // namespace fw::plugins
