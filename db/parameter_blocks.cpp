#include "parameter_blocks.h"
