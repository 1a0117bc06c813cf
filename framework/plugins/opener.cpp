#include "plugins.hpp"

namespace fw::plugins {
namespace {

class Opener final : public Plugin {
public:
    std::string name() const override { return "opener"; }
};

}  // namespace

std::unique_ptr<Plugin> opener() { return std::make_unique<Opener>(); }

}  // namespace fw::plugins
