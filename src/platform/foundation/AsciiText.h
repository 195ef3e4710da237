#pragma once
// The few text helpers the platform needs itself; common/TextUtil.h passes them on to the layers above, so each has
// one home. Letters are ASCII letters: the bytes of other characters pass through unchanged.

#include <string>

namespace quiven {

std::string lower(std::string text);

}  // namespace quiven
