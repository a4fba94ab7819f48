// Built as part of the logs layer: logs does not build on the instance layer beside it.
#include "launcher/core/instance/LaunchFrame.h"
