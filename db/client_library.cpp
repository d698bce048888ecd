#include "client_library.h"
