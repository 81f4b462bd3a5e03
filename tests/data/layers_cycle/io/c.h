#pragma once
#include "io/a.h"
