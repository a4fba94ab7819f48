// Built as part of the base layer: base must not reach the account layer above it.
#include "launcher/core/account/AccountClient.h"
