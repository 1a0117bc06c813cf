#include "plugins.hpp"

namespace fw::plugins {
namespace {

class SingleInstance final : public Plugin {
public:
    explicit SingleInstance(SecondInstanceCallback callback) : m_callback(std::move(callback)) {}
    std::string name() const override { return "single-instance"; }

private:
    SecondInstanceCallback m_callback;
};

}  // namespace

std::unique_ptr<Plugin> single_instance(SecondInstanceCallback callback) {
    return std::make_unique<SingleInstance>(std::move(callback));
}

}  // namespace fw::plugins
