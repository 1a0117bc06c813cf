/*
 * Lets headers name Context without including the full configuration types.
 */
#pragma once

namespace fw {
struct Context;
}
