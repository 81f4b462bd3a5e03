#include "host/x.h"
#include "host/y.h"
