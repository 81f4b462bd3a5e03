#pragma once
#include "io/c.h"
