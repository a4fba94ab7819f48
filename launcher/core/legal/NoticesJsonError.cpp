/*
 * Hands the message to std::runtime_error, whose what() then returns it.
 */
#include "launcher/core/legal/NoticesJsonError.h"

namespace velkorand::launcher::core::legal {

NoticesJsonError::NoticesJsonError(const std::string& message) : std::runtime_error(message) {}

}  // namespace velkorand::launcher::core::legal
