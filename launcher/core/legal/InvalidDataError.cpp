/*
 * Hands the message unchanged to std::runtime_error, whose what() returns it.
 */
#include "launcher/core/legal/InvalidDataError.h"

namespace velkorand::launcher::core::legal {

InvalidDataError::InvalidDataError(const std::string& message) : std::runtime_error(message) {}

}  // namespace velkorand::launcher::core::legal
