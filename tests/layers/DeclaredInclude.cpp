// Built as part of the logs layer: the layers it names (files, and base below that) are in reach.
#include "launcher/core/base/Utf8.h"
#include "launcher/core/files/Durable.h"
