#include "commands.hpp"

namespace zorva {

bool invoke_handler(fw::Invoke& call) {
    (void)call;
    return false;
}

}  // namespace zorva
