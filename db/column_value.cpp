#include "column_value.h"
