#include "resync_run.h"
