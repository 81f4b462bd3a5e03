#include "io/a.h"
#include "io/b.h"
