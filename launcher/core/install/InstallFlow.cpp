#include "launcher/core/install/InstallFlow.h"
