#include "io/b.h"
#include "io/a.h"
